#!/usr/bin/env python3
"""Draws the framework's artwork: the nine vector icons (files/*.svg, 24 by 24
point view box, strokes only, tinted at run time) and the ten bitmaps
(images/*.png at twice their size in points: the nine icons in the base font
colour and the placeholder logo). One shape list drives both forms, so they
cannot drift. Standard library only; run it from anywhere, then commit the
output."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
STROKE = 2.0
INK = (0x30, 0x30, 0x30)
BRAND = (0x00, 0x45, 0xA5)
WHITE = (0xFF, 0xFF, 0xFF)
SOFT = (0x8A, 0x8A, 0x8A)


# Shapes: ("line", x1, y1, x2, y2), ("poly", [(x, y), ...]), ("circle", cx, cy, r),
# ("dot", cx, cy, r), ("arc", cx, cy, r, from_deg, to_deg) clockwise on screen,
# ("box", x, y, w, h, radius, rotate_deg, filled).
ICONS = {
    "check": [("poly", [(5, 12.5), (10, 17.5), (19, 7)])],
    "close": [("circle", 12, 12, 9), ("line", 9, 9, 15, 15), ("line", 15, 9, 9, 15)],
    "cog": [("circle", 12, 12, 3), ("circle", 12, 12, 6.5)]
    + [("line", 12 + 6.5 * math.cos(a), 12 + 6.5 * math.sin(a), 12 + 9.5 * math.cos(a), 12 + 9.5 * math.sin(a))
       for a in (math.radians(d) for d in range(0, 360, 45))],
    "collapse": [("poly", [(6, 15), (12, 9), (18, 15)])],
    "copy": [("box", 9, 9, 11, 11, 2, 0, False), ("poly", [(5, 15), (5, 5), (15, 5)])],
    "cross": [("line", 6, 6, 18, 18), ("line", 18, 6, 6, 18)],
    "expand": [("poly", [(6, 9), (12, 15), (18, 9)])],
    "help": [("circle", 12, 12, 9), ("arc", 12, 9.5, 2.5, 180, 420),
             ("poly", [(13.25, 11.665), (12, 12.9), (12, 13.8)]), ("dot", 12, 17, 1.2)],
    "link": [("box", 2.5, 9, 11, 6, 3, -45, False), ("box", 10.5, 9, 11, 6, 3, -45, False)],
}

# The placeholder logo, 120 by 40 points: a brand badge with a check and two
# grey bars standing for a name. (colour, shape, stroke or None for filled)
LOGO = [
    (BRAND, ("box", 0, 0, 40, 40, 8, 0, True)),
    (WHITE, ("poly", [(11, 20.5), (17.5, 27), (29, 14)])),
    (INK, ("box", 48, 11, 64, 8, 4, 0, True)),
    (SOFT, ("box", 48, 24, 44, 6, 3, 0, True)),
]


def fmt(v):
    return ("%.3f" % v).rstrip("0").rstrip(".")


def rotate(x, y, cx, cy, deg):
    a = math.radians(deg)
    dx, dy = x - cx, y - cy
    return cx + dx * math.cos(a) - dy * math.sin(a), cy + dx * math.sin(a) + dy * math.cos(a)


# --- SVG -------------------------------------------------------------------

def svg_shape(shape):
    kind = shape[0]
    if kind == "line":
        _, x1, y1, x2, y2 = shape
        return '<line x1="%s" y1="%s" x2="%s" y2="%s"/>' % tuple(map(fmt, (x1, y1, x2, y2)))
    if kind == "poly":
        return '<polyline points="%s"/>' % " ".join("%s,%s" % (fmt(x), fmt(y)) for x, y in shape[1])
    if kind == "circle":
        _, cx, cy, r = shape
        return '<circle cx="%s" cy="%s" r="%s"/>' % (fmt(cx), fmt(cy), fmt(r))
    if kind == "dot":
        _, cx, cy, r = shape
        return '<circle cx="%s" cy="%s" r="%s" fill="#303030" stroke="none"/>' % (fmt(cx), fmt(cy), fmt(r))
    if kind == "arc":
        _, cx, cy, r, a0, a1 = shape
        x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
        x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
        large = 1 if (a1 - a0) % 360 > 180 else 0
        return '<path d="M%s %s A%s %s 0 %d 1 %s %s"/>' % (fmt(x0), fmt(y0), fmt(r), fmt(r), large, fmt(x1), fmt(y1))
    if kind == "box":
        _, x, y, w, h, rad, rot, _filled = shape
        extra = ' transform="rotate(%s 12 12)"' % fmt(rot) if rot else ""
        return '<rect x="%s" y="%s" width="%s" height="%s" rx="%s"%s/>' % (
            fmt(x), fmt(y), fmt(w), fmt(h), fmt(rad), extra)
    raise ValueError(kind)


def write_svg(name, shapes):
    body = "\n    ".join(svg_shape(s) for s in shapes)
    text = ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">\n'
            '  <g fill="none" stroke="#303030" stroke-width="%s" stroke-linecap="round" stroke-linejoin="round">\n'
            '    %s\n  </g>\n</svg>\n') % (fmt(STROKE), body)
    with open(os.path.join(HERE, "files", name + ".svg"), "w") as out:
        out.write(text)


# --- Raster: signed distances, one sample per pixel ----------------------------

def seg_dist(px, py, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - x1 - t * dx, py - y1 - t * dy)


def box_sdf(px, py, x, y, w, h, rad):
    cx, cy = x + w / 2, y + h / 2
    qx = abs(px - cx) - (w / 2 - rad)
    qy = abs(py - cy) - (h / 2 - rad)
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - rad


def distance(shape, px, py, half):
    """Signed distance in points from the shape's painted area (negative inside)."""
    kind = shape[0]
    if kind == "line":
        return seg_dist(px, py, *shape[1:]) - half
    if kind == "poly":
        pts = shape[1]
        return min(seg_dist(px, py, *pts[i], *pts[i + 1]) for i in range(len(pts) - 1)) - half
    if kind == "circle":
        _, cx, cy, r = shape
        return abs(math.hypot(px - cx, py - cy) - r) - half
    if kind == "dot":
        _, cx, cy, r = shape
        return math.hypot(px - cx, py - cy) - r
    if kind == "arc":
        _, cx, cy, r, a0, a1 = shape
        ang = math.degrees(math.atan2(py - cy, px - cx))
        while ang < a0:
            ang += 360
        if ang <= a1:
            return abs(math.hypot(px - cx, py - cy) - r) - half
        ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a))) for a in (a0, a1)]
        return min(math.hypot(px - ex, py - ey) for ex, ey in ends) - half
    if kind == "box":
        _, x, y, w, h, rad, rot, filled = shape
        if rot:
            px, py = rotate(px, py, 12, 12, -rot)
        d = box_sdf(px, py, x, y, w, h, rad)
        return d if filled else abs(d) - half
    raise ValueError(kind)


def raster(width_pt, height_pt, scale, layers):
    """layers: (colour, [shapes]); painted in order, source over."""
    w, h = int(width_pt * scale), int(height_pt * scale)
    pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # premultiplied
    for colour, shapes in layers:
        for j in range(h):
            for i in range(w):
                px, py = (i + 0.5) / scale, (j + 0.5) / scale
                d = min(distance(s, px, py, STROKE / 2) for s in shapes)
                cover = max(0.0, min(1.0, 0.5 - d * scale))
                if cover <= 0:
                    continue
                p = pixels[j * w + i]
                for k in range(3):
                    p[k] = colour[k] / 255 * cover + p[k] * (1 - cover)
                p[3] = cover + p[3] * (1 - cover)
    rows = []
    for j in range(h):
        row = bytearray([0])
        for i in range(w):
            r, g, b, a = pixels[j * w + i]
            if a > 0:
                row += bytes([round(r / a * 255), round(g / a * 255), round(b / a * 255), round(a * 255)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return w, h, b"".join(rows)


def write_png(path, w, h, data):
    def chunk(kind, payload):
        return struct.pack(">I", len(payload)) + kind + payload + struct.pack(">I", zlib.crc32(kind + payload))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(data, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    for name, shapes in ICONS.items():
        write_svg(name, shapes)
        write_png(os.path.join(HERE, "images", name + ".png"), *raster(24, 24, 2, [(INK, shapes)]))
    write_png(os.path.join(HERE, "images", "logo.png"), *raster(120, 40, 2, [(c, [s]) for c, s in LOGO]))


if __name__ == "__main__":
    main()
