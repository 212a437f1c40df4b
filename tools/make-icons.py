#!/usr/bin/env python3
"""Draws Tarnlow's tray images and application icon as PNG files (standard library only).

    tools/make-icons.py [resources-folder]

Tray images: TarnlowMenuBarIcon (normal) and TarnlowMenuBarInverseIcon (while the menu is
open) at 22 px, with -16, -24 and @2x variants. Each is a small menu card: a dark card with a
light rim and light lines, so it reads on light and on dark panels; the inverse swaps them.
Every edge sits on the pixel grid of its size, so the small sizes stay sharp.
Application icon: icons/hicolor/<size>/apps/tarnlow.png for the launcher and the about panel.
"""
import os
import struct
import sys
import zlib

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


def tray_icon(size, inverse):
    """A menu card: rim, card, a title bar and three item lines, all on whole pixels."""
    img = blank(size)
    unit = size / 22.0
    rim = max(1, round(unit))
    left, right = round(2 * unit), size - round(2 * unit)
    top, bottom = round(3 * unit), size - round(3 * unit)
    dark, light = (34, 34, 38, 255), (246, 246, 246, 255)
    card, ink, edge = (light, dark, dark) if inverse else (dark, light, (240, 240, 240, 235))
    radius = max(1.0, 2.5 * unit)
    fill_rounded(img, left, top, right, bottom, radius, edge)
    fill_rounded(img, left + rim, top + rim, right - rim, bottom - rim, max(0.5, radius - rim), card)
    inner_left, inner_right = left + rim + max(1, round(2 * unit)), right - rim - max(1, round(2 * unit))
    bar = max(1, round(2 * unit))
    gap = max(1, round(1.5 * unit))
    y = top + rim + max(1, round(2 * unit))
    # The title bar, full width, then item lines of varied lengths as menus have.
    lengths = [1.0, 0.8, 0.6, 0.85]
    for i, fraction in enumerate(lengths):
        h = bar if i == 0 else max(1, bar - (1 if size < 32 else 0))
        if y + h > bottom - rim - 1:
            break
        width = round((inner_right - inner_left) * fraction)
        for yy in range(y, y + h):
            for xx in range(inner_left, inner_left + width):
                img[yy][xx] = over(img[yy][xx], ink, 1.0)
        y += h + gap + (gap if i == 0 else 0)
    return img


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
    for size in (16, 22, 24, 32, 48, 64, 128, 256):
        folder = os.path.join(out, "icons", "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "tarnlow.png"), size, size, app_icon(size))


if __name__ == "__main__":
    main()
