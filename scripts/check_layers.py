#!/usr/bin/env python3
"""Checks every #include of the repository's C and C++ sources against the
layer table of docs/architecture.md ("## Layers").

Each row of the table is data: one module, its layer (rows of one layer are
siblings), its folders (backticked, ending in "/"), the folders whose
published headers it uses, and the few headers or internal folders of others
it may also include. A file belongs to the row whose folder is the longest
prefix of its path; test code (a path with a "tests" folder, or under a
folder of the row that holds `tests/`) is checked against that row instead of
its own. An include is refused when it

  - reaches another row's internals (a header outside `<folder>/include/`),
  - or names a published header of a row its row does not use and does not
    list: one of a layer above (upward), or a sibling of its own layer.

The table itself is checked too: a row may use only rows of its own layer or
below, and the rows' uses may make no circle.

Usage: check_layers.py [--root DIR] [--table FILE] [FILE...]
       check_layers.py --self-test
With files, only those are checked (paths relative to the root). Exit 0 when
every include keeps to the table, 1 with one line a fault otherwise, 2 when
the table cannot be read.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]', re.M)
TICKED = re.compile(r"`([^`]+)`")


class Row:
    def __init__(self, index, layer, level, folders, uses, also):
        self.index = index
        self.layer = layer      # the layer's name; rows of one layer are siblings
        self.level = level      # the layer's place from the bottom, 0 first
        self.folders = folders  # "platform/", "app/core/", ...
        self.uses = uses        # folders whose published headers it may include; "*" any
        self.also = also        # headers ("zembra/x/y.h") or folders it may include besides
        self.name = f"{folders[0]} ({layer})"

    def __repr__(self):
        return f"Row({self.name!r})"


def read_table(path):
    """The rows of the first table under "## Layers", bottom row first."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Layers\s*$(.*?)(?=^## )", text, re.M | re.S)
    if not section:
        raise ValueError(f"{path}: no '## Layers' section")
    lines = [l.strip() for l in section.group(1).splitlines() if l.strip().startswith("|")]
    if len(lines) < 3:
        raise ValueError(f"{path}: no table in '## Layers'")

    def cells(line):
        return [c.strip() for c in line.strip().strip("|").split("|")]

    header = [h.lower() for h in cells(lines[0])]

    def column(word):
        for i, h in enumerate(header):
            if h.startswith(word):
                return i
        raise ValueError(f"{path}: the layer table has no column '{word}...' (has {header})")

    c_name, c_folders, c_uses, c_also = column("layer"), column("folders"), column("uses"), column("also")
    rows = []
    levels = {}
    for line in lines[2:]:
        c = cells(line)
        if len(c) < len(header):
            raise ValueError(f"{path}: layer table row with too few cells: {line}")

        def folders(cell):
            return [t for t in TICKED.findall(cell) if t.endswith("/") or t == "*"]

        def headers_or_folders(cell):
            return [t for t in TICKED.findall(cell) if t.endswith("/") or t.endswith(".h")]

        name = re.sub(r"`", "", c[c_name])
        own = folders(c[c_folders])
        if not own:
            raise ValueError(f"{path}: layer '{name}' names no folder")
        if name in levels and rows[-1].layer != name:
            raise ValueError(f"{path}: the rows of layer '{name}' are not together")
        level = levels.setdefault(name, len(levels))
        rows.append(Row(len(rows), name, level, own, folders(c[c_uses]), headers_or_folders(c[c_also])))
    return rows


def check_table(rows):
    """Faults of the table itself: a row that uses one of a layer above, or
    rows whose uses make a circle. A header of a layer above named under
    "also" is the table's own exception (a module's identifiers) and is not
    followed."""
    faults = []

    def row_of(path):
        best, length = None, -1
        for row in rows:
            for folder in row.folders:
                if path.startswith(folder) and len(folder) > length:
                    best, length = row, len(folder)
        return best

    def header_row(header):
        # "zembra/<module>/x.h": the row whose folder publishes that module
        module = header.split("/")[1] if header.count("/") >= 2 else ""
        for row in rows:
            for folder in row.folders:
                if folder.rstrip("/").split("/")[-1] == module:
                    return row
        return None

    edges = {row.index: set() for row in rows}
    for row in rows:
        if "*" in row.uses:
            continue
        for what in row.uses:
            target = row_of(what)
            if target is None or target is row:
                continue
            if target.level > row.level:
                faults.append(f"table: '{row.name}' uses {what} of '{target.name}', a layer above")
            else:
                edges[row.index].add(target.index)
        for what in row.also:
            target = row_of(what) if what.endswith("/") else header_row(what)
            if target is not None and target is not row and target.level <= row.level:
                edges[row.index].add(target.index)
    # a circle among the uses
    state = {}

    def visit(i, trail):
        state[i] = 1
        for j in sorted(edges[i]):
            if state.get(j) == 1:
                names = [rows[k].folders[0] for k in trail[trail.index(j):]] + [rows[j].folders[0]]
                faults.append("table: the uses make a circle: " + " -> ".join(names))
            elif j not in state:
                visit(j, trail + [j])
        state[i] = 2

    for row in rows:
        if row.index not in state:
            visit(row.index, [row.index])
    return faults


def tracked_files(root):
    try:
        out = subprocess.check_output(["git", "ls-files", "--cached", "--others", "--exclude-standard"], cwd=root, text=True, stderr=subprocess.DEVNULL)
        return out.split()
    except (OSError, subprocess.CalledProcessError):
        found = []
        for base, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(".") and d != "build"]
            for name in files:
                found.append(os.path.relpath(os.path.join(base, name), root))
        return found


class Checker:
    def __init__(self, root, rows, files):
        self.root = root
        self.rows = rows
        self.files = set(files)
        self.by_name = {}
        for f in files:
            self.by_name.setdefault(os.path.basename(f), []).append(f)
        tests = [r for r in rows if "tests/" in r.folders]
        self.test_row = tests[0] if tests else None

    def row_of(self, path):
        best, length = None, -1
        for row in self.rows:
            for folder in row.folders:
                if path.startswith(folder) and len(folder) > length:
                    best, length = row, len(folder)
        return best

    def folder_of(self, path):
        """The longest table folder holding the path."""
        best = ""
        for row in self.rows:
            for folder in row.folders:
                if path.startswith(folder) and len(folder) > len(best):
                    best = folder
        return best

    @staticmethod
    def is_test_code(path):
        return "tests" in path.split("/")[:-1]

    @staticmethod
    def published(path):
        return "/include/" in "/" + path

    def resolve(self, source, name):
        """The repository file an include names, or None (system or generated)."""
        here = os.path.normpath(os.path.join(os.path.dirname(source), name))
        if here in self.files:
            return here
        candidates = [f for f in self.by_name.get(os.path.basename(name), []) if f == name or f.endswith("/" + name)]
        if not candidates:
            return None
        own = self.folder_of(source)
        for f in candidates:
            if own and f.startswith(own):
                return f
        for f in candidates:
            if self.published(f):
                return f
        return candidates[0]

    def allowed(self, row, own_folder, target, name):
        if own_folder and target.startswith(own_folder):
            return True, ""
        target_row = self.row_of(target)
        for item in row.also:
            if item.endswith(".h") and (name == item or target.endswith("/" + item) or target == item):
                return True, ""
            if item.endswith("/") and (target.startswith(item) or name.startswith(item)):
                return True, ""
        if not self.published(target):
            where = target_row.name if target_row else "no layer"
            return False, f"reaches into another module's internals: {target} ({where})"
        if target_row is row:
            return True, ""
        if "*" in row.uses:
            return True, ""
        for folder in row.uses:
            if target.startswith(folder):
                return True, ""
        if target_row is None:
            return False, f"includes {target}, which is in no layer of the table"
        if target_row.level > row.level:
            return False, f"includes upward: {name} of '{target_row.name}' from '{row.name}'"
        if target_row.level == row.level:
            return False, f"includes its sibling '{target_row.name}' ({name}), which its row '{row.name}' does not list"
        return False, f"uses '{target_row.name}' ({name}), which its row '{row.name}' may not"

    def check(self, path):
        faults = []
        row = self.row_of(path)
        if row is None:
            return [f"{path}: in no layer of the table (add its folder to a row)"]
        own_folder = self.folder_of(path)
        if self.is_test_code(path) and self.test_row is not None:
            row = self.test_row
        try:
            with open(os.path.join(self.root, path), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError as e:
            return [f"{path}: cannot be read ({e.strerror})"]
        for match in INCLUDE.finditer(text):
            bracket, name = match.group(1), match.group(2)
            if bracket == "<" and not name.startswith("zembra/"):
                continue
            target = self.resolve(path, name)
            if target is None:
                continue
            ok, why = self.allowed(row, own_folder, target, name)
            if not ok:
                line = text.count("\n", 0, match.start()) + 1
                faults.append(f"{path}:{line}: {why}")
        return faults


SELF_TEST_TABLE = """## Layers

| layer | folders | uses | also | Qt |
|---|---|---|---|---|
| base | `base/` | — | — | no |
| middle | `mid/` | `base/` | `zembra/top/ids.h` | no |
| middle | `side/` | `base/`, `mid/` | — | no |
| top | `top/` | `mid/`, `base/` | — | no |
| tests | `tests/` | `*` | `mid/src/` | no |

## Next
"""

# A table that breaks its own rules: a row using one of a layer above, and
# two siblings using each other.
SELF_TEST_BAD_TABLE = """## Layers

| layer | folders | uses | also | Qt |
|---|---|---|---|---|
| base | `base/` | `top/` | — | no |
| middle | `mid/` | `base/`, `side/` | — | no |
| middle | `side/` | `mid/` | — | no |
| top | `top/` | `mid/` | — | no |

## Next
"""

SELF_TEST_TABLE_FAULTS = [
    "table: 'base/ (base)' uses top/ of 'top/ (top)', a layer above",
    "table: the uses make a circle: mid/ -> side/ -> mid/",
]

SELF_TEST_FILES = {
    "base/include/zembra/base/b.h": "",
    "base/src/b.cpp": '#include "zembra/base/b.h"\n#include "b_private.h"\n',
    "base/src/b_private.h": "",
    "mid/include/zembra/mid/m.h": '#include "zembra/base/b.h"\n',
    "mid/src/m.cpp": '#include "zembra/mid/m.h"\n#include "zembra/top/ids.h"\n#include <vector>\n',
    "mid/src/m_private.h": "",
    "mid/src/bad.cpp": '#include "zembra/top/t.h"\n#include "b_private.h"\n#include "../../base/src/b_private.h"\n',
    "mid/tests/t.cpp": '#include "zembra/top/t.h"\n#include "m_private.h"\n',
    "mid/src/sibling.cpp": '#include "zembra/side/s.h"\n',
    "side/include/zembra/side/s.h": '#include "zembra/mid/m.h"\n',
    "side/src/s.cpp": '#include "zembra/side/s.h"\n#include "zembra/mid/m.h"\n#include "zembra/base/b.h"\n',
    "top/include/zembra/top/t.h": "",
    "top/include/zembra/top/ids.h": "",
    "top/src/t.cpp": '#include "zembra/mid/m.h"\n#include "zembra/base/b.h"\n#include "m_private.h"\n',
    "tests/x.cpp": '#include "zembra/top/t.h"\n#include "m_private.h"\n#include "b_private.h"\n',
    "other/o.cpp": "",
}

SELF_TEST_FAULTS = [
    "mid/src/bad.cpp:1: includes upward",
    "mid/src/bad.cpp:2: reaches into another module's internals: base/src/b_private.h",
    "mid/src/bad.cpp:3: reaches into another module's internals: base/src/b_private.h",
    "mid/src/sibling.cpp:1: includes its sibling 'side/ (middle)'",
    "other/o.cpp: in no layer",
    "tests/x.cpp:3: reaches into another module's internals: base/src/b_private.h",
    "top/src/t.cpp:3: reaches into another module's internals: mid/src/m_private.h",
]


def self_test():
    """Plants good and bad includes in a small tree and checks each verdict."""
    import tempfile

    with tempfile.TemporaryDirectory() as root:
        for path, text in SELF_TEST_FILES.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text)
        table = os.path.join(root, "layers.md")
        with open(table, "w", encoding="utf-8") as f:
            f.write(SELF_TEST_TABLE)
        rows = read_table(table)
        files = sorted(SELF_TEST_FILES)
        checker = Checker(root, rows, files)
        faults = check_table(rows)
        faults += [fault for path in files if path.endswith(SOURCE_SUFFIXES) for fault in checker.check(path)]
        bad_table = os.path.join(root, "bad_layers.md")
        with open(bad_table, "w", encoding="utf-8") as f:
            f.write(SELF_TEST_BAD_TABLE)
        table_faults = check_table(read_table(bad_table))
    expected = SELF_TEST_FAULTS + SELF_TEST_TABLE_FAULTS
    faults += table_faults
    wrong = [f for f in faults if not any(f.startswith(e) for e in expected)]
    missed = [e for e in expected if not any(f.startswith(e) for f in faults)]
    for f in wrong:
        print(f"self-test: refused what the table allows: {f}")
    for e in missed:
        print(f"self-test: let through: {e}")
    if wrong or missed or len(faults) != len(expected):
        print(f"check_layers: self-test failed ({len(faults)} faults found, {len(expected)} planted)")
        return 1
    print(f"check_layers: self-test found the {len(faults)} planted faults and nothing else")
    return 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--table", default=None, help="the document holding the table (docs/architecture.md)")
    parser.add_argument("--self-test", action="store_true", help="check the checker on a planted tree")
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)
    if args.self_test:
        return self_test()
    root = os.path.abspath(args.root)
    table = args.table or os.path.join(root, "docs", "architecture.md")
    try:
        rows = read_table(table)
    except (OSError, ValueError) as e:
        print(f"check_layers: {e}", file=sys.stderr)
        return 2
    files = tracked_files(root)
    sources = args.files or [f for f in files if f.endswith(SOURCE_SUFFIXES)]
    checker = Checker(root, rows, files)
    faults = check_table(rows)
    for path in sorted(sources):
        faults.extend(checker.check(path))
    for fault in faults:
        print(fault)
    sys.stdout.flush()
    if faults:
        print(f"check_layers: {len(faults)} include(s) break the layer table of {os.path.relpath(table, root)}",
              file=sys.stderr)
        return 1
    layers = len({row.layer for row in rows})
    print(f"check_layers: {len(sources)} files keep to the {len(rows)} rows in {layers} layers of "
          f"{os.path.relpath(table, root)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
