#!/usr/bin/env python3
"""Poses a skinned Blitz3D (.b3d) model from the format's description, in
double precision, sharing nothing with the engine: each node's rest matrix
from its position, scale and rotation (w, x, y, z); key frames (frame f at
time f - 1) moving a node's position, scale and rotation, every "KEYS"
chunk of a node adding to the same channels, linear between keys and on
the shorter arc for rotations, held before the first and after the last;
vertices placed by their node's rest matrix and moved by the weighted sum
of each bone's posed matrix times the inverse of its rest matrix, the
weights scaled to sum to one; vertices no bone weighs stay.

    b3d_pose.py FILE TIME...

Prints, per time, one line per vertex of the first "TRIS" chunk in the
order its triangles first use them: "time x y z".
"""
import math
import struct
import sys


class Node:
    def __init__(self, parent, pos, scale, rot):
        self.parent = parent
        self.rest = (pos, scale, rot)
        self.keys = {"pos": [], "scale": [], "rot": []}
        self.weights = []  # (vertex id, strength)


class Model:
    def __init__(self):
        self.nodes = []
        self.vertices = []  # (node, position in the node's space)
        self.first_tris = None


def read_string(data, at, end):
    stop = data.index(b"\0", at, end)
    return data[at:stop].decode("latin-1"), stop + 1


def floats(data, at, n):
    return list(struct.unpack_from("<%df" % n, data, at)), at + 4 * n


def walk(data, at, end, model, node, mesh_start):
    while at < end:
        tag = data[at:at + 4].decode("latin-1")
        size = struct.unpack_from("<i", data, at + 4)[0]
        body, chunk_end = at + 8, at + 8 + size
        if tag == "NODE":
            _, p = read_string(data, body, chunk_end)
            pos, p = floats(data, p, 3)
            scale, p = floats(data, p, 3)
            rot, p = floats(data, p, 4)
            child = Node(node, pos, scale, rot)
            model.nodes.append(child)
            walk(data, p, chunk_end, model, child, mesh_start)
        elif tag == "MESH":
            mesh_start[0] = len(model.vertices)
            walk(data, body + 4, chunk_end, model, node, mesh_start)
        elif tag == "VRTS":
            flags, sets, size_per_set = struct.unpack_from("<3i", data, body)
            stride = 3 + (3 if flags & 1 else 0) + (4 if flags & 2 else 0) + sets * size_per_set
            p = body + 12
            while p < chunk_end:
                row, p = floats(data, p, stride)
                model.vertices.append((node, row[:3]))
        elif tag == "TRIS" and model.first_tris is None:
            count = (chunk_end - body - 4) // 4
            model.first_tris = [mesh_start[0] + i for i in struct.unpack_from("<%di" % count, data, body + 4)]
        elif tag == "BONE":
            p = body
            while p < chunk_end:
                vid, strength = struct.unpack_from("<if", data, p)
                node.weights.append((mesh_start[0] + vid, strength))
                p += 8
        elif tag == "KEYS":
            flags = struct.unpack_from("<i", data, body)[0]
            p = body + 4
            while p < chunk_end:
                frame = max(1, struct.unpack_from("<i", data, p)[0])
                p += 4
                if flags & 1:
                    v, p = floats(data, p, 3)
                    node.keys["pos"].append((frame - 1, v))
                if flags & 2:
                    v, p = floats(data, p, 3)
                    node.keys["scale"].append((frame - 1, v))
                if flags & 4:
                    v, p = floats(data, p, 4)
                    node.keys["rot"].append((frame - 1, v))
        at = chunk_end


def local_matrix(pos, scale, rot):
    """Rows are the images of the x, y and z axes and the translation; a
    point p maps to px row 0 + py row 1 + pz row 2 + row 3."""
    w, x, y, z = rot
    n = math.sqrt(w * w + x * x + y * y + z * z) or 1.0
    w, x, y, z = w / n, x / n, y / n, z / n
    sx, sy, sz = scale
    return [
        [(1 - 2 * y * y - 2 * z * z) * sx, (2 * x * y - 2 * w * z) * sx, (2 * x * z + 2 * w * y) * sx, 0],
        [(2 * x * y + 2 * w * z) * sy, (1 - 2 * x * x - 2 * z * z) * sy, (2 * y * z - 2 * w * x) * sy, 0],
        [(2 * x * z - 2 * w * y) * sz, (2 * y * z + 2 * w * x) * sz, (1 - 2 * x * x - 2 * y * y) * sz, 0],
        [pos[0], pos[1], pos[2], 1],
    ]


def mul(a, b):
    """a then b, for row-vector points."""
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def inverse(m):
    a = [list(row) + [1.0 if i == j else 0.0 for j in range(4)] for i, row in enumerate(m)]
    for col in range(4):
        pivot = max(range(col, 4), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        d = a[col][col]
        a[col] = [v / d for v in a[col]]
        for r in range(4):
            if r != col:
                f = a[r][col]
                a[r] = [v - f * pv for v, pv in zip(a[r], a[col])]
    return [row[4:] for row in a]


def apply(m, p):
    return [p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c] for c in range(3)]


def slerp(a, b, u):
    d = sum(x * y for x, y in zip(a, b))
    if d < 0:
        a, d = [-c for c in a], -d
    d = min(d, 1.0)
    theta = math.acos(d)
    if theta < 1e-9:
        return list(b)
    ka, kb = math.sin((1 - u) * theta) / math.sin(theta), math.sin(u * theta) / math.sin(theta)
    return [x * ka + y * kb for x, y in zip(a, b)]


def sample(keys, rest, t, spherical):
    if not keys:
        return rest
    if t <= keys[0][0]:
        return keys[0][1]
    if t >= keys[-1][0]:
        return keys[-1][1]
    k = max(i for i in range(len(keys)) if keys[i][0] <= t)
    (t0, a), (t1, b) = keys[k], keys[k + 1]
    u = (t - t0) / (t1 - t0)
    return slerp(a, b, u) if spherical else [x + (y - x) * u for x, y in zip(a, b)]


def global_matrix(node, local_of):
    m = local_of(node)
    while node.parent is not None:
        node = node.parent
        m = mul(m, local_of(node))
    return m


def pose(model, t):
    def rest_local(n):
        return local_matrix(*n.rest)

    def posed_local(n):
        pos, scale, rot = n.rest
        return local_matrix(sample(n.keys["pos"], pos, t, False), sample(n.keys["scale"], scale, t, False),
                            sample(n.keys["rot"], rot, t, True))

    order = []
    for v in model.first_tris:
        if v not in order:
            order.append(v)
    placed = {v: apply(global_matrix(model.vertices[v][0], rest_local), model.vertices[v][1]) for v in order}
    moves = {}
    for n in model.nodes:
        if not n.weights:
            continue
        skin = mul(inverse(global_matrix(n, rest_local)), global_matrix(n, posed_local))
        for vid, strength in n.weights:
            if strength > 0:
                moves.setdefault(vid, []).append((skin, strength))
    out = []
    for v in order:
        p = placed[v]
        if v not in moves:
            out.append(p)
            continue
        total = sum(s for _, s in moves[v])
        moved = [0.0, 0.0, 0.0]
        for skin, s in moves[v]:
            q = apply(skin, p)
            moved = [a + b * s / total for a, b in zip(moved, q)]
        out.append(moved)
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    model = Model()
    # The file is one "BB3D" chunk: its version, then its children.
    size = struct.unpack_from("<i", data, 4)[0]
    walk(data, 12, 8 + size, model, None, [0])
    for text in sys.argv[2:]:
        for p in pose(model, float(text)):
            print("%s %.9g %.9g %.9g" % (text, p[0], p[1], p[2]))


if __name__ == "__main__":
    main()
