#!/usr/bin/env python3
"""The cutting engine's includes run one way.

A file of src/tiling includes files of its own folder and of the layers below
its own, never of a layer above nor of another engine beside it; outside the
windows' code (gui/), it includes no window code and not the window's project
state, directly or through another subsystem's headers. Every include that
breaks this is named, with the file that makes it.

    tiling_layers.py SRC          checks SRC/tiling (SRC: the program's src/)
    tiling_layers.py --self-test  checks the checker on trees made for it
"""

import contextlib
import io
import os
import re
import sys
import tempfile

# The layers of src/tiling, the top first. The folders of one layer are
# engines beside each other: none of them includes another. "" is the files
# at the top of src/tiling.
LAYERS = [
    ["gui"],                         # the windows' commands
    ["slices"],                      # large images and folders cut into slices, with their pyramids
    [""],                            # the front door of exact-class splits (Splitters)
    ["pyramid", "reference", "gdi"], # the engines: the grid, the argument lists, the GDI tiler
    ["sources"],                     # the readers of source images
    ["base"],                        # what every part of the engine shares
]

# What only the windows' code may include, besides any subsystem's gui/.
WINDOW_STATE = {"shell/ProjectState.h"}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = (".h", ".cpp")


def rank_of(folder):
    for rank, folders in enumerate(LAYERS):
        if folder in folders:
            return rank
    return None


def folder_of(rel):
    """The layer folder of a path relative to src/tiling."""
    parts = rel.split("/")
    return "" if len(parts) == 1 else parts[0]


def shown(folder):
    return "the top of tiling/" if folder == "" else folder + "/"


def includes_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return INCLUDE.findall(f.read())


def resolve(src, including, name):
    """The file an include names: beside the including file, else under src."""
    for base in (os.path.dirname(including), src):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def window_code(src, path):
    rel = os.path.relpath(path, src).replace(os.sep, "/")
    return "/gui/" in "/" + rel or rel in WINDOW_STATE


def window_reach(src, path, seen):
    """The window code or state a header outside src/tiling brings in: the
    chain of includes that reaches it, or None."""
    if window_code(src, path):
        return [os.path.relpath(path, src).replace(os.sep, "/")]
    if path in seen:
        return None
    seen.add(path)
    for name in includes_of(path):
        target = resolve(src, path, name)
        if target is None or target.startswith(os.path.join(src, "tiling") + os.sep):
            continue
        chain = window_reach(src, target, seen)
        if chain:
            return [os.path.relpath(path, src).replace(os.sep, "/")] + chain
    return None


def check(src):
    """Every wrong-way include under src/tiling, as lines to print, and the
    number of includes of tiling files that were looked at."""
    src = os.path.abspath(src)
    tiling = os.path.join(src, "tiling")
    faults = []
    looked_at = 0
    for root, dirs, files in os.walk(tiling):
        dirs.sort()
        for file in sorted(files):
            if not file.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, file)
            rel = os.path.relpath(path, tiling).replace(os.sep, "/")
            own = folder_of(rel)
            own_rank = rank_of(own)
            where = "src/tiling/" + rel
            if own_rank is None:
                faults.append(f"{where}: {shown(own)} has no place in the layers; give it one in LAYERS")
                continue
            for name in includes_of(path):
                target = resolve(src, path, name)
                if target is None:
                    if name.startswith("tiling/"):
                        faults.append(f'{where}: includes "{name}", which is not there')
                    continue
                if target.startswith(tiling + os.sep):
                    looked_at += 1
                    to = folder_of(os.path.relpath(target, tiling).replace(os.sep, "/"))
                    to_rank = rank_of(to)
                    if to == own:
                        continue
                    if to_rank is None:
                        faults.append(f'{where}: includes "{name}" from {shown(to)}, which has no place in the layers')
                    elif to_rank < own_rank:
                        faults.append(f'{where}: includes "{name}": {shown(own)} lies below {shown(to)}')
                    elif to_rank == own_rank:
                        faults.append(f'{where}: includes "{name}": {shown(own)} and {shown(to)} are engines '
                                      "beside each other")
                elif own != "gui":
                    chain = window_reach(src, target, set())
                    if chain:
                        through = "" if len(chain) == 1 else " (through " + " -> ".join(chain[:-1]) + ")"
                        faults.append(f'{where}: includes "{name}": only gui/ takes the window\'s code or '
                                      f"state, {chain[-1]}{through}")
    return faults, looked_at


def run(src):
    faults, looked_at = check(src)
    for line in faults:
        print(line)
    if looked_at == 0:
        print(f"no include of a tiling file was found under {src}/tiling")
        return 1
    if faults:
        print(f"{len(faults)} include(s) against the order of the layers: "
              + " > ".join("|".join(shown(f) for f in layer) for layer in LAYERS))
        return 1
    return 0


# Trees made for the self-test: the files and their includes, and the
# wrong-way includes the check must name (file, include); none for a tree
# whose includes all run the right way.
CASES = [
    ("downward and within a folder", {
        "tiling/gui/Commands.cpp": ["tiling/slices/Cut.h", "shell/gui/Window.h", "shell/ProjectState.h"],
        "tiling/slices/Cut.h": ["tiling/Splitters.h", "tiling/pyramid/Grid.h", "tiling/sources/Rows.h"],
        "tiling/Splitters.h": ["tiling/pyramid/Grid.h", "tiling/reference/Steps.h", "tiling/base/Types.h"],
        "tiling/pyramid/Grid.h": ["Work.h", "tiling/sources/Rows.h", "kml/Plain.h"],
        "tiling/pyramid/Work.h": ["../base/Types.h"],
        "tiling/reference/Steps.h": ["tiling/base/Types.h"],
        "tiling/gdi/Tiles.h": ["platform/Files.h"],
        "tiling/sources/Rows.h": ["tiling/base/Types.h"],
        "tiling/base/Types.h": ["platform/Files.h"],
    }, []),
    ("upward, sideways and into the window", {
        "tiling/pyramid/Grid.h": ["tiling/slices/Writer.h", "tiling/reference/Steps.h", "tiling/Splitters.h"],
        "tiling/slices/Writer.h": ["tiling/gui/Copy.h", "shell/gui/Window.h"],
        "tiling/reference/Steps.h": ["tiling/gdi/Tiles.h"],
        "tiling/gdi/Tiles.h": [],
        "tiling/sources/Rows.cpp": ["../pyramid/Grid.h", "Rows.h", "tiling/other/New.h"],
        "tiling/sources/Rows.h": ["<vector>", "<tiling/gdi/Tiles.h>"],
        "tiling/base/Run.cpp": ["shell/ProjectState.h", "kml/Holder.h", "tiling/sources/Rows.h"],
        "tiling/Splitters.h": ["tiling/slices/Writer.h"],
        "tiling/gui/Copy.h": [],
        "tiling/other/New.h": [],
    }, [
        ("tiling/base/Run.cpp", "kml/Holder.h"),
        ("tiling/base/Run.cpp", "shell/ProjectState.h"),
        ("tiling/base/Run.cpp", "tiling/sources/Rows.h"),
        ("tiling/other/New.h", None),
        ("tiling/pyramid/Grid.h", "tiling/reference/Steps.h"),
        ("tiling/pyramid/Grid.h", "tiling/slices/Writer.h"),
        ("tiling/pyramid/Grid.h", "tiling/Splitters.h"),
        ("tiling/reference/Steps.h", "tiling/gdi/Tiles.h"),
        ("tiling/slices/Writer.h", "tiling/gui/Copy.h"),
        ("tiling/slices/Writer.h", "shell/gui/Window.h"),
        ("tiling/sources/Rows.cpp", "../pyramid/Grid.h"),
        ("tiling/sources/Rows.cpp", "tiling/other/New.h"),
        ("tiling/sources/Rows.h", "tiling/gdi/Tiles.h"),
        ("tiling/Splitters.h", "tiling/slices/Writer.h"),
    ]),
]

# Headers outside src/tiling that the trees above include.
OUTSIDE = {
    "shell/ProjectState.h": [],
    "shell/gui/Window.h": [],
    "kml/Plain.h": ["platform/Files.h"],
    "kml/Holder.h": ["kml/Plain.h", "shell/ProjectState.h"],
    "platform/Files.h": [],
}


def self_test():
    failed = 0
    for title, files, expected in CASES:
        with tempfile.TemporaryDirectory() as src:
            for rel, names in {**OUTSIDE, **files}.items():
                path = os.path.join(src, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("#pragma once\n"
                            + "".join(f"#include {n}\n" if n.startswith("<") else f'#include "{n}"\n' for n in names))
            faults, looked_at = check(src)
            named = set()
            for line in faults:
                m = re.match(r'src/(\S+?):(?: includes "([^"]+)")?', line)
                named.add((m.group(1), m.group(2)))
            want = set(expected)
            if named != want or len(faults) != len(want) or looked_at == 0:
                failed += 1
                print(f"{title}: named {sorted(named, key=str)}, expected {sorted(want, key=str)}")
                for line in faults:
                    print("    " + line)
    # A folder with no tiling file, or none that includes another, proves nothing.
    with tempfile.TemporaryDirectory() as src:
        os.makedirs(os.path.join(src, "tiling", "base"))
        with open(os.path.join(src, "tiling", "base", "Alone.h"), "w") as f:
            f.write("#pragma once\n")
        with contextlib.redirect_stdout(io.StringIO()):
            passed = run(src) == 0
        if passed:
            failed += 1
            print("a tree without a single include of a tiling file passed")
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(run(sys.argv[1]))
