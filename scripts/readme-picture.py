#!/usr/bin/env python3
"""Makes docs/intro.png, the README's picture: four frames of a headless run (seed 0), dumped by
`intro --headless --dump-frames` and laid out two by two, each at 4:3 and twice its size with
sharp pixels (640 x 480: every frame buffer pixel 2 wide and 2 or 3 tall, as the recorder scales).

    scripts/readme-picture.py [BUILD_DIR] [OUT.png]     (default: build/default docs/intro.png)
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

# The group's title card, the first edition's title, the rings, the credits.
FRAMES = [100, 1150, 2050, 2650]
COLUMNS = 2
WIDTH, HEIGHT = 640, 480


def read_indexed_png(path):
    """Width, height, palette (r, g, b bytes) and rows of an 8-bit indexed PNG, as the dumps are."""
    data = open(path, 'rb').read()
    pos, palette, idat = 8, b'', b''
    while pos < len(data):
        length, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            if depth != 8 or colour != 3:
                sys.exit(f'readme-picture: {path} is not an 8-bit indexed PNG')
        elif kind == b'PLTE':
            palette = body
        elif kind == b'IDAT':
            idat += body
    raw = zlib.decompress(idat)
    rows, previous, at = [], bytearray(width), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + width])
        at += 1 + width
        for x in range(width):
            left = line[x - 1] if x else 0
            up, corner = previous[x], previous[x - 1] if x else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[x] = (line[x] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, palette, rows


def write_rgb_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    header = struct.pack('>IIBBBBB', width, len(rows), 8, 2, 0, 0, 0)
    pixels = zlib.compress(b''.join(b'\0' + bytes(row) for row in rows), 9)
    with open(path + '.part', 'wb') as out:
        out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', pixels) + chunk(b'IEND', b''))
    os.replace(path + '.part', path)


def main():
    if len(sys.argv) > 3:
        sys.exit('usage: readme-picture.py [BUILD_DIR] [OUT.png]')
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(repo, 'build', 'default')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(repo, 'docs', 'intro.png')
    with tempfile.TemporaryDirectory() as dump:
        subprocess.run([os.path.join(build, 'host', 'intro'), '--headless', '--seed', '0', '--key-at', '60000',
                        '--data', os.path.join(build, 'data'), '--dump-frames', ','.join(map(str, FRAMES)),
                        '--dump-dir', dump], check=True, stdout=subprocess.DEVNULL)
        frames = [read_indexed_png(os.path.join(dump, f'frame-{k:06d}.png')) for k in FRAMES]
    sheet_rows = (len(frames) + COLUMNS - 1) // COLUMNS
    sheet = [bytearray(WIDTH * COLUMNS * 3) for _ in range(HEIGHT * sheet_rows)]
    for n, (width, height, palette, rows) in enumerate(frames):
        left, top = (n % COLUMNS) * WIDTH, (n // COLUMNS) * HEIGHT
        for y in range(HEIGHT):
            source = rows[(2 * y + 1) * height // (2 * HEIGHT)]  # the row under the pixel's centre
            line = sheet[top + y]
            for x in range(WIDTH):
                index = source[(2 * x + 1) * width // (2 * WIDTH)]
                line[(left + x) * 3:(left + x) * 3 + 3] = palette[index * 3:index * 3 + 3]
    write_rgb_png(out, WIDTH * COLUMNS, sheet)
    print(out)


if __name__ == '__main__':
    main()
