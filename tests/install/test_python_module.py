"""The Python module `rastrel` as installed: pixels, errors and threads."""
import ast
import gzip
import os
import pathlib
import subprocess
import tempfile
import threading
import unittest

import rastrel

from install_support import installed, pixel, read_png, run

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
SHAPES = os.path.join(DATA, "shapes.svg")
with open(SHAPES, "rb") as _f:
    SHAPES_BYTES = _f.read()


def rgba_at(width, data, x, y):
    i = (y * width + x) * 4
    return tuple(data[i:i + 4])


class Close:
    def assertNear(self, got, want, tolerance=2):
        self.assertEqual(len(got), len(want))
        for a, b in zip(got, want):
            self.assertLessEqual(abs(a - b), tolerance, (got, want))


class Pixels(unittest.TestCase, Close):
    def test_sources_of_every_kind_give_one_picture(self):
        sources = {
            "bytes": SHAPES_BYTES,
            "text": SHAPES_BYTES.decode(),
            "path str": SHAPES,
            "pathlib": pathlib.Path(SHAPES),
            "gzip bytes": gzip.compress(SHAPES_BYTES),
        }
        want = rastrel.render(SHAPES_BYTES, size=40)
        for name, source in sources.items():
            with self.subTest(source=name):
                self.assertEqual(rastrel.render(source, size=40), want)
        width, height, rows = read_png(want)
        self.assertEqual((width, height), (40, 20))
        self.assertNear(pixel(rows, 5, 10), (255, 0, 0, 255))
        self.assertNear(pixel(rows, 29, 10), (0, 255, 0, 255))

    def test_rgba_straight_and_premultiplied(self):
        w, h, straight = rastrel.render_rgba(SHAPES_BYTES, size=40)
        _, _, premultiplied = rastrel.render_rgba(SHAPES_BYTES, size=40, premultiplied=True)
        self.assertEqual((w, h, len(straight)), (40, 20, 40 * 20 * 4))
        self.assertNear(rgba_at(w, straight, 33, 10), (0, 0, 255, 128))
        self.assertNear(rgba_at(w, premultiplied, 33, 10), (0, 0, 128, 128))
        # The PNG holds the straight pixels.
        _, _, rows = read_png(rastrel.render(SHAPES_BYTES, size=40))
        self.assertEqual(pixel(rows, 33, 10), rgba_at(w, straight, 33, 10))

    def test_sizes_box_background_and_edge_rule(self):
        cases = [
            # options, size, (x, y), expected RGBA
            (dict(size=10, fixed="height"), (20, 10), (2, 5), (255, 0, 0, 255)),
            (dict(size=10, fixed="width"), (10, 5), (2, 2), (255, 0, 0, 255)),
            (dict(box=(40, 40)), (40, 40), (5, 5), (0, 0, 0, 0)),
            (dict(box=(40, 40)), (40, 40), (5, 20), (255, 0, 0, 255)),
            (dict(size=40, background="white"), (40, 20), (22, 1), (255, 255, 255, 255)),
            (dict(size=40, background=(0, 0, 0)), (40, 20), (22, 1), (0, 0, 0, 255)),
            (dict(size=40, background=0x80FF0000), (40, 20), (22, 1), (255, 0, 0, 128)),
            (dict(size=16, element_id="dot"), (16, 16), (7, 8), (0, 0, 255, 128)),
            (dict(size=16, element_id="dot"), (16, 16), (0, 0), (0, 0, 0, 0)),
        ]
        for options, dims, (x, y), want in cases:
            with self.subTest(**{k: str(v) for k, v in options.items()}):
                w, h, data = rastrel.render_rgba(SHAPES_BYTES, **options)
                self.assertEqual((w, h), dims)
                self.assertNear(rgba_at(w, data, x, y), want)
        full = rastrel.render_rgba(SHAPES_BYTES, size=37, antialias="full")[2]
        exact = rastrel.render_rgba(SHAPES_BYTES, size=37, antialias="exact")[2]
        self.assertNotEqual(full, exact)
        # Edges as browsers draw them by default, as on the command line.
        self.assertEqual(rastrel.render_rgba(SHAPES_BYTES, size=37)[2], exact)

    def test_document_size_ids_and_repeated_renders(self):
        with rastrel.Document(SHAPES) as doc:
            self.assertEqual(doc.size, (20.0, 10.0))
            self.assertEqual(doc.view_box, (0.0, 0.0, 20.0, 10.0))
            self.assertEqual(doc.ids, ["left", "dot", "cover"])
            self.assertEqual(doc.render_size(size=64), (64, 32))
            self.assertEqual(doc.render_size(size=64, element_id="left"), (64, 64))
            first = doc.render(size=24)
            doc.render(size=24, element_id="dot")
            # Choosing an element for one render does not stick.
            self.assertEqual(doc.render(size=24), first)
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "a.png")
                doc.save_png(out, size=24)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), first)

    def test_linked_files_follow_the_base_folder(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "square.png"), "wb") as f:
                f.write(rastrel.render(b'<svg xmlns="http://www.w3.org/2000/svg" '
                                       b'viewBox="0 0 4 4"><rect width="4" height="4" '
                                       b'fill="#00ff00"/></svg>', size=4))
            svg = (b'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">'
                   b'<image href="square.png" width="10" height="10"/></svg>')
            w, _, with_base = rastrel.render_rgba(svg, size=10, base_folder=tmp)
            _, _, without = rastrel.render_rgba(svg, size=10)
            self.assertNear(rgba_at(w, with_base, 5, 5), (0, 255, 0, 255))
            self.assertEqual(rgba_at(w, without, 5, 5), (0, 0, 0, 0))


class Version(unittest.TestCase):
    def test_module_and_library_carry_the_project_version(self):
        # python/rastrel/_version.py is kept with the project's version.
        self.assertEqual(rastrel.__version__, os.environ["RASTREL_VERSION"])
        self.assertEqual(rastrel.version(), rastrel.__version__)


class Types(unittest.TestCase):
    def test_the_stub_names_every_option(self):
        # mypy's stubtest holds the functions to the module; the options
        # arrive as **options, so their names are compared here.
        with open(os.path.join(os.path.dirname(rastrel.__file__), "__init__.pyi")) as f:
            tree = ast.parse(f.read())
        typed = {node.name: {a.target.id for a in node.body if isinstance(a, ast.AnnAssign)}
                 for node in tree.body if isinstance(node, ast.ClassDef)}
        self.assertEqual(typed["_RenderOptions"], set(rastrel._RENDER_OPTIONS))
        self.assertEqual(typed["_OpenRenderOptions"], set(rastrel._OPEN_OPTIONS))


class Errors(unittest.TestCase):
    def test_failures_raise_the_library_message(self):
        cases = [
            ("not SVG", lambda: rastrel.render(b"hello"), "SVG"),
            ("missing file", lambda: rastrel.render("/nonexistent/x.svg"), "x.svg"),
            ("damaged gzip", lambda: rastrel.render(gzip.compress(SHAPES_BYTES)[:30]), ""),
            ("unknown id", lambda: rastrel.render(SHAPES, element_id="nope"), "nope"),
            ("no size", lambda: rastrel.render(b'<svg xmlns="http://www.w3.org/2000/svg"/>'),
             ""),
            ("bad colour", lambda: rastrel.render(SHAPES, background="no-such-colour"),
             "no-such-colour"),
            ("region outside", lambda: rastrel.render(SHAPES, size=20, region=(15, 0, 10, 5)),
             "region"),
            ("missing style sheet", lambda: rastrel.render(SHAPES, stylesheet="/nonexistent.css"),
             "nonexistent.css"),
        ]
        for name, call, text in cases:
            with self.subTest(name):
                with self.assertRaises(rastrel.Error) as caught:
                    call()
                self.assertIn(text, str(caught.exception))
                self.assertNotEqual(caught.exception.status, 0)

    def test_wrong_arguments_raise_python_errors(self):
        cases = [
            lambda: rastrel.render(SHAPES, fixed="diagonal"),
            lambda: rastrel.render(SHAPES, antialias="some"),
            lambda: rastrel.render(SHAPES, size=0),
            lambda: rastrel.render(SHAPES, size=10, box=(4, 4)),
            lambda: rastrel.render(SHAPES, background=(1, 2)),
            lambda: rastrel.render(SHAPES, size=50000),
            # Values that would wrap around in the 32-bit fields of the library.
            lambda: rastrel.render(SHAPES, size=2**32 + 16),
            lambda: rastrel.render(SHAPES, box=(2**32 + 8, 4)),
            lambda: rastrel.render(SHAPES, region=(0, 0, 2**32 + 1, 1)),
            # Texts that a NUL would cut short.
            lambda: rastrel.render(SHAPES, element_id="dot\0left"),
            lambda: rastrel.render(SHAPES, background="red\0"),
            lambda: rastrel.render(SHAPES_BYTES, base_folder="/tmp\0/x"),
            lambda: rastrel.render(SHAPES + "\0.svg"),
            lambda: rastrel.render(SHAPES, zoom=0),
            lambda: rastrel.render(SHAPES, zoom=2, size=10),
            lambda: rastrel.render(SHAPES, dpi=300, size=10),
            lambda: rastrel.render(SHAPES, opacity=1.5),
            lambda: rastrel.render(SHAPES, grayscale=True, color="red"),
            lambda: rastrel.render(SHAPES, color_root_only=True),
            lambda: rastrel.set_work_limit_factor(0),
        ]
        for i, call in enumerate(cases):
            with self.subTest(i):
                with self.assertRaises(ValueError):
                    call()
        with self.assertRaises(TypeError):
            rastrel.render(42)
        with self.assertRaises(TypeError):
            rastrel.render(SHAPES, sise=10)

    def test_closed_document(self):
        doc = rastrel.Document(SHAPES_BYTES)
        doc.close()
        doc.close()
        with self.assertRaises(rastrel.Error):
            doc.render()


def cli_png(args, svg, cwd=None):
    """The PNG rastrel-cli writes to standard output for these options."""
    done = subprocess.run([installed("bin", "rastrel-cli")] + args + ["--output-file", "-", svg],
                          capture_output=True, timeout=60, cwd=cwd)
    if done.returncode != 0:
        raise AssertionError(done.stderr.decode())
    return done.stdout


class SameAsCommandLine(unittest.TestCase):
    """One request gives one PNG file, byte for byte, from the command line
    and from Python over the library, with the defaults and each option."""

    def test_each_option_gives_the_command_lines_file(self):
        with tempfile.TemporaryDirectory() as tmp:
            css = os.path.join(tmp, "dark.css")
            with open(css, "w") as f:
                f.write("rect { fill: #123456 } circle { stroke: white; stroke-width: 3 }")
            art = os.path.join(tmp, "art")
            os.mkdir(art)
            with open(os.path.join(tmp, "square.png"), "wb") as f:
                f.write(rastrel.render(SHAPES_BYTES, size=8))
            linked = os.path.join(art, "linked.svg")
            with open(linked, "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">'
                        '<image href="../square.png" width="10" height="10"/></svg>')
            lang = os.path.join(tmp, "lang.svg")
            with open(lang, "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4"><switch>'
                        '<rect systemLanguage="de" width="4" height="4" fill="red"/>'
                        '<rect width="4" height="4" fill="blue"/></switch></svg>')
            cases = [
                # command line, Python options, document
                ([], {}, SHAPES),
                (["-s", "40"], dict(size=40), SHAPES),
                (["-s", "40", "-f", "height"], dict(size=40, fixed="height"), SHAPES),
                (["-s", "40", "-f", "width"], dict(size=40, fixed="width"), SHAPES),
                (["--box", "30x50"], dict(box=(30, 50)), SHAPES),
                (["--zoom", "2"], dict(zoom=2), SHAPES),
                (["--dpi", "200"], dict(dpi=200), SHAPES),
                (["--zoom", "2", "--dpi", "300", "--stylesheet", css, "--crop"],
                 dict(zoom=2, dpi=300, stylesheet=css, crop=True), SHAPES),
                (["--export-id", "dot", "-s", "32"], dict(element_id="dot", size=32), SHAPES),
                (["--crop"], dict(crop=True), SHAPES),
                (["-b", "white"], dict(background="white"), SHAPES),
                (["-b", "#00ff0080"], dict(background=0x8000FF00), SHAPES),
                (["--antialias", "full"], dict(antialias="full"), SHAPES),
                (["--color", "red"], dict(color="red"), SHAPES),
                (["--color", "#00f", "--color-root-only"],
                 dict(color="#00f", color_root_only=True), SHAPES),
                (["--grayscale"], dict(grayscale=True), SHAPES),
                (["--invert"], dict(invert=True), SHAPES),
                (["--opacity", "0.25"], dict(opacity=0.25), SHAPES),
                (["--compression", "best"], dict(compression="best"), SHAPES),
                (["--compression", "fast", "-s", "600"], dict(compression="fast", size=600),
                 SHAPES),
                (["--optimize"], dict(optimize=True), SHAPES),
                (["-s", "20"], dict(size=20), linked),
                (["-s", "20", "--allow-files", tmp], dict(size=20, allow_files=[tmp]), linked),
            ]
            for args, options, svg in cases:
                with self.subTest(args=" ".join(args)):
                    self.assertEqual(rastrel.render(svg, **options), cli_png(args, svg))
            # The language systemLanguage is matched against.
            try:
                for language in ("de", "en"):
                    with self.subTest(language=language):
                        rastrel.set_language(language)
                        self.assertEqual(rastrel.render(lang),
                                         cli_png(["--language", language], lang))
            finally:
                rastrel.set_language(None)

    def test_regions_tile_the_picture(self):
        whole = rastrel.render_rgba(SHAPES_BYTES, size=37, crop=True)
        w, h, pixels = whole
        tiles = bytearray(len(pixels))
        for ty in range(0, h, 8):
            for tx in range(0, w, 16):
                tw, th = min(16, w - tx), min(8, h - ty)
                got = rastrel.render_rgba(SHAPES_BYTES, size=37, crop=True,
                                          region=(tx, ty, tw, th))
                self.assertEqual(got[:2], (tw, th))
                for y in range(th):
                    start = ((ty + y) * w + tx) * 4
                    tiles[start:start + tw * 4] = got[2][y * tw * 4:(y + 1) * tw * 4]
        self.assertEqual(bytes(tiles), pixels)


class Notes(unittest.TestCase):
    def test_notes_of_a_render_name_what_was_not_read(self):
        with tempfile.TemporaryDirectory() as tmp:
            art = os.path.join(tmp, "art")
            os.mkdir(art)
            svg = os.path.join(art, "a.svg")
            with open(svg, "w") as f:
                f.write('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10">'
                        '<image href="../photo.png" width="10" height="10"/>'
                        '<text y="9" font-size="8">\U0010fffd</text></svg>')
            with rastrel.Document(svg) as doc:
                self.assertEqual(doc.notes, [])
                doc.render(size=10)
                notes = doc.notes
            self.assertEqual(len(notes), 2, notes)
            self.assertIn("U+10FFFD", notes[0])
            self.assertIn("../photo.png", notes[1])
            # The command line writes the same notes on the file's line.
            line = run([installed("bin", "rastrel-cli"), "-s", "10", "-o", tmp, svg]).stdout
            self.assertIn("Done (" + "; ".join(notes) + ")", line)

    def test_element_boxes_by_id(self):
        with rastrel.Document(SHAPES) as doc:
            # A circle's box comes from its outline, close to the exact one.
            for got, want in zip(doc.element_box("dot"), (11, 1, 8, 8)):
                self.assertAlmostEqual(got, want, delta=0.2)
            self.assertEqual(doc.element_box("left"), (0.0, 0.0, 10.0, 10.0))
            self.assertEqual(doc.element_box(), (0.0, 0.0, 19.0, 10.0))
            with self.assertRaises(rastrel.Error) as caught:
                doc.element_box("nope")
            self.assertIn("nope", str(caught.exception))


class Threads(unittest.TestCase):
    def test_two_threads_render_what_one_renders(self):
        sizes = [17, 23, 40, 64, 31, 48]
        want = {s: rastrel.render(SHAPES_BYTES, size=s) for s in sizes}
        got, errors = {}, []

        def work(my_sizes):
            try:
                doc = rastrel.Document(SHAPES_BYTES)
                for s in my_sizes:
                    got[s] = doc.render(size=s)
                # Errors stay with the thread that made them.
                try:
                    doc.render(element_id="missing-" + str(my_sizes[0]))
                except rastrel.Error as e:
                    if "missing-" + str(my_sizes[0]) not in str(e):
                        errors.append(str(e))
                doc.close()
            except Exception as e:  # reported below
                errors.append(repr(e))

        threads = [threading.Thread(target=work, args=(sizes[i::2],)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])
        self.assertEqual(got, want)


if __name__ == "__main__":
    unittest.main()
