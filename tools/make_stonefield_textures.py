#!/usr/bin/env python3
"""Writes the 16x16 textures of our game's base mod.

Each texture is a base colour with a fixed per-texture speckle, so the
output is the same on every run and machine. Run it from anywhere; it
writes into games/stonefield/mods/sf_base/textures/ of the checkout.

Usage: make_stonefield_textures.py
"""
import os
import random
import struct
import zlib

SIZE = 16
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', 'games', 'stonefield', 'mods', 'sf_base', 'textures')

# name: (base RGBA, speckle RGBA, share of speckled pixels)
TEXTURES = {
    'stone': ((128, 128, 128, 255), (96, 96, 96, 255), 0.35),
    'cobble': ((110, 104, 98, 255), (70, 66, 62, 255), 0.45),
    'dirt': ((120, 84, 52, 255), (90, 60, 36, 255), 0.35),
    'grass': ((70, 150, 50, 255), (50, 120, 35, 255), 0.35),
    'sand': ((220, 205, 150, 255), (200, 185, 130, 255), 0.30),
    'water': ((40, 90, 200, 160), (60, 120, 220, 160), 0.25),
    'river_water': ((50, 130, 190, 160), (70, 150, 210, 160), 0.25),
    'lava': ((230, 90, 10, 255), (255, 180, 40, 255), 0.40),
    'hand': ((225, 180, 150, 255), (205, 160, 130, 255), 0.10),
    'pick_stone': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
    'pick_wood': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
    'wood': ((170, 130, 80, 255), (140, 105, 60, 255), 0.30),
    'stick': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
    'gravel': ((125, 118, 112, 255), (85, 80, 76, 255), 0.50),
    'desert_stone': ((180, 105, 70, 255), (150, 85, 55, 255), 0.35),
    'desert_sand': ((215, 170, 115, 255), (195, 150, 95, 255), 0.30),
    'snow': ((240, 245, 250, 255), (220, 228, 240, 255), 0.20),
    'ice': ((165, 205, 240, 255), (190, 225, 250, 255), 0.25),
    'mossycobble': ((100, 108, 90, 255), (60, 100, 45, 255), 0.45),
    'tree': ((105, 75, 45, 255), (80, 55, 30, 255), 0.40),
    'tree_top': ((160, 125, 80, 255), (120, 90, 55, 255), 0.25),
    'jungletree': ((95, 80, 50, 255), (60, 70, 35, 255), 0.40),
    'pine_tree': ((85, 60, 40, 255), (60, 42, 28, 255), 0.40),
    'leaves': ((45, 120, 35, 230), (30, 90, 25, 230), 0.40),
    'jungleleaves': ((30, 100, 40, 230), (20, 75, 30, 230), 0.40),
    'pine_needles': ((25, 85, 50, 230), (15, 65, 40, 230), 0.40),
    'apple': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
    'junglegrass': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
    'torch': ((0, 0, 0, 0), (0, 0, 0, 0), 0.0),
}

# The built-in health and breath bars' symbols, under the names the engine's
# Lua layer asks for: a shape ('#' filled) in a colour, full and spent.
HEART = [
    '................',
    '..###.....###...',
    '.#####...#####..',
    '#######.#######.',
    '###############.',
    '###############.',
    '###############.',
    '.#############..',
    '..###########...',
    '...#########....',
    '....#######.....',
    '.....#####......',
    '......###.......',
    '.......#........',
    '................',
    '................',
]
BUBBLE = [
    '................',
    '.....#####......',
    '...##.....##....',
    '..#...##....#...',
    '.#...#.......#..',
    '.#..#........#..',
    '#............#..',
    '#............#..',
    '#............#..',
    '#............#..',
    '.#..........#...',
    '.#..........#...',
    '..#........#....',
    '...##....##.....',
    '.....####.......',
    '................',
]
ICONS = {
    'heart': (HEART, (200, 20, 30, 255)),
    'heart_gone': (HEART, (60, 20, 20, 160)),
    'bubble': (BUBBLE, (120, 180, 255, 255)),
    'bubble_gone': (BUBBLE, (60, 70, 90, 140)),
}


def pixels_of(name, base, speckle, share):
    rng = random.Random(name)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.append(speckle if rng.random() < share else base)
        rows.append(row)
    if name in ('pick_stone', 'pick_wood'):
        # A head across the top, stone or light wood, and a brown handle on
        # the diagonal.
        if name == 'pick_stone':
            # The slot behind an item is mid grey (#808080): a stone head of
            # that grey vanishes into it, leaving a bare stick. A pale face
            # with a dark rim reads on any slot, light or dark.
            rim, face, edge = (44, 44, 48, 255), (178, 180, 186, 255), (214, 216, 222, 255)
            for x in range(3, 13):
                rows[1][x] = rows[4][x] = rim
                rows[2][x] = edge
                rows[3][x] = face
            for y in (2, 3, 4):
                rows[y][2] = rows[y][13] = rim
            rows[5][2] = rows[5][13] = rim
        else:
            for x in range(3, 13):
                rows[2][x] = rows[3][x] = (170, 130, 80, 255)
        for i in range(4, 14):
            rows[i][i - 1] = (120, 84, 52, 255)
    if name == 'stick':
        for i in range(2, 14):
            rows[i][15 - i] = (120, 84, 52, 255)
    if name == 'wood':
        # Planks: a darker seam every fourth row.
        for y in range(3, SIZE, 4):
            for x in range(SIZE):
                rows[y][x] = (120, 90, 50, 255)
    if name == 'apple':
        # A red disc with a brown stalk.
        for y in range(SIZE):
            for x in range(SIZE):
                if (x - 7.5) ** 2 + (y - 9) ** 2 < 20:
                    rows[y][x] = (200, 30, 30, 255)
        rows[3][8] = rows[4][8] = (90, 60, 30, 255)
    if name == 'junglegrass':
        # Tall blades of different heights.
        for x in range(1, SIZE, 2):
            top = rng.randrange(1, 8)
            for y in range(top, SIZE):
                rows[y][x] = (60, 140, 40, 255)
    if name == 'torch':
        # A flame on a wooden stick.
        for y in range(2, SIZE):
            colour = (255, 120, 20, 255) if y == 2 else \
                (255, 200, 60, 255) if y < 6 else (110, 75, 40, 255)
            rows[y][7] = rows[y][8] = colour
    return rows


def icon_pixels(shape, colour):
    return [[colour if c == '#' else (0, 0, 0, 0) for c in row] for row in shape]


def png(rows):
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (base, speckle, share) in TEXTURES.items():
        path = os.path.join(OUT, 'sf_base_%s.png' % name)
        with open(path, 'wb') as f:
            f.write(png(pixels_of(name, base, speckle, share)))
    for name, (shape, colour) in ICONS.items():
        with open(os.path.join(OUT, name + '.png'), 'wb') as f:
            f.write(png(icon_pixels(shape, colour)))


if __name__ == '__main__':
    main()
