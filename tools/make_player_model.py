#!/usr/bin/env python3
"""Writes our game's player look: a blocky figure as a skinned, animated
Blitz3D model (and the same figure, unjointed, as a Wavefront OBJ model for
previews), and the PNG skin it is painted with.

The figure stands on y 0 and is 17.5 units tall (a node is 10 units), its
face towards +z, which is where a player looks at a yaw of 0. Legs, body,
arms and head are boxes; every box face has its own area of the skin, with
an empty texel between areas so that filtering never mixes two areas. In
the animated model each box hangs from a joint of its own (ANIMATIONS lists
the frame ranges a game plays). The output is the same on every run. Run it from anywhere; it writes into
games/stonefield/mods/sf_player/ of the checkout.

Usage: make_player_model.py
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
MOD = os.path.join(HERE, '..', 'games', 'stonefield', 'mods', 'sf_player')
MODEL = 'sf_player_character.obj'
ANIMATED_MODEL = 'sf_player_character.b3d'
SKIN = 'sf_player_character.png'

# Texels per model unit, and screen pixels per texel in the PNG (a large
# texel keeps a smoothed edge inside its own area).
TEXELS_PER_UNIT = 2
PIXELS_PER_TEXEL = 4

SKIN_TONE = (222, 172, 132)
HAIR = (72, 46, 30)
SHIRT = (196, 58, 40)
BELT = (60, 40, 26)
TROUSERS = (44, 54, 116)
SHOES = (40, 38, 36)
EYE_WHITE = (245, 245, 240)
EYE = (34, 52, 90)
MOUTH = (150, 70, 60)

# The faces of a box: outward normal, and for each the model axes that run
# along the area's columns (left to right) and rows (top to bottom), as a
# viewer outside the box sees them with the figure upright.
FACES = {
    'front': ((0, 0, 1), (-1, 0, 0), (0, -1, 0)),
    'back': ((0, 0, -1), (1, 0, 0), (0, -1, 0)),
    'right': ((-1, 0, 0), (0, 0, -1), (0, -1, 0)),
    'left': ((1, 0, 0), (0, 0, 1), (0, -1, 0)),
    'top': ((0, 1, 0), (-1, 0, 0), (0, 0, 1)),
    'bottom': ((0, -1, 0), (-1, 0, 0), (0, 0, -1)),
}
FACE_ORDER = ['front', 'back', 'right', 'left', 'top', 'bottom']


def shade(colour, x, y, salt):
    """A fixed small speckle, so the cloth and skin do not look flat."""
    h = (x * 73856093) ^ (y * 19349663) ^ (salt * 83492791)
    d = (h % 13) - 6
    return tuple(max(0, min(255, c + d)) for c in colour)


def paint_head(face, w, h):
    rows = [[SKIN_TONE] * w for _ in range(h)]
    if face in ('top', 'back'):
        return [[HAIR] * w for _ in range(h)]
    if face == 'bottom':
        return rows
    fringe = 1 if face == 'front' else 3
    for y in range(fringe):
        rows[y] = [HAIR] * w
    if face == 'front':
        for x in (1, 2, w - 3, w - 2):
            rows[4][x] = EYE_WHITE
        rows[4][2] = EYE
        rows[4][w - 3] = EYE
        for x in range(w // 2 - 1, w // 2 + 1):
            rows[6][x] = MOUTH
    return rows


def paint_body(face, w, h):
    rows = [[SHIRT] * w for _ in range(h)]
    if face not in ('top', 'bottom'):
        rows[h - 1] = [BELT] * w
    return rows


def paint_arm(face, w, h):
    if face == 'bottom':
        return [[SKIN_TONE] * w for _ in range(h)]
    rows = [[SHIRT] * w for _ in range(h)]
    if face != 'top':
        for y in range(h - 3, h):
            rows[y] = [SKIN_TONE] * w
    return rows


def paint_leg(face, w, h):
    if face == 'bottom':
        return [[SHOES] * w for _ in range(h)]
    rows = [[TROUSERS] * w for _ in range(h)]
    if face != 'top':
        for y in range(h - 2, h):
            rows[y] = [SHOES] * w
    return rows


# name, painter, boxes (min x, min y, min z, max x, max y, max z); boxes of
# one part share its areas of the skin.
PARTS = [
    ('head', paint_head, [(-2.0, 13.5, -2.0, 2.0, 17.5, 2.0)]),
    ('body', paint_body, [(-2.0, 7.5, -1.0, 2.0, 13.5, 1.0)]),
    ('arm', paint_arm, [(-3.5, 7.5, -1.0, -2.0, 13.5, 1.0), (2.0, 7.5, -1.0, 3.5, 13.5, 1.0)]),
    ('leg', paint_leg, [(-2.0, 0.0, -1.0, 0.0, 7.5, 1.0), (0.0, 0.0, -1.0, 2.0, 7.5, 1.0)]),
]


def face_size(box, face):
    """Columns and rows of a face's area, in texels."""
    size = (box[3] - box[0], box[4] - box[1], box[5] - box[2])
    _, cols_axis, rows_axis = FACES[face]
    cols = sum(abs(a) * s for a, s in zip(cols_axis, size))
    rows = sum(abs(a) * s for a, s in zip(rows_axis, size))
    return round(cols * TEXELS_PER_UNIT), round(rows * TEXELS_PER_UNIT)


def layout():
    """Areas of the skin: {(part, face): (x, y, w, h)} in texels, and the
    skin's size. Each part is a row of its six faces, one texel apart."""
    areas = {}
    y = 1
    width = 0
    for name, _, boxes in PARTS:
        x = 1
        tallest = 0
        for face in FACE_ORDER:
            w, h = face_size(boxes[0], face)
            areas[(name, face)] = (x, y, w, h)
            x += w + 1
            tallest = max(tallest, h)
        width = max(width, x)
        y += tallest + 1
    return areas, (width, y)


def write_png(path, pixels, width, height):
    raw = b''.join(b'\x00' + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    with open(path, 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n')
        out.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)))
        out.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        out.write(chunk(b'IEND', b''))


def make_skin(areas, size):
    width, height = size
    texels = [[(0, 0, 0, 0)] * width for _ in range(height)]
    for salt, (name, painter, _) in enumerate(PARTS):
        for face in FACE_ORDER:
            x0, y0, w, h = areas[(name, face)]
            rows = painter(face, w, h)
            for y in range(h):
                for x in range(w):
                    texels[y0 + y][x0 + x] = shade(rows[y][x], x0 + x, y0 + y, salt) + (255,)
    p = PIXELS_PER_TEXEL
    return [[texels[y // p][x // p] for x in range(width * p)] for y in range(height * p)], \
        (width * p, height * p)


def corner(box, normal, cols_axis, rows_axis, u, v):
    """The box corner on the face with this normal, at u (0 left, 1 right)
    and v (0 top, 1 bottom) of the face as its viewer sees it."""
    lo, hi = box[:3], box[3:]
    point = []
    for axis in range(3):
        if normal[axis]:
            point.append(hi[axis] if normal[axis] > 0 else lo[axis])
        elif cols_axis[axis]:
            t = u if cols_axis[axis] > 0 else 1 - u
            point.append(lo[axis] + t * (hi[axis] - lo[axis]))
        else:
            t = v if rows_axis[axis] > 0 else 1 - v
            point.append(lo[axis] + t * (hi[axis] - lo[axis]))
    return point


def make_model(areas, size):
    width, height = size
    lines = ['# A blocky player figure, 17.5 units tall, facing +z (written by '
             'tools/make_player_model.py).',
             'g player', 'usemtl skin']
    positions, uvs, normals, faces = [], [], [], []
    for name, _, boxes in PARTS:
        for box in boxes:
            for face in FACE_ORDER:
                normal, cols_axis, rows_axis = FACES[face]
                x0, y0, w, h = areas[(name, face)]
                normals.append(normal)
                n = len(normals)
                quad = []
                # The corners go round the face; the winding is made
                # counter-clockwise seen from outside below.
                for u, v in ((0, 0), (0, 1), (1, 1), (1, 0)):
                    positions.append(corner(box, normal, cols_axis, rows_axis, u, v))
                    uvs.append(((x0 + u * w) / width, 1 - (y0 + v * h) / height))
                    quad.append((len(positions), len(uvs), n))
                a, b, c = (positions[i - 1] for i, _, _ in quad[:3])
                e1 = [b[k] - a[k] for k in range(3)]
                e2 = [c[k] - a[k] for k in range(3)]
                cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0])
                if sum(cross[k] * normal[k] for k in range(3)) < 0:
                    quad.reverse()
                faces.append(quad)
    lines += ['v %g %g %g' % tuple(p) for p in positions]
    lines += ['vt %.6f %.6f' % uv for uv in uvs]
    lines += ['vn %d %d %d' % n for n in normals]
    lines += ['f ' + ' '.join('%d/%d/%d' % c for c in quad) for quad in faces]
    return '\n'.join(lines) + '\n'


# Joints: name, parent, position in the parent's space (the point the part
# turns about: hip, neck, shoulder, hip joint) and the part whose boxes it
# moves, with the box index for parts of two boxes. Positions are those of
# the engine, whose x runs the other way from the OBJ file's.
JOINTS = [
    ('Body', None, (0.0, 7.5, 0.0), ('body', None)),
    ('Head', 'Body', (0.0, 6.0, 0.0), ('head', None)),
    ('Arm_Left', 'Body', (2.75, 6.0, 0.0), ('arm', 0)),
    ('Arm_Right', 'Body', (-2.75, 6.0, 0.0), ('arm', 1)),
    ('Leg_Left', 'Body', (1.0, 0.0, 0.0), ('leg', 0)),
    ('Leg_Right', 'Body', (-1.0, 0.0, 0.0), ('leg', 1)),
]

# The frame ranges (first, last) a game plays, and the pose at each key of
# a range: degrees about x per joint (forward swing positive), joints left
# out stay at rest. Each range starts and ends on its own keys, so no range
# borrows a pose from its neighbour.
ANIMATIONS = {
    'stand': (0, 40),
    'walk': (50, 90),
    'dig': (100, 120),
    'walk_dig': (130, 170),
}
SWING_LEG, SWING_ARM, DIG_LIFT = 35.0, 30.0, 100.0


def walk_pose(phase, digging):
    """The walk at a phase of 0..1 of its stride; digging keeps the right
    arm at work instead of swinging."""
    s = math.sin(phase * 2 * math.pi)
    pose = {'Leg_Left': SWING_LEG * s, 'Leg_Right': -SWING_LEG * s,
            'Arm_Left': -SWING_ARM * s, 'Arm_Right': SWING_ARM * s}
    if digging:
        pose['Arm_Right'] = dig_angle(phase * 2 % 1)
    return pose


def dig_angle(phase):
    """The right arm lifted forward and struck down, once per phase 0..1."""
    return DIG_LIFT * math.sin(phase * math.pi)


def key_poses():
    """Every key frame with its pose, in frame order."""
    keys = [(0, {}), (40, {})]
    for i in range(5):
        keys.append((50 + 10 * i, walk_pose(i / 4, False)))
    for i in range(5):
        keys.append((100 + 5 * i, {'Arm_Right': dig_angle(i / 4)}))
    for i in range(9):
        keys.append((130 + 5 * i, walk_pose(i / 8, True)))
    return keys


def b3d_chunk(tag, body):
    return tag + struct.pack('<i', len(body)) + body


def b3d_floats(*values):
    return struct.pack('<%df' % len(values), *values)


def b3d_ints(*values):
    return struct.pack('<%di' % len(values), *values)


def turn_about_x(degrees):
    """A turn as the format writes it: w, x, y, z. A forward swing lifts a
    hanging limb towards +z, the way the figure faces."""
    half = math.radians(degrees) / 2
    return (math.cos(half), math.sin(half), 0.0, 0.0)


def make_animated_model(areas, size):
    width, height = size
    rows, triangles, owner = [], [], []
    for name, _, boxes in PARTS:
        for index, box in enumerate(boxes):
            for face in FACE_ORDER:
                normal, cols_axis, rows_axis = FACES[face]
                x0, y0, w, h = areas[(name, face)]
                quad = []
                for u, v in ((0, 0), (0, 1), (1, 1), (1, 0)):
                    p = corner(box, normal, cols_axis, rows_axis, u, v)
                    quad.append(((-p[0], p[1], p[2]), ((x0 + u * w) / width, (y0 + v * h) / height)))
                # Counter-clockwise seen from outside in the OBJ file's
                # axes is clockwise in the engine's, which draws that side.
                a, b, c = (q[0] for q in quad[:3])
                e1 = [b[k] - a[k] for k in range(3)]
                e2 = [c[k] - a[k] for k in range(3)]
                cross = (e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                         e1[0] * e2[1] - e1[1] * e2[0])
                n = (-normal[0], normal[1], normal[2])
                if sum(cross[k] * n[k] for k in range(3)) > 0:
                    quad.reverse()
                first = len(rows)
                for position, uv in quad:
                    rows.append(b3d_floats(*position, *n, *uv))
                    owner.append((name, index if len(boxes) > 1 else None))
                triangles += [first, first + 1, first + 2, first, first + 2, first + 3]
    vrts = b3d_chunk(b'VRTS', b3d_ints(1, 1, 2) + b''.join(rows))
    tris = b3d_chunk(b'TRIS', b3d_ints(-1, *triangles))
    mesh = b3d_chunk(b'MESH', b3d_ints(-1) + vrts + tris)

    keys = key_poses()

    def joint_chunk(joint):
        name, _, position, part = joint
        weights = b''.join(b3d_ints(i) + b3d_floats(1.0) for i, o in enumerate(owner) if o == part)
        frames = b''.join(b3d_ints(frame + 1) + b3d_floats(*turn_about_x(pose.get(name, 0.0)))
                          for frame, pose in keys)
        body = (name.encode() + b'\0' + b3d_floats(*position) + b3d_floats(1, 1, 1) +
                b3d_floats(1, 0, 0, 0) + b3d_chunk(b'BONE', weights) +
                b3d_chunk(b'KEYS', b3d_ints(4) + frames))
        for child in JOINTS:
            if child[1] == name:
                body += joint_chunk(child)
        return b3d_chunk(b'NODE', body)

    last = max(end for _, end in ANIMATIONS.values())
    anim = b3d_chunk(b'ANIM', b3d_ints(0, last + 1) + b3d_floats(30.0))
    root = b3d_chunk(b'NODE', b'Player\0' + b3d_floats(0, 0, 0) + b3d_floats(1, 1, 1) +
                     b3d_floats(1, 0, 0, 0) + anim + mesh + joint_chunk(JOINTS[0]))
    return b3d_chunk(b'BB3D', b3d_ints(1) + root)


def main():
    areas, size = layout()
    os.makedirs(os.path.join(MOD, 'models'), exist_ok=True)
    os.makedirs(os.path.join(MOD, 'textures'), exist_ok=True)
    with open(os.path.join(MOD, 'models', MODEL), 'w') as out:
        out.write(make_model(areas, size))
    with open(os.path.join(MOD, 'models', ANIMATED_MODEL), 'wb') as out:
        out.write(make_animated_model(areas, size))
    pixels, (w, h) = make_skin(areas, size)
    write_png(os.path.join(MOD, 'textures', SKIN), pixels, w, h)


if __name__ == '__main__':
    main()
