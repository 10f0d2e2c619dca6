#!/usr/bin/env python3
"""Writes the two success animations as Lottie JSON (format version 5.6.10).

    make_lottie.py           write build/newbieSuccess.json and build/paymentSuccess.json
    make_lottie.py --check   compare with the files on disk (exit 1 on a difference)

Standard library only. The animations are committed; the build never runs this.
"""

import json
import math
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
sys.path.insert(0, str(ROOT / "tools"))
import generated_files  # noqa: E402
LOTTIE_VERSION = "5.6.10"

GREEN = "#2bb673"
WHITE = "#ffffff"
CONFETTI_COLOURS = ("#2f6bff", "#ff9f1c", "#f25c54", "#8e6cef", "#2bb673", "#2f6bff")

EASE_OUT = ({"x": [0.333], "y": [0]}, {"x": [0.667], "y": [1]})


def rgba(colour):
    return [round(int(colour[i:i + 2], 16) / 255, 4) for i in (1, 3, 5)] + [1]


def static(value):
    return {"a": 0, "k": value}


def animated(*keys):
    """Keyframes from (frame, value) pairs; every segment eases out, the last key only holds its value."""
    frames = []
    for number, (frame, value) in enumerate(keys):
        value = value if isinstance(value, list) else [value]
        key = {"t": frame, "s": value}
        if number + 1 < len(keys):
            out_ease, in_ease = EASE_OUT
            dims = len(value)
            key["o"] = {"x": out_ease["x"] * dims, "y": out_ease["y"] * dims}
            key["i"] = {"x": in_ease["x"] * dims, "y": in_ease["y"] * dims}
        frames.append(key)
    return {"a": 1, "k": frames}


def layer_transform(position, scale=None, opacity=None):
    return {
        "o": opacity or static(100),
        "r": static(0),
        "p": position if isinstance(position, dict) else static(position + [0]),
        "a": static([0, 0, 0]),
        "s": scale or static([100, 100, 100]),
    }


def group_transform():
    return {"ty": "tr", "p": static([0, 0]), "a": static([0, 0]), "s": static([100, 100]), "r": static(0),
            "o": static(100), "sk": static(0), "sa": static(0), "nm": "Transform"}


def group(name, items):
    return {"ty": "gr", "nm": name, "it": items + [group_transform()], "np": len(items), "cix": 2, "bm": 0,
            "ix": 1, "hd": False}


def ellipse(diameter):
    return {"ty": "el", "d": 1, "s": static([diameter, diameter]), "p": static([0, 0]), "nm": "Ellipse"}


def rectangle(width, height, roundness):
    return {"ty": "rc", "d": 1, "s": static([width, height]), "p": static([0, 0]), "r": static(roundness),
            "nm": "Rectangle"}


def open_path(points):
    zeros = [[0, 0] for _ in points]
    return {"ty": "sh", "ind": 0, "nm": "Path",
            "ks": static({"i": zeros, "o": zeros, "v": [list(p) for p in points], "c": False})}


def fill(colour):
    return {"ty": "fl", "c": static(rgba(colour)), "o": static(100), "r": 1, "bm": 0, "nm": "Fill"}


def stroke(colour, width, opacity=None):
    return {"ty": "st", "c": static(rgba(colour)), "o": opacity or static(100), "w": static(width),
            "lc": 2, "lj": 2, "bm": 0, "nm": "Stroke"}


def trim_end(*keys):
    return {"ty": "tm", "s": static(0), "e": animated(*keys), "o": static(0), "m": 1, "nm": "Trim"}


def shape_layer(index, name, ip, op, transform, shapes):
    return {"ddd": 0, "ind": index, "ty": 4, "nm": name, "sr": 1, "ks": transform, "ao": 0,
            "shapes": shapes, "ip": ip, "op": op, "st": 0, "bm": 0}


def animation(name, width, height, ip, op, layers):
    # Lottie draws the first layer on top: the list runs from front to back.
    for number, layer in enumerate(layers, start=1):
        layer["ind"] = number
    return {"v": LOTTIE_VERSION, "fr": 30, "ip": ip, "op": op, "w": width, "h": height, "nm": name,
            "ddd": 0, "assets": [], "layers": layers, "markers": []}


def newbie_success():
    """36 x 28: a green dot pops up, a check mark is drawn on it, a ring spreads out."""
    ip, op = 0, 22
    centre = [18, 14]
    check = shape_layer(0, "check", ip, op, layer_transform(centre), [
        group("check", [open_path([(-5.5, 0.5), (-1.5, 4.5), (5.5, -3.5)]), trim_end((6, 0), (15, 100)),
                        stroke(WHITE, 2.4)])])
    dot = shape_layer(0, "dot", ip, op,
                      layer_transform(centre, scale=animated((0, [0, 0, 100]), (6, [115, 115, 100]),
                                                             (10, [100, 100, 100]))),
                      [group("dot", [ellipse(20), fill(GREEN)])])
    ring = shape_layer(0, "ring", ip, op,
                       layer_transform(centre, scale=animated((8, [100, 100, 100]), (21, [135, 135, 100])),
                                       opacity=animated((7, 0), (8, 80), (21, 0))),
                       [group("ring", [ellipse(21), stroke(GREEN, 1)])])
    return animation("newbieSuccess", 36, 28, ip, op, [check, dot, ring])


def payment_success():
    """2000 x 1100: a badge scales in, its check mark is drawn, a halo spreads and confetti flies out."""
    ip, op = 1, 33
    centre = [1000, 520]
    check = shape_layer(0, "check", ip, op, layer_transform(centre), [
        group("check", [open_path([(-80, 6), (-24, 62), (88, -54)]), trim_end((9, 0), (21, 100)),
                        stroke(WHITE, 36)])])
    badge = shape_layer(0, "badge", ip, op,
                        layer_transform(centre, scale=animated((1, [0, 0, 100]), (9, [110, 110, 100]),
                                                               (13, [100, 100, 100]))),
                        [group("badge", [ellipse(360), fill(GREEN)])])
    halo = shape_layer(0, "halo", ip, op,
                       layer_transform(centre, scale=animated((1, [60, 60, 100]), (24, [135, 135, 100])),
                                       opacity=animated((1, 60), (24, 0))),
                       [group("halo", [ellipse(420), stroke(GREEN, 12)])])
    confetti = []
    for number, colour in enumerate(CONFETTI_COLOURS):
        angle = math.radians(-90 + number * 60 + 20)
        start = [centre[0] + 200 * math.cos(angle), centre[1] + 200 * math.sin(angle), 0]
        end = [centre[0] + 420 * math.cos(angle), centre[1] + 420 * math.sin(angle), 0]
        start, end = [round(v, 1) for v in start], [round(v, 1) for v in end]
        moving = animated((5, start), (28, end))
        moving["k"][0].update({"to": [0, 0, 0], "ti": [0, 0, 0]})
        piece = rectangle(36, 16, 8) if number % 2 else ellipse(24)
        confetti.append(shape_layer(0, "confetti %d" % (number + 1), ip, op,
                                    layer_transform(moving, opacity=animated((5, 0), (9, 100), (24, 100), (31, 0))),
                                    [group("confetti", [piece, fill(colour)])]))
    return animation("paymentSuccess", 2000, 1100, ip, op, [check, badge, halo] + confetti)


OUTPUTS = {
    "build/newbieSuccess.json": newbie_success,
    "build/paymentSuccess.json": payment_success,
}


def serialised(animation_json):
    return (json.dumps(animation_json, ensure_ascii=False, separators=(",", ":")) + "\n").encode("utf-8")


def main():
    return generated_files.run(__doc__, lambda: {path: serialised(make()) for path, make in OUTPUTS.items()}, ROOT)


if __name__ == "__main__":
    sys.exit(main())
