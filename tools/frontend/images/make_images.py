#!/usr/bin/env python3
"""Draws the front end's PNG pictures.

    make_images.py           write build/images/img_0.png, build/images/img_1.png and
                             build/m/share_wexin_mini_program_icon.png
    make_images.py --check   draw in memory and compare with the files on disk (exit 1 on a difference)

Standard library only (zlib for the image data). The pictures are committed; the build never runs this.
"""

import math
import pathlib
import struct
import sys
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools"))
import generated_files  # noqa: E402

COLOUR_TYPE_PALETTE = 3
COLOUR_TYPE_RGBA = 6


# ---------------------------------------------------------------------------------------------------
# PNG encoding


def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def encode_png(width, height, colour_type, rows, palette=None):
    """Encodes 8-bit rows (palette indices or RGBA quadruples) with filter type 0 on every row."""
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    chunks = [png_chunk(b"IHDR", header)]
    if colour_type == COLOUR_TYPE_PALETTE:
        chunks.append(png_chunk(b"PLTE", b"".join(bytes(colour) for colour in palette)))
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    chunks.append(png_chunk(b"IDAT", zlib.compress(raw, 9)))
    chunks.append(png_chunk(b"IEND", b""))
    return b"\x89PNG\r\n\x1a\n" + b"".join(chunks)


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


# ---------------------------------------------------------------------------------------------------
# Palette pictures: shapes filled as horizontal spans, sampled at pixel centres (no anti-aliasing).


class PaletteCanvas:
    def __init__(self, width, height, palette, background):
        self.width = width
        self.height = height
        self.palette = [hex_colour(colour) for colour in palette]
        self.rows = [bytearray([background]) * width for _ in range(height)]

    def _span(self, y, x_from, x_to, index):
        first = max(0, math.ceil(x_from - 0.5))
        last = min(self.width, math.ceil(x_to - 0.5))
        if first < last:
            self.rows[y][first:last] = bytes([index]) * (last - first)

    def _rows(self, y_from, y_to):
        return range(max(0, math.ceil(y_from - 0.5)), min(self.height, math.ceil(y_to - 0.5)))

    def round_rect(self, x, y, w, h, r, index):
        r = min(r, w / 2, h / 2)
        for row in self._rows(y, y + h):
            centre = row + 0.5
            dy = max(y + r - centre, centre - (y + h - r), 0)
            dx = r - math.sqrt(max(r * r - dy * dy, 0))
            self._span(row, x + dx, x + w - dx, index)

    def circle(self, cx, cy, r, index):
        for row in self._rows(cy - r, cy + r):
            dy = row + 0.5 - cy
            dx = math.sqrt(max(r * r - dy * dy, 0))
            self._span(row, cx - dx, cx + dx, index)

    def polygon(self, points, index):
        ys = [p[1] for p in points]
        for row in self._rows(min(ys), max(ys)):
            centre = row + 0.5
            crossings = []
            for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
                if (y0 <= centre < y1) or (y1 <= centre < y0):
                    crossings.append(x0 + (centre - y0) * (x1 - x0) / (y1 - y0))
            crossings.sort()
            for left, right in zip(crossings[::2], crossings[1::2]):
                self._span(row, left, right, index)

    def png(self):
        return encode_png(self.width, self.height, COLOUR_TYPE_PALETTE, self.rows, self.palette)


def thick_polyline(points, half_width):
    """Outline of a polyline with square ends and mitred joins, as one polygon."""
    normals = []
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        length = math.hypot(x1 - x0, y1 - y0)
        normals.append((-(y1 - y0) / length, (x1 - x0) / length))

    def side(sign):
        result = [(points[0][0] + sign * half_width * normals[0][0], points[0][1] + sign * half_width * normals[0][1])]
        for i in range(1, len(points) - 1):
            a, b = normals[i - 1], normals[i]
            mx, my = a[0] + b[0], a[1] + b[1]
            length = math.hypot(mx, my)
            mx, my = mx / length, my / length
            scale = half_width / (mx * a[0] + my * a[1])
            result.append((points[i][0] + sign * scale * mx, points[i][1] + sign * scale * my))
        result.append((points[-1][0] + sign * half_width * normals[-1][0],
                       points[-1][1] + sign * half_width * normals[-1][1]))
        return result

    return side(1) + side(-1)[::-1]


# ---------------------------------------------------------------------------------------------------
# A board: columns of cards, used by the splash picture and the share card.

TAG_COLOURS = ("tag_green", "tag_orange", "tag_red", "tag_purple")


def draw_board(canvas, colours, x, y, w, h, columns, scale):
    """Columns of cards inside the rectangle; `columns` lists the card count of each column."""
    gap = 40 * scale
    column_w = (w - gap * (len(columns) + 1)) / len(columns)
    card_h = 150 * scale
    card_gap = 24 * scale
    for number, cards in enumerate(columns):
        cx = x + gap + number * (column_w + gap)
        column_h = 110 * scale + cards * (card_h + card_gap) + 90 * scale
        canvas.round_rect(cx, y, column_w, min(column_h, h), 24 * scale, colours["column"])
        canvas.round_rect(cx + 28 * scale, y + 36 * scale, column_w * 0.45, 26 * scale, 13 * scale, colours["title"])
        canvas.circle(cx + column_w - 48 * scale, y + 49 * scale, 16 * scale, colours["title"])
        for card in range(cards):
            top = y + 100 * scale + card * (card_h + card_gap)
            left = cx + 20 * scale
            card_w = column_w - 40 * scale
            canvas.round_rect(left, top + 6 * scale, card_w, card_h, 18 * scale, colours["shadow"])
            canvas.round_rect(left, top, card_w, card_h, 18 * scale, colours["card"])
            tag = colours[TAG_COLOURS[(number + card) % len(TAG_COLOURS)]]
            canvas.round_rect(left + 24 * scale, top + 24 * scale, 84 * scale, 18 * scale, 9 * scale, tag)
            canvas.round_rect(left + 24 * scale, top + 62 * scale, card_w * 0.72, 18 * scale, 9 * scale, colours["line"])
            canvas.round_rect(left + 24 * scale, top + 96 * scale, card_w * 0.46, 18 * scale, 9 * scale, colours["line"])
            canvas.circle(left + card_w - 44 * scale, top + card_h - 40 * scale, 20 * scale, colours["avatar"])
        add_top = y + 100 * scale + cards * (card_h + card_gap)
        canvas.round_rect(cx + 20 * scale, add_top, column_w - 40 * scale, 56 * scale, 16 * scale, colours["add"])
        mid_x, mid_y = cx + column_w / 2, add_top + 28 * scale
        canvas.round_rect(mid_x - 14 * scale, mid_y - 3 * scale, 28 * scale, 6 * scale, 3 * scale, colours["title"])
        canvas.round_rect(mid_x - 3 * scale, mid_y - 14 * scale, 6 * scale, 28 * scale, 3 * scale, colours["title"])


BOARD_PALETTE = {
    "background": "#eef2fb",
    "card": "#ffffff",
    "shadow": "#dce3f2",
    "brand": "#2f6bff",
    "column": "#f3f5f9",
    "line": "#d5dae3",
    "tag_green": "#2bb673",
    "tag_orange": "#ff9f1c",
    "tag_red": "#f25c54",
    "tag_purple": "#8e6cef",
    "avatar": "#9db8ff",
    "title": "#b7bfcc",
    "add": "#e8ecf3",
    "brand_light": "#5a8bff",
    "brand_pale": "#c9d8ff",
}


def palette_canvas(width, height, names):
    colours = {name: index for index, name in enumerate(names)}
    canvas = PaletteCanvas(width, height, [BOARD_PALETTE[name] for name in names], colours["background"])
    return canvas, colours


def splash_picture():
    """2732 x 2048: a board window with four columns of cards."""
    canvas, colours = palette_canvas(2732, 2048, list(BOARD_PALETTE))
    x, y, w, h = 236, 224, 2260, 1600
    canvas.circle(2480, 1880, 420, colours["brand_pale"])
    canvas.circle(260, 200, 300, colours["brand_pale"])
    canvas.round_rect(x, y + 24, w, h, 48, colours["shadow"])
    canvas.round_rect(x, y, w, h, 48, colours["brand"])
    canvas.round_rect(x, y + 160, w, h - 160, 48, colours["card"])
    canvas.polygon([(x, y + 160), (x + w, y + 160), (x + w, y + 220), (x, y + 220)], colours["card"])
    canvas.circle(x + 100, y + 80, 40, colours["card"])
    canvas.round_rect(x + 170, y + 62, 360, 36, 18, colours["card"])
    canvas.round_rect(x + w - 420, y + 58, 280, 44, 22, colours["brand_light"])
    for i in range(3):
        canvas.circle(x + w - 80 - i * 4, y + 80, 28, colours["brand_light"])
    draw_board(canvas, colours, x + 24, y + 220, w - 48, h - 260, (3, 2, 3, 1), 1.6)
    return canvas.png()


def share_picture():
    """500 x 400: the share card of the mini-program, a small board on the brand colour."""
    canvas, colours = palette_canvas(500, 400, ["brand", "card", "shadow", "column", "line", "tag_green",
                                                "tag_orange", "tag_red", "tag_purple", "avatar", "title", "add",
                                                "brand_light", "background"])
    canvas.circle(470, 380, 150, colours["brand_light"])
    canvas.circle(20, 10, 110, colours["brand_light"])
    canvas.round_rect(50, 68, 400, 280, 22, colours["shadow"])
    canvas.round_rect(50, 60, 400, 280, 22, colours["card"])
    canvas.circle(82, 90, 12, colours["brand"])
    canvas.round_rect(104, 83, 120, 14, 7, colours["title"])
    draw_board(canvas, colours, 58, 116, 384, 216, (2, 1, 2), 0.42)
    check = thick_polyline([(392, 84), (404, 96), (426, 74)], 4.5)
    canvas.circle(409, 88, 20, colours["tag_green"])
    canvas.polygon(check, colours["card"])
    return canvas.png()


# ---------------------------------------------------------------------------------------------------
# RGBA picture: shapes given by signed distance, anti-aliased by their distance to the edge.


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r
        self.box = (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1)

    def distance(self, x, y):
        return math.hypot(x - self.cx, y - self.cy) - self.r


class Ellipse:
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry
        self.box = (cx - rx - 1, cy - ry - 1, cx + rx + 1, cy + ry + 1)

    def distance(self, x, y):
        # Scaled radial distance: close enough to the true distance for a soft, flat shadow.
        k = math.hypot((x - self.cx) / self.rx, (y - self.cy) / self.ry)
        return (k - 1) * min(self.rx, self.ry)


class RoundRect:
    def __init__(self, x, y, w, h, r):
        self.cx, self.cy, self.hx, self.hy, self.r = x + w / 2, y + h / 2, w / 2, h / 2, r
        self.box = (x - 1, y - 1, x + w + 1, y + h + 1)

    def distance(self, x, y):
        qx = abs(x - self.cx) - self.hx + self.r
        qy = abs(y - self.cy) - self.hy + self.r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - self.r


class Stroke:
    """A polyline of the given width with round ends and joins."""

    def __init__(self, points, width):
        self.points, self.half = points, width / 2
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.box = (min(xs) - self.half - 1, min(ys) - self.half - 1, max(xs) + self.half + 1, max(ys) + self.half + 1)

    def distance(self, x, y):
        best = float("inf")
        for (x0, y0), (x1, y1) in zip(self.points, self.points[1:]):
            dx, dy = x1 - x0, y1 - y0
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - x0 - t * dx, y - y0 - t * dy))
        return best - self.half


class RgbaCanvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]

    def draw(self, shape, colour, opacity=1.0):
        red, green, blue = (channel / 255 for channel in hex_colour(colour))
        x0, y0, x1, y1 = shape.box
        for row in range(max(0, int(y0)), min(self.height, math.ceil(y1))):
            line = self.pixels[row]
            for column in range(max(0, int(x0)), min(self.width, math.ceil(x1))):
                coverage = min(1.0, max(0.0, 0.5 - shape.distance(column + 0.5, row + 0.5)))
                alpha = coverage * opacity
                if alpha <= 0:
                    continue
                dr, dg, db, da = line[column]
                out = alpha + da * (1 - alpha)
                line[column] = ((red * alpha + dr * da * (1 - alpha)) / out,
                                (green * alpha + dg * da * (1 - alpha)) / out,
                                (blue * alpha + db * da * (1 - alpha)) / out, out)

    def png(self):
        rows = []
        for line in self.pixels:
            row = bytearray()
            for pixel in line:
                row += bytes(round(channel * 255) for channel in pixel)
            rows.append(row)
        return encode_png(self.width, self.height, COLOUR_TYPE_RGBA, rows)


def success_picture():
    """298 x 362: a green badge with a check mark, confetti, and two caption bars."""
    canvas = RgbaCanvas(298, 362)
    canvas.draw(Ellipse(149, 268, 92, 12), "#1f2329", 0.08)
    canvas.draw(Circle(149, 140, 122), "#2bb673", 0.16)
    canvas.draw(Circle(149, 140, 100), "#2bb673")
    canvas.draw(Stroke([(103, 142), (135, 174), (196, 110)], 20), "#ffffff")
    confetti = [
        (Circle(36, 60, 7), "#ff9f1c"), (Circle(262, 48, 6), "#2f6bff"), (Circle(274, 190, 8), "#f25c54"),
        (Circle(22, 200, 5), "#8e6cef"), (Circle(60, 258, 4), "#2f6bff"), (Circle(244, 262, 5), "#ff9f1c"),
        (RoundRect(70, 18, 18, 8, 4), "#2f6bff"), (RoundRect(214, 14, 8, 18, 4), "#2bb673"),
        (RoundRect(250, 118, 18, 8, 4), "#8e6cef"), (RoundRect(18, 124, 8, 18, 4), "#f25c54"),
    ]
    for shape, colour in confetti:
        canvas.draw(shape, colour)
    canvas.draw(RoundRect(69, 298, 160, 20, 10), "#c3cad6")
    canvas.draw(RoundRect(99, 330, 100, 16, 8), "#e1e5ec")
    return canvas.png()


OUTPUTS = {
    "build/images/img_0.png": splash_picture,
    "build/images/img_1.png": success_picture,
    "build/m/share_wexin_mini_program_icon.png": share_picture,
}


def main():
    return generated_files.run(__doc__, lambda: {path: draw() for path, draw in OUTPUTS.items()}, ROOT)


if __name__ == "__main__":
    sys.exit(main())
