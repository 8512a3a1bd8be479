#!/usr/bin/env python3
"""Fails when a folder includes a header of a folder it may not depend on.

Every include of the project's own headers names its folder
("kit/GridModel.h"), so the folder graph can be read off the sources. The
table below is the architecture: each folder with the folders it may use.
A folder missing from the table, a bare project include, or an include
that runs up a layer fails the check.

--dot prints the folder graph the includes draw (Graphviz), for a picture
of the layers as they are.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Folder -> the folders directly below it; it may include from those and
# from everything below them.
BELOW = {
    "protocol": set(),
    "foundation": set(),
    "controls": set(),
    "kit": {"foundation", "controls"},
    "settings": {"kit"},
    "reports": {"kit"},
    "records": {"settings", "reports"},
    "cards": {"protocol", "records"},
    "attendance": {"records"},
    "shell": {"cards", "attendance"},
    "gate": {"protocol", "foundation"},
    "readerctl": {"protocol"},
    "tools/reader-sim": {"protocol"},
    "tools/school-gen": {"records"},
}


def below(folder, seen=None):
    seen = set() if seen is None else seen
    for lower in BELOW[folder]:
        if lower not in seen:
            seen.add(lower)
            below(lower, seen)
    return seen


ALLOWED = {folder: below(folder) for folder in BELOW}
# Programs, tests and benchmarks sit on top and may use any folder.
TOP = ("app", "tests", "bench")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".cpp", ".h", ".hpp", ".c")


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "tools" and len(parts) > 2:
        return "/".join(parts[:2])
    if parts[0] == "readerctl":
        return "readerctl"
    return parts[0]


def main():
    files = subprocess.run(["git", "ls-files"], cwd=ROOT, capture_output=True, text=True,
                           check=True).stdout.split()
    tracked = set(files)
    faults = []
    edges = {}
    for path in files:
        if not path.endswith(SOURCES) or path.startswith(("debian/", "docs/")):
            continue
        here = folder_of(path)
        text = (ROOT / path).read_text(encoding="utf-8", errors="replace")
        for line_no, name in ((text.count("\n", 0, m.start()) + 1, m.group(1))
                              for m in INCLUDE.finditer(text)):
            where = f"{path}:{line_no}"
            if name not in tracked:
                # Generated headers (moc, widl, configure_file) live in the build.
                if "/" not in name and not any(f.endswith("/" + name) for f in tracked):
                    continue
                faults.append(f"{where}: \"{name}\" does not name its folder")
                continue
            there = folder_of(name)
            if there != here:
                edges[(folder_of(path), there)] = edges.get((folder_of(path), there), 0) + 1
            if there == here or here in TOP or path.startswith(TOP):
                continue
            if here not in ALLOWED:
                faults.append(f"{where}: folder {here} has no place in the layers")
            elif there not in ALLOWED[here]:
                faults.append(f"{where}: {here} may not include {name} ({there} is not below it)")
    if "--dot" in sys.argv[1:]:
        print("digraph layers {\n  rankdir=BT;\n  node [shape=box];")
        for (a, b), count in sorted(edges.items()):
            if a not in TOP:
                print(f'  "{a}" -> "{b}" [label={count}];')
        print("}")
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
