"""The Python module `rastrel` as installed: pixels, errors and threads."""
import gzip
import os
import pathlib
import tempfile
import threading
import unittest

import rastrel

from install_support import read_png, pixel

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
        full = rastrel.render_rgba(SHAPES_BYTES, size=37)[2]
        exact = rastrel.render_rgba(SHAPES_BYTES, size=37, antialias="exact")[2]
        self.assertNotEqual(full, exact)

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
            ("too large", lambda: rastrel.render(SHAPES, size=50000), "size"),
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
        ]
        for i, call in enumerate(cases):
            with self.subTest(i):
                with self.assertRaises(ValueError):
                    call()
        with self.assertRaises(TypeError):
            rastrel.render(42)

    def test_closed_document(self):
        doc = rastrel.Document(SHAPES_BYTES)
        doc.close()
        doc.close()
        with self.assertRaises(rastrel.Error):
            doc.render()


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
