#!/usr/bin/env python3
"""Reference values for the skinning test (weight_buffer_test.cpp), computed
independently of the engine in double precision: prints the C++ table of
skinned positions and normals. Matrices are 16 floats, element 4c + r in row
r and column c, applied to column vectors (translation in 12-14)."""
import math

def rot_z(deg, t):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, t[0], t[1], t[2], 1]

def rot_x_scaled(deg, k, t):
    c, s = math.cos(math.radians(deg)), math.sin(math.radians(deg))
    return [k, 0, 0, 0, 0, k * c, k * s, 0, 0, -k * s, k * c, 0, t[0], t[1], t[2], 1]

JOINTS = [
    rot_z(90, (1, 0, 0)),
    rot_x_scaled(30, 1.5, (0, -0.5, 2)),
    [1, 0.2, 0, 0, 0, 1, 0.1, 0, 0.3, 0, 1, 0, -1, 1, 0.5, 1],  # sheared
]

# (position, normal, [(joint, weight), ...]) as added, before finalize.
VERTICES = [
    ((1, 2, 3), (0, 0, 1), [(0, 1.0)]),
    ((-0.5, 0.25, 1), (0, 1, 0), [(1, 0.3), (2, 0.7)]),
    ((0.5, -1, 0.75), (1, 1, 0), [(0, 0.1), (1, 0.2), (2, 0.3), (1, 0.4)]),
    ((2, 0, -1), (0.6, 0, 0.8), [(2, 0.25), (0, 0.25)]),  # sum 0.5: doubled
    ((3, 3, 3), (0, 0, 1), []),  # unweighted: untouched
]

def point(m, p):
    return [p[0] * m[r] + p[1] * m[4 + r] + p[2] * m[8 + r] + m[12 + r] for r in range(3)]

def direction(m, v):
    return [v[0] * m[r] + v[1] * m[4 + r] + v[2] * m[8 + r] for r in range(3)]

def skin(pos, nrm, pairs):
    total = sum(w for _, w in pairs)
    if abs(total) <= 1e-6:
        return list(pos), list(nrm)
    pairs = [(j, w / total) for j, w in pairs]
    p = [0.0] * 3
    n = [0.0] * 3
    for j, w in pairs:
        q = point(JOINTS[j], pos)
        d = direction(JOINTS[j], nrm)
        p = [p[i] + q[i] * w for i in range(3)]
        n = [n[i] + d[i] * w for i in range(3)]
    length = math.sqrt(sum(x * x for x in n))
    if length > 0:
        n = [x / length for x in n]
    return p, n

for pos, nrm, pairs in VERTICES:
    p, n = skin(pos, nrm, pairs)
    print("\t{{%.7f, %.7f, %.7f}, {%.7f, %.7f, %.7f}}," % (*p, *n))
