#!/usr/bin/env python3
"""Reads active object messages and object init data the way a client does.

Each line of the file named by the argument is one record in hex; "init:" before the hex
marks object init data. Each line of output is the record decoded, fields
separated by spaces, floats with %g; a tail in brackets is read only when
bytes remain, as clients read it. A record with bytes left over, or too
short for its fields, ends the program with an error naming it.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError('short record at byte %d' % self.pos)
        values = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += size
        return values

    def one(self, fmt):
        return self.take(fmt)[0]

    def string(self, length_fmt):
        n = self.one(length_fmt)
        if self.pos + n > len(self.data):
            raise ValueError('string longer than the record')
        s = self.data[self.pos:self.pos + n]
        self.pos += n
        return s

    def more(self):
        return self.pos < len(self.data)


def g(values):
    return ','.join('%g' % v for v in values)


def track(r):
    t = r.one('>H')
    if t != 0:
        return 'track=%d' % (t - 1)
    return 'track=%s' % r.string('>H').decode('utf-8', 'replace')


def message(r):
    cmd = r.one('>B')
    out = []
    if cmd == 1:
        out.append('UpdatePosition')
        for name in ('pos', 'vel', 'acc', 'rot'):
            out.append('%s=%s' % (name, g(r.take('>3f'))))
        out.append('interpolate=%d end=%d' % r.take('>2B'))
        out.append('interval=%g' % r.one('>f'))
        if r.more():
            out.append('rot_interpolate=%d' % r.one('>B'))
    elif cmd == 4:
        out.append('Punched hp=%d' % r.one('>H'))
    elif cmd == 5:
        out.append('UpdateArmorGroups')
        groups = []
        for _ in range(r.one('>H')):
            name = r.string('>H').decode()
            groups.append('%s:%d' % (name, r.one('>h')))
        out.append(' '.join(sorted(groups)))
    elif cmd == 6:
        out.append('UpdateAnimation')
        out.append('frames=%s speed=%g blend=%g noloop=%d' % (
            g(r.take('>2f')), r.one('>f'), r.one('>f'), r.one('>B')))
        if r.more():
            out.append(track(r))
            out.append('priority=%d start=%g' % (r.one('>I'), r.one('>f')))
    elif cmd == 7:
        out.append('UpdateBoneOverride')
        out.append('bone=%s' % r.string('>H').decode())
        out.append('pos=%s rot=%s' % (g(r.take('>3f')), g(r.take('>3f'))))
        if r.more():
            out.append('scale=%s' % g(r.take('>3f')))
            out.append('interp=%s' % g(r.take('>3f')))
            out.append('absolute=%d' % r.one('>B'))
    elif cmd == 8:
        out.append('UpdateAttachment')
        out.append('parent=%d bone=%s' % (r.one('>H'), r.string('>H').decode()))
        out.append('pos=%s rot=%s' % (g(r.take('>3f')), g(r.take('>3f'))))
        if r.more():
            out.append('force_visible=%d' % r.one('>B'))
    elif cmd == 11:
        out.append('SpawnInfant id=%d type=%d' % r.take('>HB'))
        # The server adds the child's init data, which clients skip.
        if r.more():
            out.append('data=%d' % len(r.string('>I')))
    elif cmd == 12:
        out.append('SetAnimationSpeed speed=%g' % r.one('>f'))
        if r.more():
            out.append(track(r))
    elif cmd == 13:
        out.append('StopAnimation')
        out.append(track(r))
    elif cmd == 2:
        out.append('SetTextureMod mod=%s' % r.string('>H').decode())
    elif cmd == 3:
        out.append('SetSprite base=%d,%d frames=%d length=%g view_angle=%d' % (
            r.take('>2h') + (r.one('>H'), r.one('>f'), r.one('>B'))))
    elif cmd == 9:
        out.append('UpdatePhysicsOverride speed=%g jump=%g gravity=%g' % r.take('>3f'))
        out.append('not_sneak=%d not_sneak_glitch=%d not_new_move=%d' % r.take('>3B'))
        if r.more():
            out.append('climb_to_air=%s' % g(r.take('>7f')))
        if r.more():
            out.append('fast_walk=%s' % g(r.take('>3f')))
    elif cmd == 10:
        out.append('Nothing')
    elif cmd == 0:
        out.append('SetProperties bytes=%d' % (len(r.data) - 1))
        r.pos = len(r.data)
    else:
        raise ValueError('unknown command %d' % cmd)
    return ' '.join(out)


def init_data(r):
    version = r.one('>B')
    if version == 0:
        raise ValueError('init data version 0')
    name = r.string('>H').decode()
    is_player, oid = r.take('>BH')
    pos, rot = g(r.take('>3f')), g(r.take('>3f'))
    hp, count = r.take('>HB')
    parts = ['Init v=%d name=%s player=%d id=%d pos=%s rot=%s hp=%d n=%d' % (
        version, name, is_player, oid, pos, rot, hp, count)]
    for _ in range(count):
        sub = Reader(r.string('>I'))
        parts.append('[' + message(sub) + ']')
        if sub.more():
            raise ValueError('bytes left in an init message')
    return ' '.join(parts)


def main():
    with open(sys.argv[1]) as f:
        lines = f.read().splitlines()
    for line in lines:
        line = line.strip()
        if not line:
            continue
        is_init = line.startswith('init:')
        r = Reader(bytes.fromhex(line[5:] if is_init else line))
        try:
            text = init_data(r) if is_init else message(r)
            if r.more():
                raise ValueError('%d bytes left over' % (len(r.data) - r.pos))
        except (ValueError, struct.error, UnicodeDecodeError) as e:
            sys.exit('record %s: %s' % (line[:40], e))
        print(text)


if __name__ == '__main__':
    main()
