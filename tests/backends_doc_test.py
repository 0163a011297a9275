#!/usr/bin/env python3
"""Checks that platform/BACKENDS.md names only what is there: every name in
backquotes is a word of the platform's code (a function, a type, a
constant), and every path in backquotes a file or folder of the platform
(or of the project), every bare file name one of the platform's files.

usage: backends_doc_test.py SOURCE_ROOT
"""
import os
import re
import sys

NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$")
PATH = re.compile(r"^[A-Za-z0-9_./-]+$")


def main():
    if len(sys.argv) != 2:
        print("usage: backends_doc_test.py SOURCE_ROOT", file=sys.stderr)
        return 2
    root = sys.argv[1]
    platform = os.path.join(root, "platform")
    code = []
    files = set()
    for dirpath, _, filenames in os.walk(platform):
        files.update(filenames)
        for name in filenames:
            if os.path.splitext(name)[1] in (".h", ".cpp"):
                with open(os.path.join(dirpath, name), encoding="utf-8") as f:
                    code.append(f.read())
    words = set(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", "\n".join(code)))
    with open(os.path.join(platform, "BACKENDS.md"), encoding="utf-8") as f:
        text = f.read()
    failures = 0
    quoted = re.findall(r"`([^`]+)`", text)
    for item in quoted:
        item = re.sub(r"\(.*\)$", "", item)  # f(args) names f
        if NAME.match(item):
            missing = [part for part in item.split("::") if part not in words]
            if missing:
                print("BACKENDS.md names %s, which the platform's code does not have" % item)
                failures += 1
        elif PATH.match(item) and ("/" in item or "." in item):
            # a path from the platform's folder or the project's, or the
            # name of one of the platform's files
            there = item in files if "/" not in item else any(
                os.path.exists(os.path.join(base, item)) for base in (platform, root))
            if not there:
                print("BACKENDS.md names the file %s, which is not there" % item)
                failures += 1
    if failures:
        return 1
    print("BACKENDS.md: %d names, all there" % len(quoted))
    return 0


if __name__ == "__main__":
    sys.exit(main())
