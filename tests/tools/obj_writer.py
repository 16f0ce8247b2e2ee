#!/usr/bin/env python3
"""Writes small Wavefront OBJ models as plain text, from the format's
statements (v, vt, vn, f with p/t/n corners, g, usemtl, s). Used to seed
the loader's fuzz corpus:

    obj_writer.py OUT_DIR
"""
import os
import sys

QUAD = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"


def models():
    yield "triangle", QUAD + "f 1 2 3\n"
    yield "full_corners", QUAD + "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nf 1/1/1 2/2/1 3/3/1 4/1/1\n"
    yield "negative_indices", QUAD + "f -1 -2 -3\nf -4 -3 -2\n"
    yield "groups_materials", QUAD + "g a\nf 1 2 3\ng b\ns 1\nf 1 3 4\nusemtl m\ng a\nf 2 3 4\n"
    yield "crlf_comment", "# model\r\n" + QUAD.replace("\n", "\r\n") + "f 1//1 2//1 3//1\r\n"
    yield "degenerated", QUAD + "f 1 2 2 3\nf 1 1 1\n"
    yield "pentagon", "v 0 0 0\nv 2 0 0\nv 3 1 0.5\nv 1 2 1\nv -1 1 0.5\nf 1 2 3 4 5\n"
    yield "number_forms", "v +1 2e-1 -.5\nv 1.5E1 -0 3.\nv -2.25 +0.125 1e0\nf 1 2 3\n"
    # A 6 x 6 grid with texture coordinates and normals on every corner.
    grid = "".join("v %g %g %g\nvt %g %g\n" % (x * 0.25, (x * y) % 3 * 0.125, y * 0.5, x / 5, y / 5)
                   for y in range(6) for x in range(6)) + "vn 0 1 0\n"
    for y in range(5):
        for x in range(5):
            a = y * 6 + x + 1
            grid += "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n" % (a, a, a + 1, a + 1, a + 7, a + 7, a + 6, a + 6)
    yield "grid_corners", grid
    yield "materials_groups", QUAD + "usemtl red\nf 1 2 3\ng top\nf 1 3 4\nusemtl blue\nf 2 3 4\ng top\nusemtl red\nf 1 2 4\n"


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, text in models():
        with open(os.path.join(out, name + "_obj"), "w", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()
