#!/usr/bin/python3
"""Prints a face's unitsPerEm, then "<code point> <advance>" for each code
point given, read from the cmap and hmtx tables by fontTools.

Usage: font_advances.py FONT CODEPOINT...
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
cmap = font.getBestCmap()
hmtx = font['hmtx']
print(font['head'].unitsPerEm)
for arg in sys.argv[2:]:
    cp = int(arg)
    print(cp, hmtx[cmap[cp]][0])
