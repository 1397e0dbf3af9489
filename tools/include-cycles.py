#!/usr/bin/env python3
"""Prints include circles, names outside their folders', unexplained declarations, wrong first includes; exit 1 on any.

Reads each #include "..." and <quorvel/...> of the C++ files, resolves it
against the including file's folder and the include folders the CMake files
name (the nearest one to the includer where two offer the name), groups the
files by library folder (the nearest folder with a CMakeLists.txt, so a tests/
folder is one of its own) and prints every circle between folders: a folder
that includes, through any chain, a file of a folder that includes it.

It also prints every circle of modules inside a folder: a header with its
source (x.h, x.cpp and x_private.h are module x) that reaches itself through
another module of its folder, such as a sheet whose header includes its pages'
headers while a page's source includes the sheet's header. --modules FOLDER...
looks for those only in the folders named and the folders under them.

Every run also checks that names say where their code is: a public header
(one under a folder's include/ or quorvel/ tree) sits under its library
folder's prefix, quorvel/ and the folder's path with a leading platform/
left out (platform/spooler/nt -> <quorvel/spooler/nt/...>); and a library
folder's code opens only namespaces of its area, quorvel:: and its path's
first part or more (quorvel::spooler::nt, quorvel::admin::app), apart from
blocks that only declare another folder's classes ahead. platform/core, the
names under every program, may use quorvel itself and any quorvel::x. A
header or namespace that breaks the rule fails the run with its file named.

Every declaration a public header makes at namespace level says what it is
for: a comment just above it, at the end of its line, or above the group of
declarations (no blank line between) that it leads.

A source's first include is its own header: the header of its name beside it
or in its library folder's include/ tree (x.cpp includes x.h first), so that
every header is seen to compile on its own.

It also checks that no folder reaches into another's insides: a folder's src/
and its tests/ (a tests/ folder is part of the folder it sits in) are its own.
An include folder a CMake file names inside another folder's src/ or tests/,
and an include (by an include folder or a relative "../" path) of a header
there, fail the run; a bench may include a library's src/ headers (it times
them), never a tests/ header, and a test includes no bench header. And each
public prefix (<quorvel/admin/model/snmp/...>) comes from one include folder:
a prefix whose headers two include folders hold fails the run.

The platform is the ground floor: a file under platform/ includes no header
of a folder above it (admin, console, addressbook, driver, installer, monitor,
duplexdlg, sim, bench), found by the file it resolves to or by its
<quorvel/...> name. A program's test fixtures live in its own folder
(admin/testing), not in platform/testing.

A circle named in the allow-list file (one a line: its level and its members as
printed, e.g. "modules addressbook:children addressbook:frame"; # starts a
comment) is printed as allowed and does not fail the run; so is a source named
on a line "first-include FILE".

    tools/include-cycles.py [--allow FILE] [--root DIR] [--modules [FOLDER...]] [-v]
"""

import argparse
import os
import re
import sys
from collections import defaultdict

SOURCES = (".cpp", ".cc", ".h", ".hpp")
SKIP_DIRS = {".git", "Testing", "__pycache__"}
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
DIRS_RE = re.compile(r"\b(?:target_)?include_directories\s*\(([^)]*)\)", re.S)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"}


def walk(root):
    """Every source file and every folder with a CMakeLists.txt, relative to root."""
    files, cmake_dirs = [], set()
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        dirnames[:] = sorted(
            d for d in dirnames if d not in SKIP_DIRS and not d.startswith(".") and not (rel == "." and d.startswith("build"))
        )
        rel = "" if rel == "." else rel
        if "CMakeLists.txt" in filenames:
            cmake_dirs.add(rel)
        for f in sorted(filenames):
            if f.endswith(SOURCES):
                files.append(os.path.join(rel, f) if rel else f)
    return files, cmake_dirs


def include_dirs(root, cmake_dirs):
    """The folders the CMake files name for includes (only those that exist)."""
    found = set()
    for d in cmake_dirs:
        text = open(os.path.join(root, d, "CMakeLists.txt"), encoding="utf-8", errors="replace").read()
        text = re.sub(r"#[^\n]*", "", text)
        for m in DIRS_RE.finditer(text):
            for word in m.group(1).split():
                if word in KEYWORDS or word.startswith("$<"):
                    continue
                word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}", os.path.join(root, d))
                word = word.replace("${PROJECT_SOURCE_DIR}", root).replace("${CMAKE_SOURCE_DIR}", root)
                if "${" in word:
                    continue
                path = os.path.normpath(word if os.path.isabs(word) else os.path.join(root, d, word))
                if os.path.isdir(path):
                    found.add(os.path.relpath(path, root))
    return sorted(found)


def owner(path, cmake_dirs):
    """The library folder a file belongs to: its nearest folder with a CMakeLists.txt."""
    d = os.path.dirname(path)
    while d and d not in cmake_dirs:
        d = os.path.dirname(d)
    return d


def module_of(path):
    stem = os.path.splitext(os.path.basename(path))[0]
    for suffix in ("_private", "-private"):
        if stem.endswith(suffix):
            stem = stem[: -len(suffix)]
    return stem


def common_prefix(a, b):
    pa, pb = a.split(os.sep), b.split(os.sep)
    n = 0
    while n < min(len(pa), len(pb)) and pa[n] == pb[n]:
        n += 1
    return n


def resolve(root, including, quote, name, dirs, known):
    """The tree's file an include names, or None for a file outside the tree."""
    if quote == '"':
        here = os.path.normpath(os.path.join(os.path.dirname(including), name))
        if here in known:
            return here
    elif not name.startswith("quorvel/"):
        return None
    candidates = [os.path.normpath(os.path.join(d, name)) for d in dirs]
    candidates = [c for c in candidates if c in known]
    if not candidates:
        return None
    # Where two folders offer the name, the nearer one to the includer is meant.
    return max(candidates, key=lambda c: (common_prefix(c, including), -len(c)))


def strongly_connected(graph):
    """Tarjan's components with more than one member, each sorted."""
    index, low, on_stack, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    sys.setrecursionlimit(max(10000, len(graph) * 4))
    for v in sorted(graph):
        if v not in index:
            visit(v)
    return sorted(out)


def one_circle(graph, members):
    """A shortest way round the component, from its first member back to it."""
    start, inside = members[0], set(members)
    prev, queue, seen = {}, [start], {start}
    while queue:
        v = queue.pop(0)
        for w in sorted(graph.get(v, ())):
            if w not in inside:
                continue
            if w == start:
                path = [v]
                while path[-1] != start:
                    path.append(prev[path[-1]])
                return list(reversed(path)) + [start]
            if w not in seen:
                seen.add(w)
                prev[w] = v
                queue.append(w)
    return members + [start]


def read_allow(path):
    allowed = []
    if not path:
        return allowed
    for line in open(path, encoding="utf-8"):
        words = line.split("#", 1)[0].split()
        if len(words) >= 3 and words[0] in ("folders", "modules"):
            allowed.append((words[0], frozenset(words[1:])))
        elif len(words) == 2 and words[0] == "first-include":
            allowed.append((words[0], frozenset(words[1:])))
        elif words:
            sys.exit(f"{path}: not a circle line: {line.strip()}")
    return allowed


# Headers an include folder holds outside quorvel/, by design: a library's C
# interface as its hosts include it, and the benches' own helpers.
OWN_NAMES = ("duplexdlg/include/wistal.h", "bench/include/bench/")
NAMESPACE_FREE = ("platform/core",)  # the names under every program: quorvel and quorvel::<concept>
NAMESPACE_RE = re.compile(r"^namespace(?:\s+([\w:]+))?\s*\{(.*)$")
CLOSE_RE = re.compile(r"^\}\s*//\s*namespace\b")
AHEAD_RE = re.compile(r"^\s*(?:class|struct|union|enum(?:\s+class)?)\s+\w+(?:\s*:\s*[\w:]+)?\s*;\s*(?://.*)?$")


def folder_path(folder):
    """A library folder's path as names use it: platform/ left out."""
    return folder[len("platform/"):] if folder.startswith("platform/") else folder


def header_problems(files, cmake_dirs):
    """Public headers not under their folder's quorvel/<path>/."""
    out = []
    for f in files:
        if not f.endswith((".h", ".hpp")):
            continue
        parts = f.split("/")
        if "quorvel" in parts[:-1]:
            i = parts.index("quorvel")
            base = "/".join(parts[:i])
        elif "include" in parts[:-1]:
            i = len(parts) - 1 - parts[::-1].index("include")
            base = "/".join(parts[: i + 1])
        else:
            continue
        if "tests" in parts[:i] or any(f == o or (o.endswith("/") and f.startswith(o)) for o in OWN_NAMES):
            continue
        folder = owner(os.path.join(base, "x"), cmake_dirs)
        want = "quorvel/" + folder_path(folder) + "/"
        have = "/".join(parts[i:]) if parts[i] == "quorvel" else "/".join(parts[i + 1 :])
        if not have.startswith(want):
            out.append(f"{f}: included as <{have}>, but a header of {folder}/ is <{want}...>")
    return out


def only_ahead(lines, rest):
    """Whether a block, from the line after its opening to its first "}", only declares classes ahead."""
    for j in rest:
        if lines[j].startswith("}"):
            return True
        if not AHEAD_RE.match(lines[j]):
            return False
    return False


def namespace_problems(root, files, cmake_dirs):
    """Namespaces a library folder's code opens outside its area (tests/ folders are their own).

    clang-format closes every namespace of more than one line with "}  // namespace ...", so
    a named or anonymous namespace is open from its line to that comment; a shorter one
    ends at the "}" after its one line."""
    out = []
    for f in files:
        folder = owner(f, cmake_dirs)
        if not folder or "tests" in folder.split("/") or folder.split("/")[0] in ("bench", "tools"):
            continue
        free = folder in NAMESPACE_FREE
        area = folder_path(folder).split("/")[0]
        lines = open(os.path.join(root, f), encoding="utf-8", errors="replace").read().split("\n")
        body = [i for i, line in enumerate(lines) if line.strip()]
        depth = 0
        for k, i in enumerate(body):
            line = lines[i]
            m = NAMESPACE_RE.match(line)
            if m:
                name, rest = m.group(1) or "", m.group(2).strip()
                after = [lines[j] for j in body[k + 1 : k + 3]]
                short = rest.endswith("}") or (len(after) == 2 and after[1].startswith("}"))
                if depth == 0 and name:
                    ok = free and (name == "quorvel" or name.startswith("quorvel::"))
                    ok = ok or name == f"quorvel::{area}" or name.startswith(f"quorvel::{area}::")
                    ok = ok or only_ahead(lines, body[k + 1 :])
                    if not ok:
                        out.append(f"{f}:{i + 1}: namespace {name} is outside {folder}/'s quorvel::{area}")
                if not short:
                    depth += 1
            elif CLOSE_RE.match(line) and depth:
                depth -= 1
    return out


def first_include(root, f):
    """The first #include of a file: (line number, match), or None."""
    with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
        for number, line in enumerate(fh, 1):
            m = INCLUDE_RE.match(line)
            if m:
                return number, m
    return None


def own_header_problems(root, files, cmake_dirs, dirs, known):
    """Sources whose first include is not their own header (one of their name, beside them
    or under their library folder's include/): (source, what is wrong) each."""
    headers = defaultdict(list)
    for f in files:
        if f.endswith((".h", ".hpp")):
            headers[os.path.splitext(os.path.basename(f))[0]].append(f)
    out = []
    for f in files:
        if not f.endswith((".cpp", ".cc")):
            continue
        folder = owner(f, cmake_dirs)
        include_tree = os.path.join(folder, "include") + os.sep if folder else "include" + os.sep
        own = [
            h
            for h in headers.get(os.path.splitext(os.path.basename(f))[0], ())
            if os.path.dirname(h) == os.path.dirname(f) or h.startswith(include_tree)
        ]
        if not own:
            continue
        first = first_include(root, f)
        target = resolve(root, f, first[1].group(1), first[1].group(2), dirs, known) if first else None
        if target not in own:
            if first:
                quote, name = first[1].group(1), first[1].group(2)
                named = f"{quote}{name}{'>' if quote == '<' else quote}"
                out.append((f, f"{f}:{first[0]}: #include {named} comes before its own header {own[0]}"))
            else:
                out.append((f, f"{f}: includes no header, not even its own {own[0]}"))
    return out


def modules_within(module_graph, wanted):
    """The module edges of the folders named (all when none) and of the folders under them."""
    if not wanted:
        return dict(module_graph)
    wanted = [os.path.normpath(w) for w in wanted]
    return {
        a: set(bs)
        for a, bs in module_graph.items()
        if any(a.split(":", 1)[0] == w or a.startswith(w + "/") for w in wanted)
    }


TRANSPARENT_RE = re.compile(r"^(?:template\s*<[^;(]*>\s*$|(?:class|struct|union)\s+\w+\s*;)")
NOT_DECLARATION_RE = re.compile(
    r'^(?:#|\}|namespace\b|extern "C"|using namespace\b|static_assert\b|friend\b|[A-Z_][A-Z0-9_]*\()'
)
STRING_RE = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def public_header(f):
    """Whether a file is a public header: one under a folder's quorvel/ tree, outside tests/."""
    parts = f.split("/")
    return f.endswith((".h", ".hpp")) and "quorvel" in parts[:-1] and "tests" not in parts


def purpose_problems(root, files):
    """Declarations of a public header, at namespace level, with no comment saying what they are
    for: a comment on the lines just above, or at the end of the line, or one above the group of
    declarations it leads (declarations with no blank line between, a class's body among them)."""
    out = []
    for f in files:
        if not public_header(f):
            continue
        lines = open(os.path.join(root, f), encoding="utf-8", errors="replace").read().split("\n")
        blocks = []  # "ns" for a namespace or extern "C" block, "b" for any other
        before = "blank"  # what the last line that counts was: blank, comment, declaration, other
        group_ok = False
        for number, line in enumerate(lines, 1):
            code = STRING_RE.sub('""', line)
            text = line.strip()
            at_namespace = all(b == "ns" for b in blocks)
            if not text:
                before = "blank"
            elif text.startswith(("//", "/*", "*")):
                before = "comment"
            elif at_namespace and (TRANSPARENT_RE.match(text) or text == "{"):
                pass  # a function's body opens on its own line: part of the declaration above
            elif at_namespace and not line[0].isspace() and not NOT_DECLARATION_RE.match(text):
                if "//" in code:
                    group_ok = group_ok if before == "declaration" else True
                elif before == "comment":
                    group_ok = True
                elif not (before == "declaration" and group_ok):
                    group_ok = False
                    out.append(f"{f}:{number}: {text[:60]} says nothing of what it is for")
                before = "declaration"
            elif text.startswith("}") and blocks and blocks[-1] == "b" and all(b == "ns" for b in blocks[:-1]):
                before = "declaration"  # a class's body ended: what follows is in its group
            elif before != "declaration":
                before = "other"
            opens = text.startswith(("namespace", 'extern "C"'))
            for ch in code.split("//", 1)[0]:
                if ch == "{":
                    blocks.append("ns" if opens else "b")
                elif ch == "}" and blocks:
                    blocks.pop()
    return out


def home(folder):
    """The folder a tests/ folder (or a folder inside one) belongs to; itself for any other."""
    parts = folder.split("/") if folder else []
    return "/".join(parts[: parts.index("tests")]) if "tests" in parts else folder


def insides_of(path, cmake_dirs):
    """(folder, "src" or "tests") when a path lies in a folder's src/ or tests/; None elsewhere."""
    folder = owner(path, cmake_dirs)
    if "tests" in folder.split("/"):
        return home(folder), "tests"
    first = os.path.relpath(path, folder or ".").split(os.sep)[0]
    return (folder, first) if first in ("src", "tests") else None


def is_test(folder):
    return "tests" in folder.split("/")


def is_bench(path):
    return path == "bench" or path.startswith("bench/")


CMAKE_SET_RE = re.compile(r"\bset\s*\(\s*(\w+)\s+([^\s)]+)[^)]*\)")
CMAKE_DIRS_RE = re.compile(r"\b(target_)?include_directories\s*\(([^)]*)\)", re.S)


def named_include_dirs(root, cmake_dirs):
    """(CMake folder, include folder) for every existing folder a CMake file names for includes,
    with the file's own set(NAME VALUE) variables put in."""
    out = []
    for d in sorted(cmake_dirs):
        text = open(os.path.join(root, d, "CMakeLists.txt"), encoding="utf-8", errors="replace").read()
        text = re.sub(r"#[^\n]*", "", text)
        here = os.path.join(root, d)
        known_vars = {"CMAKE_CURRENT_SOURCE_DIR": here, "PROJECT_SOURCE_DIR": root, "CMAKE_SOURCE_DIR": root}
        for m in CMAKE_SET_RE.finditer(text):
            value = m.group(2)
            for name, path in known_vars.items():
                value = value.replace("${" + name + "}", path)
            if "${" not in value:
                known_vars.setdefault(m.group(1), value)
        for m in CMAKE_DIRS_RE.finditer(text):
            words = m.group(2).split()
            for word in words[1:] if m.group(1) else words:
                if word in KEYWORDS or word.startswith("$<"):
                    continue
                for name, path in known_vars.items():
                    word = word.replace("${" + name + "}", path)
                if "${" in word:
                    continue
                path = os.path.normpath(word if os.path.isabs(word) else os.path.join(here, word))
                rel = os.path.relpath(path, root)
                if os.path.isdir(path) and not rel.startswith(".."):
                    out.append((d, rel))
    return out


def reach_problems(root, files, cmake_dirs, dirs, known):
    """Include folders and includes that reach into another folder's src/ or tests/, and tests that
    include a bench's headers (a bench may include a library's src/, never a tests/ folder)."""
    out = []
    for d, path in sorted(set(named_include_dirs(root, cmake_dirs))):
        inside = insides_of(os.path.join(path, "x"), cmake_dirs)
        if inside and inside[0] != home(d):
            out.append(f"{d}/CMakeLists.txt: include folder {path}/ is inside {inside[0]}/'s {inside[1]}/")
        elif is_test(d) and is_bench(path):
            out.append(f"{d}/CMakeLists.txt: include folder {path}/ is a bench's, on a test's include path")
    for f in files:
        folder = owner(f, cmake_dirs)
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
            for number, line in enumerate(fh, 1):
                m = INCLUDE_RE.match(line)
                target = m and resolve(root, f, m.group(1), m.group(2), dirs, known)
                if not target:
                    continue
                close = ">" if m.group(1) == "<" else '"'
                where = f"{f}:{number}: #include {m.group(1)}{m.group(2)}{close}"
                inside = insides_of(target, cmake_dirs)
                if inside and inside[0] != home(folder) and not (is_bench(f) and inside[1] == "src"):
                    out.append(f"{where} is {target}, inside {inside[0]}/'s {inside[1]}/")
                elif is_test(folder) and is_bench(target):
                    out.append(f"{where} is {target}, a bench's header in a test")
    return out


# The folders above the platform: no file under platform/ includes one of their headers.
ABOVE_PLATFORM = ("admin", "console", "addressbook", "driver", "installer", "monitor", "duplexdlg", "sim", "bench")


def floor_problems(root, files, dirs, known):
    """Includes under platform/ of a header of a folder above it: by the file the include resolves
    to, or by its quorvel/<folder>/ name where the tree has no such file (yet)."""
    out = []
    for f in files:
        if not f.startswith("platform/"):
            continue
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
            for number, line in enumerate(fh, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, f, m.group(1), m.group(2), dirs, known)
                # A header outside quorvel/ (<wistal.h>) by the include folders alone.
                if not target:
                    found = (os.path.normpath(os.path.join(d, m.group(2))) for d in dirs)
                    target = next((p for p in found if p in known), None)
                if target:
                    above = target.split("/")[0]
                else:
                    parts = m.group(2).split("/")
                    above = parts[1] if len(parts) > 2 and parts[0] == "quorvel" else None
                if above in ABOVE_PLATFORM:
                    close = ">" if m.group(1) == "<" else '"'
                    what = target or f"a header of {above}/"
                    out.append(f"{f}:{number}: #include {m.group(1)}{m.group(2)}{close} is {what}, above platform/")
    return out


def prefix_problems(files, dirs):
    """Public prefixes (quorvel/...) whose headers more than one include folder holds."""
    served = defaultdict(set)
    for f in files:
        if not f.endswith((".h", ".hpp")):
            continue
        roots = [d for d in dirs if f.startswith(d + "/")]
        if not roots:
            continue
        d = max(roots, key=len)
        prefix = os.path.dirname(f[len(d) + 1 :])
        if prefix.split("/")[0] == "quorvel":
            served[prefix].add(d)
    return [
        f"<{prefix}/...> comes from {len(ds)} include folders: {', '.join(f'{d}/' for d in sorted(ds))}"
        for prefix, ds in sorted(served.items())
        if len(ds) > 1
    ]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--root", default=os.path.dirname(here), help="the tree (default: this script's parent)")
    ap.add_argument("--allow", default=os.path.join(here, "include-cycles.allow"), help="the allow-list file")
    ap.add_argument("--modules", nargs="*", metavar="FOLDER", help="circles of modules only within these folders")
    ap.add_argument("-v", "--verbose", action="store_true", help="also print the folder graph's size")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    allow = read_allow(args.allow if os.path.exists(args.allow) else None)

    files, cmake_dirs = walk(root)
    known = set(files)
    dirs = include_dirs(root, cmake_dirs)

    folder_graph, module_graph = defaultdict(set), defaultdict(set)
    why = {}  # (level, from, to) -> the first include that makes the edge
    for f in files:
        src_folder = owner(f, cmake_dirs)
        src_module = f"{src_folder}:{module_of(f)}"
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
            for number, line in enumerate(fh, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                target = resolve(root, f, m.group(1), m.group(2), dirs, known)
                if not target:
                    continue
                dst_folder = owner(target, cmake_dirs)
                close = ">" if m.group(1) == "<" else '"'
                where = f"{f}:{number}: #include {m.group(1)}{m.group(2)}{close}"
                if dst_folder != src_folder:
                    folder_graph[src_folder].add(dst_folder)
                    why.setdefault(("folders", src_folder, dst_folder), where)
                    continue
                dst_module = f"{dst_folder}:{module_of(target)}"
                if dst_module != src_module:
                    module_graph[src_module].add(dst_module)
                    why.setdefault(("modules", src_module, dst_module), where)

    if args.verbose:
        edges = sum(len(v) for v in folder_graph.values())
        print(f"{len(files)} files, {len(cmake_dirs)} folders, {len(dirs)} include folders, {edges} folder edges")

    misnamed = header_problems(files, cmake_dirs) + namespace_problems(root, files, cmake_dirs)
    for line in misnamed:
        print(f"misnamed: {line}")
    unexplained = purpose_problems(root, files)
    for line in unexplained:
        print(f"no purpose: {line}")
    reaches = reach_problems(root, files, cmake_dirs, dirs, known)
    for line in reaches:
        print(f"reach: {line}")
    prefixes = prefix_problems(files, dirs)
    for line in prefixes:
        print(f"prefix: {line}")
    floors = floor_problems(root, files, dirs, known)
    for line in floors:
        print(f"floor: {line}")

    allowed_first = {f for level, members in allow if level == "first-include" for f in members}
    misplaced = False
    for f, line in own_header_problems(root, files, cmake_dirs, dirs, known):
        print(f"{'allowed ' if f in allowed_first else ''}first include: {line}")
        misplaced = misplaced or f not in allowed_first

    levels = [("folders", folder_graph), ("modules", modules_within(module_graph, args.modules))]
    failed = bool(misnamed or unexplained or reaches or prefixes or floors) or misplaced
    for level, graph in levels:
        for comp in strongly_connected(graph):
            allowed = any(lv == level and set(comp) <= members for lv, members in allow)
            print(f"{'allowed ' if allowed else ''}circle of {level}: {' '.join(comp)}")
            path = one_circle(graph, comp)
            for a, b in zip(path, path[1:]):
                print(f"    {a} -> {b}   ({why[(level, a, b)]})")
            failed = failed or not allowed
    if not failed:
        print(
            "include-cycles: no circle"
            + (" outside the allow-list" if allow else "")
            + ", every name under its folder's, every source's own header first, nothing above platform/ in it,"
            + " every public declaration's purpose said"
        )
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
