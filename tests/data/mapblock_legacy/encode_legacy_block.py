#!/usr/bin/python3
# Writes a map block in one of the old forms (versions 0 to 21) from a JSON
# description, independently of the engine's own code, for the legacy
# reader's tests. The version byte in front is not written.
#
#   encode_legacy_block.py '{"version": 17, "fill": [1, 0, 0]}'
#
# prints the bytes as hex on one line.
#
# Keys: version; disk (default true); flags (the first byte); fill (the raw
# node bytes [content, param1, param2] of every node); nodes (a list of
# [index, content, param1, param2] overriding single nodes); count (how many
# nodes the arrays hold, default 4096); meta (hex of the legacy node
# metadata, default an empty list); objects (old object count); static
# (hex of the static object list, default empty); timestamp; mapping (a
# list of [id, name] for version 21).
import json
import struct
import sys
import zlib


def rle(data):
    out = bytearray(struct.pack('>I', len(data)))
    i = 0
    while i < len(data):
        run = 1
        while i + run < len(data) and run < 256 and data[i + run] == data[i]:
            run += 1
        out += bytes([run - 1, data[i]])
        i += run
    return bytes(out)


def main():
    spec = json.loads(sys.argv[1])
    version = spec['version']
    disk = spec.get('disk', True)
    count = spec.get('count', 4096)
    fill = spec.get('fill', [0, 0, 0])
    nodes = [list(fill) for _ in range(count)]
    for index, c, p1, p2 in spec.get('nodes', []):
        nodes[index] = [c, p1, p2]
    contents = bytes(n[0] for n in nodes)
    param1 = bytes(n[1] for n in nodes)
    param2 = bytes(n[2] for n in nodes)

    out = bytearray([spec.get('flags', 0)])
    if version <= 3 or version in (5, 6):
        length = 1 if version == 0 else (2 if version <= 9 else 3)
        for n in nodes:
            out += bytes(n[:length])
    elif version <= 10:
        out += rle(contents) + rle(param1)
        if version == 10:
            out += rle(param2)
    else:
        out += zlib.compress(contents + param1 + param2)
        if version >= 14:
            meta = bytes.fromhex(spec.get('meta', '0000 0000'))
            if version <= 15:
                out += struct.pack('>H', len(meta)) + meta
            else:
                out += zlib.compress(meta)

    if disk:
        if version >= 9:
            objects = spec.get('objects', 0)
            out += struct.pack('>H', objects)
            if objects == 0:
                if version >= 15:
                    out += bytes.fromhex(spec.get('static', '00 0000'))
                if version >= 17:
                    out += struct.pack('>I', spec.get('timestamp', 0))
                if version == 21:
                    mapping = spec.get('mapping', [])
                    out += struct.pack('>BH', 0, len(mapping))
                    for node_id, name in mapping:
                        raw = name.encode()
                        out += struct.pack('>HH', node_id, len(raw)) + raw

    print(out.hex())


main()
