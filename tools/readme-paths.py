#!/usr/bin/env python3
"""Prints every path in backticks, and every link, of a README.md, FORMATS.md or CONTRIBUTING.md that names nothing of the tree; exit 1 on any.

A span in backticks (outside code blocks) is taken for a path when it is one
word of path characters that holds a "/" or ends in a source or document
extension (.h .cpp .md .txt .json .py .sh .cmake .script .ppd ...). A
command line is checked by its first word, the program it runs, when that
holds a "/" (tools/netns.sh CMD). A class name (quorvel::x), a Windows path or
registry key (backslashes), a URL and words with a slash between whose first
is no folder name of the tree (GetProfileInt/String) are not paths; a
wildcard (platform/testing/data/offscreen-*.json) names what it matches, and
<quorvel/x/...> or quorvel/x/... the folder before the "...".

A path names something of the tree when it is a file or folder
  - beside the document (relative to its folder),
  - from the tree's root,
  - under an include folder the CMake files name (quorvel/admin/model/snmp.h),
  - or at the end of the path of a file or folder under the document's folder
    (a bare name, or tests/x.h of a folder below): a folder's README names
    what is under it by a bare name, and the top-level documents anything.
A link's target ([text](path), not a URL) is a file or folder from the
document's folder.

A name of the build trees (build/...) or outside the tree (/usr/..., ~/...)
is not checked. A path that names nothing and holds a placeholder in capitals
(demo-NAME.sh, src/PROGRAM_main.cpp) or a rule's one-letter example (x.cpp)
is a pattern, not checked. A name the tree holds only once built or run (a
test's shots/, a file a program writes) goes on a line of the allow-list
file: the document and the names as its backticks hold them, # starts a
comment. Every other one fails the run, printed with its document and line.

    tools/readme-paths.py [--allow FILE] [--root DIR] [-v]
"""

import argparse
import fnmatch
import importlib
import os
import re
import sys

# The include folders are read as the include check reads them.
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
include_dirs = importlib.import_module("include-cycles").include_dirs
sys.path.pop(0)

DOCUMENTS = ("README.md", "FORMATS.md", "CONTRIBUTING.md")
SKIP_DIRS = {".git", "Testing", "__pycache__", "node_modules"}
EXTENSIONS = (
    ".h", ".hpp", ".c", ".cc", ".cpp", ".md", ".txt", ".json", ".py", ".sh", ".cmake", ".script", ".ppd",
    ".supp", ".allow", ".ui", ".qrc",
)  # fmt: skip
SPAN_RE = re.compile(r"(`+)(.+?)\1")
LINK_RE = re.compile(r"\]\(([^)\s]+)\)")
PATH_RE = re.compile(r"^[A-Za-z0-9_.+~/*-]+$")
# A word in capitals (NAME, PROGRAM; a placeholder when no file name of the tree has it, as
# README or RPCL), and the one-letter or missing stem of a rule's example (x.cpp, _private.h).
CAPITALS_RE = re.compile(r"(?<![A-Za-z0-9])[A-Z][A-Z0-9]+(?![A-Za-z0-9])")
EXAMPLE_RE = re.compile(r"(?:^|/)(?:[a-z](?=[._])|_)")


def walk(root):
    """Every file and folder of the tree (relative to root), the documents, the CMake folders."""
    entries, folders, documents, cmake_dirs = set(), set(), [], []
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        rel = "" if rel == "." else rel
        dirnames[:] = sorted(
            d for d in dirnames if d not in SKIP_DIRS and not d.startswith(".") and not (not rel and d.startswith("build"))
        )
        for d in dirnames:
            entries.add(os.path.join(rel, d))
            folders.add(d)
        for f in filenames:
            path = os.path.join(rel, f)
            entries.add(path)
            if f in DOCUMENTS:
                documents.append(path)
            if f == "CMakeLists.txt":
                cmake_dirs.append(rel)
    # .ci is a folder of the tree too, though hidden from the walk of code.
    for hidden in (".ci", ".clang-format", ".gitignore"):
        if os.path.exists(os.path.join(root, hidden)):
            entries.add(hidden)
            if os.path.isdir(os.path.join(root, hidden)):
                folders.add(hidden)
                entries.update(os.path.join(hidden, f) for f in os.listdir(os.path.join(root, hidden)))
    return entries, folders, sorted(documents), cmake_dirs


def spans(text, pattern=SPAN_RE, group=2):
    """(line number, text) of every span in backticks (or other pattern) outside code blocks."""
    fenced, previous_blank, in_indented = False, True, False
    for number, line in enumerate(text.split("\n"), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        in_indented = line.startswith("    ") and (previous_blank or in_indented)
        previous_blank = not line.strip()
        if in_indented:
            continue
        for m in pattern.finditer(line):
            yield number, m.group(group).strip()


def as_path(span, folders):
    """The path a span names, or None for a span that is no path (folders: the tree's folder names).
    Of a command line, the program it runs when that is a path of the tree (tools/netns.sh CMD)."""
    if " " in span and not span.startswith("<"):
        span = span.split()[0]
        if "/" not in span:
            return None
    if span.startswith("<") and span.endswith(">"):
        span = span[1:-1]
    for tail in ("/...", "..."):
        if span.endswith(tail) and len(span) > len(tail):
            span = span[: -len(tail)]
            break
    span = span.rstrip(".,;:")
    if not PATH_RE.match(span) or "//" in span or span.startswith("-"):
        return None
    if "/" not in span.strip("/") and not span.endswith(EXTENSIONS):
        return None if not span.endswith("/") else span
    if "/" not in span and span.endswith(EXTENSIONS) and span.startswith("."):
        return None  # an extension spoken of, not a file
    if not span.endswith(EXTENSIONS + ("/",)) and span.split("/")[0] not in folders:
        return None  # words with a slash between (GetProfileInt/String, a bench's Name/600)
    return span


def names_something(path, document, entries, dirs):
    """Whether a path names a file or folder of the tree, as read from the document."""
    path = path.rstrip("/")
    here = os.path.dirname(document)
    if "*" in path:  # a wildcard names something when it matches a file or folder
        patterns = [os.path.normpath(os.path.join(here, path)), os.path.normpath(path)]
        return any(fnmatch.fnmatchcase(e, p) for e in entries for p in patterns)
    tries = [os.path.normpath(os.path.join(here, path)), os.path.normpath(path)]
    tries += [os.path.normpath(os.path.join(d, path)) for d in dirs]
    if any(t in entries for t in tries):
        return True
    below = here + os.sep if here else ""
    tail = os.sep + path
    return any(e.startswith(below) and (e.endswith(tail) or (not below and e == path)) for e in entries)


def is_pattern(path, capitals):
    """Whether a path is a pattern rather than a name: a placeholder in capitals, or a rule's example."""
    return any(w not in capitals for w in CAPITALS_RE.findall(path)) or bool(EXAMPLE_RE.search(path))


def read_allow(path):
    """(document, span) pairs of the allow-list: names the tree holds only once it is built or run."""
    allowed = set()
    if not path or not os.path.exists(path):
        return allowed
    for line in open(path, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if len(words) < 2:
            if words:
                sys.exit(f"{path}: not a document and a name: {line.strip()}")
            continue
        allowed.update((words[0], w) for w in words[1:])
    return allowed


def problems(root, allowed):
    entries, folders, documents, cmake_dirs = walk(root)
    dirs = include_dirs(root, cmake_dirs)
    capitals = {w for e in entries for w in CAPITALS_RE.findall(os.path.basename(e))}
    out, checked = [], 0
    for document in documents:
        text = open(os.path.join(root, document), encoding="utf-8", errors="replace").read()
        for number, span in spans(text):
            path = as_path(span, folders)
            if not path or path.startswith(("build/", "/", "~", "../")) or path in ("build", "."):
                continue
            checked += 1
            if names_something(path, document, entries, dirs) or is_pattern(path, capitals):
                continue
            if (document, span) in allowed:
                continue
            out.append(f"{document}:{number}: `{span}` names no file or folder of the tree")
        for number, link in spans(text, LINK_RE, 1):
            target = link.split("#", 1)[0]
            if not target or re.match(r"^[a-z]+:", target):
                continue
            checked += 1
            if os.path.normpath(os.path.join(os.path.dirname(document), target)) not in entries:
                out.append(f"{document}:{number}: link ({link}) names no file or folder of the tree")
    return out, checked, len(documents)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(here), help="the tree (default: this script's parent)")
    ap.add_argument("--allow", default=os.path.join(here, "readme-paths.allow"), help="the allow-list file")
    ap.add_argument("-v", "--verbose", action="store_true", help="also print how many paths were checked")
    args = ap.parse_args()
    out, checked, documents = problems(os.path.abspath(args.root), read_allow(args.allow))
    for line in out:
        print(line)
    if args.verbose:
        print(f"{checked} paths in {documents} documents")
    if not out:
        print("readme-paths: every path in backticks and every link names a file or folder of the tree")
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main())
