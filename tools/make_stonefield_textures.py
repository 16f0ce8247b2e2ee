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
}


def pixels_of(name, base, speckle, share):
    rng = random.Random(name)
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            row.append(speckle if rng.random() < share else base)
        rows.append(row)
    if name == 'pick_stone':
        # A grey head across the top and a brown handle on the diagonal.
        for x in range(3, 13):
            rows[2][x] = rows[3][x] = (128, 128, 128, 255)
        for i in range(4, 14):
            rows[i][i - 1] = (120, 84, 52, 255)
    return rows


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


if __name__ == '__main__':
    main()
