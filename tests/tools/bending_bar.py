#!/usr/bin/env python3
"""Writes a Blitz3D model of a bar with an elbow: two boxes of 3 x 5 x 3
units, the lower one weighted to the joint "lower", the upper one to its
child "upper" at the elbow (0, 5, 0), which turns a quarter about Z from
frame 0 to frame 20 (the format's frames 1 and 21). Held at frame 0 the
bar stands straight; at frame 20 its upper half lies across to one side.

    bending_bar.py OUT_FILE
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import b3d_writer  # noqa: E402

c, s32, f32 = b3d_writer.chunk, b3d_writer.s32, b3d_writer.f32


def box(y0, y1, first):
    """Four sides and a top of a box from y0 to y1, each face its own four
    vertices with the whole texture; the vertex rows and the triangles
    (indices from `first`)."""
    lo, hi = -1.5, 1.5
    faces = [
        [(lo, y0, lo), (hi, y0, lo), (hi, y1, lo), (lo, y1, lo)],
        [(hi, y0, lo), (hi, y0, hi), (hi, y1, hi), (hi, y1, lo)],
        [(hi, y0, hi), (lo, y0, hi), (lo, y1, hi), (hi, y1, hi)],
        [(lo, y0, hi), (lo, y0, lo), (lo, y1, lo), (lo, y1, hi)],
        [(lo, y1, lo), (hi, y1, lo), (hi, y1, hi), (lo, y1, hi)],
    ]
    uv = [(0, 1), (1, 1), (1, 0), (0, 0)]
    rows, ids = [], []
    for face in faces:
        a = first + len(rows)
        rows += [p + t for p, t in zip(face, uv)]
        ids += [a, a + 2, a + 1, a, a + 3, a + 2]
    return rows, ids


def bending_bar():
    lower_rows, lower_ids = box(0, 5, 0)
    upper_rows, upper_ids = box(5, 10, len(lower_rows))
    mesh = b3d_writer.mesh(-1, b3d_writer.vrts(0, 1, 2, lower_rows + upper_rows)
                           + b3d_writer.tris(-1, lower_ids + upper_ids))

    def bone(first, count):
        return c("BONE", b"".join(s32(v) + f32(1) for v in range(first, first + count)))

    turns = c("KEYS", s32(4) + s32(1) + f32(*b3d_writer.quarter((0, 0, 1), 0))
              + s32(21) + f32(*b3d_writer.quarter((0, 0, 1), 90)))
    upper = b3d_writer.node("upper", bone(len(lower_rows), len(upper_rows)) + turns, pos=(0, 5, 0))
    lower = b3d_writer.node("lower", bone(0, len(lower_rows)) + upper)
    anim = c("ANIM", s32(0, 21) + f32(25))
    return b3d_writer.b3d(b3d_writer.node("bar", anim + mesh + lower))


def main():
    with open(sys.argv[1], "wb") as f:
        f.write(bending_bar())


if __name__ == "__main__":
    main()
