#!/usr/bin/env python3
"""Reference values for the scene node and camera tests, computed in double
precision independently of the engine. Matrices are 16 numbers, element
4c + r in row r and column c, applied to column vectors (translation in
12-14).

  scene_model.py transforms  one line per node chain:
      count, then per node (root first) position, rotation (degrees) and
      scale, then the 16 elements of the last node's absolute matrix
  scene_model.py cameras     one line per camera:
      position, target, up, fov, aspect, near, far (13 inputs), then the
      projection (16), the view (16), the six planes (far, near, left,
      right, bottom, top; normal and distance), the eight corners
      (far-left-up, far-right-up, far-left-down, far-right-down,
      near-left-up, near-right-up, near-left-down, near-right-down), the
      box (min, max), the sphere centre and radius
"""
import math
import sys

TRANSFORM_CHAINS = [
    [((0, 0, 0), (0, 0, 0), (1, 1, 1))],
    [((1, 2, 3), (30, 45, 60), (1, 1, 1))],
    [((1, 2, 3), (0, 90, 0), (2, 3, 4))],
    [((5, -2, 1), (10, 20, 30), (1, 2, 1)), ((0, 1, 0), (90, 0, 0), (1, 1, 1))],
    [((1, 0, 0), (0, 0, 90), (2, 2, 2)), ((0, 0, 5), (-45, 10, 170), (0.5, 1, 3)),
     ((3, 3, 3), (370, -720, 45), (1, 1, 1.5))],
    [((100, 200, -300), (0, 180, 0), (1, 1, 1)), ((-1, -1, -1), (33, 66, 99), (0.1, 0.2, 0.3))],
    [((0, 0, 0), (0, 0, 0), (-1, 1, 1)), ((2, 0, 0), (0, 0, 0), (1, 1, 1))],  # mirrored parent
]

CAMERAS = [
    # position, target, up, fov, aspect, near, far
    ((0, 0, 0), (0, 0, 100), (0, 1, 0), 1.2566371, 1.3333334, 1.0, 3000.0),
    ((10, 5, -20), (15, 3, 0), (0, 1, 0), 1.0, 1.7777778, 0.5, 500.0),
    ((-3, 40, 7), (-3, 0, 8), (0, 0, 1), 0.8, 1.0, 2.0, 100.0),
]


def matmul(a, b):
    """4x4 product of row-major nested lists."""
    return [[sum(a[r][k] * b[k][c] for k in range(4)) for c in range(4)] for r in range(4)]


def flat(m):
    """Row-major nested list to the engine's column-major 16 elements."""
    return [m[r][c] for c in range(4) for r in range(4)]


def relative(position, rotation, scale):
    rx, ry, rz = (math.radians(a) for a in rotation)
    rot_x = [[1, 0, 0, 0], [0, math.cos(rx), -math.sin(rx), 0], [0, math.sin(rx), math.cos(rx), 0], [0, 0, 0, 1]]
    rot_y = [[math.cos(ry), 0, math.sin(ry), 0], [0, 1, 0, 0], [-math.sin(ry), 0, math.cos(ry), 0], [0, 0, 0, 1]]
    rot_z = [[math.cos(rz), -math.sin(rz), 0, 0], [math.sin(rz), math.cos(rz), 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]]
    translate = [[1, 0, 0, position[0]], [0, 1, 0, position[1]], [0, 0, 1, position[2]], [0, 0, 0, 1]]
    scaling = [[scale[0], 0, 0, 0], [0, scale[1], 0, 0], [0, 0, scale[2], 0], [0, 0, 0, 1]]
    # Scaled first, then turned about X, Y, Z, then moved.
    return matmul(translate, matmul(rot_z, matmul(rot_y, matmul(rot_x, scaling))))


def transforms():
    for chain in TRANSFORM_CHAINS:
        absolute = [[1 if r == c else 0 for c in range(4)] for r in range(4)]
        inputs = []
        for position, rotation, scale in chain:
            absolute = matmul(absolute, relative(position, rotation, scale))
            inputs += list(position) + list(rotation) + list(scale)
        print(len(chain), *inputs, *flat(absolute))


def sub(a, b):
    return [a[i] - b[i] for i in range(3)]


def dot(a, b):
    return sum(a[i] * b[i] for i in range(3))


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def normalised(v):
    length = math.sqrt(dot(v, v))
    return [x / length for x in v]


def look_at_lh(position, target, up):
    z = normalised(sub(target, position))
    x = normalised(cross(up, z))
    y = cross(z, x)
    return [[x[0], x[1], x[2], -dot(x, position)],
            [y[0], y[1], y[2], -dot(y, position)],
            [z[0], z[1], z[2], -dot(z, position)],
            [0, 0, 0, 1]]


def perspective_lh(fov, aspect, near, far):
    h = 1 / math.tan(fov / 2)
    return [[h / aspect, 0, 0, 0],
            [0, h, 0, 0],
            [0, 0, (far + near) / (far - near), 2 * near * far / (near - far)],
            [0, 0, 1, 0]]


def intersect(p, q, s):
    """The point on three planes (normal, d) with normal . x + d = 0."""
    rows = [p[0], q[0], s[0]]
    rhs = [-p[1], -q[1], -s[1]]
    det = dot(rows[0], cross(rows[1], rows[2]))
    result = []
    for i in range(3):
        m = [list(r) for r in rows]
        for r in range(3):
            m[r][i] = rhs[r]
        result.append(dot(m[0], cross(m[1], m[2])) / det)
    return result


def cameras():
    for position, target, up, fov, aspect, near, far in CAMERAS:
        projection = perspective_lh(fov, aspect, near, far)
        view = look_at_lh(position, target, up)
        m = matmul(projection, view)
        row = [m[r] for r in range(4)]

        def plane(v):
            # Outward normal: scaled by -1 / |normal|.
            k = -1 / math.sqrt(v[0] ** 2 + v[1] ** 2 + v[2] ** 2)
            return ([v[0] * k, v[1] * k, v[2] * k], v[3] * k)

        add = lambda a, b: [a[i] + b[i] for i in range(4)]
        minus = lambda a, b: [a[i] - b[i] for i in range(4)]
        far_p, near_p = plane(minus(row[3], row[2])), plane(add(row[3], row[2]))
        left, right = plane(add(row[3], row[0])), plane(minus(row[3], row[0]))
        bottom, top = plane(add(row[3], row[1])), plane(minus(row[3], row[1]))
        planes = [far_p, near_p, left, right, bottom, top]
        corners = [intersect(far_p, top, left), intersect(far_p, top, right),
                   intersect(far_p, bottom, left), intersect(far_p, bottom, right),
                   intersect(near_p, top, left), intersect(near_p, top, right),
                   intersect(near_p, bottom, left), intersect(near_p, bottom, right)]
        low = [min(c[i] for c in corners) for i in range(3)]
        high = [max(c[i] for c in corners) for i in range(3)]
        # The sphere's centre on the view axis, the radius reaching every
        # corner.
        near_width = math.dist(corners[4], corners[5])
        far_width = math.dist(corners[0], corners[1])
        d = far - near
        near_to_centre = d - (d + (near_width + far_width) * (near_width - far_width) / (4 * d)) * 0.5
        centre = [position[i] - near_p[0][i] * near_to_centre for i in range(3)]
        radius = max(math.dist(centre, c) for c in corners)
        out = list(position) + list(target) + list(up) + [fov, aspect, near, far]
        out += flat(projection) + flat(view)
        for normal, distance in planes:
            out += normal + [distance]
        for c in corners:
            out += c
        out += low + high + centre + [radius]
        print(*(repr(float(x)) for x in out))


if __name__ == "__main__":
    {"transforms": transforms, "cameras": cameras}[sys.argv[1]]()
