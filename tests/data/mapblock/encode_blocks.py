#!/usr/bin/python3
# Writes one stored map block of each format 22 to 28 into the folder given,
# as block_<version>.bin (the record without the version byte), built from
# the layout of each format with zlib and struct alone.
#
# Every block holds: stone (local id 0) everywhere with param1 = x and
# param2 = z, air (id 1) in the row y = 15, "oldmod:gone" (id 2) at
# (15,15,15); node metadata at (1,2,3); a node timer at (4,5,6) with
# timeout 2.5 s and 0.5 s run (formats 24 and up); one stored object of
# type 7 at (1.5,-2.25,0) with data "abc"; timestamp 1234.
import struct
import sys
import zlib

NODES = 4096


def string16(b):
    return struct.pack('>H', len(b)) + b


def string32(b):
    return struct.pack('>I', len(b)) + b


def contents():
    out = []
    for z in range(16):
        for y in range(16):
            for x in range(16):
                if (x, y, z) == (15, 15, 15):
                    out.append(2)
                elif y == 15:
                    out.append(1)
                else:
                    out.append(0)
    return out


def bulk(content_width):
    c = contents()
    if content_width == 1:
        p0 = bytes(c)
    else:
        p0 = b''.join(struct.pack('>H', v) for v in c)
    p1 = bytes(i % 16 for i in range(NODES))          # x
    p2 = bytes(i // 256 for i in range(NODES))        # z
    return p0 + p1 + p2


def packed(x, y, z):
    return struct.pack('>H', z * 256 + y * 16 + x)


def metadata(version):
    if version == 22:
        # The legacy form: one sign.
        body = string16(b'hello')
        return (struct.pack('>HH', 1, 1) + packed(1, 2, 3) +
                struct.pack('>H', 14) + string16(body))
    list_version = 2 if version >= 28 else 1
    pairs = [(b'infotext', b'hello'), (b'secret', b'x')]
    meta = struct.pack('>I', len(pairs))
    for k, v in pairs:
        meta += string16(k) + string32(v)
        if list_version == 2:
            meta += bytes([1 if k == b'secret' else 0])
    meta += b'EndInventory\n'
    return bytes([list_version]) + struct.pack('>H', 1) + packed(1, 2, 3) + meta


def timer_entry():
    return packed(4, 5, 6) + struct.pack('>ii', 2500, 500)


def static_objects():
    return (bytes([0]) + struct.pack('>H', 1) + bytes([7]) +
            struct.pack('>iii', 1500, -2250, 0) + string16(b'abc'))


def mapping():
    names = [(0, b'test:stone'), (1, b'air'), (2, b'oldmod:gone')]
    out = bytes([0]) + struct.pack('>H', len(names))
    for i, n in names:
        out += struct.pack('>H', i) + string16(n)
    return out


def block(version):
    content_width = 1 if version <= 23 else 2
    out = bytes([0x01])                       # underground, generated
    if version >= 27:
        out += struct.pack('>H', 0x0F0F)
    out += bytes([content_width, 2])
    out += zlib.compress(bulk(content_width))
    out += zlib.compress(metadata(version))
    if version == 23:
        out += bytes([0])
    if version == 24:
        out += bytes([1]) + struct.pack('>H', 1) + timer_entry()
    out += static_objects()
    out += struct.pack('>I', 1234)
    out += mapping()
    if version >= 25:
        out += bytes([10]) + struct.pack('>H', 1) + timer_entry()
    return out


for v in range(22, 29):
    with open('%s/block_%d.bin' % (sys.argv[1], v), 'wb') as f:
        f.write(block(v))
