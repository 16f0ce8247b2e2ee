#!/usr/bin/env python3
"""Writes the images of the base pack that no other file draws.

Every image is drawn here from fixed numbers, so the output is the same on
every run and machine. It writes into textures/base/pack/ of the checkout,
or into the folder given.

Images:
  crack_anylength.png  the digging crack: square stages stacked from top to
                       bottom, each growing the cracks of the one before.

Usage: make_base_images.py [output folder]
"""
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, '..', 'textures', 'base', 'pack')

CRACK_SIDE = 16
CRACK_STAGES = 5
CRACK_COLOUR = (24, 20, 18, 210)


def png(rows):
    """An 8-bit RGBA PNG of the rows of (r, g, b, a) tuples."""
    height = len(rows)
    width = len(rows[0])
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def crack_stages():
    """Cracks walk outwards from near the middle; each stage takes the
    previous one's pixels and walks every crack a few steps further, and a
    new crack starts every other stage."""
    rng = random.Random('crack_anylength')
    clear = (0, 0, 0, 0)
    square = [[clear] * CRACK_SIDE for _ in range(CRACK_SIDE)]
    walkers = []
    stages = []
    for stage in range(CRACK_STAGES):
        if stage % 2 == 0:
            walkers.append([rng.randrange(5, 11), rng.randrange(5, 11),
                            rng.choice((-1, 1)), rng.choice((-1, 1))])
        for walker in walkers:
            for _ in range(3 + stage):
                x, y, dx, dy = walker
                square[y][x] = CRACK_COLOUR
                # Mostly diagonal, now and then straight.
                step = rng.random()
                nx = x + (dx if step < 0.75 else 0)
                ny = y + (dy if step > 0.25 else 0)
                walker[0] = min(max(nx, 0), CRACK_SIDE - 1)
                walker[1] = min(max(ny, 0), CRACK_SIDE - 1)
        stages.append([row[:] for row in square])
    return [row for stage in stages for row in stage]


IMAGES = {
    'crack_anylength.png': crack_stages,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(png(draw()))


if __name__ == '__main__':
    main()
