#!/usr/bin/python3
"""No registered test counts an exit status as skipped: an oracle whose
independent implementation is missing exits 77 naming it, and ctest must
take that for a failure, not a pass in silence.

Usage: no_skipped_oracles.py <build directory>"""
import json
import subprocess
import sys


def main():
    shown = subprocess.run(["ctest", "--show-only=json-v1"], cwd=sys.argv[1], capture_output=True, text=True,
                           timeout=120, check=True)
    skipping = [t["name"] for t in json.loads(shown.stdout)["tests"]
                for p in t.get("properties", []) if p["name"] == "SKIP_RETURN_CODE"]
    for name in skipping:
        print("a missing module would skip", name)
    print("%d tests checked" % len(json.loads(shown.stdout)["tests"]))
    return 1 if skipping else 0


if __name__ == "__main__":
    sys.exit(main())
