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
    import struct
    import zlib
    side = 8000
    raw = (b"\0" + b"\x30\x60\x90" * side) * side
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    write(os.path.join(out, "big.png"), png, "wb")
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


def one_square(out):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">'
            '<rect x="10" y="10" width="80" height="80" fill="teal"/></svg>\n')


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
    ("one_square", one_square, 20000),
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
