#!/usr/bin/env python3
"""Draws Tarnlow's tray images and application icon as PNG files (standard library only).

    tools/make-icons.py [resources-folder]

Tray images, all drawn from one source, resources/icons/src/tarnlow-status.svg: a small menu
card, dark with a light rim and light lines, so it reads on light and on dark panels; the image
shown while the menu is open swaps them. Every edge sits on the pixel grid of its size, so the
small sizes stay sharp. They are written under the icon theme's names,
icons/hicolor/<size>/status/tarnlow-status(-active).png and scalable/status/*.svg, which a
theme may replace, and as TarnlowMenuBarIcon / TarnlowMenuBarInverseIcon (22 px, with -16,
-24 and @2x variants), the resources the program falls back on.
Application icon: icons/hicolor/<size>/apps/tarnlow.png for the launcher and the about panel.
"""
import os
import re
import struct
import sys
import zlib
import xml.etree.ElementTree as ET

SS = 8  # samples per pixel edge for the smooth parts


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(bytes(max(0, min(255, int(round(c)))) for c in pixels[y][x]))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def blank(size):
    return [[(0, 0, 0, 0) for _ in range(size)] for _ in range(size)]


def over(dst, color, coverage):
    """Source-over compositing of a straight-alpha colour with the given coverage."""
    r, g, b, a = color
    a = a * coverage / 255.0
    dr, dg, db, da = dst
    da /= 255.0
    out_a = a + da * (1 - a)
    if out_a <= 0:
        return (0, 0, 0, 0)
    mix = lambda s, d: (s * a + d * da * (1 - a)) / out_a
    return (mix(r, dr), mix(g, dg), mix(b, db), out_a * 255)


def rounded_rect_coverage(x, y, left, top, right, bottom, radius):
    """Coverage of pixel (x, y) by a rounded rectangle, supersampled."""
    inside = 0
    for sy in range(SS):
        py = y + (sy + 0.5) / SS
        for sx in range(SS):
            px = x + (sx + 0.5) / SS
            if px < left or px > right or py < top or py > bottom:
                continue
            cx = min(max(px, left + radius), right - radius)
            cy = min(max(py, top + radius), bottom - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                inside += 1
    return inside / (SS * SS)


def fill_rounded(img, left, top, right, bottom, radius, color):
    size = len(img)
    for y in range(max(0, int(top)), min(size, int(bottom) + 1)):
        for x in range(max(0, int(left)), min(size, int(right) + 1)):
            c = rounded_rect_coverage(x, y, left, top, right, bottom, radius)
            if c > 0:
                img[y][x] = over(img[y][x], color, c)


def fill_polygon(img, points, color):
    size = len(img)
    def inside(px, py):
        n, hit = len(points), False
        for i in range(n):
            x1, y1 = points[i]
            x2, y2 = points[(i + 1) % n]
            if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit
    for y in range(size):
        for x in range(size):
            n = sum(inside(x + (sx + 0.5) / SS, y + (sy + 0.5) / SS) for sy in range(SS) for sx in range(SS))
            if n:
                img[y][x] = over(img[y][x], color, n / (SS * SS))


SVG_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons",
                          "src", "tarnlow-status.svg")
# The image shown while the tray menu is open swaps the card's colours.
ACTIVE_STYLE = {"edge": ("#222226", 1.0), "card": ("#f6f6f6", 1.0), "ink": ("#222226", 1.0)}


def read_tray_svg(path=SVG_SOURCE):
    """The source's classes (colour, opacity) and its rectangles, in drawing order."""
    root = ET.parse(path).getroot()
    ns = "{http://www.w3.org/2000/svg}"
    styles = {}
    for rule in re.finditer(r"\.([\w-]+)\s*\{([^}]*)\}", root.find(ns + "style").text):
        props = dict((k.strip(), v.strip()) for k, v in
                     (p.split(":") for p in rule.group(2).split(";") if ":" in p))
        styles[rule.group(1)] = (props["fill"], float(props.get("fill-opacity", "1")))
    rects = [dict((k, r.get(k)) for k in ("class", "x", "y", "width", "height", "rx"))
             for r in root.iter(ns + "rect")]
    return root.get("viewBox"), styles, rects


def rgba(color, opacity):
    return (int(color[1:3], 16), int(color[3:5], 16), int(color[5:7], 16), 255 * opacity)


def tray_icon(size, inverse):
    """The source drawn at a size, every edge rounded to the pixel grid of that size."""
    view_box, styles, rects = read_tray_svg()
    if inverse:
        styles = dict(styles, **ACTIVE_STYLE)
    unit = size / float(view_box.split()[2])
    img = blank(size)
    for r in rects:
        left, top = round(float(r["x"]) * unit), round(float(r["y"]) * unit)
        right = left + max(1, round(float(r["width"]) * unit))
        bottom = top + max(1, round(float(r["height"]) * unit))
        radius = float(r["rx"] or 0) * unit
        color = rgba(*styles[r["class"]])
        if radius:
            fill_rounded(img, left, top, right, bottom, max(0.5, radius), color)
        else:
            for yy in range(top, bottom):
                for xx in range(left, right):
                    img[yy][xx] = over(img[yy][xx], color, 1.0)
    return img


def active_svg():
    """The source with the colours of the open menu, for the scalable theme image."""
    with open(SVG_SOURCE) as f:
        text = f.read()
    for name, (color, opacity) in ACTIVE_STYLE.items():
        text = re.sub(r"\.%s \{[^}]*\}" % name,
                      ".%s { fill: %s; fill-opacity: %g; }" % (name, color, opacity), text)
    return text


def app_icon(size):
    img = blank(size)
    u = size / 64.0
    fill_rounded(img, 2 * u, 2 * u, size - 2 * u, size - 2 * u, 12 * u, (31, 94, 204, 255))
    fill_rounded(img, 3 * u, 3 * u, size - 3 * u, size / 2, 11 * u, (255, 255, 255, 28))
    # The menu card.
    fill_rounded(img, 12 * u, 12 * u, 50 * u, 54 * u, 4 * u, (250, 250, 250, 255))
    fill_rounded(img, 12 * u, 12 * u, 50 * u, 21 * u, 4 * u, (210, 222, 245, 255))
    for i, length in enumerate([30, 22, 26, 18]):
        top = (26 + i * 7) * u
        fill_rounded(img, 17 * u, top, (17 + length) * u, top + 3 * u, 1.5 * u, (70, 78, 92, 255))
    # The pointer the menu pops up at.
    arrow = [(38, 34), (38, 58), (44, 52), (48, 61), (52, 59), (48, 50), (56, 50)]
    fill_polygon(img, [((x + 1.5) * u, (y + 1.5) * u) for x, y in arrow], (0, 0, 0, 90))
    fill_polygon(img, [(x * u, y * u) for x, y in arrow], (20, 20, 24, 255))
    inner = [(40, 39), (40, 53.5), (44.5, 49), (48.5, 57.5), (49.8, 57), (45.8, 48.5), (51.5, 48.5)]
    fill_polygon(img, [(x * u, y * u) for x, y in inner], (255, 255, 255, 255))
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    variants = {"": 22, "-16": 16, "-24": 24, "@2x": 44, "-16@2x": 32, "-24@2x": 48}
    for name, inverse in (("TarnlowMenuBarIcon", False), ("TarnlowMenuBarInverseIcon", True)):
        for suffix, size in variants.items():
            write_png(os.path.join(out, f"{name}{suffix}.png"), size, size, tray_icon(size, inverse))
    # The same images under the icon theme's names, which a theme may replace.
    for theme_name, inverse in (("tarnlow-status", False), ("tarnlow-status-active", True)):
        for size in (16, 22, 24, 32, 48):
            folder = os.path.join(out, "icons", "hicolor", f"{size}x{size}", "status")
            os.makedirs(folder, exist_ok=True)
            write_png(os.path.join(folder, theme_name + ".png"), size, size, tray_icon(size, inverse))
        folder = os.path.join(out, "icons", "hicolor", "scalable", "status")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, theme_name + ".svg"), "w") as f:
            f.write(active_svg() if inverse else open(SVG_SOURCE).read())
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        folder = os.path.join(out, "icons", "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "tarnlow.png"), size, size, app_icon(size))


if __name__ == "__main__":
    main()
