#!/usr/bin/env python3
"""Compares two binary PPM pictures of the same frame: mean absolute difference per channel and
the worst 16x16 block (mean over the block, largest channel), both in 1/255 steps.
Usage: compare_frames.py BEFORE.ppm AFTER.ppm [MAX_MEAN [MAX_BLOCK [BEFORE_AGAIN.ppm ...]]]
Exit 0 when every channel's mean is within MAX_MEAN (1.0) and every block within MAX_BLOCK (6.0),
1 when not, 2 when the pictures cannot be compared. With BEFORE_AGAIN (the same frame from more
runs of the first build) the blocks where that build does not repeat itself are left out of the
block test and counted."""
import sys

BLOCK = 16


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError(f"{path}: not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[pos + 1:pos + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError(f"{path}: truncated")
    return width, height, pixels


def compare(a, b):
    wa, ha, pa = a
    wb, hb, pb = b
    if (wa, ha) != (wb, hb):
        raise ValueError(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
    sums = [0, 0, 0]
    bw, bh = (wa + BLOCK - 1) // BLOCK, (ha + BLOCK - 1) // BLOCK
    blocks = [[0, 0, 0] for _ in range(bw * bh)]
    counts = [0] * (bw * bh)
    for y in range(ha):
        row = y * wa * 3
        brow = (y // BLOCK) * bw
        ra, rb = pa[row:row + wa * 3], pb[row:row + wa * 3]
        if ra == rb:
            for bx in range(bw):
                counts[brow + bx] += min(BLOCK, wa - bx * BLOCK)
            continue
        for x in range(wa):
            i = x * 3
            cell = blocks[brow + x // BLOCK]
            counts[brow + x // BLOCK] += 1
            for c in range(3):
                d = abs(ra[i + c] - rb[i + c])
                if d:
                    sums[c] += d
                    cell[c] += d
    pixels = wa * ha
    means = [s / pixels for s in sums]
    worst = max(max(cell) / n for cell, n in zip(blocks, counts) if n)
    return means, worst, blocks, counts


def block_means(blocks, counts):
    return [max(cell) / n if n else 0.0 for cell, n in zip(blocks, counts)]


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    max_mean = float(sys.argv[3]) if len(sys.argv) > 3 else 1.0
    max_block = float(sys.argv[4]) if len(sys.argv) > 4 else 6.0
    noisy = 0
    try:
        before = read_ppm(sys.argv[1])
        means, worst, blocks, counts = compare(before, read_ppm(sys.argv[2]))
        if len(sys.argv) > 5:
            unrepeatable = [False] * len(blocks)
            for again in sys.argv[5:]:
                _, _, noise_blocks, _ = compare(before, read_ppm(again))
                unrepeatable = [u or max(noise) > 0 for u, noise in zip(unrepeatable, noise_blocks)]
            kept = [m for m, u in zip(block_means(blocks, counts), unrepeatable) if not u]
            noisy = len(blocks) - len(kept)
            worst = max(kept) if kept else 0.0
    except (OSError, ValueError, IndexError) as error:
        print(f"cannot compare: {error}", file=sys.stderr)
        return 2
    ok = max(means) <= max_mean and worst <= max_block
    print("mean R %.3f G %.3f B %.3f, worst 16x16 block %.2f (1/255)%s %s" %
          (means[0], means[1], means[2], worst,
           f", {noisy} unrepeatable blocks left out" if noisy else "",
           "ok" if ok else "DIFFERENT"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
