#!/usr/bin/env python3
"""Writes messages a server sends to its clients, byte for byte, from their
wire layouts, for tests that feed them to a client.

The argument names a set of cases; each line of output is
"<case> <command> <protocol> <hex payload>" (an empty payload is "-").
Map blocks are written in the network form of format 29 and compressed by
the `zstd` command; node metadata and inventories are plain text written
here from their formats, node metadata lists compressed by Python's zlib.
Nothing here is shared with the engine's own senders.
"""
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from toclient_reader import Reader  # noqa: E402,F401  (the reading side)

TOCLIENT_BLOCKDATA = 0x20
TOCLIENT_ADDNODE = 0x21
TOCLIENT_REMOVENODE = 0x22
TOCLIENT_INVENTORY = 0x27
TOCLIENT_TIME_OF_DAY = 0x29
TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD = 0x31
TOCLIENT_ACTIVE_OBJECT_MESSAGES = 0x32
TOCLIENT_DETACHED_INVENTORY = 0x43
TOCLIENT_NODEMETA_CHANGED = 0x59
TOCLIENT_MINIMAP_MODES = 0x62

CONTENT_AIR = 126


class Writer:
    """Big-endian fields appended in order."""

    def __init__(self):
        self.data = bytearray()

    def put(self, fmt, *values):
        self.data += struct.pack('>' + fmt, *values)
        return self

    def u8(self, v):
        return self.put('B', v)

    def u16(self, v):
        return self.put('H', v)

    def s16(self, v):
        return self.put('h', v)

    def u32(self, v):
        return self.put('I', v)

    def f32(self, v):
        return self.put('f', v)

    def pos(self, p):
        return self.put('3h', *p)

    def raw(self, b):
        self.data += b
        return self

    def str16(self, b):
        b = b.encode() if isinstance(b, str) else b
        return self.u16(len(b)).raw(b)

    def str32(self, b):
        b = b.encode() if isinstance(b, str) else b
        return self.u32(len(b)).raw(b)

    def bytes(self):
        return bytes(self.data)


def zstd(data):
    out = subprocess.run(['zstd', '-q', '-c', '-3'], input=data, capture_output=True,
                         check=True)
    return out.stdout


def block_network_form(content, closing_byte=True):
    """A block of one content in the network form of format 29: flags,
    lit borders, widths, 4096 content ids, param1 and param2, an empty
    metadata list, all compressed; then the network byte."""
    body = Writer().u8(0).u16(0xFFFF).u8(2).u8(2)
    body.raw(struct.pack('>H', content) * 4096).raw(b'\0' * 4096).raw(b'\0' * 4096)
    body.u8(0)
    out = zstd(body.bytes())
    if closing_byte:
        out += b'\x02'
    return out


def blockdata(p, content, closing_byte=True):
    return Writer().pos(p).raw(block_network_form(content, closing_byte)).bytes()


def addnode(p, content, keep=None):
    w = Writer().pos(p).u16(content).u8(0).u8(0)
    if keep is not None:
        w.u8(keep)
    return w.bytes()


INVENTORY_TEXT = (b'List main 2\nWidth 0\nItem test:stone 5\nEmpty\n'
                  b'EndInventoryList\nEndInventory\n')


def meta_list(positions):
    """A node metadata list with absolute positions (version 2), each entry
    holding infotext = hello and an empty inventory."""
    w = Writer().u8(2).u16(len(positions))
    for p in positions:
        w.pos(p).u32(1).str16('infotext').str32('hello').u8(0).raw(b'EndInventory\n')
    return w.bytes()


def world_data_cases(stone):
    c = []

    def case(name, cmd, proto, payload):
        c.append((name, cmd, proto, payload))

    case('block_at_limit', TOCLIENT_BLOCKDATA, 46, blockdata((1937, -1937, 0), stone))
    case('block_negative', TOCLIENT_BLOCKDATA, 46, blockdata((-3, -1, -2), stone))
    case('block_beyond_limit', TOCLIENT_BLOCKDATA, 46, blockdata((1938, 0, 0), stone))
    case('block_beyond_limit_negative', TOCLIENT_BLOCKDATA, 46,
         blockdata((0, 0, -1938), stone))
    case('block_no_closing_byte', TOCLIENT_BLOCKDATA, 46,
         blockdata((1, 2, 3), stone, closing_byte=False))
    case('block_trailing_byte', TOCLIENT_BLOCKDATA, 46,
         blockdata((1, 2, 3), stone) + b'\x07')
    case('block_short', TOCLIENT_BLOCKDATA, 46, b'\0\0\0\0\0')
    body = block_network_form(stone)
    case('block_cut', TOCLIENT_BLOCKDATA, 46,
         Writer().pos((1, 2, 3)).raw(body[:len(body) // 2]).bytes())
    case('addnode_keep', TOCLIENT_ADDNODE, 46, addnode((3, 4, 5), stone, 1))
    case('addnode_drop', TOCLIENT_ADDNODE, 46, addnode((3, 4, 5), stone, 0))
    case('addnode_flag_absent', TOCLIENT_ADDNODE, 46, addnode((3, 4, 5), stone))
    case('addnode_at_node_limit', TOCLIENT_ADDNODE, 46, addnode((32767, 0, -32767), stone, 1))
    case('removenode', TOCLIENT_REMOVENODE, 46, Writer().pos((3, 4, 5)).bytes())
    case('removenode_short', TOCLIENT_REMOVENODE, 46, Writer().s16(3).s16(4).bytes())
    case('time_wraps', TOCLIENT_TIME_OF_DAY, 46, Writer().u16(30000).f32(72).bytes())
    case('time_speed_missing', TOCLIENT_TIME_OF_DAY, 46, Writer().u16(100).bytes())
    case('inventory_51', TOCLIENT_INVENTORY, 51, INVENTORY_TEXT)
    case('inventory_52_skip', TOCLIENT_INVENTORY, 52,
         Writer().str32(INVENTORY_TEXT).u8(1).bytes())
    case('inventory_52_flag_missing', TOCLIENT_INVENTORY, 52,
         Writer().str32(INVENTORY_TEXT).bytes())
    case('detached_remove_unknown', TOCLIENT_DETACHED_INVENTORY, 46,
         Writer().str16('chest').u8(0).bytes())
    case('detached_add', TOCLIENT_DETACHED_INVENTORY, 46,
         Writer().str16('chest').u8(1).u16(0).raw(INVENTORY_TEXT).bytes())
    case('nodemeta_loaded_and_unloaded', TOCLIENT_NODEMETA_CHANGED, 46,
         Writer().str32(zlib.compress(meta_list([(1, 2, 3), (40, 0, 0)]))).bytes())
    case('nodemeta_not_zlib', TOCLIENT_NODEMETA_CHANGED, 46,
         Writer().str32(b'not zlib').bytes())
    case('nodemeta_trailing', TOCLIENT_NODEMETA_CHANGED, 46,
         Writer().str32(zlib.compress(meta_list([(1, 2, 3)]))).u8(9).bytes())
    case('objects_empty', TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, 46,
         Writer().u16(0).u16(0).bytes())
    case('objects_count_past_payload', TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, 46,
         Writer().u16(65535).u16(7).bytes())
    case('objects_ids_0_and_65535', TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, 46,
         Writer().u16(0).u16(2).u16(0).u8(233).str32('a').u16(65535).u8(233).str32('b')
         .bytes())
    case('objects_test_kind', TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, 46,
         Writer().u16(0).u16(1).u16(12).u8(233).str32('init').bytes())
    case('objects_unknown_kind', TOCLIENT_ACTIVE_OBJECT_REMOVE_ADD, 46,
         Writer().u16(0).u16(1).u16(13).u8(234).str32('init').bytes())
    case('messages_two', TOCLIENT_ACTIVE_OBJECT_MESSAGES, 46,
         Writer().u16(12).str16('a').u16(12).str16('b').bytes())
    case('messages_trailing_byte', TOCLIENT_ACTIVE_OBJECT_MESSAGES, 46,
         Writer().u16(12).str16('a').u16(12).str16('b').u8(9).bytes())
    return c


def minimap_mode(w, type_, label, size, texture, scale):
    return w.u16(type_).str16(label).u16(size).str16(texture).u16(scale)


def minimap_cases():
    c = []

    def case(name, payload):
        c.append((name, TOCLIENT_MINIMAP_MODES, 46, payload))

    case('none', Writer().u16(0).u16(0).bytes())
    w = Writer().u16(5).u16(2)
    minimap_mode(w, 0, '', 0, '', 0)
    minimap_mode(w, 1, 'Surface', 256, '', 1)
    minimap_mode(w, 2, '', 128, '', 1)
    minimap_mode(w, 3, 'Pic', 64, 'map.png', 0)
    minimap_mode(w, 9, 'Odd', 64, '', 1)
    case('four_types_and_beyond', w.bytes())
    w = Writer().u16(4).u16(1)
    minimap_mode(w, 1, '', 0, '', 1)
    minimap_mode(w, 1, '', 600, '', 1)
    minimap_mode(w, 3, '', 64, '', 2)
    minimap_mode(w, 3, '', 64, 'x' * 65535, 2)
    case('sizes_and_textures', w.bytes())
    w = Writer().u16(2).u16(7)
    minimap_mode(w, 1, '', 64, '', 1)
    minimap_mode(w, 2, '', 64, '', 1)
    case('index_beyond', w.bytes())
    case('count_past_payload', Writer().u16(65535).u16(0).bytes())
    case('index_cut', Writer().u16(1).u8(0).bytes())
    w = Writer().u16(1).u16(0)
    minimap_mode(w, 1, 'Cut', 64, '', 1)
    case('scale_cut', w.bytes()[:-1])
    return c


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else ''
    if which == 'world-data':
        stone = int(sys.argv[2])
        cases = world_data_cases(stone)
    elif which == 'minimap-modes':
        cases = minimap_cases()
    else:
        sys.exit('usage: toclient_writer.py world-data <stone id> | minimap-modes')
    for name, cmd, proto, payload in cases:
        print('%s %d %d %s' % (name, cmd, proto, payload.hex() or '-'))


if __name__ == '__main__':
    main()
