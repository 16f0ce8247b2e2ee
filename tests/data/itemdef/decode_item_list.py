#!/usr/bin/env python3
"""Independent decoder of an item definition list, for the tests.

usage: decode_item_list.py <file> <protocol version>

Prints one line per definition, "item <type> <stack_max> <name>|<inventory
image>", then one per alias, "alias <name> <target>", in stream order.
Written from the byte layout alone, with Python's struct module.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated at %d" % self.pos)
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def unpack(self, fmt):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def string16(self):
        (n,) = self.unpack(">H")
        return self.take(n)


def skip_animation(r):
    (kind,) = r.unpack(">B")
    if kind == 1:
        r.unpack(">HHf")
    elif kind == 2:
        r.unpack(">BBf")


def read_image(r, proto):
    name = r.string16()
    if proto > 50:
        skip_animation(r)
    return name


def main():
    data = open(sys.argv[1], "rb").read()
    proto = int(sys.argv[2])
    r = Reader(data)
    (version,) = r.unpack(">B")
    assert version == 0, version
    (count,) = r.unpack(">H")
    for _ in range(count):
        d = Reader(r.string16())
        (dversion, kind) = d.unpack(">BB")
        assert dversion == 6, dversion
        name = d.string16()
        d.string16()  # description
        inventory = read_image(d, proto)
        read_image(d, proto)  # wield image
        d.unpack(">fff")  # wield scale
        (stack_max,) = d.unpack(">H")
        print("item %d %d %s|%s" % (kind, stack_max, name.decode(), inventory.decode()))
    (aliases,) = r.unpack(">H")
    for _ in range(aliases):
        name = r.string16()
        target = r.string16()
        print("alias %s %s" % (name.decode(), target.decode()))
    assert r.pos == len(data), "trailing bytes"


main()
