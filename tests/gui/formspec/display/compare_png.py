#!/usr/bin/env python3
"""Compares two 8-bit RGB or RGBA PNG files pixel by pixel.

A pixel differs when any of its red, green and blue channels differs by
more than the tolerance; the images match when they have the same size and
at most the given fraction of their pixels differ. Prints the count of
differing pixels and exits 0 on a match, 1 otherwise (2 on a file it cannot
read). Fonts render slightly differently across FreeType versions, hence a
tolerance rather than an exact match.

Usage: compare_png.py ACTUAL REFERENCE [TOLERANCE [MAX_FRACTION]]
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise ValueError(f'{path}: not a PNG file')
    pos, idat, header = 8, [], None
    while pos + 8 <= len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat.append(body)
        elif kind == b'IEND':
            break
        pos += 12 + length
    if header is None:
        raise ValueError(f'{path}: no header')
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f'{path}: only 8-bit RGB or RGBA without interlacing is read')
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b''.join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        # One loop per filter kind, without a test of the kind per byte;
        # rows stored as they are need no pass at all.
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + (left + previous[i]) // 2) & 0xFF
        elif kind == 4:
            for i in range(stride):
                if i >= channels:
                    left, corner = line[i - channels], previous[i - channels]
                else:
                    left = corner = 0
                up = previous[i]
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        previous = line
    return width, height, channels, rows


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    tolerance = int(argv[3]) if len(argv) > 3 else 2
    max_fraction = float(argv[4]) if len(argv) > 4 else 0.005
    try:
        a = read_png(argv[1])
        b = read_png(argv[2])
    except (OSError, ValueError, zlib.error) as e:
        print(e, file=sys.stderr)
        return 2
    if a[:2] != b[:2]:
        print(f'sizes differ: {a[0]}x{a[1]} and {b[0]}x{b[1]}')
        return 1
    width, height = a[0], a[1]
    differing = 0
    same_layout = a[2] == b[2]
    for y in range(height):
        ra, rb = a[3][y], b[3][y]
        # Equal rows of equal layout hold no differing pixel.
        if same_layout and ra == rb:
            continue
        for x in range(width):
            pa, pb = x * a[2], x * b[2]
            if (abs(ra[pa] - rb[pb]) > tolerance or abs(ra[pa + 1] - rb[pb + 1]) > tolerance
                    or abs(ra[pa + 2] - rb[pb + 2]) > tolerance):
                differing += 1
    print(differing)
    return 0 if differing <= max_fraction * width * height else 1


if __name__ == '__main__':
    sys.exit(main(sys.argv))
