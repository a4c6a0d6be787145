#!/usr/bin/env python3
"""Checks that the Win32 stand-in's families build on each other in one direction only.

    check_win32_families.py [ROOT]      ROOT: the Platform/Win32 folder (default: beside tools/)
    check_win32_families.py --self-test a tree with an upward include must be refused

Each quoted #include of a family's file (its tests included) is looked up as the compiler
would: beside the file, then in each family folder and its tests/. A header found in a
family of a higher level than the including file's is an upward include, and the check
fails naming it. Families of one level may use each other (User and Gdi share the window
and device-context records).
"""
import os
import re
import sys
import tempfile

LEVELS = {"Kernel": 0, "Registry": 1, "Net": 1, "Gdi": 2, "User": 2, "Controls": 3, "Shell": 3}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def family_of(root, path):
    rel = os.path.relpath(path, root).split(os.sep)
    return rel[0] if rel[0] in LEVELS else None


def check(root):
    search = []
    for fam in LEVELS:
        for sub in ("", "tests"):
            d = os.path.join(root, fam, sub)
            if os.path.isdir(d):
                search.append(d)
    problems = []
    for fam in LEVELS:
        for folder, _, files in os.walk(os.path.join(root, fam)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for inc in INCLUDE.findall(text):
                    for d in [folder] + search:
                        found = os.path.join(d, inc)
                        if os.path.isfile(found):
                            break
                    else:
                        continue  # not a header of the stand-in (the test environment, the C library)
                    target = family_of(root, found)
                    if target and LEVELS[target] > LEVELS[fam]:
                        problems.append("%s includes %s (%s is above %s)" %
                                        (os.path.relpath(path, root), os.path.relpath(found, root), target, fam))
    return problems


def self_test():
    with tempfile.TemporaryDirectory() as tmp:
        for fam, name, body in [("Kernel", "Files.cpp", '#include "Files.h"\n'),
                                ("Kernel", "Files.h", ""),
                                ("User", "User.h", '#include "Files.h"\n'),
                                ("Controls", "Button.cpp", '#include "User.h"\n')]:
            os.makedirs(os.path.join(tmp, fam), exist_ok=True)
            with open(os.path.join(tmp, fam, name), "w") as f:
                f.write(body)
        if check(tmp):
            print("self-test: a tree without upward includes was refused")
            return 1
        os.makedirs(os.path.join(tmp, "Kernel", "tests"))
        with open(os.path.join(tmp, "Kernel", "tests", "FilesTests.cpp"), "w") as f:
            f.write('#include "Button.h"\n#include "User.h"\n')
        found = check(tmp)
        if len(found) != 1 or "Kernel/tests/FilesTests.cpp includes User/User.h" not in found[0]:
            print("self-test: the upward include was not the one refused: %s" % found)
            return 1
    print("self-test: passed")
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                       "Platform", "Win32")
    problems = check(root)
    for p in problems:
        print("upward include: " + p)
    if problems:
        return 1
    print("Win32 families: no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
