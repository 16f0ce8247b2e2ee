#!/usr/bin/env python3
"""Writes a bitmap-font test image as PNG.

The image is filled with the background colour (green); pixel (0, 0) is an
upper-left marker (yellow), (1, 0) the lower-right sample (red), (2, 0) the
background sample. Boxes of 4 x 6 pixels are laid out from (0, 0), eight
to a row, each with an upper-left marker, a white pixel of ink and a
lower-right marker just outside its corner.

Usage: make_font_image.py IMAGE [+ IMAGE]...
  IMAGE   OUT WIDTH HEIGHT FORMAT BOXES [KIND X Y]...
  FORMAT  rgba or rgb (colour type 6 or 2)
  KIND    upper or lower: one more marker pixel at (X, Y)
Several images in one run, as starting Python is the slow part.
"""
import struct
import sys
import zlib

COLOURS = {
    'upper': (255, 255, 0),
    'lower': (255, 0, 0),
    'background': (0, 255, 0),
    'ink': (255, 255, 255),
}
BOX_W, BOX_H, PER_ROW = 4, 6, 8


def write_image(argv):
    out, width, height, fmt, boxes = argv[0], int(argv[1]), int(argv[2]), argv[3], int(argv[4])
    px = [[COLOURS['background']] * width for _ in range(height)]

    def put(x, y, kind):
        if 0 <= x < width and 0 <= y < height:
            px[y][x] = COLOURS[kind]

    for n in range(boxes):
        x1, y1 = (n % PER_ROW) * BOX_W, (n // PER_ROW) * (BOX_H + 1)
        put(x1 + 1, y1 + 2, 'ink')
        put(x1, y1, 'upper')
        put(x1 + BOX_W, y1 + BOX_H, 'lower')
    if width > 1:
        put(1, 0, 'lower')
    if width > 2:
        put(2, 0, 'background')
    if width > 0:
        put(0, 0, 'upper')
    extra = argv[5:]
    for i in range(0, len(extra), 3):
        put(int(extra[i + 1]), int(extra[i + 2]), extra[i])

    alpha = fmt == 'rgba'
    rows = []
    for row in px:
        rows.append(b'\x00' + b''.join(bytes(p) + (b'\xff' if alpha else b'') for p in row))

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack('>IIBBBBB', width, height, 8, 6 if alpha else 2, 0, 0, 0)
    with open(out, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(b''.join(rows))) +
                chunk(b'IEND', b''))


def main(argv):
    image = []
    for arg in argv[1:] + ['+']:
        if arg == '+':
            if image:
                write_image(image)
            image = []
        else:
            image.append(arg)


if __name__ == '__main__':
    main(sys.argv)
