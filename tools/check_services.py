#!/usr/bin/env python3
"""Every service has exactly one definition in the linked libraries.

Services are the functions declared in the service headers given with --header and every function a
stand-in file defines. A service with no definition has no owner; one with two has a stand-in left
beside its owner. Usage: check_services.py --header H... --standins F... --libs A...
"""
import argparse, re, subprocess, sys

ap = argparse.ArgumentParser()
ap.add_argument("--header", nargs="*", default=[])
ap.add_argument("--standins", nargs="*", default=[])
ap.add_argument("--libs", nargs="+", required=True)
args = ap.parse_args()

DECL = re.compile(r"^[A-Za-z_][\w:<>*& ]*?[\s*&]([A-Za-z_]\w*)\s*\([^;{]*\)\s*;", re.M)
DEF = re.compile(r"^[A-Za-z_][\w:<>*& ]*?[\s*&]([A-Za-z_]\w*)\s*\([^;{]*\)\s*(?:const\s*)?\{", re.M)

def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    return re.sub(r"/\*.*?\*/", "", text, flags=re.S)

services = {}
for h in args.header:
    for name in DECL.findall(strip(open(h).read())):
        services[name] = h
for f in args.standins:
    text = strip(open(f).read())
    text = re.sub(r"namespace\s*\{.*?\n\}\s*(//[^\n]*)?", "", text, flags=re.S)  # file-local helpers
    for name in DEF.findall(text):
        services[name] = f

defined = {}
for lib in args.libs:
    out = subprocess.run(["nm", "--defined-only", "-C", lib], capture_output=True, text=True, check=True).stdout
    member = lib
    for line in out.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            member = line[:-1]
            continue
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in ("T", "W"):
            name = parts[2].split("(")[0]
            defined.setdefault(name, []).append(f"{lib}:{member}")

bad = 0
for name, where in sorted(services.items()):
    found = defined.get(name, [])
    if len(found) != 1:
        bad += 1
        print(f"service {name} (declared in {where}) has {len(found)} definitions: {', '.join(found) or 'none'}")
print(f"{len(services)} services checked, {bad} without exactly one owner")
sys.exit(1 if bad else 0)
