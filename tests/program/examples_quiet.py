#!/usr/bin/python3
"""Every bundled example generates at seeds 1, 7 and 33 without a line of the
generator's own on standard error: an example shows no value it does not use,
no misspelled name, no number read in part. (The LMS engine's key-generation
lines are its own and stay.)

Usage: examples_quiet.py <quorvex> <quorvexsec> <examples directory>"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    quorvex, quorvexsec, examples = (os.path.abspath(a) for a in sys.argv[1:4])
    failures = []
    with tempfile.TemporaryDirectory() as work:
        # The configurations name their inputs as examples/NAME.zqx: run from a
        # copy, so that drawn audit logs land in the temporary folder.
        shutil.copytree(examples, os.path.join(work, "examples"))
        for cfg in sorted(glob.glob(os.path.join(work, "examples", "*.testvx"))):
            name = os.path.basename(cfg)[:-len(".testvx")]
            program = quorvexsec if name in ("sec", "sec_kinds") else quorvex
            for seed in ("1", "7", "33"):
                out = os.path.join(work, name + seed)
                p = subprocess.run([program, "--cfg", cfg, "--seed", seed, "--out", out, "--log", out + ".log"],
                                   capture_output=True, text=True, timeout=300, cwd=work)
                said = [l for l in p.stderr.splitlines() if l.startswith("In genvec")]
                if p.returncode != 0 or said:
                    failures.append("%s seed %s: exit %d; %s" % (name, seed, p.returncode, "; ".join(said[:3])))
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
