#!/usr/bin/env python3
"""Writes the sounds of our game and of the main menu.

Every sound is synthesised here from a seeded noise source, enveloped
tones and simple filters, written as a 16-bit mono WAV and encoded with
oggenc under a fixed serial number, so the same bytes come out on every
run. Run it from anywhere; it writes into the checkout:

  games/stonefield/mods/sf_base/sounds/  digging, walking, placing, eating
  games/stonefield/mods/sf_player/sounds/  damage and falling damage
  sounds/  the main menu's click

A name with several variants is written as name.1.ogg, name.2.ogg, ...:
the client plays one of a group at random. Given a folder, it writes the
same tree below that folder instead of the checkout.

Usage: make_stonefield_sounds.py [output root]
"""
import math
import os
import random
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

RATE = 16000
HERE = os.path.dirname(os.path.abspath(__file__))
# Below the output root: where the game's mods and the main menu find them.
GAME_SOUNDS = os.path.join('games', 'stonefield', 'mods', 'sf_base', 'sounds')
PLAYER_SOUNDS = os.path.join('games', 'stonefield', 'mods', 'sf_player', 'sounds')
MENU_SOUNDS = 'sounds'


def rng_for(name):
    # crc32, not hash(): Python salts string hashes per process.
    return random.Random(zlib.crc32(name.encode()))


def samples(seconds):
    return int(RATE * seconds)


def noise(rng, n):
    return [rng.uniform(-1.0, 1.0) for _ in range(n)]


def lowpass(signal, cutoff):
    """One-pole low-pass at about cutoff Hz."""
    a = 1.0 - math.exp(-2.0 * math.pi * cutoff / RATE)
    out, y = [], 0.0
    for x in signal:
        y += a * (x - y)
        out.append(y)
    return out


def highpass(signal, cutoff):
    low = lowpass(signal, cutoff)
    return [x - l for x, l in zip(signal, low)]


def resonator(signal, freq, damping):
    """Two-pole band-pass ringing at freq; damping near 1 rings longer."""
    w = 2.0 * math.pi * freq / RATE
    b1, b2 = 2.0 * damping * math.cos(w), -damping * damping
    out, y1, y2 = [], 0.0, 0.0
    for x in signal:
        y = (1.0 - damping) * x + b1 * y1 + b2 * y2
        out.append(y)
        y1, y2 = y, y1
    return out


def envelope(signal, attack, decay):
    """Linear attack (seconds), then exponential decay (time constant)."""
    out = []
    for i, x in enumerate(signal):
        t = i / RATE
        gain = t / attack if t < attack else math.exp(-(t - attack) / decay)
        out.append(x * gain)
    return out


def tone(n, freq_from, freq_to, harmonics=(1.0,)):
    out, phase = [], 0.0
    for i in range(n):
        freq = freq_from + (freq_to - freq_from) * i / max(n - 1, 1)
        phase += 2.0 * math.pi * freq / RATE
        out.append(sum(a * math.sin(phase * (k + 1)) for k, a in enumerate(harmonics)))
    return out


def grains(rng, n, count, grain_seconds):
    """Short noise bursts at random places: crunching and rustling."""
    out = [0.0] * n
    g = samples(grain_seconds)
    for _ in range(count):
        start = rng.randrange(0, max(n - g, 1))
        level = rng.uniform(0.4, 1.0)
        for i in range(g):
            if start + i < n:
                out[start + i] += level * rng.uniform(-1.0, 1.0) * (1.0 - i / g)
    return out


def mix(*signals):
    n = max(len(s) for s in signals)
    return [sum(s[i] for s in signals if i < len(s)) for i in range(n)]


def normalised(signal, peak):
    top = max(abs(x) for x in signal) or 1.0
    return [x * peak / top for x in signal]


# One function per material: a hit of that material, `length` seconds long,
# `pitch` scaling its brightness (dug sounds are longer and deeper than dig
# sounds, steps shorter and softer).
def stone_hit(rng, length, pitch):
    n = samples(length)
    ring = mix(resonator(noise(rng, n), 2100 * pitch, 0.995),
            resonator(noise(rng, n), 3300 * pitch, 0.99))
    return envelope(mix(ring, highpass(noise(rng, n), 1500)), 0.002, length / 5)


def earth_hit(rng, length, pitch):
    n = samples(length)
    thud = lowpass(noise(rng, n), 400 * pitch)
    return envelope(mix(normalised(thud, 1.0), tone(n, 120 * pitch, 70 * pitch)), 0.004, length / 4)


def wood_hit(rng, length, pitch):
    n = samples(length)
    knock = tone(n, 420 * pitch, 380 * pitch, (1.0, 0.0, 0.4, 0.0, 0.15))
    return envelope(mix(knock, resonator(noise(rng, n), 900 * pitch, 0.97)), 0.002, length / 6)


def leaves_hit(rng, length, pitch):
    n = samples(length)
    rustle = highpass(grains(rng, n, int(60 * length) + 4, 0.012), 2500 * pitch)
    return envelope(rustle, length / 4, length / 3)


def sand_hit(rng, length, pitch):
    n = samples(length)
    crunch = lowpass(grains(rng, n, int(120 * length) + 6, 0.004), 3000 * pitch)
    return envelope(crunch, 0.005, length / 3)


MATERIALS = {
    'stone': stone_hit,
    'earth': earth_hit,
    'wood': wood_hit,
    'leaves': leaves_hit,
    'sand': sand_hit,
}


def eat(rng):
    # Three bites, each a crunch of its own.
    out = []
    for _ in range(3):
        out += sand_hit(rng, 0.12, 0.7) + [0.0] * samples(0.06)
    return out


def damage(rng):
    n = samples(0.25)
    return envelope(tone(n, 520, 260, (1.0, 0.3)), 0.005, 0.1)


def falling_damage(rng):
    return mix(earth_hit(rng, 0.3, 0.6), envelope(tone(samples(0.3), 300, 150, (1.0, 0.3)), 0.005, 0.1))


def menu_click(rng):
    n = samples(0.04)
    return envelope(mix(tone(n, 1500, 1400), highpass(noise(rng, n), 3000)), 0.001, 0.008)


def place(rng):
    return earth_hit(rng, 0.15, 1.4)


def sounds():
    """(folder, file name without .ogg, synthesiser of one rng, peak)."""
    out = []
    for material, hit in MATERIALS.items():
        out.append((GAME_SOUNDS, 'sf_base_dig_%s' % material, lambda r, h=hit: h(r, 0.12, 1.0), 0.6))
        out.append((GAME_SOUNDS, 'sf_base_dug_%s' % material, lambda r, h=hit: h(r, 0.35, 0.7), 0.8))
        # Two footsteps of each: a group the client picks from.
        for variant in (1, 2):
            out.append((GAME_SOUNDS, 'sf_base_step_%s.%d' % (material, variant),
                    lambda r, h=hit, v=variant: h(r, 0.09, 0.8 + 0.15 * v), 0.3))
    out.append((GAME_SOUNDS, 'sf_base_place', place, 0.7))
    out.append((GAME_SOUNDS, 'sf_base_eat', eat, 0.6))
    out.append((PLAYER_SOUNDS, 'player_damage', damage, 0.6))
    out.append((PLAYER_SOUNDS, 'player_falling_damage', falling_damage, 0.7))
    out.append((MENU_SOUNDS, 'menu_click', menu_click, 0.5))
    return out


def write_wav(path, signal):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b''.join(struct.pack('<h', int(max(-1.0, min(1.0, x)) * 32767))
                for x in signal))


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, '..')
    with tempfile.TemporaryDirectory() as tmp:
        for serial, (below, name, make, peak) in enumerate(sounds(), start=1):
            folder = os.path.join(root, below)
            os.makedirs(folder, exist_ok=True)
            # Fade the last 5 ms so no sound ends in a click.
            signal = normalised(make(rng_for(name)), peak)
            tail = min(samples(0.005), len(signal))
            for i in range(tail):
                signal[-1 - i] *= i / tail
            wav = os.path.join(tmp, name + '.wav')
            write_wav(wav, signal)
            # A fixed serial number: oggenc would pick a random one.
            subprocess.run(['oggenc', '--quiet', '--serial', str(serial), '--quality', '0',
                    '--output', os.path.join(folder, name + '.ogg'), wav], check=True)


if __name__ == '__main__':
    main()
