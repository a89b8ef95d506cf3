#!/usr/bin/env python3
"""Replaces every image of a textures folder (and the ship's texture) with valid files that are
slow or costly to decode, each file's bytes its own (one picture, a text chunk of its own in each
file), so that a start-up pays for every one:
  slow_folder.py KIND GAME_DIR [SIDE]
KIND: grey16  16-bit grey+alpha interlaced noise PNGs of SIDE x SIDE (4096): the decoder's
              slowest honest picture, about a second and a half of CPU each at 4096
      flat16  flat 16-bit RGBA PNGs of SIDE x SIDE (4096), a few dozen kilobytes each
      mid     RGBA PNGs of 1600x1600 noise: fast to decode, but together past the texture total
The names keep their extensions (.jpg, .bmp): the game reads a file's format from its bytes."""
import os
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


# Adam7: (x start, y start, x step, y step) of each pass.
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def noise_rows(side, pixel_bytes, interlaced):
    """Filter-0 rows of random pixels, pass by pass when interlaced."""
    passes = ADAM7 if interlaced else [(0, 0, 1, 1)]
    out = []
    for x0, y0, dx, dy in passes:
        width = (side - x0 + dx - 1) // dx if side > x0 else 0
        height = (side - y0 + dy - 1) // dy if side > y0 else 0
        if width == 0 or height == 0:
            continue
        body = os.urandom(width * height * pixel_bytes)
        row = width * pixel_bytes
        out.append(b"".join(b"\0" + body[i * row:(i + 1) * row] for i in range(height)))
    return b"".join(out)


def png(side, depth, colour, stream, interlaced, tag):
    """A PNG around a zlib stream, with a text chunk that makes each file's bytes its own."""
    ihdr = struct.pack(">IIBBBBB", side, side, depth, colour, 0, 0, 1 if interlaced else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"tEXt", b"n\0" + tag.encode()) +
            chunk(b"IDAT", stream) + chunk(b"IEND", b""))


def images(game):
    found = []
    for folder in ("textures", "models/enterprise"):
        path = os.path.join(game, folder)
        for name in sorted(os.listdir(path)):
            if name.lower().endswith((".jpg", ".png", ".bmp")):
                found.append(os.path.join(path, name))
    return found


def main():
    kind, game = sys.argv[1], sys.argv[2]
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 4096
    # One picture per kind; each file wraps it with a tag of its own.
    if kind == "grey16":  # 2 channels of 16 bits, stored (level 0): noise does not compress
        layout = (side, 16, 4, zlib.compress(noise_rows(side, 4, True), 0), True)
    elif kind == "flat16":
        layout = (side, 16, 6, zlib.compress((b"\0" + b"\x80\x40" * 4 * side) * side, 9), False)
    elif kind == "mid":
        layout = (1600, 8, 6, zlib.compress(noise_rows(1600, 4, False), 1), False)
    else:
        sys.exit("slow_folder.py: unknown kind " + kind)
    for n, path in enumerate(images(game)):
        if os.path.islink(path):
            os.unlink(path)
        with open(path, "wb") as f:
            f.write(png(layout[0], layout[1], layout[2], layout[3], layout[4], "%d" % n))


if __name__ == "__main__":
    main()
