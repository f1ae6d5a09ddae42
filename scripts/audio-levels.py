#!/usr/bin/env python3
"""Peak and RMS levels of a 16-bit PCM WAV file, per section.

usage: audio-levels.py FILE.wav [--start SECONDS] [--sections NAME=SECONDS,...]

Sections are consecutive spans named with their lengths in seconds, measured from --start (where
the music begins); what follows the last one is reported as "rest". Levels are in dBFS (0 dBFS is
a full-scale square wave of 32,767); "clipped" counts samples at -32,768 or 32,767.
"""
import argparse
import array
import math
import sys
import wave


def levels(samples):
    if not samples:
        return None
    peak = max(max(samples), -min(samples))
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    clipped = sum(1 for s in samples if s >= 32767 or s <= -32768)
    return peak, rms, clipped


def db(v):
    return -math.inf if v <= 0 else 20 * math.log10(v / 32767)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("wav")
    parser.add_argument("--start", type=float, default=0.0)
    parser.add_argument("--sections", default="")
    args = parser.parse_args()
    try:
        with wave.open(args.wav, "rb") as w:
            if w.getsampwidth() != 2:
                sys.exit("audio-levels: only 16-bit PCM is supported")
            channels, rate = w.getnchannels(), w.getframerate()
            data = array.array("h", w.readframes(w.getnframes()))
    except (OSError, wave.Error, EOFError) as e:
        sys.exit(f"audio-levels: {args.wav}: {e}")
    if sys.byteorder != "little":
        data.byteswap()
    spans = []
    at = args.start
    if args.sections:
        for item in args.sections.split(","):
            name, _, length = item.partition("=")
            spans.append((name, at, at + float(length)))
            at += float(length)
    total = len(data) / channels / rate
    spans.append(("rest", at, total))
    spans.insert(0, ("whole", 0.0, total))
    print(f"{'section':<12} {'from s':>7} {'to s':>7}  {'peak L':>7} {'peak R':>7}  "
          f"{'RMS L':>7} {'RMS R':>7}  clipped")
    for name, a, b in spans:
        lo, hi = int(a * rate) * channels, int(min(b, total) * rate) * channels
        if hi <= lo:
            continue
        per = [levels(data[lo + c:hi:channels]) for c in range(channels)]
        peaks = " ".join(f"{db(p[0]):7.1f}" for p in per)
        rmss = " ".join(f"{db(p[1]):7.1f}" for p in per)
        print(f"{name:<12} {a:7.2f} {min(b, total):7.2f}  {peaks}  {rmss}  {sum(p[2] for p in per)}")


if __name__ == "__main__":
    main()
