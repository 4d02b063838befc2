#!/usr/bin/env python3
"""Every test the documents name is a test of the tree.

A test is named in README.md and docs/ as `Suite.Test` (or `Suite.*` for a whole suite),
between backquotes. Each must be a TEST, TEST_F or TEST_P of the sources under tests/; a
name that is not (a test renamed, removed, or never written) fails the check, with the file
and line that name it.

    check_doc_names.py [DOCUMENT...]   (default: README.md and docs/**/*.md)
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFINED = re.compile(r"\bTEST(?:_F|_P)?\(\s*(\w+)\s*,\s*(\w+)\s*\)")
# `Suite.Test` or `Suite.*`: a capitalised suite, a test that starts with a capital and has
# a small letter (so that `Read.ME` is no test name).
NAMED = re.compile(r"`([A-Z][A-Za-z0-9]*)\.([A-Z][A-Za-z0-9]*[a-z][A-Za-z0-9]*|\*)`")


def tests_of_the_tree():
    tests = set()
    for source in (ROOT / "tests").rglob("*.cpp"):
        tests.update(DEFINED.findall(source.read_text(encoding="utf-8", errors="replace")))
    return tests


def unknown_names(lines, tests):
    """(line number, name) of every name in the lines that no test of the tree has."""
    suites = {suite for suite, _ in tests}
    unknown = []
    for number, line in enumerate(lines, 1):
        for suite, test in NAMED.findall(line):
            known = suite in suites if test == "*" else (suite, test) in tests
            if not known:
                unknown.append((number, f"{suite}.{test}"))
    return unknown


def main():
    tests = tests_of_the_tree()
    if not tests:
        print("check_doc_names: no tests found under tests/", file=sys.stderr)
        return 1
    # The check itself: a name that exists passes, one that does not is caught.
    some_suite, some_test = sorted(tests)[0]
    probe = [f"`{some_suite}.{some_test}`, `{some_suite}.*`", "`SuiteRoad.ANameNoTestHasEverHad`"]
    if unknown_names(probe, tests) != [(2, "SuiteRoad.ANameNoTestHasEverHad")]:
        print("check_doc_names: the check does not tell a missing test from a test", file=sys.stderr)
        return 1
    documents = [pathlib.Path(a) for a in sys.argv[1:]] or [ROOT / "README.md", *sorted((ROOT / "docs").rglob("*.md"))]
    failures = 0
    named = 0
    for document in documents:
        lines = document.read_text(encoding="utf-8").splitlines()
        named += sum(len(NAMED.findall(line)) for line in lines)
        for number, name in unknown_names(lines, tests):
            print(f"{document}:{number}: names {name}, which is no test of the tree", file=sys.stderr)
            failures += 1
    if failures:
        return 1
    print(f"check_doc_names: the {named} test names in {len(documents)} documents are tests of the tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
