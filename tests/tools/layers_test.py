#!/usr/bin/env python3
"""The rooms hold: the folder-level include graph of lua/, vell/ and console/ runs downward only.

Every #include "top/..." line of a source or header under a top folder is an edge from the
file's room (its first subfolder, or a deeper one listed in NESTED_ROOMS) to the room it names. An edge fails when it leaves the top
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
    # The base library. The SDL backend (sdl2) is the room above everything it
    # fills; the platform room beneath it holds only the seams and the headless tables.
    "vell": [
        ["core"],               # the records every room reads, memory, strings, log, SHA-1, numbers, clock
        ["files", "net"],       # file handles, buffers, virtual disk, undo; worker threads, downloads
        ["platform"],           # the platform, input, video seams; host folders, clipboard, dates
        ["gfx"],                # bitmaps, blits, sprites, pictures
        ["media", "sound", "window"],  # models and voxels; the mixer; the platform-free window
        ["pods"],               # the pod container, which holds every item type above
        ["input"],              # the event pump, keys, mouse, GUI
        ["text"],               # fonts, the alphabet, glyphs, the code text field
        ["lifetime"],           # init, main loop, exit; settings, options, config.txt
        ["sdl2"],               # the SDL2 backend: fills the seams, installed by the program's main
    ],
}
# Rooms one folder deeper than the first: a file under one belongs to it, not to its parent.
NESTED_ROOMS = {}
KNOWN_TWO_WAY = {}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCES = (".h", ".hpp", ".cpp", ".c", ".cc")


def room_of(top, parts):
    if len(parts) > 2 and "/".join(parts[:2]) in NESTED_ROOMS.get(top, ()):
        return "/".join(parts[:2])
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
                    key = (top, room_of(top, rel), parts[0], room_of(parts[0], parts[1:]))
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
        ({"vell/media/a.cpp": '#include "vell/sound/b.h"\n', "vell/sound/b.cpp": '#include "vell/media/a.h"\n'},
         "include each other"),
        ({"vell/files/a.cpp": '#include "vell/core/mem.h"\n#include "vell/net/wget.h"\n'}, None),
        ({"vell/core/a.cpp": '#include "vell/files/disk.h"\n'}, "up the layers"),
        ({"vell/sound/a.cpp": '#include "vell/input/keys.h"\n'}, "up the layers"),
        ({"vell/platform/a.cpp": '#include "vell/sdl2/sdl2.h"\n'}, "up the layers"),
        ({"vell/sdl2/a.cpp": '#include "vell/lifetime/lifetime.h"\n#include "vell/platform/platform.h"\n'},
         None),
        ({"vell/sound/a.cpp": '#include "vell/window/window.h"\n',
          "vell/window/b.cpp": '#include "vell/sound/mixer.h"\n'}, "include each other"),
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
