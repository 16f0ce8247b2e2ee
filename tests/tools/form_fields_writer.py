#!/usr/bin/env python3
"""Writes the payloads of the two messages that carry a submitted form to
the server, from their wire layouts (all integers big-endian):

  TOSERVER_NODEMETA_FIELDS:  node position (3 x s16), form name (u16 length
                             + bytes), entry count (u16), entries
  TOSERVER_INVENTORY_FIELDS: form name (u16 length + bytes), entry count
                             (u16), entries

Each entry is a name (u16 length + bytes) and a value (u32 length + bytes).
Arguments: "node X Y Z" or "inventory FORMNAME", then NAME VALUE pairs in
the order the message lists them. Prints the payload in hex.
"""
import struct
import sys


def counted16(data):
    return struct.pack(">H", len(data)) + data


def counted32(data):
    return struct.pack(">I", len(data)) + data


def main(argv):
    kind = argv[0]
    if kind == "node":
        x, y, z = (int(v) for v in argv[1:4])
        out = struct.pack(">hhh", x, y, z) + counted16(b"")
        rest = argv[4:]
    elif kind == "inventory":
        out = counted16(argv[1].encode())
        rest = argv[2:]
    else:
        raise SystemExit("unknown message kind " + kind)
    pairs = list(zip(rest[0::2], rest[1::2]))
    out += struct.pack(">H", len(pairs))
    for name, value in pairs:
        out += counted16(name.encode()) + counted32(value.encode())
    print(out.hex())


if __name__ == "__main__":
    main(sys.argv[1:])
