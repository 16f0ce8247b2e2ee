#!/usr/bin/python3
"""MurmurHash64A (the public 64-bit algorithm for 64-bit machines) of each
argument's UTF-8 bytes with the seed 0x1337, one decimal result a line."""
import sys

M64 = 0xFFFFFFFFFFFFFFFF
MUL = 0xc6a4a7935bd1e995
R = 47


def murmur64a(data, seed):
    h = (seed ^ (len(data) * MUL)) & M64
    whole = len(data) // 8 * 8
    for i in range(0, whole, 8):
        k = int.from_bytes(data[i:i + 8], 'little')
        k = (k * MUL) & M64
        k ^= k >> R
        k = (k * MUL) & M64
        h ^= k
        h = (h * MUL) & M64
    rest = data[whole:]
    if rest:
        h ^= int.from_bytes(rest, 'little')
        h = (h * MUL) & M64
    h ^= h >> R
    h = (h * MUL) & M64
    h ^= h >> R
    return h


for arg in sys.argv[1:]:
    print(murmur64a(arg.encode('utf-8'), 0x1337))
