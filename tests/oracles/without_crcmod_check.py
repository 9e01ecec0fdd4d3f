#!/usr/bin/python3
"""A generated-file oracle that judges CRCs (genvec_plain_check.py, and
genvec_given_values_check.py through its models) fails, saying why, where
python3-crcmod cannot be imported: its CRC cross-check is never skipped in
silence.

Usage: without_crcmod_check.py <oracle script>"""
import os
import subprocess
import sys
import tempfile


def main():
    script = sys.argv[1]
    with tempfile.TemporaryDirectory() as hidden:
        # Found before the installed module: importing it fails as if it were missing.
        with open(os.path.join(hidden, "crcmod.py"), "w", encoding="ascii") as f:
            f.write('raise ImportError("hidden by the test")\n')
        env = dict(os.environ, PYTHONPATH=hidden)
        p = subprocess.run([sys.executable, script, "no-program", "no-input.zqx"], env=env,
                           capture_output=True, text=True, timeout=120)
    said = p.stdout + p.stderr
    ok = p.returncode == 1 and "python3-crcmod is missing" in said
    print("exit status %d, output: %s" % (p.returncode, said.strip()[-600:]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
