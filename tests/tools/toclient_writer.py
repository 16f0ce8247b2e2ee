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
TOCLIENT_SPAWN_PARTICLE = 0x46
TOCLIENT_ADD_PARTICLESPAWNER = 0x47
TOCLIENT_HUDADD = 0x49
TOCLIENT_HUDRM = 0x4a
TOCLIENT_HUDCHANGE = 0x4b
TOCLIENT_HUD_SET_FLAGS = 0x4c
TOCLIENT_HUD_SET_PARAM = 0x4d
TOCLIENT_SET_SKY = 0x4f
TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO = 0x50
TOCLIENT_DELETE_PARTICLESPAWNER = 0x53
TOCLIENT_CLOUD_PARAMS = 0x54
TOCLIENT_SET_SUN = 0x5a
TOCLIENT_SET_MOON = 0x5b
TOCLIENT_SET_STARS = 0x5c
TOCLIENT_SET_LIGHTING = 0x63
TOCLIENT_SPAWN_PARTICLE_BATCH = 0x64

NAN = float('nan')
INF = float('inf')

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

    def s32(self, v):
        return self.put('i', v)

    def u64(self, v):
        return self.put('Q', v)

    def v2f(self, v):
        return self.put('2f', *v)

    def v3f(self, v):
        return self.put('3f', *v)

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


def hud_add(w, proto, server_id=7, type_=2, pos=(0.5, 1.0), name='health',
            size=(24, 24)):
    """The fields every HUD add carries, up to and with the size."""
    w.u32(server_id).u8(type_).v2f(pos).str16(name).v2f((2.0, 3.0)).str16('heart.png')
    w.u32(20).u32(4).u32(1).v2f((1.0, 0.0)).v2f((-10.0, 5.0)).v3f((1.0, 2.0, 3.0))
    if proto >= 52:
        w.v2f(size)
    else:
        w.s32(size[0]).s32(size[1])
    return w


def hud_cases():
    c = []

    def case(name, cmd, proto, payload):
        c.append((name, cmd, proto, payload))

    case('add_plain', TOCLIENT_HUDADD, 52, hud_add(Writer(), 52).bytes())
    case('add_hideable_byte_2', TOCLIENT_HUDADD, 52,
         hud_add(Writer(), 52).s16(-3).str16('half.png').u32(5).u8(2).bytes())
    case('add_hideable_byte_3', TOCLIENT_HUDADD, 52,
         hud_add(Writer(), 52).s16(4).str16('').u32(0).u8(3).bytes())
    case('add_integer_size', TOCLIENT_HUDADD, 51, hud_add(Writer(), 51, size=(3, 4)).bytes())
    case('add_z_index_only', TOCLIENT_HUDADD, 52, hud_add(Writer(), 52).s16(-300).bytes())
    case('add_unknown_type', TOCLIENT_HUDADD, 52, hud_add(Writer(), 52, type_=200).bytes())
    case('add_long_name', TOCLIENT_HUDADD, 52, hud_add(Writer(), 52, name='n' * 65535).bytes())
    case('add_not_finite', TOCLIENT_HUDADD, 52,
         hud_add(Writer(), 52, pos=(NAN, 1.0), size=(INF, 2.0)).bytes())
    whole = hud_add(Writer(), 52).bytes()
    case('add_cut', TOCLIENT_HUDADD, 52, whole[:len(whole) - 3])
    case('add_name_past_payload', TOCLIENT_HUDADD, 52,
         Writer().u32(7).u8(1).v2f((0, 0)).u16(65535).raw(b'abc').bytes())
    case('remove', TOCLIENT_HUDRM, 52, Writer().u32(77).bytes())
    case('remove_cut', TOCLIENT_HUDRM, 52, Writer().u16(77).bytes())
    case('change_pos', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(0).v2f((0.25, 0.75)).bytes())
    case('change_text', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(3).str16('new').bytes())
    case('change_world_pos', TOCLIENT_HUDCHANGE, 52,
         Writer().u32(9).u8(9).v3f((7.0, 8.0, 9.0)).bytes())
    case('change_size_float', TOCLIENT_HUDCHANGE, 52,
         Writer().u32(9).u8(10).v2f((2.5, 3.0)).bytes())
    case('change_size_integer', TOCLIENT_HUDCHANGE, 51,
         Writer().u32(9).u8(10).s32(3).s32(4).bytes())
    case('change_z_index', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(11).u32(0x1fffe).bytes())
    case('change_hideable_5', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(14).u32(5).bytes())
    case('change_stat_15', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(15).u32(5).bytes())
    case('change_stat_255', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(255).bytes())
    case('change_nan_scale', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(2).v2f((NAN, 1.0)).bytes())
    case('change_inf_world_pos', TOCLIENT_HUDCHANGE, 52,
         Writer().u32(9).u8(9).v3f((1.0, -INF, 0.0)).bytes())
    case('change_text_cut', TOCLIENT_HUDCHANGE, 52, Writer().u32(9).u8(3).u16(10).raw(b'abc').bytes())
    case('flags_all_set', TOCLIENT_HUD_SET_FLAGS, 52, Writer().u32(0x47).u32(0xffffffff).bytes())
    case('flags_masked', TOCLIENT_HUD_SET_FLAGS, 52, Writer().u32(0x20).u32(0x60).bytes())
    case('flags_radar_off', TOCLIENT_HUD_SET_FLAGS, 52, Writer().u32(0).u32(0x40).bytes())
    case('flags_cut', TOCLIENT_HUD_SET_FLAGS, 52, Writer().u32(0).u16(0).bytes())
    case('hotbar_0', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(1).str16(struct.pack('>i', 0)).bytes())
    case('hotbar_32', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(1).str16(struct.pack('>i', 32)).bytes())
    case('hotbar_33', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(1).str16(struct.pack('>i', 33)).bytes())
    case('hotbar_negative', TOCLIENT_HUD_SET_PARAM, 52,
         Writer().u16(1).str16(struct.pack('>i', -5)).bytes())
    case('hotbar_3_bytes', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(1).str16(b'\0\0\x05').bytes())
    case('hotbar_image', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(2).str16('bar.png').bytes())
    case('hotbar_selected_image', TOCLIENT_HUD_SET_PARAM, 52,
         Writer().u16(3).str16('sel.png').bytes())
    case('param_unknown', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(9).str16('x').bytes())
    case('param_cut', TOCLIENT_HUD_SET_PARAM, 52, Writer().u16(2).u16(5).raw(b'ab').bytes())
    return c


def f32_range(w, lo, hi, bias=0.0):
    return w.f32(lo).f32(hi).f32(bias)


def v3f_range(w, lo, hi, bias=0.0):
    return w.v3f(lo).v3f(hi).f32(bias)


def tween(w, put_start, put_end, style=0, reps=1, beginning=0.0):
    w.u8(style).u16(reps).f32(beginning)
    put_start(w)
    put_end(w)
    return w


def particle_texture(w, blend=0, animated=False, name=None):
    """Flags, alpha tween, scale tween, then the name unless it is None (the
    new-properties-only form), then the animation when animated."""
    w.u8((1 if animated else 0) | (blend << 1))
    tween(w, lambda w: w.f32(1.0), lambda w: w.f32(0.5))
    tween(w, lambda w: w.v2f((1.0, 1.0)), lambda w: w.v2f((2.0, 2.0)))
    if name is not None:
        w.str32(name)
    if animated:
        w.u8(2).u8(2).u8(2).f32(0.1)
    return w


def particle(w, size, pos, texture):
    """One particle record in the current form."""
    w.v3f(pos).v3f((0, 1, 0)).v3f((0, -9.8, 0)).f32(3.0).f32(size).u8(1)
    w.str32(texture).u8(0).u8(1).u8(0).u8(5).u8(1)
    w.u16(CONTENT_AIR).u8(0).u8(0).v3f((0.1, 0.1, 0.1))
    v3f_range(w, (0, 0, 0), (1, 1, 1))
    f32_range(w, 0.0, 0.5)
    particle_texture(w)
    return w


def spawner_head(w, time):
    return w.u16(12).f32(time)


def spawner_tweened_ranges(w):
    for lo, hi in (((-1, 0, -1), (1, 2, 1)), ((0, 1, 0), (0, 2, 0)), ((0, -1, 0), (0, -1, 0))):
        tween(w, lambda w, lo=lo, hi=hi: v3f_range(w, lo, hi, 0.5),
              lambda w, lo=lo, hi=hi: v3f_range(w, hi, hi, -0.5), style=2, reps=3, beginning=0.25)
    tween(w, lambda w: f32_range(w, 1.0, 2.0), lambda w: f32_range(w, 3.0, 4.0))
    tween(w, lambda w: f32_range(w, 0.5, 1.5), lambda w: f32_range(w, 0.5, 1.5))
    return w


def spawner_middle(w, proto):
    """From collisiondetection to object_collision."""
    w.u8(1).str32('spark.png').u32(4000000000).u8(1).u8(0).u16(33)
    w.u8(2).u8(4).u8(1).f32(0.5)  # a 4 x 1 sheet, half a second per frame
    return w.u8(9).u8(1)


def spawner_tail(w, attractor, pool):
    """The texture properties, drag, jitter, bounce, attractor, radius and pool."""
    particle_texture(w, blend=1)
    v3 = lambda lo, hi: (lambda w: v3f_range(w, lo, hi))  # noqa: E731
    tween(w, v3((0, 0, 0), (1, 1, 1)), v3((0, 0, 0), (1, 1, 1)))
    tween(w, v3((0, 0, 0), (0.5, 0, 0)), v3((0, 0, 0), (0.5, 0, 0)))
    tween(w, lambda w: f32_range(w, 0.1, 0.2), lambda w: f32_range(w, 0.1, 0.2))
    w.u8(attractor)
    if attractor:
        tween(w, lambda w: f32_range(w, 2.0, 3.0), lambda w: f32_range(w, 2.0, 3.0))
        tween(w, lambda w: w.v3f((5, 6, 7)), lambda w: w.v3f((5, 6, 8)))
        w.u16(21).u8(0xfe)
        if attractor != 1:
            tween(w, lambda w: w.v3f((0, 1, 0)), lambda w: w.v3f((1, 0, 0)))
            w.u16(22)
    tween(w, v3((1, 1, 1), (2, 2, 2)), v3((1, 1, 1), (2, 2, 2)))
    w.u16(len(pool))
    for name, blend in pool:
        particle_texture(w, blend=blend, animated=True, name=name)
    return w


def spawner_current(attractor, time=5.0):
    w = spawner_head(Writer(), time)
    spawner_tweened_ranges(w)
    spawner_middle(w, 46)
    w.u16(CONTENT_AIR).u8(3).u8(2)
    return spawner_tail(w, attractor, [('a.png', 0), ('b.png', 4)])


def spawner_legacy(full):
    w = spawner_head(Writer(), 2.0)
    for lo, hi in (((-1, 0, -1), (1, 2, 1)), ((0, 1, 0), (0, 2, 0)), ((0, -1, 0), (0, -1, 0))):
        w.v3f(lo).v3f(hi)
    w.f32(1.0).f32(2.0).f32(0.5).f32(1.5)
    spawner_middle(w, 41)
    if full:
        w.u16(CONTENT_AIR).u8(3).u8(2)
        for bias in (0.1, 0.2, 0.3, 0.4, 0.5):
            w.f32(bias)
        v3f_range(w, (9, 9, 9), (10, 10, 10), -0.1)
        v3f_range(w, (8, 8, 8), (8, 8, 8), -0.2)
        v3f_range(w, (7, 7, 7), (7, 7, 7), -0.3)
        f32_range(w, 6.0, 6.5, -0.4)
        f32_range(w, 5.0, 5.5, -0.5)
        spawner_tail(w, 0, [])
    return w


def particle_cases():
    c = []

    def case(name, cmd, proto, payload):
        c.append((name, cmd, proto, payload))

    case('spawner_point', TOCLIENT_ADD_PARTICLESPAWNER, 46, spawner_current(1).bytes())
    case('spawner_line', TOCLIENT_ADD_PARTICLESPAWNER, 46, spawner_current(2).bytes())
    case('spawner_plane', TOCLIENT_ADD_PARTICLESPAWNER, 46, spawner_current(3).bytes())
    case('spawner_time_forever', TOCLIENT_ADD_PARTICLESPAWNER, 46,
         spawner_current(0, time=0.0).bytes())
    case('spawner_time_negative', TOCLIENT_ADD_PARTICLESPAWNER, 46,
         spawner_current(0, time=-1.0).bytes())
    case('spawner_time_nan', TOCLIENT_ADD_PARTICLESPAWNER, 46,
         spawner_current(0, time=NAN).bytes())
    case('spawner_time_infinite', TOCLIENT_ADD_PARTICLESPAWNER, 46,
         spawner_current(0, time=INF).bytes())
    w = spawner_head(Writer(), 1.0)
    spawner_tweened_ranges(w)
    spawner_middle(w, 46)
    case('spawner_ends_after_object_collision', TOCLIENT_ADD_PARTICLESPAWNER, 46, w.bytes())
    case('legacy_ends_after_object_collision', TOCLIENT_ADD_PARTICLESPAWNER, 41,
         spawner_legacy(False).bytes())
    case('legacy_whole', TOCLIENT_ADD_PARTICLESPAWNER, 41, spawner_legacy(True).bytes())
    whole = spawner_current(3).bytes()
    case('spawner_cut', TOCLIENT_ADD_PARTICLESPAWNER, 46, whole[:len(whole) - 5])
    case('spawner_cut_in_head', TOCLIENT_ADD_PARTICLESPAWNER, 46, whole[:5])
    w = spawner_head(Writer(), 1.0)
    spawner_tweened_ranges(w)
    spawner_middle(w, 46)
    w.u16(CONTENT_AIR).u8(0).u8(0)
    bad = bytearray(spawner_tail(Writer(), 0, []).bytes())
    bad[0] = 5 << 1
    case('spawner_blend_5', TOCLIENT_ADD_PARTICLESPAWNER, 46, w.bytes() + bytes(bad))
    pool_cut = bytearray(spawner_current(0).bytes())
    # The pool count (two textures follow) made 65535, with only two there.
    tail = spawner_tail(Writer(), 0, [('a.png', 0), ('b.png', 4)]).bytes()
    head = bytes(pool_cut[:len(pool_cut) - len(tail)])
    tail_fixed = spawner_tail(Writer(), 0, []).bytes()
    pool_at = len(head) + len(tail_fixed) - 2
    big = bytearray(head + tail)
    big[pool_at:pool_at + 2] = b'\xff\xff'
    case('spawner_pool_65535', TOCLIENT_ADD_PARTICLESPAWNER, 46, bytes(big))
    w = spawner_head(Writer(), 1.0)
    tween(w, lambda w: v3f_range(w, (NAN, 0, 0), (1, 1, 1)),
          lambda w: v3f_range(w, (0, 0, 0), (INF, 1, 1)))
    rest = spawner_current(0).bytes()[6 + 1 + 2 + 4 + 2 * (12 * 2 + 4):]
    case('spawner_nan_pos', TOCLIENT_ADD_PARTICLESPAWNER, 46, w.bytes() + rest)

    records = b''
    for size in (3.0, 1.0, 2.0):
        records += Writer().str32(particle(Writer(), size, (size, 2 * size, 0),
                                           'spark_%d.png' % size).bytes()).bytes()
    case('batch_three', TOCLIENT_SPAWN_PARTICLE_BATCH, 48, Writer().str32(zstd(records)).bytes())
    case('batch_empty', TOCLIENT_SPAWN_PARTICLE_BATCH, 48, Writer().str32(zstd(b'')).bytes())
    packed = zstd(records)
    case('batch_frame_cut', TOCLIENT_SPAWN_PARTICLE_BATCH, 48,
         Writer().str32(packed[:len(packed) // 2]).bytes())
    case('batch_not_zstd', TOCLIENT_SPAWN_PARTICLE_BATCH, 48,
         Writer().str32(b'this is not a zstd frame').bytes())
    one = Writer().str32(particle(Writer(), 5.0, (0, 0, 0), 'one.png').bytes()).bytes()
    case('batch_declares_more', TOCLIENT_SPAWN_PARTICLE_BATCH, 48,
         Writer().str32(zstd(one + struct.pack('>I', 1000) + b'short')).bytes())
    # 65 MiB of zeros: a few kilobytes on the wire.
    case('batch_bomb', TOCLIENT_SPAWN_PARTICLE_BATCH, 48,
         Writer().str32(zstd(b'\0' * (65 << 20))).bytes())
    case('batch_length_past_payload', TOCLIENT_SPAWN_PARTICLE_BATCH, 48,
         Writer().u32(1 << 30).raw(b'abc').bytes())
    case('particle_not_finite', TOCLIENT_SPAWN_PARTICLE, 48,
         particle(Writer(), INF, (NAN, 1, 2), 'nan.png').bytes())
    case('delete_spawner', TOCLIENT_DELETE_PARTICLESPAWNER, 48, Writer().u32(0xfffffffe).bytes())
    return c


def sky_current(type_, tail=None):
    w = Writer().u32(0xff102030).str16(type_).u8(1).u32(0xff111111).u32(0xff222222)
    w.str16('custom')
    return w


def sky_cases():
    c = []

    def case(name, cmd, proto, payload):
        c.append((name, cmd, proto, payload))

    case('sky_plain_bare', TOCLIENT_SET_SKY, 46, sky_current('plain').bytes())
    case('sky_fog_distance_only', TOCLIENT_SET_SKY, 46,
         sky_current('plain').f32(12.5).s16(80).bytes())
    case('sky_fog_whole', TOCLIENT_SET_SKY, 46,
         sky_current('plain').f32(12.5).s16(80).f32(0.25).u32(0xff445566).u8(0).bytes())
    case('sky_skybox_three', TOCLIENT_SET_SKY, 46,
         sky_current('skybox').u16(3).str16('a.png').str16('b.png').str16('c.png').bytes())
    case('sky_skybox_count_65535', TOCLIENT_SET_SKY, 46,
         sky_current('skybox').u16(65535).str16('a.png').bytes())
    colours = Writer()
    for i in range(7):
        colours.u32(0xff000001 + i)
    case('sky_regular', TOCLIENT_SET_SKY, 46, sky_current('regular').raw(colours.bytes()).bytes())
    case('sky_regular_capital', TOCLIENT_SET_SKY, 46,
         sky_current('Regular').raw(colours.bytes()).bytes())
    case('sky_unknown_type', TOCLIENT_SET_SKY, 46, sky_current('nebula').bytes())
    case('sky_tilt_nan', TOCLIENT_SET_SKY, 46,
         sky_current('plain').f32(NAN).s16(80).f32(INF).bytes())
    case('sky_cut', TOCLIENT_SET_SKY, 46, sky_current('plain').bytes()[:-2])
    old = Writer().u32(0xff405060).str16('regular').u16(0).u8(1)
    case('old_regular', TOCLIENT_SET_SKY, 38, old.bytes())
    old = Writer().u32(0xff405060).str16('skybox').u16(6)
    for i in range(6):
        old.str16('face%d.png' % i)
    old.u8(0)
    case('old_skybox', TOCLIENT_SET_SKY, 38, old.bytes())
    case('old_cut', TOCLIENT_SET_SKY, 38,
         Writer().u32(0xff405060).str16('regular').u16(0).bytes())
    case('old_count_65535', TOCLIENT_SET_SKY, 38,
         Writer().u32(0).str16('skybox').u16(65535).str16('a.png').u8(1).bytes())
    case('sun', TOCLIENT_SET_SUN, 46,
         Writer().u8(0).str16('s.png').str16('t.png').str16('r.png').u8(1).f32(2.5).bytes())
    case('sun_scale_nan', TOCLIENT_SET_SUN, 46,
         Writer().u8(1).str16('s.png').str16('t.png').str16('r.png').u8(1).f32(NAN).bytes())
    case('moon', TOCLIENT_SET_MOON, 46,
         Writer().u8(1).str16('m.png').str16('mt.png').f32(0.5).bytes())
    case('moon_cut', TOCLIENT_SET_MOON, 46, Writer().u8(1).str16('m.png').bytes())
    case('stars_bare', TOCLIENT_SET_STARS, 46, Writer().u8(1).u32(50).u32(0xff00ff00).f32(2.0).bytes())
    case('stars_whole', TOCLIENT_SET_STARS, 46,
         Writer().u8(1).u32(50).u32(0xff00ff00).f32(2.0).f32(0.75).u64(1 << 40).bytes())
    clouds = Writer().f32(0.5).u32(0xfff0f0f0).u32(0xff000000).f32(150.0).f32(20.0)
    clouds.v2f((1.0, -3.0))
    case('clouds_bare', TOCLIENT_CLOUD_PARAMS, 46, clouds.bytes())
    case('clouds_shadow', TOCLIENT_CLOUD_PARAMS, 46, clouds.bytes() + struct.pack('>I', 0xff123456))
    case('clouds_not_finite', TOCLIENT_CLOUD_PARAMS, 46,
         Writer().f32(NAN).u32(1).u32(2).f32(INF).f32(20.0).v2f((NAN, 1.0)).bytes())
    case('ratio_half', TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, 46, Writer().u8(1).u16(32768).bytes())
    case('ratio_top', TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, 46, Writer().u8(1).u16(65535).bytes())
    case('ratio_off', TOCLIENT_OVERRIDE_DAY_NIGHT_RATIO, 46, Writer().u8(0).u16(0).bytes())
    case('lighting_intensity', TOCLIENT_SET_LIGHTING, 46, Writer().f32(0.4).bytes())
    whole = Writer().f32(0.3).f32(1.2)
    for v in (-2.0, 1.5, 0.25, 900.0, 800.0, 2.0):
        whole.f32(v)
    whole.f32(0.6).u32(0xff203040).f32(0.1).f32(1.5).f32(2.0).v3f((0.0, -1.0, 0.5))
    whole.u8(1).raw(bytes(range(100, 116))).f32(2.2)
    case('lighting_whole', TOCLIENT_SET_LIGHTING, 46, whole.bytes())
    case('lighting_curve_off_then_nothing', TOCLIENT_SET_LIGHTING, 46,
         Writer().f32(0.5).f32(1.0).raw(b'\0' * 24).f32(0.0).u32(0).f32(0).f32(1).f32(1)
         .v3f((0, 0, 0)).u8(0).bytes())
    case('lighting_curve_off', TOCLIENT_SET_LIGHTING, 46,
         Writer().f32(0.5).f32(1.0).raw(b'\0' * 24).f32(0.0).u32(0).f32(0).f32(1).f32(1)
         .v3f((0, 0, 0)).u8(0).f32(1.7).bytes())
    case('lighting_nan', TOCLIENT_SET_LIGHTING, 46, Writer().f32(NAN).f32(INF).bytes())
    case('lighting_empty', TOCLIENT_SET_LIGHTING, 46, b'')
    return c


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else ''
    if which == 'world-data':
        stone = int(sys.argv[2])
        cases = world_data_cases(stone)
    elif which == 'minimap-modes':
        cases = minimap_cases()
    elif which == 'hud':
        cases = hud_cases()
    elif which == 'particles':
        cases = particle_cases()
    elif which == 'sky':
        cases = sky_cases()
    else:
        sys.exit('usage: toclient_writer.py world-data <stone id> | minimap-modes | hud | '
                 'particles | sky')
    for name, cmd, proto, payload in cases:
        print('%s %d %d %s' % (name, cmd, proto, payload.hex() or '-'))


if __name__ == '__main__':
    main()
