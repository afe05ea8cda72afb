#!/usr/bin/env python3
"""Cuts the icon font down to the icons the page names.

The outlined symbol font draws an icon from its name through a ligature ("home" -> the
house). The whole font is 4 MB of WOFF2 and costs the page's process about 16 MB once
decoded; the page uses a few hundred of its 3,000-odd icons. Every string literal of the
page's sources that names an icon of the font (a superset of the names an Icon is given,
however a name reaches it) keeps that icon's ligature and glyph; the letters that spell the
names stay too, so a name missing from the subset shows as its letters, never as nothing.

    python3 tools/subset_icons.py [--check NAME...]

writes shell/generated/material-symbols-outlined.woff2 (not tracked) from the font in
node_modules, and skips the work when the output is newer than the font and every source.
With --check it only says which of the names the subset would keep.
"""
import os
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
FRONTEND = os.path.dirname(HERE)
FONT = os.path.join(FRONTEND, "node_modules", "material-symbols", "material-symbols-outlined.woff2")
OUTPUT = os.path.join(FRONTEND, "shell", "generated", "material-symbols-outlined.woff2")
SKIP_DIRS = {"node_modules", "dist", "generated"}
LITERAL = re.compile(r"""["'`]([a-z0-9_]+)["'`]""")


def source_files():
    for root, dirs, files in os.walk(FRONTEND):
        dirs[:] = [d for d in dirs if d not in SKIP_DIRS and not d.startswith(".")]
        for name in files:
            if name.endswith((".ts", ".tsx")) and not name.endswith((".test.ts", ".test.tsx")):
                yield os.path.join(root, name)


def literals():
    found = set()
    for path in source_files():
        with open(path, encoding="utf-8") as f:
            found.update(LITERAL.findall(f.read()))
    return found


def ligatures(font):
    """Each ligature's text (the icon's name) and its glyph."""
    by_glyph = {glyph: chr(code) for code, glyph in font.getBestCmap().items()}
    names = {}
    for lookup in font["GSUB"].table.LookupList.Lookup:
        for table in lookup.SubTable:
            if table.LookupType == 7:  # extension: the real subtable inside
                table = table.ExtSubTable
            if getattr(table, "LookupType", None) != 4:
                continue
            for first, entries in table.ligatures.items():
                for entry in entries:
                    parts = [first] + list(entry.Component)
                    if all(part in by_glyph for part in parts):
                        names["".join(by_glyph[part] for part in parts)] = entry.LigGlyph
    return names


def up_to_date():
    if not os.path.exists(OUTPUT):
        return False
    made = os.path.getmtime(OUTPUT)
    inputs = [FONT, os.path.abspath(__file__), *source_files()]
    return all(os.path.getmtime(path) < made for path in inputs)


def main(argv):
    if not argv and up_to_date():
        return 0
    font = TTFont(FONT)
    icons = ligatures(font)
    wanted = set(argv[1:]) if argv[:1] == ["--check"] else literals()
    kept = sorted(name for name in wanted if name in icons)
    if argv[:1] == ["--check"]:
        print("\n".join(f"{name}: {'kept' if name in kept else 'not an icon'}" for name in sorted(wanted)))
        return 0
    options = subset.Options()
    options.flavor = "woff2"
    options.layout_features = ["*"]  # the icons are required ligatures ("rlig")
    options.layout_closure = False  # only the ligatures of the kept icons, not every spelling
    options.name_IDs = ["*"]
    options.notdef_outline = True
    letters = {ord(ch) for name in kept for ch in name}
    subsetter = subset.Subsetter(options)
    subsetter.populate(glyphs=[icons[name] for name in kept], unicodes=letters)
    subsetter.subset(font)
    os.makedirs(os.path.dirname(OUTPUT), exist_ok=True)
    temporary = OUTPUT + ".tmp"
    font.save(temporary)
    os.replace(temporary, OUTPUT)
    print(f"icon font: {len(kept)} icons, {os.path.getsize(OUTPUT)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
