#!/usr/bin/env python3
"""Writes the engine's built-in GUI font: a 128x128 PNG in the bitmap font
format (yellow upper-left and red lower-right corner markers on a green
background, white glyphs with a black shadow), embedded as a byte array in
engine/src/gui/builtin_font_data.cpp.

Glyph n is character 32 + n. Glyphs 0 to 94 are the printable ASCII
characters, 95 to 224 (characters 127 to 256) a hollow box for characters
the font lacks (the no-break space stays blank), and 225 to 246 the icons
the GUI skin draws by sprite number.

The output is the same on every run. Run it from anywhere.

Usage: make_builtin_font.py
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'engine', 'src', 'gui', 'builtin_font_data.cpp')

SIZE = 128
BOX_W = 6
BOX_H = 9
ROW_PITCH = BOX_H + 1  # the lower-right markers sit on the row below a box
PER_ROW = 21

UPPER_LEFT = (255, 255, 0, 255)
LOWER_RIGHT = (255, 0, 0, 255)
BACKGROUND = (0, 255, 0, 255)
INK = (255, 255, 255, 255)
SHADOW = (0, 0, 0, 255)

# Seven rows of five pixels per glyph, bit 4 the leftmost column.
ASCII = {
    ' ': '00 00 00 00 00 00 00', '!': '04 04 04 04 04 00 04', '"': '0A 0A 00 00 00 00 00',
    '#': '0A 0A 1F 0A 1F 0A 0A', '$': '04 0F 14 0E 05 1E 04', '%': '18 19 02 04 08 13 03',
    '&': '0C 12 14 08 15 12 0D', "'": '04 04 00 00 00 00 00', '(': '02 04 08 08 08 04 02',
    ')': '08 04 02 02 02 04 08', '*': '00 04 15 0E 15 04 00', '+': '00 04 04 1F 04 04 00',
    ',': '00 00 00 00 04 04 08', '-': '00 00 00 1F 00 00 00', '.': '00 00 00 00 00 00 04',
    '/': '01 01 02 04 08 10 10', '0': '0E 11 13 15 19 11 0E', '1': '04 0C 04 04 04 04 0E',
    '2': '0E 11 01 02 04 08 1F', '3': '1F 02 04 02 01 11 0E', '4': '02 06 0A 12 1F 02 02',
    '5': '1F 10 1E 01 01 11 0E', '6': '06 08 10 1E 11 11 0E', '7': '1F 01 02 04 08 08 08',
    '8': '0E 11 11 0E 11 11 0E', '9': '0E 11 11 0F 01 02 0C', ':': '00 00 04 00 00 04 00',
    ';': '00 00 04 00 04 04 08', '<': '02 04 08 10 08 04 02', '=': '00 00 1F 00 1F 00 00',
    '>': '08 04 02 01 02 04 08', '?': '0E 11 01 02 04 00 04', '@': '0E 11 01 0D 15 15 0E',
    'A': '0E 11 11 1F 11 11 11', 'B': '1E 11 11 1E 11 11 1E', 'C': '0E 11 10 10 10 11 0E',
    'D': '1C 12 11 11 11 12 1C', 'E': '1F 10 10 1E 10 10 1F', 'F': '1F 10 10 1E 10 10 10',
    'G': '0E 11 10 17 11 11 0F', 'H': '11 11 11 1F 11 11 11', 'I': '0E 04 04 04 04 04 0E',
    'J': '07 02 02 02 02 12 0C', 'K': '11 12 14 18 14 12 11', 'L': '10 10 10 10 10 10 1F',
    'M': '11 1B 15 15 11 11 11', 'N': '11 11 19 15 13 11 11', 'O': '0E 11 11 11 11 11 0E',
    'P': '1E 11 11 1E 10 10 10', 'Q': '0E 11 11 11 15 12 0D', 'R': '1E 11 11 1E 14 12 11',
    'S': '0F 10 10 0E 01 01 1E', 'T': '1F 04 04 04 04 04 04', 'U': '11 11 11 11 11 11 0E',
    'V': '11 11 11 11 11 0A 04', 'W': '11 11 11 15 15 15 0A', 'X': '11 11 0A 04 0A 11 11',
    'Y': '11 11 11 0A 04 04 04', 'Z': '1F 01 02 04 08 10 1F', '[': '0E 08 08 08 08 08 0E',
    '\\': '10 10 08 04 02 01 01', ']': '0E 02 02 02 02 02 0E', '^': '04 0A 11 00 00 00 00',
    '_': '00 00 00 00 00 00 1F', '`': '08 04 00 00 00 00 00', 'a': '00 00 0E 01 0F 11 0F',
    'b': '10 10 16 19 11 11 1E', 'c': '00 00 0E 10 10 11 0E', 'd': '01 01 0D 13 11 11 0F',
    'e': '00 00 0E 11 1F 10 0E', 'f': '06 09 08 1C 08 08 08', 'g': '00 0F 11 11 0F 01 0E',
    'h': '10 10 16 19 11 11 11', 'i': '04 00 0C 04 04 04 0E', 'j': '02 00 06 02 02 12 0C',
    'k': '10 10 12 14 18 14 12', 'l': '0C 04 04 04 04 04 0E', 'm': '00 00 1A 15 15 11 11',
    'n': '00 00 16 19 11 11 11', 'o': '00 00 0E 11 11 11 0E', 'p': '00 1E 11 11 1E 10 10',
    'q': '00 0F 11 11 0F 01 01', 'r': '00 00 16 19 10 10 10', 's': '00 00 0E 10 0E 01 1E',
    't': '08 08 1C 08 08 09 06', 'u': '00 00 11 11 11 13 0D', 'v': '00 00 11 11 11 0A 04',
    'w': '00 00 11 11 15 15 0A', 'x': '00 00 11 0A 04 0A 11', 'y': '00 11 11 11 0F 01 0E',
    'z': '00 00 1F 02 04 08 1F', '{': '02 04 04 08 04 04 02', '|': '04 04 04 04 04 04 04',
    '}': '08 04 04 02 04 04 08', '~': '00 00 08 15 02 00 00',
}
# Drawn one row lower, so their tails hang below the line.
DESCENDERS = set('gjpqy')

MISSING = '00 1F 11 11 11 1F 00'
BLANK = '00 00 00 00 00 00 00'
SQUARE = '00 00 0E 0E 0E 00 00'
# Sprite numbers the skin's icon table names.
ICONS = {
    227: '00 11 0A 04 0A 11 00',  # window close
    229: '00 00 04 0E 1F 00 00',  # up
    230: '00 00 1F 0E 04 00 00',  # down
    231: '00 02 06 0E 06 02 00',  # left
    232: '00 08 0C 0E 0C 08 00',  # right
    233: '00 01 02 02 14 08 00',  # check mark
    245: '1C 12 11 11 11 11 1F',  # file
    246: '00 18 1F 11 11 11 1F',  # directory
}
GLYPH_COUNT = 247


def glyph_rows(n):
    code = 32 + n
    if n < 95:
        ch = chr(code)
        return ASCII[ch], (2 if ch in DESCENDERS else 1)
    if n < 225:
        return (BLANK if code == 0xA0 else MISSING), 1
    return ICONS.get(n, SQUARE), 1


def draw():
    px = [[BACKGROUND] * SIZE for _ in range(SIZE)]
    for n in range(GLYPH_COUNT):
        x1 = (n % PER_ROW) * BOX_W
        y1 = (n // PER_ROW) * ROW_PITCH
        rows, top = glyph_rows(n)
        bits = [int(v, 16) for v in rows.split()]
        ink = set()
        for r, value in enumerate(bits):
            for c in range(5):
                if value & (0x10 >> c):
                    ink.add((c, top + r))
        for (c, r) in ink:
            if (c + 1, r + 1) not in ink and c + 1 < BOX_W and r + 1 < BOX_H:
                px[y1 + r + 1][x1 + c + 1] = SHADOW
        for (c, r) in ink:
            px[y1 + r][x1 + c] = INK
        px[y1][x1] = UPPER_LEFT
        px[y1 + BOX_H][x1 + BOX_W] = LOWER_RIGHT
    # The first box's corner row carries the two sample colours.
    px[0][1] = LOWER_RIGHT
    px[0][2] = BACKGROUND
    return px


def png(px):
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in px)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    data = png(draw())
    lines = []
    for i in range(0, len(data), 16):
        lines.append('\t' + ', '.join('0x%02x' % b for b in data[i:i + 16]) + ',')
    with open(OUT, 'w') as f:
        f.write('// Written by tools/make_builtin_font.py; edit that instead.\n')
        f.write('#include "engine/gui/CGUIFont.h"\n\n')
        f.write('namespace engine\n{\nnamespace gui\n{\n\n')
        f.write('const u8 BuiltInFontData[] = {\n' + '\n'.join(lines) + '\n};\n')
        f.write('const u32 BuiltInFontDataSize = sizeof(BuiltInFontData);\n\n')
        f.write('} // namespace gui\n} // namespace engine\n')
    print('%s: %d bytes of PNG' % (os.path.normpath(OUT), len(data)))


if __name__ == '__main__':
    main()
