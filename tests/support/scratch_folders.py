#!/usr/bin/python3
"""The working directories of the ctest tests: one empty folder per test (per
test program for the GoogleTest ones), under one root in the build tree.

Usage: scratch_folders.py empty|check <root> <list of the folders' names>

empty: empties the root and makes every folder of the list in it (ctest runs
       this before the first test that needs it: fixture setup).
check: fails, naming each, when a folder of the root holds anything: a test
       left a file or folder where it was run (fixture cleanup, after the
       last test).
"""
import os
import shutil
import sys


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("empty", "check"):
        print(__doc__)
        return 2
    mode, root, listed = sys.argv[1:]
    with open(listed, encoding="utf-8") as f:
        names = [line.strip() for line in f if line.strip()]
    if mode == "empty":
        shutil.rmtree(root, ignore_errors=True)
        for name in names:
            os.makedirs(os.path.join(root, name))
        print("%d working directories emptied under %s" % (len(names), root))
        return 0
    left = []
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isdir(folder) or name not in names:
            left.append(name)
            continue
        for top, dirs, files in os.walk(folder):
            for entry in sorted(dirs + files):
                left.append(os.path.relpath(os.path.join(top, entry), root))
    for entry in left:
        print("left in a test's working directory:", entry)
    print("%d folders checked, %d entries left" % (len(names), len(left)))
    return 1 if left else 0


if __name__ == "__main__":
    sys.exit(main())
