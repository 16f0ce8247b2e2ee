#!/usr/bin/python3
"""Decodes a saved area store field by field and prints one line per area:
id|minx,miny,minz|maxx,maxy,maxz|data as hex. The first line is
"version <v> count <n>". Fails loudly on any byte left over."""
import struct
import sys

blob = open(sys.argv[1], "rb").read()
pos = 0


def take(fmt):
    global pos
    values = struct.unpack_from(fmt, blob, pos)
    pos += struct.calcsize(fmt)
    return values


version, = take(">B")
count, = take(">H")
areas = []
for _ in range(count):
    lo = take(">3h")
    hi = take(">3h")
    length, = take(">H")
    data = blob[pos:pos + length]
    assert len(data) == length, "data cut short"
    pos += length
    areas.append((lo, hi, data))
ids = [take(">I")[0] for _ in range(count)]
assert pos == len(blob), "%d bytes left over" % (len(blob) - pos)

print("version %d count %d" % (version, count))
for area_id, (lo, hi, data) in zip(ids, areas):
    print("%d|%s|%s|%s" % (area_id, ",".join(map(str, lo)), ",".join(map(str, hi)), data.hex()))
