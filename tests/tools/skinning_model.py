#!/usr/bin/env python3
"""An independent model of skeletal animation arithmetic, in double precision,
for the skinned mesh tests. It shares no code with the engine.

Conventions: a matrix is 16 numbers, element 4c + r in row r and column c,
applied to column vectors (translation in 12-14). A quaternion is (x, y, z, w)
and becomes a matrix whose element 1 is 2xy - 2wz (the engine's handedness).
A joint's global matrix is parent global x local; its skinning matrix is
global x inverse bind, the inverse bind being the inverse of the rest global.

  skinning_model.py rotations <seed> <count>
      prints <count> lines "q1(4) q2(4) u expected(4)": random rotation pairs
      (a third with a negative dot product, a third nearly equal) and the
      interpolation on the shorter arc (normalised lerp above |dot| 0.999).

  skinning_model.py pose <fixture file>
      reads a skeleton, tracks, weighted vertices and requests (see
      read_fixture) and prints for every request the local, global and skin
      matrices of every joint and the skinned vertices.
"""
import bisect
import math
import random
import struct
import sys


def f32(x):
    return struct.unpack('f', struct.pack('f', x))[0]


# ---- quaternions ----

def qdot(a, b):
    return sum(a[i] * b[i] for i in range(4))


def qnormalised(q):
    n = math.sqrt(qdot(q, q))
    return list(q) if n == 0 else [c / n for c in q]


def interpolate_rotation(a, b, u):
    d = qdot(a, b)
    if d < 0:
        a = [-c for c in a]
        d = -d
    if d <= 0.999:
        theta = math.acos(d)
        s = math.sin(theta)
        ka = math.sin((1 - u) * theta) / s
        kb = math.sin(u * theta) / s
        return [a[i] * ka + b[i] * kb for i in range(4)]
    return qnormalised([a[i] * (1 - u) + b[i] * u for i in range(4)])


def random_unit_quaternion(rng):
    q = [rng.gauss(0, 1) for _ in range(4)]
    return [f32(c) for c in qnormalised(q)]


def rotations(seed, count):
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        a = random_unit_quaternion(rng)
        kind = len(out) % 3
        if kind == 0:
            b = random_unit_quaternion(rng)
        elif kind == 1:
            b = random_unit_quaternion(rng)
            if qdot(a, b) > 0:
                b = [-c for c in b]
        else:
            # Spread from far inside the lerp band to well past its edge.
            spread = rng.choice([0.005, 0.02, 0.05, 0.08])
            b = [f32(c) for c in qnormalised([c + rng.uniform(-spread, spread) for c in a])]
            if rng.random() < 0.5:
                b = [-c for c in b]
        # Near the switch between the two formulas, single and double
        # precision may choose differently; keep clear of it.
        if abs(abs(qdot(a, b)) - 0.999) < 1e-4:
            continue
        u = f32(rng.random())
        r = interpolate_rotation(a, b, u)
        out.append(' '.join('%.9g' % v for v in a + b + [u] + r))
    print('\n'.join(out))


# ---- matrices ----

def trs_matrix(t, q, s):
    x, y, z, w = qnormalised(q)
    return [
        s[0] * (1 - 2 * y * y - 2 * z * z), s[0] * (2 * x * y - 2 * w * z), s[0] * (2 * x * z + 2 * w * y), 0,
        s[1] * (2 * x * y + 2 * w * z), s[1] * (1 - 2 * x * x - 2 * z * z), s[1] * (2 * y * z - 2 * w * x), 0,
        s[2] * (2 * x * z - 2 * w * y), s[2] * (2 * y * z + 2 * w * x), s[2] * (1 - 2 * x * x - 2 * y * y), 0,
        t[0], t[1], t[2], 1,
    ]


def mat_mul(a, b):
    return [sum(a[4 * k + r] * b[4 * c + k] for k in range(4)) for c in range(4) for r in range(4)]


def mat_inverse(m):
    # Gauss-Jordan on rows of the 4 x 4 array (row r, column c = m[4c + r]).
    a = [[m[4 * c + r] for c in range(4)] + [1.0 if r == k else 0.0 for k in range(4)]
         for r in range(4)]
    for col in range(4):
        pivot = max(range(col, 4), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        p = a[col][col]
        a[col] = [v / p for v in a[col]]
        for r in range(4):
            if r != col:
                f = a[r][col]
                a[r] = [a[r][k] - f * a[col][k] for k in range(8)]
    return [a[r][4 + c] for c in range(4) for r in range(4)]


def point(m, p):
    return [p[0] * m[r] + p[1] * m[4 + r] + p[2] * m[8 + r] + m[12 + r] for r in range(3)]


def direction(m, v):
    return [v[0] * m[r] + v[1] * m[4 + r] + v[2] * m[8 + r] for r in range(3)]


# ---- keys ----

def channel_value(keys, frame, lerp):
    """keys: sorted [(time, value)]; the first key at or after the frame
    decides: before the first or after the last, the end key's value."""
    if not keys:
        return None
    times = [k[0] for k in keys]
    i = bisect.bisect_left(times, frame)
    if i == 0:
        return keys[0][1]
    if i == len(keys):
        return keys[-1][1]
    (t0, v0), (t1, v1) = keys[i - 1], keys[i]
    u = (frame - t0) / (t1 - t0)
    return lerp(v0, v1, u)


def lerp_vector(a, b, u):
    return [a[i] * (1 - u) + b[i] * u for i in range(3)]


# ---- fixture ----

def read_fixture(path):
    """Lines:
      joint <parent|-1> tx ty tz qx qy qz qw sx sy sz
      track <name>
      pos|rot|scl <joint> <time> <values...>   (keys of the last track)
      vertex px py pz nx ny nz (<joint> <weight>)*
      request <track> <frame>
    """
    fx = {'joints': [], 'tracks': [], 'vertices': [], 'requests': []}
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            if w[0] == 'joint':
                v = [float(x) for x in w[2:]]
                fx['joints'].append((int(w[1]), v[0:3], v[3:7], v[7:10]))
            elif w[0] == 'track':
                fx['tracks'].append({})
            elif w[0] in ('pos', 'rot', 'scl'):
                keys = fx['tracks'][-1].setdefault(int(w[1]), {'pos': [], 'rot': [], 'scl': []})
                keys[w[0]].append((float(w[2]), [float(x) for x in w[3:]]))
            elif w[0] == 'vertex':
                v = [float(x) for x in w[1:7]]
                pairs = [(int(w[i]), float(w[i + 1])) for i in range(7, len(w), 2)]
                fx['vertices'].append((v[0:3], v[3:6], pairs))
            elif w[0] == 'request':
                fx['requests'].append((int(w[1]), float(w[2])))
    return fx


def pose(path):
    fx = read_fixture(path)
    joints = fx['joints']
    rest_local = [trs_matrix(t, q, s) for _, t, q, s in joints]

    def globals_of(locals_):
        g = [None] * len(joints)

        def get(j):
            if g[j] is None:
                parent = joints[j][0]
                g[j] = locals_[j] if parent < 0 else mat_mul(get(parent), locals_[j])
            return g[j]
        return [get(j) for j in range(len(joints))]

    inverse_bind = [mat_inverse(m) for m in globals_of(rest_local)]
    out = []
    for track, frame in fx['requests']:
        keys = fx['tracks'][track]
        frame = max(frame, 0.0)
        local = []
        for j, (_, t, q, s) in enumerate(joints):
            if j in keys:
                k = keys[j]
                t = channel_value(k['pos'], frame, lerp_vector) or t
                q = channel_value(k['rot'], frame, interpolate_rotation) or q
                s = channel_value(k['scl'], frame, lerp_vector) or s
            local.append(trs_matrix(t, q, s))
        glob = globals_of(local)
        skin = [mat_mul(glob[j], inverse_bind[j]) for j in range(len(joints))]
        out.append('request %d %.9g' % (track, frame))
        for name, ms in (('local', local), ('global', glob), ('skin', skin)):
            for j, m in enumerate(ms):
                out.append('%s %d %s' % (name, j, ' '.join('%.9g' % v for v in m)))
        for i, (p, n, pairs) in enumerate(fx['vertices']):
            total = sum(wt for _, wt in pairs)
            rp, rn = list(p), list(n)
            if abs(total) > 1e-6:
                rp, rn = [0.0] * 3, [0.0] * 3
                for j, wt in pairs:
                    wt /= total
                    q = point(skin[j], p)
                    d = direction(skin[j], n)
                    rp = [rp[a] + q[a] * wt for a in range(3)]
                    rn = [rn[a] + d[a] * wt for a in range(3)]
                length = math.sqrt(sum(c * c for c in rn))
                if length > 0:
                    rn = [c / length for c in rn]
            out.append('vertex %d %s' % (i, ' '.join('%.9g' % v for v in rp + rn)))
    print('\n'.join(out))


if __name__ == '__main__':
    if sys.argv[1] == 'rotations':
        rotations(int(sys.argv[2]), int(sys.argv[3]))
    elif sys.argv[1] == 'pose':
        pose(sys.argv[2])
    else:
        sys.exit('unknown command ' + sys.argv[1])
