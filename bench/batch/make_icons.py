#!/usr/bin/env python3
"""Writes N small SVG icons (24 x 24 view box, as icon sets draw them) into a
directory: filled and stroked shapes, paths with curves, gradients, groups
with transforms and opacity. The same N gives the same files every time.

    make_icons.py OUT_DIR N
"""
import os
import random
import sys


def colour(rng):
    return "#%06x" % rng.randrange(0x1000000)


def shape(rng):
    kind = rng.randrange(6)
    fill = colour(rng)
    if kind == 0:
        x, y = rng.uniform(1, 10), rng.uniform(1, 10)
        return ('<rect x="%.2f" y="%.2f" width="%.2f" height="%.2f" rx="%.1f" fill="%s"/>'
                % (x, y, rng.uniform(4, 22 - x), rng.uniform(4, 22 - y), rng.uniform(0, 3), fill))
    if kind == 1:
        return ('<circle cx="%.2f" cy="%.2f" r="%.2f" fill="%s" stroke="%s" stroke-width="%.1f"/>'
                % (rng.uniform(6, 18), rng.uniform(6, 18), rng.uniform(2, 6), fill, colour(rng),
                   rng.uniform(0.5, 2)))
    if kind == 2:
        pts = " ".join("%.2f,%.2f" % (rng.uniform(1, 23), rng.uniform(1, 23)) for _ in range(5))
        return '<polygon points="%s" fill="%s" fill-rule="evenodd"/>' % (pts, fill)
    if kind == 3:
        d = "M%.1f %.1f" % (rng.uniform(2, 6), rng.uniform(2, 22))
        for _ in range(3):
            d += " C%.1f %.1f %.1f %.1f %.1f %.1f" % tuple(rng.uniform(1, 23) for _ in range(6))
        return ('<path d="%s" fill="none" stroke="%s" stroke-width="%.1f" stroke-linecap="round" '
                'stroke-linejoin="round"/>' % (d, fill, rng.uniform(1, 3)))
    if kind == 4:
        return ('<path d="M12 2a10 10 0 1 0 0.01 0zm0 %.1fa%.1f %.1f 0 1 1-0.01 0z" fill="%s"/>'
                % (rng.uniform(4, 8), rng.uniform(2, 5), rng.uniform(2, 5), fill))
    return ('<ellipse cx="12" cy="12" rx="%.1f" ry="%.1f" fill="url(#g)" '
            'transform="rotate(%d 12 12)"/>' % (rng.uniform(4, 11), rng.uniform(2, 8),
                                                rng.randrange(360)))


def icon(rng):
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">',
             '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
             '<stop offset="0" stop-color="%s"/><stop offset="1" stop-color="%s"/>'
             '</linearGradient></defs>' % (colour(rng), colour(rng))]
    for _ in range(rng.randrange(2, 6)):
        parts.append(shape(rng))
    if rng.random() < 0.3:
        parts.append('<g opacity="0.6" transform="translate(2 2) scale(0.8)">%s%s</g>'
                     % (shape(rng), shape(rng)))
    parts.append("</svg>\n")
    return "\n".join(parts)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    os.makedirs(out, exist_ok=True)
    rng = random.Random(2026)
    for i in range(count):
        with open(os.path.join(out, "icon%05d.svg" % i), "w") as f:
            f.write(icon(rng))


if __name__ == "__main__":
    main()
