#!/usr/bin/env python3
"""Writes the pictures and models that the form tests show: PNG textures
(zlib and struct only), an OBJ model whose two materials make two mesh
buffers, and a small animated B3D model (the chunk writer beside this
script):

    form_assets.py OUT_DIR

Every file is made the same way each run, so the screens drawn from them
can be compared with committed images.
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import b3d_writer  # noqa: E402


def png(width, height, pixel):
    """An RGBA PNG whose pixel (x, y) is pixel(x, y) -> (r, g, b, a)."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def part(tag, body):
        return (struct.pack(">I", len(body)) + tag + body
                + struct.pack(">I", zlib.crc32(tag + body) & 0xffffffff))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + part(b"IHDR", header) + part(b"IDAT", zlib.compress(rows, 9))
            + part(b"IEND", b""))


def checker(x, y):
    return (230, 60, 40, 255) if (x // 4 + y // 4) % 2 else (250, 220, 60, 255)


def frame9(x, y):
    """A 24 x 24 picture with an 8-pixel blue frame around a white middle."""
    edge = x < 8 or y < 8 or x >= 16 or y >= 16
    return (40, 80, 220, 255) if edge else (245, 245, 245, 255)


def strip(x, y):
    """Four 8 x 8 frames stacked: red, green, blue, white."""
    return [(220, 40, 40, 255), (40, 200, 40, 255), (40, 40, 220, 255), (240, 240, 240, 255)][y // 8]


def textures():
    yield "form_checker.png", png(32, 16, checker)
    yield "form_frame9.png", png(24, 24, frame9)
    yield "form_strip.png", png(8, 32, strip)
    yield "form_red.png", png(4, 4, lambda x, y: (220, 50, 50, 255))
    yield "form_blue.png", png(4, 4, lambda x, y: (50, 90, 230, 255))


# A cube whose sides and whose top and bottom are two groups (OBJ without a
# material library gives each group its own material): two mesh buffers,
# texture slots 0 and 1.
OBJ = """# two groups
v -1 -1 -1
v 1 -1 -1
v 1 1 -1
v -1 1 -1
v -1 -1 1
v 1 -1 1
v 1 1 1
v -1 1 1
vt 0 0
vt 1 0
vt 1 1
vt 0 1
g side
f 1/1 2/2 3/3 4/4
f 6/1 5/2 8/3 7/4
f 5/1 1/2 4/3 8/4
f 2/1 6/2 7/3 3/4
g top
f 4/1 3/2 7/3 8/4
f 5/1 6/2 2/3 1/4
"""


def animated_b3d():
    """A quad with a bone whose keys move it over frames 1 to 5 (ANIM of
    5 frames): a mesh that the scene node animates."""
    c, s32, f32 = b3d_writer.chunk, b3d_writer.s32, b3d_writer.f32
    quad = b3d_writer.mesh(-1, b3d_writer.vrts(0, 0, 0, b3d_writer.QUAD)
                           + b3d_writer.tris(-1, [0, 1, 2, 0, 2, 3]))
    bone = c("BONE", s32(0) + f32(1) + s32(1) + f32(1) + s32(2) + f32(1) + s32(3) + f32(1))
    keys = c("KEYS", s32(1) + s32(1) + f32(0, 0, 0) + s32(5) + f32(0, 2, 0))
    anim = c("ANIM", s32(0, 5) + f32(25))
    return b3d_writer.b3d(b3d_writer.node("root", anim + quad + b3d_writer.node("arm", bone + keys)))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in textures():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    with open(os.path.join(out, "form_cube.obj"), "w", newline="") as f:
        f.write(OBJ)
    with open(os.path.join(out, "form_wave.b3d"), "wb") as f:
        f.write(animated_b3d())


if __name__ == "__main__":
    main()
