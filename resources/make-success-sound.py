#!/usr/bin/python3
"""Writes success.wav: two rising sine chimes, 0.35 s, 44.1 kHz mono 16-bit."""
import math
import struct
import sys
import wave

RATE = 44100


def chime(frequency, start, length, t):
    if t < start or t >= start + length:
        return 0.0
    local = t - start
    envelope = min(1.0, local / 0.005) * math.exp(-local * 14)
    # A quiet octave gives the tone a softer, bell-like colour.
    return envelope * (math.sin(2 * math.pi * frequency * local)
                       + 0.3 * math.sin(4 * math.pi * frequency * local))


def main(path):
    frames = bytearray()
    for i in range(int(RATE * 0.35)):
        t = i / RATE
        sample = 0.4 * (chime(880.0, 0.0, 0.35, t) + chime(1318.5, 0.09, 0.26, t))
        frames += struct.pack("<h", int(max(-1.0, min(1.0, sample)) * 32767))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "success.wav")
