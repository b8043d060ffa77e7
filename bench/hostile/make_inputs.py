#!/usr/bin/env python3
"""Writes the hostile inputs that bench/hostile/hostile_bench.sh measures:
small documents that ask for a great deal of work or memory.

    make_inputs.py OUT_DIR
"""
import gzip
import os
import sys


def write(path, text, mode="w"):
    with open(path, mode) as f:
        f.write(text)


def solid_png(side, pixel, colour_type):
    """A PNG of side x side pixels, each `pixel` (colour type 0: grey, 2: RGB)."""
    import struct
    import zlib
    raw = (b"\0" + pixel * side) * side
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def entities(out):
    # Nine levels of ten references each: 10^9 characters once expanded.
    decl = ['<!ENTITY a0 "lol">']
    for i in range(1, 10):
        decl.append('<!ENTITY a%d "%s">' % (i, ("&a%d;" % (i - 1)) * 10))
    return ('<?xml version="1.0"?>\n<!DOCTYPE svg [\n' + "\n".join(decl) + "\n]>\n"
            '<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">\n'
            "<text x=\"0\" y=\"20\">&a9;</text>\n"
            "<title>&a9;</title>\n</svg>\n")


def plain_text(out):
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
             "eiusmod tempor incididunt ut labore et dolore magna aliqua ")
    body = (words * (300 * 1024 // len(words) + 1))[:300 * 1024]
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">'
            '<text x="0" y="20" font-size="12">' + body + "</text></svg>\n")


def long_text(out):
    # 190 000 glyphs, just under the work budget, in one text node laid
    # along a path that runs back and forth over the whole picture: one
    # run of glyphs, all of it in sight.
    words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do "
             "eiusmod tempor incididunt ut labore et dolore magna aliqua ")
    body = (words * (190000 // len(words) + 1))[:190000]
    rows = []
    for i in range(200):
        y = 3 + i * 5
        rows.append("M0 %g H1000" % y if i % 2 == 0 else "L1000 %g H0" % y)
    path = " ".join(rows).replace(" M", " L")
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="1000" height="1000"><path id="p" d="' + path + '" fill="none"/>'
            '<text font-size="2"><textPath xlink:href="#p">' + body + "</textPath></text></svg>\n")


def use_fanout(out):
    # A blurred rectangle behind five levels of ten uses each: 10^5 blurs.
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
             ' width="100" height="100"><defs>'
             '<filter id="f"><feGaussianBlur stdDeviation="5"/></filter>'
             '<rect id="l0" width="50" height="50" filter="url(#f)"/>']
    for lvl in range(1, 6):
        uses = "".join('<use xlink:href="#l%d" x="%d"/>' % (lvl - 1, i) for i in range(10))
        parts.append('<g id="l%d">%s</g>' % (lvl, uses))
    parts.append('</defs><use xlink:href="#l5"/></svg>\n')
    return "".join(parts)


def picture_uses(out):
    import base64
    inner = ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
             + "".join('<circle cx="%d" cy="%d" r="5" fill="#%02x4080"/>' % (i % 100, i // 100 * 10, i % 256)
                       for i in range(200)) + "</svg>")
    url = "data:image/svg+xml;base64," + base64.b64encode(inner.encode()).decode()
    uses = "".join('<use xlink:href="#p" x="%d" y="%d"/>' % (i % 10 * 10, i // 10 * 10) for i in range(100))
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="100" height="100"><defs><image id="p" width="100" height="100" xlink:href="'
            + url + '"/></defs>' + uses + "</svg>\n")


def big_png_uses(out):
    write(os.path.join(out, "big.png"), solid_png(8000, b"\x30\x60\x90", 2), "wb")
    uses = "".join('<use xlink:href="#p" x="%d" y="%d"/>' % (i % 20, i // 20) for i in range(300))
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="100" height="100"><defs><image id="p" width="80" height="80" xlink:href="big.png"/>'
            "</defs>" + uses + "</svg>\n")


def nested_opacity(out):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
            + '<g opacity="0.99">' * 60 + '<rect x="10" y="10" width="5" height="5"/>'
            + "</g>" * 60 + "</svg>\n")


def million_rects(out):
    rects = "".join('<rect x="%d" y="%d" width="1" height="1"/>' % (i % 25 * 4, i // 25 % 20 * 5)
                    for i in range(10 ** 6))
    doc = ('<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">' + rects + "</svg>\n")
    with gzip.open(os.path.join(out, "million_rects.svgz"), "wb", 9) as f:
        f.write(doc.encode())
    return None


def import_fanout(out):
    # Four levels of style sheets, each importing the next level 30 times.
    d = os.path.join(out, "imports")
    os.makedirs(d, exist_ok=True)
    for lvl in range(4):
        body = "".join('@import "s%d.css";\n' % (lvl + 1) for _ in range(30)) if lvl < 3 else ""
        write(os.path.join(d, "s%d.css" % lvl), body + "rect { fill: green; }\n")
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
            '<style>@import "imports/s0.css";</style><rect width="100" height="100"/></svg>\n')


def deep_selectors(out):
    # 500 nested groups and a selector of 30 compounds that almost matches
    # at every one of them: backtracking tries every way to place 30
    # compounds among 500 ancestors.
    sel = " ".join(["a"] + ["g"] * 30 + ["rect"])
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><style>'
            + sel + "{fill:red}</style>" + "<g>" * 500 + '<rect width="100" height="100"/>'
            + "</g>" * 500 + "</svg>\n")


def sibling_selectors(out):
    # 2000 sibling groups and a chain of 20 "~" compounds.
    sel = " ~ ".join(["a"] + ["g"] * 20 + ["rect"])
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><style>'
            + sel + "{fill:red}</style>" + "<g/>" * 2000 + '<rect width="100" height="100"/>'
            + "</svg>\n")


def nth_of_siblings(out):
    # :nth-child(... of S) over 30 000 siblings: counting the matching
    # siblings afresh for each one asks S 450 million times.
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><style>'
            "g:nth-child(2n of :not(.q)){fill:red} g:nth-last-child(3 of g){fill:blue}</style>"
            + "<g/>" * 30000 + "</svg>\n")


def many_rules(out):
    # 3000 rules that each must look at each of 50 000 elements: refused
    # as too complex once the matching steps pass their limit.
    rules = "".join(":not(.c%d) g{stroke-width:%d}\n" % (i, i) for i in range(3000))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><style>'
            + rules + "</style><g>" + "<g/>" * 50000 + "</g></svg>\n")


def one_square(out):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
            '<rect x="10" y="10" width="80" height="80" fill="teal"/></svg>\n')


def svg_open(w=100, h=100):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'
            ' width="%d" height="%d">' % (w, h))


def big_filter(out):
    # A blurred square over the whole picture: drawn, not left out, at 4000 px.
    return (svg_open() + '<filter id="f"><feGaussianBlur stdDeviation="2"/></filter>'
            '<rect x="10" y="10" width="80" height="80" fill="teal" filter="url(#f)"/></svg>\n')


def morphology(out):
    # A dilation of radius 500 over the whole picture: pixels x radius.
    return (svg_open() + '<filter id="f" x="0" y="0" width="1" height="1">'
            '<feMorphology operator="dilate" radius="50"/></filter>'
            + '<rect width="100" height="100" fill="teal" filter="url(#f)"/>' * 4 + "</svg>\n")


def convolve(out):
    # A convolution of order 64: 4,096 taps a pixel.
    kernel = " ".join(["1"] * 64 * 64)
    return (svg_open() + '<filter id="f" x="0" y="0" width="1" height="1">'
            '<feConvolveMatrix order="64" kernelMatrix="' + kernel + '"/></filter>'
            + '<rect width="100" height="100" fill="teal" filter="url(#f)"/>' * 4 + "</svg>\n")


def pattern_tiles(out):
    # A pattern of tiny tiles, each tile a pattern of tiny tiles, used by
    # many full-picture rectangles.
    return (svg_open() + '<defs><pattern id="a" width="0.5" height="0.5" patternUnits="userSpaceOnUse">'
            '<rect width="0.25" height="0.25" fill="red"/></pattern>'
            '<pattern id="b" width="2" height="2" patternUnits="userSpaceOnUse">'
            '<rect width="2" height="2" fill="url(#a)"/></pattern></defs>'
            + '<rect width="100" height="100" fill="url(#b)"/>' * 2000 + "</svg>\n")


def use_fills(out):
    # 10^5 full-picture fills through use: five levels of ten uses.
    parts = [svg_open() + '<defs><rect id="l0" width="100" height="100" fill="teal"/>']
    for lvl in range(1, 6):
        parts.append('<g id="l%d">%s</g>' % (lvl, '<use xlink:href="#l%d"/>' % (lvl - 1) * 10))
    return "".join(parts) + '</defs><use xlink:href="#l5"/></svg>\n'


def markers(out):
    # 10^5 markers, each filling the whole picture.
    pts = " ".join("%d,%d" % (i % 100, i // 100 % 100) for i in range(100000))
    return (svg_open() + '<marker id="m" markerUnits="userSpaceOnUse" markerWidth="200" markerHeight="200"'
            ' refX="100" refY="100" overflow="visible"><rect width="200" height="200" fill="teal"/></marker>'
            '<polyline points="' + pts + '" fill="none" stroke="none" marker-mid="url(#m)"/></svg>\n')


def nested_pictures(out):
    # SVG pictures in data URLs, each used ten times, three deep.
    import base64
    doc = svg_open() + "".join('<circle cx="%d" cy="50" r="40" fill="teal"/>' % i for i in range(50)) + "</svg>"
    for _ in range(3):
        url = "data:image/svg+xml;base64," + base64.b64encode(doc.encode()).decode()
        doc = (svg_open() + '<defs><image id="p" width="100" height="100" xlink:href="' + url + '"/></defs>'
               + "".join('<use xlink:href="#p" x="%d"/>' % i for i in range(10)) + "</svg>")
    return doc + "\n"


def unused_pngs(out):
    # Twelve 8192 x 8192 PNGs of a few kilobytes each, never drawn: hidden,
    # or out of sight.
    png = solid_png(8192, b"\0", 0)
    for i in range(12):
        write(os.path.join(out, "blank8k-%d.png" % i), png, "wb")
    images = "".join('<image %s width="10" height="10" xlink:href="blank8k-%d.png"/>'
                     % ('visibility="hidden"' if i % 2 else 'x="1000"', i) for i in range(12))
    return svg_open() + images + '<rect width="10" height="10"/></svg>\n'


def path_points(out):
    # One path of 20 million points, in a .svgz of some 75 KB.
    d = "M0 0" + " 1 1" * 20000000
    doc = svg_open() + '<path d="' + d + '"/></svg>\n'
    with gzip.open(os.path.join(out, "path_points.svgz"), "wb", 9) as f:
        f.write(doc.encode())
    return None


def deep_nesting(out):
    # 100,000 nested groups around a square.
    return (svg_open() + "<g>" * 100000 + '<rect width="50" height="50" fill="teal"/>'
            + "</g>" * 100000 + "</svg>\n")


def nested_opacity_full(out):
    # Sixty nested groups of opacity over the whole picture.
    return (svg_open() + '<g opacity="0.99">' * 60 + '<rect width="100" height="100"/>'
            + "</g>" * 60 + "</svg>\n")


def emoji_uses(out):
    # 10^4 colour emoji over the whole picture, through four levels of uses.
    s = (svg_open() + '<defs><text id="l0" font-family="Noto Color Emoji" font-size="90" y="90">'
         "\U0001F600</text>")
    for lvl in range(1, 5):
        s += '<g id="l%d">%s</g>' % (lvl, '<use xlink:href="#l%d"/>' % (lvl - 1) * 10)
    return s + '</defs><use xlink:href="#l4"/></svg>\n'


def emoji_text(out):
    # Colour bitmap glyphs, large, many times.
    return (svg_open(1000, 1000) + '<text font-family="Noto Color Emoji" font-size="900" y="900">'
            + "\U0001F600" * 2000 + "</text></svg>\n")


# name, writer, size argument (the -s of the run)
CASES = [
    ("entities", entities, 512),
    ("plain_text", plain_text, 512),
    ("long_text", long_text, 1000),
    ("use_fanout", use_fanout, 512),
    ("picture_uses", picture_uses, 512),
    ("big_png_uses", big_png_uses, 512),
    ("nested_opacity", nested_opacity, 4096),
    ("million_rects", million_rects, 512),
    ("import_fanout", import_fanout, 512),
    ("deep_selectors", deep_selectors, 512),
    ("sibling_selectors", sibling_selectors, 512),
    ("nth_of_siblings", nth_of_siblings, 512),
    ("many_rules", many_rules, 512),
    ("one_square", one_square, 20000),
    ("big_filter", big_filter, 4000),
    ("morphology", morphology, 2048),
    ("convolve", convolve, 2048),
    ("pattern_tiles", pattern_tiles, 2048),
    ("use_fills", use_fills, 2048),
    ("markers", markers, 1024),
    ("nested_pictures", nested_pictures, 1024),
    ("unused_pngs", unused_pngs, 256),
    ("path_points", path_points, 1024),
    ("deep_nesting", deep_nesting, 256),
    ("emoji_text", emoji_text, 2048),
    ("nested_opacity_full", nested_opacity_full, 4096),
    ("emoji_uses", emoji_uses, 2048),
]


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "cases.txt"), "w") as listing:
        for name, writer, size in CASES:
            text = writer(out)
            fname = name + (".svgz" if text is None else ".svg")
            if text is not None:
                write(os.path.join(out, fname), text)
            listing.write("%s %s %d\n" % (name, fname, size))


if __name__ == "__main__":
    main()
