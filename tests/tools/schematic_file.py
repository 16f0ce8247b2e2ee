#!/usr/bin/python3
"""Writes and reads schematic files field by field, independently of the
engine, from the file layout: "ZMSM", u16 version, s16 size x, y, z, one
slice byte per y (version 3 and later), u16 palette count, each name as u16
length and bytes, then one zlib stream of the nodes: all param0 as u16, all
param1 bytes, all param2 bytes. All integers big-endian.

  schematic_file.py write OUT 'version=1;size=1,2,1;slices=;names=a,ignore;param0=0,1;param1=0,0;param2=0,0'
  schematic_file.py read FILE   -> the same key=value text, one key a line

"write" takes an optional signature= (default ZMSM). "read" fails loudly on
a bad signature, a short field or bytes after the zlib stream."""
import struct
import sys
import zlib


def ints(text):
    return [int(v) for v in text.split(",")] if text else []


def write(out, spec):
    fields = dict(item.split("=", 1) for item in spec.split(";"))
    version = int(fields["version"])
    sx, sy, sz = ints(fields["size"])
    names = fields["names"].split(",") if fields["names"] else []
    p0, p1, p2 = (ints(fields["param%d" % i]) for i in range(3))
    blob = fields.get("signature", "ZMSM").encode()
    blob += struct.pack(">H3h", version, sx, sy, sz)
    if version >= 3:
        blob += bytes(ints(fields["slices"]))
    blob += struct.pack(">H", len(names))
    for name in names:
        raw = name.encode()
        blob += struct.pack(">H", len(raw)) + raw
    nodes = b"".join(struct.pack(">H", v) for v in p0) + bytes(p1) + bytes(p2)
    blob += zlib.compress(nodes)
    open(out, "wb").write(blob)


def read(path):
    blob = open(path, "rb").read()
    pos = 0

    def take(fmt):
        nonlocal pos
        values = struct.unpack_from(fmt, blob, pos)
        pos += struct.calcsize(fmt)
        return values

    assert blob[:4] == b"ZMSM", "bad signature"
    pos = 4
    version, sx, sy, sz = take(">H3h")
    slices = list(blob[pos:pos + sy]) if version >= 3 else []
    pos += len(slices)
    count, = take(">H")
    names = []
    for _ in range(count):
        length, = take(">H")
        raw = blob[pos:pos + length]
        assert len(raw) == length, "name cut short"
        names.append(raw.decode())
        pos += length
    inflater = zlib.decompressobj()
    nodes = inflater.decompress(blob[pos:])
    assert inflater.eof, "zlib stream cut short"
    assert not inflater.unused_data, "bytes after the zlib stream"
    n = sx * sy * sz
    assert len(nodes) == 4 * n, "node data of %d bytes for %d nodes" % (len(nodes), n)
    p0 = [v for (v,) in struct.iter_unpack(">H", nodes[:2 * n])]
    p1 = list(nodes[2 * n:3 * n])
    p2 = list(nodes[3 * n:])

    def join(values):
        return ",".join(str(v) for v in values)

    print("version=%d" % version)
    print("size=%d,%d,%d" % (sx, sy, sz))
    print("slices=" + join(slices))
    print("names=" + ",".join(names))
    for i, values in enumerate((p0, p1, p2)):
        print("param%d=%s" % (i, join(values)))


if sys.argv[1] == "write":
    write(sys.argv[2], sys.argv[3])
elif sys.argv[1] == "read":
    read(sys.argv[2])
else:
    sys.exit("usage: schematic_file.py write OUT SPEC | read FILE")
