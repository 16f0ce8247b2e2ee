#!/usr/bin/python3
"""Independent model of the world generator's value noise in single
precision: every operation is done in double and rounded to float, which is
exact for one operation. Prints, for COUNT pseudo-random points (negatives
included), one line of hex float bits:

    x y z seed value2d value3d fractal2d fractal3d

value2d/value3d are eased 2D and linear 3D point noise; the fractals use
offset 0.5, scale 2, spread (40, 25, 60), seed 77, 4 octaves, persistence
0.55, lacunarity 2.1 and flags "defaults" (eased in 2D, linear in 3D)."""
import struct
import sys

M32 = 0xFFFFFFFF


def f(v):
    return struct.unpack('<f', struct.pack('<f', v))[0]


def fbits(v):
    return struct.unpack('<I', struct.pack('<f', v))[0]


def s32(v):
    v &= M32
    return v - (1 << 32) if v & 0x80000000 else v


def hashval(n):
    n &= 0x7fffffff
    n ^= n >> 13
    n = (n * ((n * n * 60493 + 19990303) & M32) + 1376312589) & 0x7fffffff
    return f(f(float(n)) * -(2.0 ** -30) + 1.0)


def noise2d(x, y, seed):
    return hashval(1619 * x + 31337 * y + 1013 * seed)


def noise3d(x, y, z, seed):
    return hashval(1619 * x + 31337 * y + 52591 * z + 1013 * seed)


def lerp(a, b, t):
    return f(a + f(f(b - a) * t))


def ease(t):
    a = f(f(f(6.0 * t) - 15.0) * t)
    a = f(a + 10.0)
    return f(a * f(f(t * t) * t))


def cell(c):
    c0 = int(c)  # truncates toward zero
    if c < 0:
        c0 -= 1
    return c0, f(c - c0)


def value2d(x, y, seed, eased):
    x0, tx = cell(x)
    y0, ty = cell(y)
    if eased:
        tx, ty = ease(tx), ease(ty)
    u = lerp(noise2d(x0, y0, seed), noise2d(x0 + 1, y0, seed), tx)
    v = lerp(noise2d(x0, y0 + 1, seed), noise2d(x0 + 1, y0 + 1, seed), tx)
    return lerp(u, v, ty)


def value3d(x, y, z, seed, eased):
    x0, tx = cell(x)
    y0, ty = cell(y)
    z0, tz = cell(z)
    if eased:
        tx, ty, tz = ease(tx), ease(ty), ease(tz)

    def plane(zz):
        a = lerp(noise3d(x0, y0, zz, seed), noise3d(x0 + 1, y0, zz, seed), tx)
        b = lerp(noise3d(x0, y0 + 1, zz, seed), noise3d(x0 + 1, y0 + 1, zz, seed), tx)
        return lerp(a, b, ty)

    return lerp(plane(z0), plane(z0 + 1), tz)


OFFSET, SCALE, SPREAD, NPSEED = f(0.5), f(2.0), (f(40.0), f(25.0), f(60.0)), 77
OCTAVES, PERSIST, LACUN = 4, f(0.55), f(2.1)


def fractal(coords, seed, three):
    s = s32(seed + NPSEED)
    freq, amp, total = f(1.0), f(1.0), f(0.0)
    for i in range(OCTAVES):
        p = [f(f(c / sp) * freq) for c, sp in zip(coords, SPREAD)]
        if three:
            n = value3d(p[0], p[1], p[2], s32(s + i), False)
        else:
            n = value2d(p[0], p[1], s32(s + i), True)
        total = f(total + f(amp * n))
        freq = f(freq * LACUN)
        amp = f(amp * PERSIST)
    return f(f(total * SCALE) + OFFSET)


def main():
    count = int(sys.argv[1])
    state = 2463534242
    out = []

    def draw():
        nonlocal state
        state ^= (state << 13) & M32
        state ^= state >> 17
        state ^= (state << 5) & M32
        return state

    for _ in range(count):
        x = f((draw() / 2.0 ** 32 - 0.5) * 2000.0)
        y = f((draw() / 2.0 ** 32 - 0.5) * 2000.0)
        z = f((draw() / 2.0 ** 32 - 0.5) * 2000.0)
        seed = s32(draw())
        vals = [x, y, z]
        res = [value2d(x, y, seed, True), value3d(x, y, z, seed, False),
               fractal((x, z), seed, False), fractal((x, y, z), seed, True)]
        out.append(' '.join('%08x' % fbits(v) for v in vals) + ' %d ' % seed +
                   ' '.join('%08x' % fbits(v) for v in res))
    sys.stdout.write('\n'.join(out) + '\n')


main()
