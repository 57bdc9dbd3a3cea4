#!/usr/bin/env python3
"""The rooms hold: the folder-level include graph of lua/, vell/ and console/ runs downward only.

Every #include "top/..." line of a source or header under a top folder is an edge from the
file's room (its first subfolder) to the room it names. An edge fails when it leaves the top
folder's allowed neighbours, climbs the top folder's order, or makes a two-way pair of rooms.
Usage: layers_test.py ROOT (runs the tree check and the checker's own cases).
"""
import os
import re
import sys
import tempfile
import unittest

# The top folders and which other top folders each may include.
TOP_FOLDERS = {
    "lua": set(),              # the engine: its host interface is lua/lhost.h, defined by the console
    "vell": set(),             # the base library calls up only through its hook declarations and seams
    "console": {"vell", "lua"},
}

# Rooms bottom to top; a room may include rooms of lower levels, and rooms of its own level
# one way only. Files directly in the top folder belong to the room ".".
ORDER = {
    # The engine is one room.
    "lua": [["."]],
    "console": [
        ["machine"],
        ["gfx"],
        ["print"],
        ["carts"],
        ["runtime"],
        ["api"],
        ["capture", "browse", "tools"],
        ["app"],
    ],
    # vell: NOT LAYERED YET. Its order is being drawn; until then it lists no order and only its
    # two-way pairs are checked, with today's pairs let through (KNOWN_TWO_WAY). Replace this None
    # with the bottom-to-top list and empty KNOWN_TWO_WAY when vell/ is layered.
    "vell": None,
}
KNOWN_TWO_WAY = {
    "vell": {
        frozenset(p) for p in [
            ("core", "files"), ("core", "gfx"), ("core", "platform"), ("core", "sound"),
            ("files", "gfx"), ("files", "sound"), ("gfx", "platform"), ("input", "platform"),
            ("net", "platform"), ("platform", "sound"),
        ]
    },
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c", ".cc")


def room_of(parts):
    return parts[0] if len(parts) > 1 else "."


def include_edges(root):
    """{(top, from_room, to_top, to_room): [file, ...]} for every project include line."""
    edges = {}
    for top in TOP_FOLDERS:
        base = os.path.join(root, top)
        for dirpath, _, files in os.walk(base):
            for f in sorted(files):
                if not f.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, f)
                rel = os.path.relpath(path, base).split(os.sep)
                with open(path, encoding="utf-8", errors="replace") as src:
                    text = src.read()
                for target in INCLUDE.findall(text):
                    parts = target.split("/")
                    if parts[0] not in TOP_FOLDERS:
                        continue  # a file beside it, or a header of a dependency
                    key = (top, room_of(rel), parts[0], room_of(parts[1:]))
                    edges.setdefault(key, []).append(os.path.relpath(path, root))
    return edges


def level_of(top, room):
    for i, level in enumerate(ORDER[top]):
        if room in level:
            return i
    return None


def faults(root):
    found = []
    edges = include_edges(root)
    pairs = {}
    for (top, room, to_top, to_room), files in sorted(edges.items()):
        where = f"{top}/{room} -> {to_top}/{to_room} ({files[0]}{' ...' if len(files) > 1 else ''})"
        if to_top != top:
            if to_top not in TOP_FOLDERS[top]:
                found.append(f"{top}/ may not include {to_top}/: {where}")
            continue
        if room == to_room:
            continue
        pairs.setdefault(top, set()).add((room, to_room))
        if ORDER[top] is None:
            continue
        low, high = level_of(top, to_room), level_of(top, room)
        if low is None or high is None:
            found.append(f"a room outside {top}'s order: {where}")
        elif low > high:
            found.append(f"an include up the layers: {where}")
    for top, present in sorted(pairs.items()):
        for a, b in sorted(present):
            if a < b and (b, a) in present and frozenset((a, b)) not in KNOWN_TWO_WAY.get(top, set()):
                found.append(f"{top}/{a} and {top}/{b} include each other")
    return found


class TreeHolds(unittest.TestCase):
    root = "."

    def test_no_include_runs_against_the_layers(self):
        self.assertEqual(faults(self.root), [])


class CheckerCases(unittest.TestCase):
    """Small trees with one fault each (or none): the checker must name exactly the faulty edge."""

    CASES = [
        # (files {path: text}, expected fault words or None for a clean tree)
        ({"console/app/a.cpp": '#include "console/machine/state.h"\n#include "vell/core/mem.h"\n'
                               '#include "lua/lua.h"\n'}, None),
        ({"console/machine/a.cpp": '#include "console/app/app.h"\n'}, "up the layers"),
        ({"console/api/a.cpp": '#include "console/capture/video.h"\n'}, "up the layers"),
        ({"console/capture/a.cpp": '#include "console/browse/browse.h"\n',
          "console/browse/b.cpp": '#include "console/capture/video.h"\n'}, "include each other"),
        ({"console/tools/a.cpp": '#include "console/capture/video.h"\n'}, None),
        ({"console/a.cpp": '#include "console/machine/state.h"\n'}, "outside console's order"),
        ({"console/newroom/a.cpp": '#include "console/machine/state.h"\n'}, "outside console's order"),
        ({"lua/lapi.cpp": '#include "console/machine/state.h"\n'}, "lua/ may not include console/"),
        ({"lua/lapi.cpp": '#include "vell/core/mem.h"\n'}, "lua/ may not include vell/"),
        ({"vell/core/a.cpp": '#include "console/machine/state.h"\n'}, "vell/ may not include console/"),
        ({"vell/media/a.cpp": '#include "vell/text/b.h"\n', "vell/text/b.cpp": '#include "vell/media/a.h"\n'},
         "include each other"),
        ({"vell/core/a.cpp": '#include "vell/files/b.h"\n', "vell/files/b.cpp": '#include "vell/core/a.h"\n'},
         None),
        ({"console/app/a.cpp": '#include <cstdio>\n#include "lodepng.h"\n#include "a.h"\n'}, None),
    ]

    def test_cases(self):
        for files, expected in self.CASES:
            with self.subTest(files=sorted(files)), tempfile.TemporaryDirectory() as root:
                for top in TOP_FOLDERS:
                    os.makedirs(os.path.join(root, top), exist_ok=True)
                for path, text in files.items():
                    os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as f:
                        f.write(text)
                found = faults(root)
                if expected is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(expected, found[0])


if __name__ == "__main__":
    if len(sys.argv) > 1:
        TreeHolds.root = sys.argv.pop(1)
    unittest.main(verbosity=2)
