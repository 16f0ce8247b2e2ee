#!/usr/bin/env python3
"""Writes the image decoder fixtures into a folder, each made by an encoder
that is not the engine's: TGA and PNG bytes by hand with struct and zlib,
JPEG (and an interlaced PNG) by ImageMagick.

    image_fixtures.py OUT_DIR          every fixture
    image_fixtures.py --decode-png F   prints F's pixels as RRGGBBAA lines
"""
import os
import struct
import subprocess
import sys
import zlib

FOOTER = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"

# A 3 x 2 picture, top row first, as (r, g, b, a).
PICTURE = [
    [(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0)],
    [(18, 52, 86, 255), (255, 255, 255, 200), (1, 2, 3, 255)],
]


def tga(image_type, depth, width, height, pixels, descriptor=0, cmap=None, footer=True, id_field=b""):
    """pixels: the stored data after the colour map, already encoded."""
    cmap_type, cmap_len, cmap_bits, cmap_bytes = 0, 0, 0, b""
    if cmap is not None:
        cmap_bits, entries = cmap
        cmap_type, cmap_len = 1, len(entries)
        cmap_bytes = b"".join(entries)
    header = struct.pack("<BBBHHBHHHHBB", len(id_field), cmap_type, image_type, 0, cmap_len,
                         cmap_bits, 0, 0, width, height, depth, descriptor)
    return header + id_field + cmap_bytes + pixels + (FOOTER if footer else b"")


def rows_of(picture, top_down):
    return picture if top_down else list(reversed(picture))


def bgr(p):
    return bytes([p[2], p[1], p[0]])


def bgra(p):
    return bytes([p[2], p[1], p[0], p[3]])


def a1r5g5b5(p):
    w = (0x8000 if p[3] >= 128 else 0) | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | p[2] >> 3
    return struct.pack("<H", w)


def tga_fixtures():
    out = {}
    for top_down in (False, True):
        data = b"".join(bgr(p) for row in rows_of(PICTURE, top_down) for p in row)
        name = "tga_true24_%s.tga" % ("top_down" if top_down else "bottom_up")
        out[name] = tga(2, 24, 3, 2, data, 0x20 if top_down else 0, id_field=b"id!")
    out["tga_true32.tga"] = tga(2, 32, 3, 2, b"".join(bgra(p) for row in rows_of(PICTURE, False) for p in row), 8)
    # Descriptor: one alpha bit, rows top down.
    out["tga_true16.tga"] = tga(2, 16, 3, 2, b"".join(a1r5g5b5(p) for row in rows_of(PICTURE, True) for p in row), 0x21)
    grey = [[0, 128, 255], [7, 64, 200]]
    out["tga_grey8.tga"] = tga(3, 8, 3, 2, bytes(v for row in reversed(grey) for v in row))
    # Colour-mapped, one fixture per entry size.
    colours = [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (10, 20, 30, 255)]
    indices = [[0, 1, 2], [3, 2, 1]]
    stored = bytes(i for row in reversed(indices) for i in row)
    out["tga_map24.tga"] = tga(1, 8, 3, 2, stored, cmap=(24, [bgr(c) for c in colours]))
    out["tga_map32.tga"] = tga(1, 8, 3, 2, stored, cmap=(32, [bgr(c) + b"\xff" for c in colours]))
    out["tga_map16.tga"] = tga(1, 8, 3, 2, stored, cmap=(16, [a1r5g5b5(c) for c in colours]))
    # Run-length: a run of 3 red, a raw packet of 2, a run crossing the row.
    def rle(pixel_bytes):
        red, green, blue, white = pixel_bytes
        return (bytes([0x80 + 2]) + red + bytes([1]) + green + blue + bytes([0x80 + 0]) + white)
    p24 = [bgr(c) for c in [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255), (255, 255, 255, 255)]]
    out["tga_rle24.tga"] = tga(10, 24, 3, 2, rle(p24), 0x20)
    p32 = [bgra(c) for c in [(255, 0, 0, 100), (0, 255, 0, 255), (0, 0, 255, 0), (255, 255, 255, 255)]]
    out["tga_rle32.tga"] = tga(10, 32, 3, 2, rle(p32))
    return out


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, depth, colour_type, rows, extra=b"", interlace=0, raw_idat=None):
    """rows: each row's packed sample bytes (filter type 0 is added)."""
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    idat = raw_idat if raw_idat is not None else zlib.compress(b"".join(b"\0" + r for r in rows))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def pack_bits(values, depth):
    out, acc, nbits = bytearray(), 0, 0
    for v in values:
        acc = acc << depth | v
        nbits += depth
        if nbits == 8:
            out.append(acc)
            acc, nbits = 0, 0
    if nbits:
        out.append(acc << (8 - nbits))
    return bytes(out)


def samples(values, depth):
    if depth < 8:
        return pack_bits(values, depth)
    if depth == 8:
        return bytes(values)
    return b"".join(struct.pack(">H", v) for v in values)


def png_fixtures():
    out = {}
    w, h = 5, 2
    for depth in (1, 2, 4, 8, 16):
        top = (1 << depth) - 1
        rows = [[(x * top) // (w - 1) for x in range(w)], [top - (x * top) // (w - 1) for x in range(w)]]
        out["png_grey%d.png" % depth] = png(w, h, depth, 0, [samples(r, depth) for r in rows])
    for depth in (8, 16):
        scale = 257 if depth == 16 else 1
        px = [[(255, 0, 0, 255), (0, 255, 0, 128), (0, 0, 255, 0), (18, 52, 86, 255), (9, 9, 9, 1)],
              [(255, 255, 255, 200), (1, 2, 3, 255), (200, 100, 50, 25), (0, 0, 0, 0), (77, 66, 55, 44)]]
        rgb_rows = [samples([c * scale for p in r for c in p[:3]], depth) for r in px]
        rgba_rows = [samples([c * scale for p in r for c in p], depth) for r in px]
        ga_rows = [samples([c * scale for p in r for c in (p[0], p[3])], depth) for r in px]
        out["png_rgb%d.png" % depth] = png(w, h, depth, 2, rgb_rows)
        out["png_rgba%d.png" % depth] = png(w, h, depth, 6, rgba_rows)
        out["png_grey_alpha%d.png" % depth] = png(w, h, depth, 4, ga_rows)
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (40, 50, 60)]
    plte = png_chunk(b"PLTE", bytes(c for p in palette for c in p))
    for depth in (1, 2, 4, 8):
        n = min(4, 1 << depth)
        plte_n = png_chunk(b"PLTE", bytes(c for p in palette[:n] for c in p))
        rows = [[x % n for x in range(w)], [(x + 1) % n for x in range(w)]]
        out["png_palette%d.png" % depth] = png(w, h, depth, 3, [samples(r, depth) for r in rows], plte_n)
    rows = [[x % 4 for x in range(w)], [(x + 1) % 4 for x in range(w)]]
    out["png_palette8_trns.png"] = png(w, h, 8, 3, [bytes(r) for r in rows],
                                       plte + png_chunk(b"tRNS", bytes([0, 128, 255])))
    out["png_grey8_trns.png"] = png(w, h, 8, 0, [bytes([0, 50, 100, 150, 200]), bytes([50, 50, 0, 0, 9])],
                                    png_chunk(b"tRNS", struct.pack(">H", 50)))
    out["png_rgb8_trns.png"] = png(w, h, 8, 2, [bytes([1, 2, 3] * 5), bytes([9, 9, 9, 1, 2, 3] * 2 + [4, 4, 4])],
                                   png_chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3)))
    out["png_rgb8_srgb.png"] = png(2, 1, 8, 2, [bytes([10, 128, 250, 0, 1, 2])], png_chunk(b"sRGB", b"\0"))
    # gAMA of 1.0: decoded with screen gamma 2.2 the mid tones brighten.
    out["png_rgb8_gamma1.png"] = png(2, 1, 8, 2, [bytes([10, 128, 250, 0, 64, 255])],
                                     png_chunk(b"gAMA", struct.pack(">I", 100000)))
    return out


def imagemagick(args, path):
    subprocess.run(["convert"] + args + [path], check=True)


def magick_fixtures(folder):
    gradient = ["-size", "16x8", "gradient:#ff2000-#0040ff"]
    imagemagick(gradient + ["-sampling-factor", "1x1", "-quality", "95"], os.path.join(folder, "jpeg_rgb444.jpg"))
    imagemagick(gradient + ["-quality", "90"], os.path.join(folder, "jpeg_rgb420.jpg"))
    imagemagick(gradient + ["-colorspace", "Gray", "-quality", "95"], os.path.join(folder, "jpeg_grey.jpg"))
    imagemagick(["-size", "8x8", "xc:#c08040", "-colorspace", "CMYK", "-quality", "100"],
                os.path.join(folder, "jpeg_cmyk.jpg"))
    imagemagick(gradient + ["-interlace", "PNG"], os.path.join(folder, "png_interlaced.png"))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode_png(path):
    """8-bit RGB or RGBA, not interlaced: what the engine's writer makes."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        crc = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0]
        assert zlib.crc32(kind + body) & 0xFFFFFFFF == crc, "crc of %r" % kind
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour_type, _, _, interlace = ihdr
    assert depth == 8 and colour_type in (2, 6) and interlace == 0
    bpp = 4 if colour_type == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    prev = bytearray(stride)
    lines = []
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            add = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
            line[i] = (line[i] + add) & 0xFF
        for x in range(width):
            p = line[x * bpp:(x + 1) * bpp]
            lines.append("%02X%02X%02X%02X" % (p[0], p[1], p[2], p[3] if bpp == 4 else 255))
        prev = line
    print("%d %d %d" % (width, height, colour_type))
    print("\n".join(lines))


def main():
    if sys.argv[1] == "--decode-png":
        decode_png(sys.argv[2])
        return
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in {**tga_fixtures(), **png_fixtures()}.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    magick_fixtures(folder)


if __name__ == "__main__":
    main()
