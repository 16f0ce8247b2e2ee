#!/usr/bin/python3
"""Independent model of the 15-bit linear congruential generator: prints
COUNT values for the seed SEED, one a line. The state is a wrapping signed
32-bit number and the division by 65536 truncates toward zero."""
import sys


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v & 0x80000000 else v


def main():
    seed, count = int(sys.argv[1]), int(sys.argv[2])
    state = s32(seed)
    out = []
    for _ in range(count):
        state = s32(state * 1103515245 + 12345)
        q = abs(state) // 65536
        if state < 0:
            q = -q
        out.append(str(q & 0x7fff))
    sys.stdout.write('\n'.join(out) + '\n')


main()
