#!/usr/bin/env python3
"""Every function is declared once: no function is declared in two headers.

A function has one owner, and its owner's header is its one declaration; a second header that
declares it again drifts from the first. Reads the headers under the given folders (namespace
scope only: members, function-pointer fields and file-local helpers are not declarations of a
function of the program) and lists each name declared in more than one header with the same
parameter types. Usage: check_services.py ROOT FOLDER...
"""
import os
import re
import sys


def strip(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = re.sub(r"'(?:\\.|[^'\\])'", "0", text)
    text = re.sub(r'"(?:\\.|[^"\\])*"', '""', text)
    return re.sub(r"^\s*#[^\n]*(?:\\\n[^\n]*)*", " ", text, flags=re.M)


def namespace_scope(text):
    """The text at namespace scope: bodies of functions, classes, enums and anonymous namespaces
    (file-local helpers) are dropped, each left as '{}'; named namespaces and extern "C" blocks are
    kept."""
    out, stack, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c == "{":
            head = "".join(out[-200:]) if not stack or stack[-1] else ""
            transparent = (not stack or stack[-1]) and re.search(
                r'(?:namespace\s+[\w:]+|extern\s*"")\s*$', head) is not None
            stack.append(transparent)
            out.append("{" if transparent else "{}")
        elif c == "}":
            transparent = stack.pop() if stack else True
            if transparent:
                out.append(";")
        elif not stack or all(stack):
            out.append(c)
        i += 1
    return "".join(out)


DECL = re.compile(
    r"(?:^|(?<=[;{}]))\s*((?:template\s*<[^;{}]*?>\s*)?[A-Za-z_][\w:<>,*&\s\[\]]*?[\s*&])"
    r"([A-Za-z_]\w*)\s*\(([^;{}()]*(?:\([^;{}()]*\)[^;{}()]*)*)\)\s*"
    r"(?:const\s*|noexcept\s*|__attribute__\s*\(\([^;{}]*?\)\)\s*)*(?:;|\{\})")
NOT_A_TYPE = {"return", "else", "case", "goto", "delete", "new", "throw", "typedef", "using", "operator"}


def params(text):
    parts = [re.sub(r"\s+", " ", p.split("=")[0]).strip() for p in text.split(",")]
    kinds = []
    for p in parts:
        if not p or p == "void":
            continue
        # Drop a trailing parameter name (and array bounds) to compare types only.
        p = re.sub(r"\[[^\]]*\]", "*", p)
        m = re.match(r"^(.*?[\s*&])([A-Za-z_]\w*)$", p)
        typed = m and m.group(1).strip() not in ("", "const", "unsigned", "signed")
        kinds.append((m.group(1) if typed else p).replace(" ", ""))
    return tuple(kinds)


def declarations(path):
    text = namespace_scope(strip(open(path, encoding="utf-8", errors="replace").read()))
    found = []
    for m in DECL.finditer(text):
        ret, name = m.group(1).strip(), m.group(2)
        if not ret or ret.split()[0] in NOT_A_TYPE or "=" in ret or "(" in ret:
            continue
        found.append((name, params(m.group(3))))
    return found


def main():
    root, folders = sys.argv[1], sys.argv[2:]
    seen = {}
    headers = 0
    for folder in folders:
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if not f.endswith((".h", ".hpp")):
                    continue
                path = os.path.join(dirpath, f)
                headers += 1
                for key in declarations(path):
                    seen.setdefault(key, []).append(os.path.relpath(path, root))
    twice = {k: v for k, v in seen.items() if len(v) > 1}
    for (name, types), where in sorted(twice.items()):
        print(f"{name}({', '.join(types)}) is declared in {len(where)} headers: {', '.join(sorted(where))}")
    print(f"{len(seen)} functions in {headers} headers, {len(twice)} declared in more than one")
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main())
