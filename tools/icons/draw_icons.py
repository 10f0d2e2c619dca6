#!/usr/bin/env python3
"""Draws Quillmoor's logo and writes every icon file of the product from it.

The logo is a round mark: a dark ring around a disc whose left half is white
and whose right half is amber, on a transparent ground. Every file below is
drawn from the one shape function `logo_sample`, so that all sizes agree.

    python3 tools/icons/draw_icons.py            # writes into the checkout
    python3 tools/icons/draw_icons.py --check    # fails if a file is stale

Written files (committed; the build does not run this tool):
    icons/32x32.png, icons/128x128.png, icons/128x128@2x.png (256 x 256),
    icons/icon.icns, icons/icon.ico, build/favicon.ico, build/lib/icon.png

Pixels are 8-bit RGBA with straight alpha; a fully transparent pixel is
stored as 0, 0, 0, 0. Only the standard library is used (zlib for PNG).
"""

import os
import struct
import sys
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools"))
import generated_files  # noqa: E402

TRANSPARENT = (0, 0, 0, 0)
OUTLINE = (36, 38, 48, 255)
WHITE = (255, 255, 255, 255)
AMBER = (255, 202, 25, 255)

# The shape in units of the image size: centre, outer radius of the ring, and
# the ring's width. The split between white and amber is the vertical line
# through the centre.
CENTRE = 0.5
OUTER_RADIUS = 0.34375   # 44 px at 128
RING_WIDTH = 0.046875    # 6 px at 128

# Edge pixels are sampled on a SUPERSAMPLE x SUPERSAMPLE grid.
SUPERSAMPLE = 16


def logo_sample(x, y):
    """The colour of the logo at point (x, y), both in units of the size."""
    dx = x - CENTRE
    dy = y - CENTRE
    distance_squared = dx * dx + dy * dy
    if distance_squared >= OUTER_RADIUS * OUTER_RADIUS:
        return TRANSPARENT
    inner = OUTER_RADIUS - RING_WIDTH
    if distance_squared >= inner * inner:
        return OUTLINE
    return WHITE if dx < 0 else AMBER


def near_an_edge(cx, cy, half_pixel):
    """Whether a pixel centred at (cx, cy) may straddle a boundary of the shape."""
    margin = half_pixel * 1.5
    distance = ((cx - CENTRE) ** 2 + (cy - CENTRE) ** 2) ** 0.5
    for radius in (OUTER_RADIUS, OUTER_RADIUS - RING_WIDTH):
        if abs(distance - radius) <= margin:
            return True
    return abs(cx - CENTRE) <= margin and distance <= OUTER_RADIUS + margin


def average(samples):
    """Straight-alpha average: colours weighted by their alpha."""
    alpha_sum = sum(s[3] for s in samples)
    if alpha_sum == 0:
        return TRANSPARENT
    count = len(samples)
    alpha = round(alpha_sum / count)
    if alpha == 0:
        return TRANSPARENT
    colour = tuple(round(sum(s[i] * s[3] for s in samples) / alpha_sum) for i in range(3))
    return colour + (alpha,)


def draw(size):
    """The logo as `size` rows of `size` RGBA tuples, rows from the top."""
    pixel = 1.0 / size
    rows = []
    for row in range(size):
        line = []
        for column in range(size):
            cx = (column + 0.5) * pixel
            cy = (row + 0.5) * pixel
            if not near_an_edge(cx, cy, pixel / 2):
                line.append(logo_sample(cx, cy))
                continue
            step = pixel / SUPERSAMPLE
            samples = [
                logo_sample(column * pixel + (i + 0.5) * step, row * pixel + (j + 0.5) * step)
                for j in range(SUPERSAMPLE)
                for i in range(SUPERSAMPLE)
            ]
            line.append(average(samples))
        rows.append(line)
    return rows


# --- PNG -------------------------------------------------------------------

def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(kind, row, previous):
    """One scanline filtered with `kind` (0 None ... 4 Paeth), 4 bytes a pixel."""
    out = bytearray(len(row))
    for i, value in enumerate(row):
        left = row[i - 4] if i >= 4 else 0
        up = previous[i]
        upper_left = previous[i - 4] if i >= 4 else 0
        if kind == 0:
            predictor = 0
        elif kind == 1:
            predictor = left
        elif kind == 2:
            predictor = up
        elif kind == 3:
            predictor = (left + up) // 2
        else:
            predictor = paeth(left, up, upper_left)
        out[i] = (value - predictor) & 0xFF
    return bytes(out)


def encode_png(rows):
    """8-bit RGBA, non-interlaced. Each row takes the filter with the smallest
    sum of absolute differences, so that the files use every filter type."""
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    previous = bytes(width * 4)
    for line in rows:
        row = bytes(channel for pixel in line for channel in pixel)
        candidates = [filter_row(kind, row, previous) for kind in range(5)]
        cost = [sum(b if b < 128 else 256 - b for b in c) for c in candidates]
        kind = cost.index(min(cost))
        raw.append(kind)
        raw += candidates[kind]
        previous = row
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


# --- ICO and ICNS ----------------------------------------------------------

def bmp_icon_image(rows):
    """An icon image in BMP form: BITMAPINFOHEADER with the height doubled,
    32-bit BGRA rows from the bottom, then the 1-bit AND mask (rows padded to
    4 bytes, bit set where the pixel is fully transparent)."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for line in reversed(rows):
        for r, g, b, a in line:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_stride)
        for column, pixel in enumerate(line):
            if pixel[3] == 0:
                bits[column // 8] |= 0x80 >> (column % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def encode_ico(images):
    """An ICO file from (size, image bytes) pairs, in the given order."""
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    blobs = b""
    for size, data in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return directory + entries + blobs


def encode_icns(images):
    """An ICNS file from (type code, PNG bytes) pairs."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


# --- the files -------------------------------------------------------------

def render_all():
    drawn = {}

    def png(size):
        if size not in drawn:
            drawn[size] = draw(size)
        return encode_png(drawn[size])

    files = {
        "icons/32x32.png": png(32),
        "icons/128x128.png": png(128),
        "icons/128x128@2x.png": png(256),
        "icons/icon.icns": encode_icns([
            (b"icp4", png(16)), (b"icp5", png(32)), (b"ic07", png(128)),
            (b"ic08", png(256)), (b"ic09", png(512)),
        ]),
        # Small sizes in BMP form for old readers, 256 as PNG as usual.
        "icons/icon.ico": encode_ico([
            (16, bmp_icon_image(draw(16))), (24, bmp_icon_image(draw(24))),
            (32, bmp_icon_image(drawn.get(32) or draw(32))), (48, bmp_icon_image(draw(48))),
            (64, bmp_icon_image(draw(64))), (256, png(256)),
        ]),
        "build/favicon.ico": encode_ico([(32, bmp_icon_image(drawn[32]))]),
        "build/lib/icon.png": png(400),
    }
    return files


def main():
    return generated_files.run(__doc__.splitlines()[0], render_all, ROOT)


if __name__ == "__main__":
    sys.exit(main())
