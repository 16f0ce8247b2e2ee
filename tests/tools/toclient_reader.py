#!/usr/bin/env python3
"""Reads messages a server sends to its clients the way a client does.

Each line of the file named by the argument is "<command> <protocol> <hex
payload>". Each line of output is the message decoded: its name, then its
fields separated by spaces (floats with %g, strings quoted as Python repr,
wide strings as text). Compressed parts (Zstandard frames) go through the
`zstd` command. A message with bytes left over, or too short for its fields,
ends the program with an error naming it.
"""
import base64
import os
import subprocess
import sys


sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ao_messages import Reader as ByteReader  # noqa: E402


class Reader(ByteReader):
    """Big-endian fields as the messages hold them."""

    def one(self, fmt):
        return self.take(fmt if fmt.startswith('>') else '>' + fmt)[0]

    def raw(self, n):
        if self.pos + n > len(self.data):
            raise ValueError('field longer than the message')
        s = self.data[self.pos:self.pos + n]
        self.pos += n
        return s

    def str16(self):
        return self.string('>H')

    def str32(self):
        return self.string('>I')

    def wide(self):
        n = self.one('H')
        return self.raw(2 * n).decode('utf-16-be')

    def f(self, n=1):
        return ' '.join('%g' % v for v in self.take('>' + 'f' * n))

    def rest(self):
        return self.raw(len(self.data) - self.pos)


def unpadded_b64(text):
    # The engine writes base64 without "=" padding.
    return base64.b64decode(text + b'=' * (-len(text) % 4))


def unzstd(data):
    out = subprocess.run(['zstd', '-d', '-c', '-q'], input=data, capture_output=True, check=True)
    return out.stdout


def hud_value(r, stat, proto):
    if stat in (0, 2, 7, 8):
        return r.f(2)
    if stat == 10:
        return r.f(2) if proto >= 52 else '%d %d' % r.take('>ii')
    if stat in (1, 3, 12):
        return repr(r.str16())
    if stat == 9:
        return r.f(3)
    return str(r.one('I'))


def animation(r):
    kind = r.one('B')
    if kind == 1:
        return 'anim1 %d %d %s' % (r.one('H'), r.one('H'), r.f())
    if kind == 2:
        return 'anim2 %d %d %s' % (r.one('B'), r.one('B'), r.f())
    return 'anim%d' % kind


def tween(r, value):
    style, reps = r.take('>BH')
    beginning = r.f()
    return 'tw%d/%d/%s[%s..%s]' % (style, reps, beginning, value(r), value(r))


def ranged(n):
    return lambda r: '%s~%s^%s' % (r.f(n), r.f(n), r.f())


def texture(r, proto, full):
    flags = r.one('B')
    if (flags >> 1) & 7 > 4:
        raise ValueError('invalid blend mode')
    out = 'tex%d %s %s' % (flags, tween(r, lambda q: q.f()), tween(r, lambda q: q.f(2)))
    if full:
        out += ' %r' % r.str32()
    if flags & 1:
        out += ' ' + animation(r)
    return out


def spawner(r, proto):
    """TOCLIENT_ADD_PARTICLESPAWNER, field by field as a client reads it."""
    out = []
    put = out.append
    put('amount%d' % r.one('H'))
    time = r.take('>f')[0]
    if time < 0:
        raise ValueError('particle spawner time < 0')
    put('time%g' % time)
    legacy = proto < 42
    if legacy:
        put('pos %s..%s vel %s..%s acc %s..%s' % tuple(r.f(3) for _ in range(6)))
        put('exptime %s..%s size %s..%s' % tuple(r.f() for _ in range(4)))
    else:
        for name, n in (('pos', 3), ('vel', 3), ('acc', 3), ('exptime', 1), ('size', 1)):
            put('%s %s' % (name, tween(r, ranged(n))))
    put('coll%d' % r.one('B'))
    put(repr(r.str32()))
    put('id%d' % r.one('I'))
    put('vert%d rem%d attached%d' % r.take('>BBH'))
    put(animation(r))
    put('glow%d objcoll%d' % r.take('>BB'))
    if not r.more():
        return out
    put('node%d/%d tile%d' % r.take('>HBB'))
    if legacy:
        if not r.more():
            return out
        put('bias ' + r.f(5))
        for n in (3, 3, 3, 1, 1):
            put('end ' + ranged(n)(r))
    put(texture(r, proto, False))
    put('drag ' + tween(r, ranged(3)))
    put('jitter ' + tween(r, ranged(3)))
    put('bounce ' + tween(r, ranged(1)))
    kind = r.one('B')
    put('attract%d' % kind)
    if kind:
        put('strength ' + tween(r, ranged(1)))
        put('origin ' + tween(r, lambda q: q.f(3)))
        put('oatt%d die%d' % r.take('>HB'))
        if kind != 1:
            put('dir ' + tween(r, lambda q: q.f(3)))
            put('datt%d' % r.one('H'))
    put('radius ' + tween(r, ranged(3)))
    n = r.one('H')
    put('pool%d' % n)
    for _ in range(n):
        put(texture(r, proto, True))
    return out


def decode(cmd, proto, r):
    out = []
    put = out.append
    if cmd == 0x27:  # INVENTORY
        if proto >= 52:
            put(repr(r.str32()))
            put(str(r.one('B')))
        else:
            put(repr(r.rest()))
    elif cmd == 0x2a:
        put('%d %d' % r.take('>QI'))
    elif cmd in (0x2b, 0x5d):
        put(r.f(3))
    elif cmd == 0x2c:  # MEDIA_PUSH
        put(r.str16().hex())
        put(repr(r.str16()))
        put(str(r.one('B')))
        put(str(r.one('I')) if proto >= 40 else repr(r.str32()))
    elif cmd == 0x2f:  # CHAT_MESSAGE
        put('v%d type%d' % r.take('>BB'))
        put(repr(r.wide()))
        put(repr(r.wide()))
        put(str(r.one('Q')))
    elif cmd == 0x33:
        put(str(r.one('H')))
        if r.more():
            put(str(r.one('B')))
    elif cmd == 0x34:
        put(r.f(5))
    elif cmd == 0x36:
        put(r.f())
        put(str(r.one('B')))
        if r.more():
            put(r.f())
    elif cmd == 0x38:  # MEDIA
        total, index, n = r.take('>HHI')
        put('%d/%d files=%d' % (index, total, n))
        for _ in range(n):
            name = r.str16()
            data = r.str32()
            if proto >= 48:
                data = unzstd(data)
            put('%s:%d' % (name.decode(), len(data)))
    elif cmd == 0x3c:  # ANNOUNCE_MEDIA
        if proto >= 48:
            names_blob = unzstd(r.str32())
            nr = Reader(names_blob)
            n = nr.one('I')
            lengths = [nr.one('H') for _ in range(n)]
            names = [nr.raw(k).decode() for k in lengths]
            if nr.more():
                raise ValueError('bytes left in the name array')
            for name in names:
                put('%s=%s' % (name, r.raw(20).hex()))
        else:
            n = r.one('H')
            for _ in range(n):
                name = r.str16().decode()
                put('%s=%s' % (name, unpadded_b64(r.str16()).hex()))
        put('remote=%r' % r.str16())
    elif cmd == 0x3f:  # PLAY_SOUND
        put(str(r.one('i')))
        put(repr(r.str16()))
        put(r.f())
        put(str(r.one('B')))
        put(r.f(3))
        put('obj%d loop%d' % r.take('>HB'))
        put(r.f(2))
        if r.more():
            put('eph%d' % r.one('B'))
        if r.more():
            put(r.f())
    elif cmd in (0x40,):
        put(str(r.one('i')))
    elif cmd == 0x55:
        put(str(r.one('i')))
        put(r.f(2))
    elif cmd == 0x41:
        n = r.one('H')
        put(' '.join(repr(r.str16()) for _ in range(n)))
    elif cmd in (0x42,):
        put(repr(r.str32()))
    elif cmd == 0x61:
        put(repr(r.str16()))
    elif cmd == 0x43:  # DETACHED_INVENTORY
        put(repr(r.str16()))
        keep = r.one('B')
        put(str(keep))
        if keep:
            r.one('H')
            put(repr(r.rest()))
    elif cmd == 0x44:
        put(repr(r.str32()))
        put(repr(r.str16()))
    elif cmd == 0x45:
        put(r.f(12))
    elif cmd == 0x46:
        put('particle:%d' % len(r.rest()))
    elif cmd == 0x64:
        blob = unzstd(r.str32())
        br = Reader(blob)
        sizes = []
        while br.more():
            sizes.append(len(br.str32()))
        put('particles:%s' % ','.join(map(str, sizes)))
    elif cmd == 0x48:
        put(str(r.one('B')))
    elif cmd == 0x49:  # HUDADD
        put('id%d type%d' % r.take('>IB'))
        put(r.f(2))
        put(repr(r.str16()))
        put(r.f(2))
        put(repr(r.str16()))
        put('%d %d %d' % r.take('>III'))
        put(r.f(2))
        put(r.f(2))
        put(r.f(3))
        put(r.f(2) if proto >= 52 else '%d %d' % r.take('>ii'))
        if r.more():
            put('z%d' % r.one('h'))
        if r.more():
            put(repr(r.str16()))
        if r.more():
            put('style%d' % r.one('I'))
        if r.more():
            put('hideable%d' % (r.one('B') & 1))
    elif cmd in (0x4a, 0x53):
        put(str(r.one('I')))
    elif cmd == 0x4b:
        hud_id, stat = r.take('>IB')
        put('id%d stat%d' % (hud_id, stat))
        put(hud_value(r, stat, proto))
    elif cmd == 0x4c:
        put('%#x %#x' % r.take('>II'))
    elif cmd == 0x4d:
        param = r.one('H')
        put(str(param))
        put(repr(r.str16()))
    elif cmd == 0x4e:
        put(str(r.one('H')))
    elif cmd == 0x4f:  # SET_SKY
        if proto >= 39:
            put('%08x' % r.one('I'))
            kind = r.str16()
            put(repr(kind))
            put('clouds%d' % r.one('B'))
            put('%08x %08x' % r.take('>II'))
            put(repr(r.str16()))
            if kind == b'skybox':
                n = r.one('H')
                put(' '.join(repr(r.str16()) for _ in range(n)))
            elif kind == b'regular':
                put(' '.join('%08x' % v for v in r.take('>7I')))
            if r.more():
                put(r.f())
            if r.more():
                put('fogdist%d' % r.one('h'))
                put(r.f())
            if r.more():
                put('%08x' % r.one('I'))
            if r.more():
                put('autodim%d' % r.one('B'))
        else:
            put('%08x' % r.one('I'))
            put(repr(r.str16()))
            n = r.one('H')
            put(' '.join(repr(r.str16()) for _ in range(n)))
            put('clouds%d' % r.one('B'))
    elif cmd == 0x50:
        put('%d %d' % r.take('>BH'))
    elif cmd == 0x51:
        if proto >= 46:
            put(r.f(8))
        else:
            put(' '.join(str(v) for v in r.take('>8i')))
        put(r.f())
    elif cmd == 0x52:
        put(r.f(6))
        if r.more():
            put(r.f(3))
    elif cmd == 0x54:
        put(r.f())
        put('%08x %08x' % r.take('>II'))
        put(r.f(4))
        if r.more():
            put('%08x' % r.one('I'))
    elif cmd == 0x47:
        out.extend(spawner(r, proto))
    elif cmd == 0x58:  # MODCHANNEL_SIGNAL
        put(str(r.one('B')))
        put(repr(r.str16()))
    elif cmd == 0x62:  # MINIMAP_MODES
        n, selected = r.take('>HH')
        put('%d sel%d' % (n, selected))
        for _ in range(n):
            put('%d:%r:%d:%r:%d' % (r.one('H'), r.str16(), r.one('H'), r.str16(), r.one('H')))
    elif cmd == 0x57:
        put(' '.join(repr(r.str16()) for _ in range(3)))
    elif cmd == 0x5a:
        put(str(r.one('B')))
        put(' '.join(repr(r.str16()) for _ in range(3)))
        put(str(r.one('B')))
        put(r.f())
    elif cmd == 0x5b:
        put(str(r.one('B')))
        put(' '.join(repr(r.str16()) for _ in range(2)))
        put(r.f())
    elif cmd == 0x5c:
        put(str(r.one('B')))
        put('%d %08x' % r.take('>II'))
        put(r.f())
        if r.more():
            put(r.f())
        if r.more():
            put(str(r.one('Q')))
    elif cmd == 0x63:  # SET_LIGHTING
        put(r.f(8))
        put(r.f())
        put('%08x' % r.one('I'))
        put(r.f(3))
        put(r.f(3))
        curve = r.one('B')
        put('curve%d' % curve)
        if curve:
            put(r.raw(16).hex())
        put(r.f())
    else:
        raise ValueError('unknown command %#x' % cmd)
    return ' '.join(out)


NAMES = {
    0x27: 'INVENTORY', 0x2a: 'CSM_RESTRICTION_FLAGS', 0x2b: 'PLAYER_SPEED',
    0x2c: 'MEDIA_PUSH', 0x2f: 'CHAT_MESSAGE', 0x33: 'HP', 0x34: 'MOVE_PLAYER', 0x36: 'FOV',
    0x38: 'MEDIA', 0x3c: 'ANNOUNCE_MEDIA', 0x3f: 'PLAY_SOUND', 0x40: 'STOP_SOUND',
    0x41: 'PRIVILEGES', 0x42: 'INVENTORY_FORMSPEC', 0x43: 'DETACHED_INVENTORY',
    0x44: 'SHOW_FORMSPEC', 0x45: 'MOVEMENT', 0x46: 'SPAWN_PARTICLE', 0x47: 'ADD_PARTICLESPAWNER',
    0x48: 'CAMERA',
    0x49: 'HUDADD', 0x4a: 'HUDRM', 0x4b: 'HUDCHANGE', 0x4c: 'HUD_SET_FLAGS',
    0x4d: 'HUD_SET_PARAM', 0x4e: 'BREATH', 0x4f: 'SET_SKY', 0x50: 'OVERRIDE_DAY_NIGHT_RATIO',
    0x51: 'LOCAL_PLAYER_ANIMATIONS', 0x52: 'EYE_OFFSET', 0x53: 'DELETE_PARTICLESPAWNER',
    0x54: 'CLOUD_PARAMS', 0x55: 'FADE_SOUND', 0x57: 'MODCHANNEL_MSG', 0x58: 'MODCHANNEL_SIGNAL', 0x5a: 'SET_SUN',
    0x5b: 'SET_MOON', 0x5c: 'SET_STARS', 0x5d: 'MOVE_PLAYER_REL', 0x61: 'FORMSPEC_PREPEND', 0x62: 'MINIMAP_MODES',
    0x63: 'SET_LIGHTING', 0x64: 'SPAWN_PARTICLE_BATCH',
}


def main():
    for number, line in enumerate(open(sys.argv[1]), 1):
        line = line.strip()
        if not line:
            continue
        parts = line.split(' ')
        cmd, proto = int(parts[0]), int(parts[1])
        r = Reader(bytes.fromhex(parts[2] if len(parts) > 2 else ''))
        try:
            text = decode(cmd, proto, r)
            if r.more():
                raise ValueError('%d bytes left over' % (len(r.data) - r.pos))
        except Exception as e:  # noqa: BLE001 - any failure names the message
            sys.exit('message %d (%s): %s' % (number, NAMES.get(cmd, cmd), e))
        print(NAMES.get(cmd, str(cmd)) + (' ' + text if text else ''))


if __name__ == '__main__':
    main()
