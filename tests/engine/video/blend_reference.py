#!/usr/bin/env python3
"""Reference bytes for the packed blend functions of material_test.cpp:
each field placed in its nibble with Python's own packing, printed as the
four little-endian bytes of the float that carries them."""
import struct

# (src colour, dst colour, src alpha, dst alpha, modulate, alpha source)
CASES = [
    (1, 0, 1, 0, 1, 2),
    (6, 7, 1, 9, 4, 3),
    (10, 8, 2, 5, 2, 1),
    (0, 0, 0, 0, 0, 0),
]

for src, dst, srca, dsta, mod, alpha in CASES:
    bits = dst | src << 4 | dsta << 8 | srca << 12 | mod << 16 | alpha << 20
    raw = struct.pack("<I", bits)
    (as_float,) = struct.unpack("<f", raw)
    print("\t{{%d, %d, %d, %d, %d, %d}, {0x%02x, 0x%02x, 0x%02x, 0x%02x}}, // %r"
          % (src, dst, srca, dsta, mod, alpha, *raw, as_float))
