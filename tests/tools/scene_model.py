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
  scene_model.py billboards  one line per billboard: node position, camera
      position, target, up, width, height, top edge width (16 inputs),
      then the four vertex positions
  scene_model.py picking     one line per ray: orthogonal flag (0/1),
      screen x, y (viewport 800 x 600, the default camera at the origin
      looking along +z; the orthogonal one 20 x 15 wide, depth 1..100),
      then the ray's start and end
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


def frustum_corners(projection, view):
    m = matmul(projection, view)
    row = [m[r] for r in range(4)]

    def plane(v):
        k = -1 / math.sqrt(v[0] ** 2 + v[1] ** 2 + v[2] ** 2)
        return ([v[0] * k, v[1] * k, v[2] * k], v[3] * k)

    add = lambda a, b: [a[i] + b[i] for i in range(4)]
    minus = lambda a, b: [a[i] - b[i] for i in range(4)]
    far_p = plane(minus(row[3], row[2]))
    left, right = plane(add(row[3], row[0])), plane(minus(row[3], row[0]))
    bottom, top = plane(add(row[3], row[1])), plane(minus(row[3], row[1]))
    return (intersect(far_p, top, left), intersect(far_p, top, right),
            intersect(far_p, bottom, left))


def picking():
    view = look_at_lh((0, 0, 0), (0, 0, 100), (0, 1, 0))
    perspective = perspective_lh(1.2566371, 1.3333334, 1.0, 3000.0)
    # Left-handed orthographic, 20 x 15, depth 1..100.
    ortho = [[2 / 20, 0, 0, 0], [0, 2 / 15, 0, 0], [0, 0, 1 / 99, -1 / 99], [0, 0, 0, 1]]
    for orthogonal, projection in ((0, perspective), (1, ortho)):
        far_left_up, far_right_up, far_left_down = frustum_corners(projection, view)
        left_to_right = sub(far_right_up, far_left_up)
        up_to_down = sub(far_left_down, far_left_up)
        for x, y in ((0, 0), (400, 300), (800, 600), (200, 450)):
            dx, dy = x / 800, y / 600
            start = [0.0, 0.0, 0.0]
            if orthogonal:
                start = [left_to_right[i] * (dx - 0.5) + up_to_down[i] * (dy - 0.5) for i in range(3)]
            end = [far_left_up[i] + left_to_right[i] * dx + up_to_down[i] * dy for i in range(3)]
            print(orthogonal, x, y, *(repr(float(v)) for v in start + end))


BILLBOARDS = [
    # node position, camera position, target, up, width, height, top edge width
    ((0, 0, 10), (0, 0, 0), (0, 0, 1), (0, 1, 0), 2, 4, 2),
    ((5, 3, -2), (1, 2, 3), (4, 2, 0), (0, 1, 0), 1, 3, 0.5),
    ((1, 2, 3), (-4, 6, 0), (2, 1, 5), (0, 0, 1), -2, 1, 3),
    # Looking straight down the up vector.
    ((0, 0, 0), (0, 10, 0), (0, 0, 0), (0, 1, 0), 2, 2, 2),
]


def billboards():
    for position, camera, target, up, width, height, top_width in BILLBOARDS:
        view = normalised(sub(target, camera))
        horizontal = cross(up, view)
        if dot(horizontal, horizontal) == 0:
            horizontal = [up[1], up[0], up[2]]
        horizontal = normalised(horizontal)
        top = [h * 0.5 * top_width for h in horizontal]
        horizontal = [h * 0.5 * width for h in horizontal]
        vertical = [v * 0.5 * height for v in normalised(cross(horizontal, view))]
        p = position
        corners = [[p[i] + horizontal[i] + vertical[i] for i in range(3)],
                   [p[i] + top[i] - vertical[i] for i in range(3)],
                   [p[i] - top[i] - vertical[i] for i in range(3)],
                   [p[i] - horizontal[i] + vertical[i] for i in range(3)]]
        out = list(position) + list(camera) + list(target) + list(up) + [width, height, top_width]
        for c in corners:
            out += c
        print(*(repr(float(v)) for v in out))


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
    {"transforms": transforms, "cameras": cameras, "billboards": billboards,
     "picking": picking}[sys.argv[1]]()
