#!/usr/bin/env python3
"""Lists the stored objects of map blocks, read independently of the engine.

Input, on standard input, is what
    sqlite3 map.sqlite "SELECT x, y, z, hex(data) FROM blocks"
prints: one block per line, its position and its blob in hex. A file of the
older layout, keyed by one integer, is read with "SELECT pos, hex(data)". Only the
current disk format (version 29: one zstd stream after the version byte) is
read; the stream is unpacked with the `zstd` command.

Each stored object is printed as one line:
    <bx>,<by>,<bz> type=<t> pos=<x>,<y>,<z> data=<hex>
with the position in world units as stored (thousandths). A block that cannot
be read ends the run with a message naming it and exit status 1.
"""
import struct
import subprocess
import sys

NODES_PER_BLOCK = 16 * 16 * 16


class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError('truncated at byte %d (wanted %d more)' % (self.at, n))
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack('>H', self.take(2))[0]

    def u32(self):
        return struct.unpack('>I', self.take(4))[0]

    def s32(self):
        return struct.unpack('>i', self.take(4))[0]

    def string16(self):
        return self.take(self.u16())

    def string32(self):
        return self.take(self.u32())

    def line(self):
        end = self.data.find(b'\n', self.at)
        if end < 0:
            raise ValueError('unterminated text at byte %d' % self.at)
        text = self.data[self.at:end]
        self.at = end + 1
        return text


def block_position(key):
    """The block of an integer key: three 12-bit signed fields, x lowest."""
    def field(k):
        v = k % 4096
        return v - 4096 if v >= 2048 else v
    x = field(key)
    key = (key - x) // 4096
    y = field(key)
    key = (key - y) // 4096
    z = field(key)
    return x, y, z


def skip_inventory(r):
    # An inventory is text ending with its own end line.
    while r.line().strip() != b'EndInventory':
        pass


def skip_node_metadata(r):
    version = r.u8()
    if version == 0:
        return
    if version not in (1, 2):
        raise ValueError('node metadata version %d' % version)
    for _ in range(r.u16()):
        r.u16()  # position in the block
        for _ in range(r.u32()):
            r.string16()
            r.string32()
            if version >= 2:
                r.u8()  # private flag
        skip_inventory(r)


def stored_objects(blob):
    if not blob or blob[0] != 29:
        raise ValueError('not a version 29 block')
    raw = subprocess.run(['zstd', '-d', '-c', '-q'], input=blob[1:],
                         capture_output=True, check=True).stdout
    r = Reader(raw)
    r.u8()   # flags
    r.u16()  # lit borders
    r.u32()  # timestamp
    if r.u8() != 0:
        raise ValueError('unknown name-id mapping version')
    for _ in range(r.u16()):
        r.u16()
        r.string16()
    if r.u8() != 2 or r.u8() != 2:
        raise ValueError('unexpected content or parameter width')
    r.take(NODES_PER_BLOCK * 4)
    skip_node_metadata(r)
    if r.u8() != 0:
        raise ValueError('unknown object list version')
    objects = []
    for _ in range(r.u16()):
        kind = r.u8()
        pos = (r.s32(), r.s32(), r.s32())
        objects.append((kind, pos, r.string16()))
    return objects


def main():
    failed = False
    for number, text in enumerate(sys.stdin, 1):
        text = text.strip()
        if not text:
            continue
        fields = text.split('|')
        key = ','.join(fields[:-1])
        try:
            if len(fields) == 4:
                pos = tuple(int(f) for f in fields[:3])
            elif len(fields) == 2:
                pos = block_position(int(fields[0]))
            else:
                raise ValueError('expected x|y|z|hex or pos|hex')
            hexblob = fields[-1]
            objects = stored_objects(bytes.fromhex(hexblob))
        except (ValueError, subprocess.CalledProcessError) as e:
            print('line %d (key %s): %s' % (number, key, e), file=sys.stderr)
            failed = True
            continue
        for kind, (x, y, z), data in objects:
            print('%d,%d,%d type=%d pos=%d,%d,%d data=%s' %
                  (pos[0], pos[1], pos[2], kind, x, y, z, data.hex()))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
