#!/usr/bin/env python3
"""Writes small Blitz3D (.b3d) models chunk by chunk with struct, from the
format's own description: little-endian s32/f32 fields, 8-byte chunk
headers (tag, body size). Used to seed the loader's fuzz corpus:

    b3d_writer.py OUT_DIR
"""
import math
import os
import struct
import sys


def chunk(tag, body):
    return tag.encode() + struct.pack("<i", len(body)) + body


def s32(*vs):
    return b"".join(struct.pack("<i", v) for v in vs)


def f32(*vs):
    return b"".join(struct.pack("<f", v) for v in vs)


def cstr(s):
    return s.encode() + b"\0"


def node(name, children=b"", pos=(0, 0, 0)):
    return chunk("NODE", cstr(name) + f32(*pos) + f32(1, 1, 1) + f32(1, 0, 0, 0) + children)


QUAD = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]


def vrts(flags, sets, size, rows):
    return chunk("VRTS", s32(flags, sets, size) + b"".join(f32(*r) for r in rows))


def tris(brush, ids):
    return chunk("TRIS", s32(brush, *ids))


def mesh(brush, children):
    return chunk("MESH", s32(brush) + children)


def b3d(children):
    return chunk("BB3D", s32(1) + children)


def models():
    texs = chunk("TEXS", cstr("tex\\a.png") + s32(0x10002, 2) + f32(0, 0, 2, 2, 0))
    brus = chunk("BRUS", s32(2) + cstr("b") + f32(1, 1, 1, 0.5, 0) + s32(1, 16) + s32(0, -1))
    quad_mesh = mesh(0, vrts(0, 1, 2, [p + (p[0], p[1]) for p in QUAD]) + tris(0, [0, 1, 2, 0, 2, 3]))
    yield "header_only", b3d(b"")
    yield "textured_quad", b3d(texs + brus + node("root", quad_mesh))
    yield "coloured_normals", b3d(node("n", mesh(-1, vrts(3, 2, 2, [
        p + (0, 0, 1) + (1, 1, 1, 0.8) + (0, 0, 0.5, 0) for p in QUAD]) + tris(-1, [0, 1, 2, 0, 2, 3]))))
    bone = chunk("BONE", s32(0) + f32(0.5) + s32(2) + f32(1))
    keys = chunk("KEYS", s32(7) + s32(1) + f32(0, 0, 0) + f32(1, 1, 1) + f32(1, 0, 0, 0)
                 + s32(5) + f32(0, 1, 0) + f32(1, 2, 1) + f32(0, 0, 1, 0))
    anim = chunk("ANIM", s32(0, 5) + f32(25))
    yield "two_bones", b3d(node("root", anim + mesh(-1, vrts(0, 0, 0, QUAD) + tris(-1, [0, 1, 2, 0, 2, 3]))
                               + node("arm", bone + keys, (0, 1, 0))))
    # Nodes moved, turned a quarter about y and scaled: positions are baked
    # through the whole chain.
    turn = (0.70710678, 0, 0.70710678, 0)
    moved = chunk("NODE", cstr("outer") + f32(1, 2, 3) + f32(2, 2, 2) + f32(*turn)
                  + chunk("NODE", cstr("inner") + f32(0, 0, 5) + f32(1, 1, 0.5) + f32(1, 0, 0, 0)
                          + mesh(-1, vrts(0, 0, 0, [(0, 0, 1), (1, 0, 2), (1, 3, 0)]) + tris(-1, [0, 1, 2]))))
    yield "moved_nodes", b3d(moved)
    # Two brushes share the quad's corner vertices: each buffer gets its
    # own copies, and the bone weights the second copies.
    two_brushes = (chunk("BRUS", s32(0) + cstr("red") + f32(1, 0, 0, 1, 0) + s32(1, 0))
                   + chunk("BRUS", s32(0) + cstr("half") + f32(1, 1, 1, 0.5, 0) + s32(1, 16)))
    shared = mesh(-1, vrts(0, 0, 0, QUAD) + tris(0, [0, 1, 2]) + tris(1, [0, 2, 3]))
    yield "shared_vertices", b3d(two_brushes + node("root", shared + node(
        "bone", chunk("BONE", s32(0) + f32(1) + s32(2) + f32(0.5)))))
    # A second texture coordinate set, and vertex alpha under a 0.5 brush.
    yield "second_coordinates", b3d(node("n", mesh(-1, vrts(0, 2, 2, [
        p + (p[0], p[1]) + (p[1], p[0]) for p in QUAD]) + tris(-1, [0, 1, 2, 0, 2, 3]))))
    yield "vertex_alpha_brush", b3d(two_brushes + node("n", mesh(-1, vrts(2, 0, 0, [
        p + (1, 1, 1, 1) for p in QUAD]) + tris(1, [0, 1, 2, 0, 2, 3]))))
    # A 6 x 6 grid with normals: enough positions to catch an axis mix-up.
    grid = [(x * 0.25, (x * y) % 3 * 0.125, y * 0.5) for y in range(6) for x in range(6)]
    grid_tris = []
    for y in range(5):
        for x in range(5):
            a = y * 6 + x
            grid_tris += [a, a + 1, a + 7, a, a + 7, a + 6]
    yield "grid_with_normals", b3d(node("grid", mesh(-1, vrts(1, 1, 2, [
        p + (0, 1, 0) + (p[0], p[2]) for p in grid]) + tris(-1, grid_tris)), (0.5, -1, 2)))
    yield "posed_arm", posed_arm()
    yield "unknown_chunks", b3d(chunk("XXXX", b"abc") + node("n", chunk("YYYY", b"")
                                + mesh(-1, chunk("ZZZZ", b"12") + vrts(0, 0, 0, QUAD) + tris(-1, [0, 1, 2]))))


def quarter(axis, degrees):
    """A turn about a unit axis as the format's w, x, y, z."""
    h = math.radians(degrees) / 2
    return (math.cos(h),) + tuple(a * math.sin(h) for a in axis)


def turned_node(name, pos, scale, rotation, children):
    return chunk("NODE", cstr(name) + f32(*pos) + f32(*scale) + f32(*rotation) + children)


def posed_arm():
    """A strip of quads up a turned, moved body, skinned to an upper and a
    lower arm whose keys move, turn and scale them: position and rotation
    keys of one node in separate chunks, rotations more than half a turn
    apart (the shorter arc), a vertex no bone weights."""
    strip = [(x, y, 0.25 * y) for y in range(4) for x in (-0.5, 0.5)] + [(0, 4, 0.5)]
    strip_tris = []
    for y in range(3):
        a = 2 * y
        strip_tris += [a, a + 1, a + 2, a + 1, a + 3, a + 2]
    strip_tris += [6, 7, 8]
    body_mesh = mesh(-1, vrts(0, 0, 0, strip) + tris(-1, strip_tris))
    upper_bone = chunk("BONE", s32(0) + f32(1) + s32(1) + f32(1) + s32(2) + f32(0.6) + s32(3) + f32(0.6)
                       + s32(4) + f32(0.3) + s32(5) + f32(0.3))
    upper_moves = chunk("KEYS", s32(1) + s32(1) + f32(0, 1, 0) + s32(2) + f32(0.2, 1, 0)
                        + s32(4) + f32(0, 1.5, -0.25))
    upper_turns = chunk("KEYS", s32(4) + s32(1) + f32(*quarter((0, 0, 1), 10))
                        + s32(2) + f32(*quarter((0, 0, 1), 40)) + s32(4) + f32(*quarter((1, 0, 0), -60)))
    lower_bone = chunk("BONE", s32(2) + f32(0.4) + s32(3) + f32(0.4) + s32(4) + f32(0.7) + s32(5) + f32(0.7)
                       + s32(6) + f32(1) + s32(7) + f32(1))
    lower_keys = chunk("KEYS", s32(6) + s32(1) + f32(1, 1, 1) + f32(*quarter((1, 0, 0), 20))
                       + s32(3) + f32(1.5, 0.5, 1) + f32(*quarter((0, 0, 1), 90))
                       + s32(4) + f32(1, 2, 1) + f32(*quarter((0, 1, 0), -170)))
    lower = turned_node("lower", (0, 1.5, 0.25), (1, 1, 1), quarter((1, 0, 0), 20), lower_bone + lower_keys)
    upper = turned_node("upper", (0, 1, 0), (1, 1, 1), quarter((0, 0, 1), 10),
                        upper_bone + upper_moves + upper_turns + lower)
    body = turned_node("body", (0.5, -1, 2), (1, 1, 1), quarter((0, 1, 0), 30), body_mesh + upper)
    return b3d(body)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in models():
        with open(os.path.join(out, name + "_b3d"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
