#!/usr/bin/env python3
"""Levels of a 16-bit PCM WAV file as OpenAL Soft's wave writer leaves it.

Prints one line of key=value pairs: rate, channels, seconds, active_start
and active_seconds (from the first to the last sample above 1% of full
scale), rms_db (dBFS over the active stretch, first channel), freq (Hz from
zero crossings of the active stretch), head_freq (the same over its first
0.1 s: where in a sweep the sound began) and longest_gap (seconds of the
longest run below the threshold inside the active stretch).
Plain struct: the writer's extensible header is one the wave module refuses.
"""
import math
import struct
import sys


def read_wav(path):
    with open(path, 'rb') as f:
        data = f.read()
    if data[:4] != b'RIFF' or data[8:12] != b'WAVE':
        raise SystemExit('not a RIFF WAVE file: ' + path)
    pos = 12
    fmt = None
    pcm = b''
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            # The writer fixes the size when it closes; a bad size means to the end.
            pcm = data[pos + 8:] if size == 0 or size > len(data) else body
            break
        pos += 8 + size + (size & 1)
    if fmt is None or fmt[5] != 16:
        raise SystemExit('expected 16-bit PCM')
    channels, rate = fmt[1], fmt[2]
    count = len(pcm) // (2 * channels)
    samples = struct.unpack('<%dh' % (count * channels), pcm[:count * 2 * channels])
    return rate, channels, samples[::channels]


def main():
    rate, channels, x = read_wav(sys.argv[1])
    threshold = 327
    loud = [i for i, v in enumerate(x) if abs(v) > threshold]
    out = {'rate': rate, 'channels': channels, 'seconds': len(x) / rate}
    if not loud:
        out.update(active_start=-1, active_seconds=0, rms_db=-200, freq=0, head_freq=0, longest_gap=0)
    else:
        a, b = loud[0], loud[-1] + 1
        seg = x[a:b]
        rms = math.sqrt(sum(v * v for v in seg) / len(seg))
        def crossings_of(part):
            return sum(1 for i in range(1, len(part)) if (part[i - 1] < 0) != (part[i] < 0))
        crossings = crossings_of(seg)
        head = seg[:rate // 10]
        gap = 0
        for p, q in zip(loud, loud[1:]):
            gap = max(gap, q - p)
        out.update(active_start=a / rate, active_seconds=(b - a) / rate,
                   rms_db=20 * math.log10(max(rms, 1e-9) / 32768.0),
                   freq=crossings / 2 / (len(seg) / rate),
                   head_freq=crossings_of(head) / 2 / (len(head) / rate), longest_gap=gap / rate)
    print(' '.join('%s=%s' % (k, v) for k, v in out.items()))


main()
