#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target name>/: small inputs that
reach each loader's main paths at once. Run it from anywhere; it needs only the Python standard
library. The files are committed; run it again after changing it."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
QIM_SIGNATURE = b"VORNAX Picturefile 320x200x256\x07\x1b"


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def palette(shift):
    return bytes((i * (1 + c) + shift) % 64 for i in range(256) for c in range(3))


def qim_pack(pixels):
    """Runs of four or more (and every EBh) as EBh, count, value; the rest as literals."""
    packed, i = b"", 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and pixels[i + run] == pixels[i] and run < 255:
            run += 1
        if pixels[i] == 0xEB or run > 3:
            packed += bytes([0xEB, run, pixels[i]])
        else:
            packed += bytes([pixels[i]]) * run
        i += run
    return packed


def qim(pixels, shift=0):
    """A QIM file: the signature, the palette, the packed 320 x 200 pixels."""
    return QIM_SIGNATURE + palette(shift) + qim_pack(pixels)


def scx(rows, signed=True):
    header = (b"SCX\x1a" + struct.pack("<HH", 159, rows) + b"\0\0") if signed else b"\0" * 10
    pixels = bytes((x // 8 + y * 3) % 256 for y in range(rows) for x in range(159))
    return header + palette(5) + pixels


def mod(tag, channels, patterns, orders, samples, pattern_rows, restart=127):
    """A 31-sample module (15 samples without a tag): `samples` as (length bytes, volume, loop
    start, loop length), `pattern_rows(p, row, channel)` -> (sample, period, effect, parameter).
    FLT8 is laid out as Startrekker writes it: each pattern as two 4-channel halves, the order
    table counting halves; FA04 to FA08 have four more bytes after the tag."""
    sample_count = 31 if tag else 15
    halves = tag == b"FLT8"
    header = b"fuzz seed".ljust(20, b"\0")
    for n in range(sample_count):
        if n < len(samples):
            length, volume, loop_start, loop_length = samples[n]
            header += (b"s%d" % n).ljust(22, b"\0")
            header += struct.pack(">HBBHH", length // 2, 0, volume, loop_start // 2,
                                  max(1, loop_length // 2))
        else:
            header += b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    table = [2 * o for o in orders] if halves else orders
    header += bytes([len(orders), restart]) + bytes(table).ljust(128, b"\0") + tag
    if tag.startswith(b"FA0"):
        header += b"\0\x40\0\0"

    def cell(p, row, c):
        sample, period, effect, parameter = pattern_rows(p, row, c)
        return bytes([(sample & 0xF0) | (period >> 8), period & 0xFF,
                      ((sample & 0x0F) << 4) | effect, parameter])

    body = b""
    for p in range(patterns):
        if halves:
            for half in range(2):
                body += b"".join(cell(p, row, 4 * half + c) for row in range(64) for c in range(4))
        else:
            body += b"".join(cell(p, row, c) for row in range(64) for c in range(channels))
    data = b""
    for length, _, _, _ in samples:
        data += bytes(int(100 * math.sin(i / 3.0)) & 0xFF for i in range(length))
    return header + body + data


PERIODS = [856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
           320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120,
           113]
# Every effect once with a parameter that does something, and the extended E effects.
EFFECTS = [(0x0, 0x37), (0x1, 0x04), (0x2, 0x04), (0x3, 0x08), (0x4, 0x46), (0x5, 0x21),
           (0x6, 0x12), (0x7, 0x34), (0x8, 0x80), (0x9, 0x02), (0xA, 0x0F), (0xC, 0x20),
           (0xE, 0x12), (0xE, 0x22), (0xE, 0x60), (0xE, 0x62), (0xE, 0x93), (0xE, 0xA2),
           (0xE, 0xB2), (0xE, 0xC2), (0xE, 0xD2), (0xE, 0xE1), (0xF, 0x03), (0xF, 0x7D)]


def effects_rows(p, row, c):
    if row == 63 and p == 1:
        return (0, 0, 0xB, 0x00)  # back to the first order
    if row == 40 and p == 0 and c == 0:
        return (0, 0, 0xD, 0x02)  # pattern break to row 2 of the next
    effect, parameter = EFFECTS[(row + 7 * c + 13 * p) % len(EFFECTS)]
    sample = 1 + (row + c) % 3 if row % 4 == 0 else 0
    period = PERIODS[(row * 5 + c * 7 + p) % len(PERIODS)] if row % 2 == 0 else 0
    return (sample, period, effect, parameter)


def simple_rows(p, row, c):
    if row % 8 == 0:
        return (1 + c % 2, PERIODS[(row // 8 + c) % len(PERIODS)], 0, 0)
    return (0, 0, 0, 0)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]


def png(width, height, bits, samples, colours, colour_type=3, interlace=0, extra=b""):
    """A PNG file of `samples` (one index a pixel, or red, green and blue for colour type 2, row
    by row), packed `bits` to a sample, in Adam7's seven passes when `interlace`; the palette's
    `colours` entries; `extra` chunks before the data."""
    channels = 3 if colour_type == 2 else 1

    def rows_of(xs, ys):
        data = b""
        for y in ys:
            row, bit = bytearray(), 0
            for x in xs:
                for c in range(channels):
                    if bit % 8 == 0:
                        row.append(0)
                    value = samples[(y * width + x) * channels + c] & ((1 << bits) - 1)
                    row[-1] |= value << (8 - bits - bit % 8)
                    bit += bits
            data += b"\0" + bytes(row)
        return data

    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    rows = b""
    for x0, y0, dx, dy in passes:
        xs, ys = range(x0, width, dx), range(y0, height, dy)
        if len(xs) and len(ys):
            rows += rows_of(xs, ys)
    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, interlace)
    body = png_chunk(b"IHDR", header) + extra
    if colour_type == 3:
        body += png_chunk(b"PLTE", bytes((i * 5 + c * 40) % 256 for i in range(colours)
                                         for c in range(3)))
    return (b"\x89PNG\r\n\x1a\n" + body + png_chunk(b"IDAT", zlib.compress(rows, 9)) +
            png_chunk(b"IEND", b""))


SAMPLES = [(64, 64, 0, 0), (128, 40, 32, 64), (32, 63, 0, 32)]


def main():
    bands = bytes((y // 20) * 16 + 1 for y in range(200) for x in range(320))
    stripes = bytes(0xEB if (x + y) % 37 == 0 else (x // 6 + y // 5) % 256 for y in range(200)
                    for x in range(320))
    write("fuzz_qim", "bands.qim", qim(bands))
    write("fuzz_qim", "stripes.qim", qim(stripes, 9))
    write("fuzz_qim", "cut.qim", qim(bands)[:900])
    for name, x, y, picture in (("top-left.bin", 0, 0, scx(12)), ("inside.bin", 83, 40, scx(30)),
                                ("past-the-edge.bin", 300, 190, scx(20)),
                                ("unsigned.bin", 10, 10, scx(8, False))):
        write("fuzz_scx", name, struct.pack("<HH", x, y) + picture)
    font = bytes((g * 7 + i) % 256 if (i // 10 + i % 10 + g) % 3 else 0
                 for g in range(27) for i in range(90))
    for name, text in (("text.bin", b"HELLO FROM THE CREDITS   QEX 1994 !?.,-"),
                       ("long.bin", b"THE SCROLLER WRAPS " * 12 + b"\r\n\x1a\x00ZZ"),
                       ("empty.bin", b"")):
        write("fuzz_scroller", name, struct.pack("<H", len(text)) + text + font)
    write("fuzz_scroller", "short-font.bin", struct.pack("<H", 4) + b"ABCD" + font[:100])
    for target in ("fuzz_module", "fuzz_module_ticks"):
        write(target, "effects-4ch.mod", mod(b"M.K.", 4, 2, [0, 1, 0], SAMPLES, effects_rows))
        write(target, "simple-flt4.mod", mod(b"FLT4", 4, 1, [0], SAMPLES[:2], simple_rows))
        write(target, "effects-6ch.mod", mod(b"6CHN", 6, 2, [1, 0], SAMPLES, effects_rows))
        write(target, "simple-8ch.mod", mod(b"8CHN", 8, 1, [0, 0], SAMPLES, simple_rows))
        # A title byte that picks another base port and a smaller card (fuzz_module).
        write(target, "other-card.mod",
              b"\x1d" + mod(b"M.K.", 4, 1, [0], SAMPLES, effects_rows)[1:])
    # gusplay's loader: every layout of the MOD family, a cut-short file and one of another kind,
    # by the intro's rules (bit 5 of the title's first byte clear; bits 2-4 pick port 0x220).
    target = "fuzz_module_formats"

    def intro(data):
        return b"\x06" + data[1:]

    write(target, "effects-4ch.mod", intro(mod(b"M.K.", 4, 2, [0, 1, 0], SAMPLES, effects_rows)))
    write(target, "fifteen-samples.mod", intro(mod(b"", 4, 2, [0, 1], SAMPLES, effects_rows, 120)))
    write(target, "startrekker-flt8.mod", intro(mod(b"FLT8", 8, 2, [1, 0], SAMPLES, effects_rows)))
    write(target, "digital-tracker-fa06.mod", intro(mod(b"FA06", 6, 1, [0], SAMPLES, simple_rows)))
    write(target, "mods-grave-8ch.mod", intro(mod(b"M.K.", 8, 1, [0], SAMPLES, simple_rows, 0)))
    write(target, "takes-tdz3.mod", intro(mod(b"TDZ3", 3, 1, [0], SAMPLES, simple_rows)))
    write(target, "effects-16ch.mod", intro(mod(b"16CH", 16, 2, [0, 1], SAMPLES, effects_rows)))
    write(target, "effects-32ch.mod", intro(mod(b"32CH", 32, 1, [0, 0], SAMPLES, effects_rows)))
    write(target, "cut-short.mod", intro(mod(b"CD81", 8, 1, [0], SAMPLES, simple_rows))[:-150])
    # The same kinds by ProTracker's rules: the title "fuzz seed" begins with "f", bit 5 set.
    for name, tag, channels in (("protracker-4ch.mod", b"M.K.", 4),
                                ("protracker-15-samples.mod", b"", 4),
                                ("protracker-32ch.mod", b"32CH", 32)):
        write(target, name, mod(tag, channels, 2, [0, 1, 0], SAMPLES, effects_rows))
    write(target, "extended-module.xm", b"Extended Module: fuzz seed".ljust(1200, b"\0"))
    # Pictures as introtool reads them: a 320 x 200 screen, a strip of the SCX width at 4 bits,
    # the font sheet at 1 bit with text chunks, an interlaced one, and a true-colour one
    # (refused).
    write("fuzz_png", "screen.png",
          png(320, 200, 8, [(x // 20 + y // 25 * 16) % 256 for y in range(200) for x in range(320)],
              256))
    write("fuzz_png", "strip-4bit.png",
          png(159, 12, 4, [(x + y) % 16 for y in range(12) for x in range(159)], 16))
    write("fuzz_png", "font-1bit.png",
          png(270, 9, 1, [(x // 3 + y) % 2 for y in range(9) for x in range(270)], 2,
              extra=png_chunk(b"tEXt", b"Comment\0glyphs") +
              png_chunk(b"zTXt", b"Title\0\0" + zlib.compress(b"A to Z, then the space"))))
    write("fuzz_png", "interlaced.png",
          png(16, 16, 2, [(x ^ y) % 4 for y in range(16) for x in range(16)], 4, interlace=1))
    # A text chunk declaring 2 GiB in a file of a hundred bytes, and a header of 16384 x 16384
    # pixels with no data: each once cost gigabytes or hundreds of megabytes to refuse.
    small = png(1, 1, 8, [0], 1)
    write("fuzz_png", "text-past-the-end.png",
          small[:33] + struct.pack(">I", 0x7FFFFFFF) + b"tEXtComment\0" + b"x" * 64)
    write("fuzz_png", "huge-header.png",
          small[:8] + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 16384, 16384, 8, 3, 0, 0, 0)) +
          small[33:])
    write("fuzz_png", "rgb.png", png(4, 4, 8, [x * 5 % 256 for x in range(48)], 0, colour_type=2))
    # Spans for fuzz_gf1_mix: address (3 bytes), fraction (2), step (2), direction (1), length
    # (1), two gains (2 each: 12-bit volume and pan; bit 15 a raw 24-bit value), then memory.
    noise = bytes((i * 73 + (i >> 3) * 11) % 256 for i in range(600))
    for name, head in (
            ("forward.bin", struct.pack(">IHHBBHH", 0x000100, 0x1F0, 191, 0, 200, 0x0DF8, 0x7FFF)[1:]),
            ("backward.bin", struct.pack(">IHHBBHH", 0x000180, 0x0FF, 1024, 1, 40, 0x3E00, 0x0800)[1:]),
            ("quiet.bin", struct.pack(">IHHBBHH", 0x000100, 0x000, 97, 0, 255, 0x0004, 0x2850)[1:]),
            ("top.bin", struct.pack(">IHHBBHH", 0x0FFFF0, 0x1FF, 512, 0, 64, 0x0FFF, 0x7FFF)[1:])):
        write("fuzz_gf1_mix", name, head + noise)


if __name__ == "__main__":
    main()
