#!/usr/bin/env python3
"""Writes the images of the base pack that no other file draws.

Every image is drawn here from fixed numbers, so the output is the same on
every run and machine. It writes into textures/base/pack/ of the checkout,
or into the folder given.

Images:
  crack_anylength.png  the digging crack: square stages stacked from top to
                       bottom, each growing the cracks of the one before.
  blank.png            fully transparent; texture strings start from it.
  unknown_node.png     the face of a node nobody defined.
  wieldhand.png        the hand held when nothing is wielded.
  no_texture.png       what an item or tile shows when its image is missing.
  no_texture_airlike.png
                       the inventory image of an invisible node item.
  crosshair.png, object_crosshair.png, halo.png
                       the aim marks and the glow around the pointed node.
  minimap_mask_round.png, minimap_mask_square.png
                       512 x 512: where the map shows (alpha 255) or not (0).
  minimap_overlay_round.png, minimap_overlay_square.png
                       the frames drawn over the map.
  player_marker.png, object_marker_red.png
                       the player's arrow and the mark of other objects.
  *_btn.png, down.png, zoom.png, joystick_*.png
                       the touch controls.
  sun.png, moon.png, sun_tonemap.png, moon_tonemap.png, sunrisebg.png
                       the bodies, their colour through the day (512 x 1,
                       horizon to noon) and the sunrise glow.
  progress_bar.png, progress_bar_bg.png
                       the load screen's bar filling and frame.
  logo.png             the window icon.
  checkbox_16.png, checkbox_32.png, checkbox_64.png
                       the check mark of a ticked check box, one per GUI
                       scale step, so that it stays sharp when scaled.

Usage: make_base_images.py [output folder]
"""
import math
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, '..', 'textures', 'base', 'pack')

CRACK_SIDE = 16
CRACK_STAGES = 5
CRACK_COLOUR = (24, 20, 18, 210)


def png(rows):
    """An 8-bit RGBA PNG of the rows of (r, g, b, a) tuples."""
    height = len(rows)
    width = len(rows[0])
    raw = b''.join(b'\x00' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    header = struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def crack_stages():
    """Cracks walk outwards from near the middle; each stage takes the
    previous one's pixels and walks every crack a few steps further, and a
    new crack starts every other stage."""
    rng = random.Random('crack_anylength')
    clear = (0, 0, 0, 0)
    square = [[clear] * CRACK_SIDE for _ in range(CRACK_SIDE)]
    walkers = []
    stages = []
    for stage in range(CRACK_STAGES):
        if stage % 2 == 0:
            walkers.append([rng.randrange(5, 11), rng.randrange(5, 11),
                            rng.choice((-1, 1)), rng.choice((-1, 1))])
        for walker in walkers:
            for _ in range(3 + stage):
                x, y, dx, dy = walker
                square[y][x] = CRACK_COLOUR
                # Mostly diagonal, now and then straight.
                step = rng.random()
                nx = x + (dx if step < 0.75 else 0)
                ny = y + (dy if step > 0.25 else 0)
                walker[0] = min(max(nx, 0), CRACK_SIDE - 1)
                walker[1] = min(max(ny, 0), CRACK_SIDE - 1)
        stages.append([row[:] for row in square])
    return [row for stage in stages for row in stage]


CLEAR = (0, 0, 0, 0)


def canvas(width, height, colour=CLEAR):
    return [[colour] * width for _ in range(height)]


def blank():
    return canvas(16, 16)


def unknown_node():
    """A magenta and black checker with a white question mark: plainly not
    a texture anybody meant."""
    rows = [[(200, 0, 200, 255) if (x // 4 + y // 4) % 2 == 0 else (20, 20, 20, 255)
             for x in range(16)] for y in range(16)]
    mark = ['.####.',
            '##..##',
            '....##',
            '...##.',
            '..##..',
            '..##..',
            '......',
            '..##..']
    for j, line in enumerate(mark):
        for i, c in enumerate(line):
            if c == '#':
                rows[4 + j][5 + i] = (255, 255, 255, 255)
    return rows


def no_texture():
    """Grey with a red cross corner to corner and a dark edge: an image
    that should have been there."""
    rows = canvas(16, 16, (190, 190, 190, 255))
    for y in range(16):
        for x in range(16):
            if x in (0, 15) or y in (0, 15):
                rows[y][x] = (60, 60, 60, 255)
            elif abs(x - y) <= 1 or abs(x + y - 15) <= 1:
                rows[y][x] = (200, 30, 30, 255)
    return rows


def no_texture_airlike():
    """A thin dashed white outline on nothing: the item of a node that
    cannot be seen."""
    rows = canvas(16, 16)
    for i in range(16):
        if (i // 2) % 2 == 0:
            for x, y in ((i, 0), (i, 15), (0, i), (15, i)):
                rows[y][x] = (235, 235, 235, 220)
    return rows


def unknown_object():
    """A dark card with an orange edge and question mark: an object whose
    visual the client does not know."""
    edge, fill, mark_colour = (240, 140, 20, 255), (40, 40, 48, 255), (255, 170, 40, 255)
    rows = [[edge if x in (0, 15) or y in (0, 15) else fill for x in range(16)] for y in range(16)]
    for x, y in ((0, 0), (15, 0), (0, 15), (15, 15)):
        rows[y][x] = CLEAR
    mark = ['.####.',
            '##..##',
            '....##',
            '...##.',
            '..##..',
            '..##..',
            '......',
            '..##..',
            '..##..']
    for j, line in enumerate(mark):
        for i, c in enumerate(line):
            if c == '#':
                rows[4 + j][5 + i] = mark_colour
    return rows


def smoke_puff():
    """A soft grey ball, densest and lightest in the middle."""
    rows = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            t = max(0.0, 1.0 - math.hypot(x - 7.5, y - 7.5) / 8.0)
            grey = int(200 + 40 * t)
            rows[y][x] = (grey, grey, grey, int(255 * t ** 1.5))
    return rows


def wieldhand():
    """A flat block of skin seen from the side, shaded darker at the
    bottom and right like the other item images."""
    rows = canvas(16, 16)
    for y in range(16):
        for x in range(4, 12):
            shade = 20 if x >= 10 else 0
            shade += 15 if y >= 13 else 0
            rows[y][x] = (226 - shade, 180 - shade, 150 - shade, 255)
    return rows


def crosshair():
    """Four white strokes with a dark edge, open in the middle."""
    rows = canvas(32, 32)
    edge = (0, 0, 0, 160)
    white = (255, 255, 255, 230)
    for t in list(range(4, 13)) + list(range(19, 28)):
        for w in (15, 16):
            rows[w][t] = white
            rows[t][w] = white
        for w in (14, 17):
            rows[w][t] = edge
            rows[t][w] = edge
    return rows


def object_crosshair():
    """A ring: the aim rests on an object."""
    rows = canvas(32, 32)
    for y in range(32):
        for x in range(32):
            d = ((x - 15.5) ** 2 + (y - 15.5) ** 2) ** 0.5
            if 8.0 <= d <= 10.0:
                rows[y][x] = (255, 255, 255, 230)
            elif 7.0 <= d < 8.0 or 10.0 < d <= 11.0:
                rows[y][x] = (0, 0, 0, 150)
    return rows


def halo():
    """White, most opaque at the edge and faint inside."""
    rows = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            edge = min(x, y, 15 - x, 15 - y)
            rows[y][x] = (255, 255, 255, max(24, 160 - edge * 40))
    return rows


MAP_SIDE = 512


def minimap_mask_round():
    rows = canvas(MAP_SIDE, MAP_SIDE)
    r = MAP_SIDE / 2
    for y in range(MAP_SIDE):
        for x in range(MAP_SIDE):
            if (x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2 <= (r - 1) ** 2:
                rows[y][x] = (255, 255, 255, 255)
    return rows


def minimap_mask_square():
    return canvas(MAP_SIDE, MAP_SIDE, (255, 255, 255, 255))


FRAME_DARK = (40, 36, 32, 255)
FRAME_LIGHT = (150, 140, 125, 255)


def minimap_overlay_round():
    rows = canvas(MAP_SIDE, MAP_SIDE)
    r = MAP_SIDE / 2
    for y in range(MAP_SIDE):
        for x in range(MAP_SIDE):
            d = ((x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2) ** 0.5
            if r - 12 <= d <= r - 1:
                rows[y][x] = FRAME_LIGHT if r - 8 <= d <= r - 4 else FRAME_DARK
    return rows


def minimap_overlay_square():
    rows = canvas(MAP_SIDE, MAP_SIDE)
    for y in range(MAP_SIDE):
        for x in range(MAP_SIDE):
            edge = min(x, y, MAP_SIDE - 1 - x, MAP_SIDE - 1 - y)
            if edge < 12:
                rows[y][x] = FRAME_LIGHT if 4 <= edge <= 7 else FRAME_DARK
    return rows


def player_marker():
    """An arrow pointing up, the way the player looks on the map. The
    minimap stretches the image over the whole map, so the arrow takes the
    middle eighth of a clear square."""
    side, arrow = 256, 32
    rows = canvas(side, side)
    at = (side - arrow) // 2
    for y in range(4, 28):
        half = (y - 4) * 10 // 24
        for x in range(16 - half, 16 + half + 1):
            # A notch in the tail makes the direction plain.
            if y > 20 and abs(x - 16) < (y - 20):
                continue
            inner = abs(x - 16) < half - 1 and 5 < y < 26
            rows[at + y][at + x] = (255, 230, 60, 255) if inner else (40, 30, 0, 255)
    return rows


def object_marker_red():
    rows = canvas(16, 16)
    for y in range(16):
        for x in range(16):
            d = ((x - 7.5) ** 2 + (y - 7.5) ** 2) ** 0.5
            if d <= 5.5:
                rows[y][x] = (230, 30, 30, 255) if d <= 4.5 else (70, 0, 0, 255)
    return rows


# A 5 x 7 pixel font for the touch buttons' labels.
GLYPHS = {
    'A': ['.###.', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
    'B': ['####.', '#...#', '#...#', '####.', '#...#', '#...#', '####.'],
    'C': ['.###.', '#...#', '#....', '#....', '#....', '#...#', '.###.'],
    'D': ['####.', '#...#', '#...#', '#...#', '#...#', '#...#', '####.'],
    'F': ['#####', '#....', '#....', '####.', '#....', '#....', '#....'],
    'G': ['.###.', '#...#', '#....', '#.###', '#...#', '#...#', '.###.'],
    'H': ['#...#', '#...#', '#...#', '#####', '#...#', '#...#', '#...#'],
    'I': ['.###.', '..#..', '..#..', '..#..', '..#..', '..#..', '.###.'],
    'L': ['#....', '#....', '#....', '#....', '#....', '#....', '#####'],
    'M': ['#...#', '##.##', '#.#.#', '#.#.#', '#...#', '#...#', '#...#'],
    'N': ['#...#', '##..#', '#.#.#', '#..##', '#...#', '#...#', '#...#'],
    'O': ['.###.', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
    'P': ['####.', '#...#', '#...#', '####.', '#....', '#....', '#....'],
    'R': ['####.', '#...#', '#...#', '####.', '#.#..', '#..#.', '#...#'],
    'S': ['.####', '#....', '#....', '.###.', '....#', '....#', '####.'],
    'T': ['#####', '..#..', '..#..', '..#..', '..#..', '..#..', '..#..'],
    'U': ['#...#', '#...#', '#...#', '#...#', '#...#', '#...#', '.###.'],
    'V': ['#...#', '#...#', '#...#', '#...#', '#...#', '.#.#.', '..#..'],
    'X': ['#...#', '#...#', '.#.#.', '..#..', '.#.#.', '#...#', '#...#'],
    'Y': ['#...#', '#...#', '.#.#.', '..#..', '..#..', '..#..', '..#..'],
    'Z': ['#####', '....#', '...#.', '..#..', '.#...', '#....', '#####'],
    '1': ['..#..', '.##..', '..#..', '..#..', '..#..', '..#..', '.###.'],
    '+': ['.....', '..#..', '..#..', '#####', '..#..', '..#..', '.....'],
    '-': ['.....', '.....', '.....', '#####', '.....', '.....', '.....'],
    '.': ['.....', '.....', '.....', '.....', '.....', '.##..', '.##..'],
    '^': ['..#..', '.###.', '#####', '..#..', '..#..', '..#..', '..#..'],
    'v': ['..#..', '..#..', '..#..', '..#..', '#####', '.###.', '..#..'],
}

BUTTON_SIDE = 64
BUTTON_FACE = (60, 60, 64, 190)
BUTTON_EDGE = (220, 220, 220, 230)
BUTTON_TEXT = (255, 255, 255, 255)


def touch_button(label):
    """A rounded, half-transparent square with its label in white."""
    def draw():
        rows = canvas(BUTTON_SIDE, BUTTON_SIDE)
        radius = 10
        for y in range(BUTTON_SIDE):
            for x in range(BUTTON_SIDE):
                cx = min(max(x, radius), BUTTON_SIDE - 1 - radius)
                cy = min(max(y, radius), BUTTON_SIDE - 1 - radius)
                d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
                if d <= radius:
                    rows[y][x] = BUTTON_EDGE if d > radius - 2 else BUTTON_FACE
        scale = 3 if len(label) <= 3 else 2
        width = len(label) * 6 * scale - scale
        left = (BUTTON_SIDE - width) // 2
        top = (BUTTON_SIDE - 7 * scale) // 2
        for n, ch in enumerate(label):
            for j, line in enumerate(GLYPHS[ch]):
                for i, c in enumerate(line):
                    if c != '#':
                        continue
                    for dy in range(scale):
                        for dx in range(scale):
                            rows[top + j * scale + dy][left + (n * 6 + i) * scale + dx] = BUTTON_TEXT
        return rows
    return draw


def joystick(outer, inner_fill, side):
    def draw():
        rows = canvas(side, side)
        r = side / 2
        for y in range(side):
            for x in range(side):
                d = ((x + 0.5 - r) ** 2 + (y + 0.5 - r) ** 2) ** 0.5
                if d <= r - 1:
                    rows[y][x] = outer if d > r - 4 else inner_fill
        return rows
    return draw


def check_mark(side):
    """A white tick on a clear ground: a short stroke down to the right
    meeting a long one up to the right. Edges are smoothed by sampling
    each pixel 4 x 4 times against the two strokes."""
    # The strokes in units of the side: (x0, y0) -> (x1, y1), half width.
    strokes = [((0.19, 0.55), (0.42, 0.78), 0.09),
               ((0.40, 0.78), (0.86, 0.22), 0.09)]

    def inside(px, py):
        for (x0, y0), (x1, y1), half in strokes:
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
            cx, cy = x0 + t * dx - px, y0 + t * dy - py
            if cx * cx + cy * cy <= half * half:
                return True
        return False

    def draw():
        rows = canvas(side, side)
        for y in range(side):
            for x in range(side):
                hits = sum(inside((x + (i + 0.5) / 4) / side, (y + (j + 0.5) / 4) / side)
                           for i in range(4) for j in range(4))
                if hits:
                    rows[y][x] = (255, 255, 255, (255 * hits + 8) // 16)
        return rows
    return draw


TOUCH_BUTTONS = {
    'dig_btn.png': 'DIG', 'place_btn.png': 'PUT', 'jump_btn.png': '^', 'down.png': 'v',
    'zoom.png': 'Z', 'aux1_btn.png': 'A1', 'overflow_btn.png': '...', 'chat_btn.png': 'CH',
    'inventory_btn.png': 'INV', 'drop_btn.png': 'DRP', 'exit_btn.png': 'X', 'fly_btn.png': 'FLY',
    'fast_btn.png': 'FST', 'noclip_btn.png': 'NC', 'debug_btn.png': 'DBG',
    'camera_btn.png': 'CAM', 'rangeview_btn.png': 'RNG', 'minimap_btn.png': 'MAP',
    'chat_hide_btn.png': 'CH-', 'chat_show_btn.png': 'CH+',
}

def lerp_colour(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(4))


def disc(side, radius, inside, glow):
    """A filled disc with a soft glow that fades to nothing at the edge."""
    rows = canvas(side, side)
    c = (side - 1) / 2
    for y in range(side):
        for x in range(side):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= radius:
                rows[y][x] = inside
            elif d < side / 2:
                t = (d - radius) / (side / 2 - radius)
                rows[y][x] = lerp_colour(glow, glow[:3] + (0,), t)
    return rows


def sun():
    return disc(64, 22, (255, 248, 214, 255), (255, 214, 120, 200))


def moon():
    """A pale disc with three darker seas."""
    rows = disc(64, 24, (230, 233, 238, 255), (200, 210, 230, 60))
    for cx, cy, r in ((24, 26, 5), (40, 38, 4), (36, 20, 2)):
        for y in range(cy - r, cy + r + 1):
            for x in range(cx - r, cx + r + 1):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    rows[y][x] = (196, 201, 210, 255)
    return rows


def tone_map(low, high):
    """512 x 1: the colour at the horizon (left) to the one at noon (right)."""
    return [[lerp_colour(low, high, x / 511) for x in range(512)]]


def sun_tonemap():
    return tone_map((255, 90, 30, 255), (255, 251, 230, 255))


def moon_tonemap():
    return tone_map((185, 165, 140, 255), (240, 244, 255, 255))


def sunrisebg():
    """An orange band across the middle, clear above and below."""
    rows = canvas(64, 64)
    for y in range(64):
        t = 1 - abs(y - 31.5) / 32
        for x in range(64):
            rows[y][x] = (255, 170, 80, int(round(208 * t)))
    return rows


def progress_bar_bg():
    rows = canvas(200, 24, (32, 36, 42, 255))
    for y in range(24):
        for x in range(200):
            if x < 2 or y < 2 or x > 197 or y > 21:
                rows[y][x] = (140, 150, 160, 255)
    return rows


def progress_bar():
    rows = canvas(200, 24)
    for y in range(3, 21):
        for x in range(3, 197):
            rows[y][x] = (129, 212, 134, 255) if y < 9 else (76, 175, 80, 255)
    return rows


def logo():
    """A stone block seen from above one corner: light top, two shaded
    sides."""
    rows = canvas(128, 128)
    for y in range(128):
        for x in range(128):
            if abs(x - 64) / 56 + abs(y - 36) / 28 <= 1:
                rows[y][x] = (125, 127, 130, 255)
            elif 8 <= x < 64 and 36 + (x - 8) / 2 <= y <= 92 + (x - 8) / 2:
                rows[y][x] = (91, 93, 96, 255)
            elif 64 <= x <= 120 and 64 - (x - 64) / 2 <= y <= 120 - (x - 64) / 2:
                rows[y][x] = (70, 72, 75, 255)
    return rows


IMAGES = {
    'crack_anylength.png': crack_stages,
    'blank.png': blank,
    'unknown_node.png': unknown_node,
    'unknown_object.png': unknown_object,
    'smoke_puff.png': smoke_puff,
    'wieldhand.png': wieldhand,
    'no_texture.png': no_texture,
    'no_texture_airlike.png': no_texture_airlike,
    'crosshair.png': crosshair,
    'object_crosshair.png': object_crosshair,
    'halo.png': halo,
    'minimap_mask_round.png': minimap_mask_round,
    'minimap_mask_square.png': minimap_mask_square,
    'minimap_overlay_round.png': minimap_overlay_round,
    'minimap_overlay_square.png': minimap_overlay_square,
    'player_marker.png': player_marker,
    'object_marker_red.png': object_marker_red,
    'joystick_bg.png': joystick((230, 230, 230, 200), (40, 40, 44, 90), 128),
    'joystick_center.png': joystick((230, 230, 230, 230), (200, 200, 204, 200), 64),
    'joystick_off.png': joystick((120, 120, 120, 140), (40, 40, 44, 60), 128),
    'checkbox_16.png': check_mark(16),
    'checkbox_32.png': check_mark(32),
    'checkbox_64.png': check_mark(64),
    'sun.png': sun,
    'moon.png': moon,
    'sun_tonemap.png': sun_tonemap,
    'moon_tonemap.png': moon_tonemap,
    'sunrisebg.png': sunrisebg,
    'progress_bar.png': progress_bar,
    'progress_bar_bg.png': progress_bar_bg,
    'logo.png': logo,
}
IMAGES.update({name: touch_button(label) for name, label in TOUCH_BUTTONS.items()})


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_OUT
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(png(draw()))


if __name__ == '__main__':
    main()
