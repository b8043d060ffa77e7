"""examples/python/dask_convert.py on a small tree with two local workers:
its PNG files equal those of `rastrel-cli -j 1`, and a broken file is
reported without stopping the others. RASTREL_TEST_PYTHON names the
interpreter that runs it and its workers (default Debian's python3)."""
import filecmp
import gzip
import os
import tempfile
import unittest

from install_support import PREFIX, SOURCE_DIR, run

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
PYTHON = os.environ.get("RASTREL_TEST_PYTHON") or "/usr/bin/python3"


class DaskExample(unittest.TestCase):
    def test_tree_converts_as_the_command_line_does(self):
        with open(os.path.join(DATA, "shapes.svg"), "rb") as f:
            shapes = f.read()
        with tempfile.TemporaryDirectory() as tmp:
            tree = os.path.join(tmp, "art")
            files = {
                "a.svg": shapes,
                "sub/b.SVG": shapes.replace(b"#ff0000", b"#123456"),
                "sub/deeper/c.svgz": gzip.compress(shapes.replace(b'r="4"', b'r="2"')),
                "sub/broken.svg": b"<svg xmlns='http://www.w3.org/2000/svg'><rect",
            }
            for name, data in files.items():
                os.makedirs(os.path.dirname(os.path.join(tree, name)), exist_ok=True)
                with open(os.path.join(tree, name), "wb") as f:
                    f.write(data)
            by_dask = os.path.join(tmp, "dask")
            by_cli = os.path.join(tmp, "cli")

            result = run([PYTHON,
                          os.path.join(SOURCE_DIR, "examples", "python", "dask_convert.py"),
                          tree, "-o", by_dask, "--workers", "2", "-s", "48"])
            self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
            self.assertIn("3 files converted, 1 failed", result.stdout)
            self.assertIn("broken.svg", result.stderr)

            # The example, the library and the command line share their defaults.
            cli = run([os.path.join(PREFIX, "bin", "rastrel-cli"), "-j", "1", "-q", "-r",
                       "-s", "48", "-o", by_cli, tree])
            self.assertEqual(cli.returncode, 1, cli.stderr)

            for name in ("a.png", "sub/b.png", "sub/deeper/c.png"):
                with self.subTest(name=name):
                    self.assertTrue(filecmp.cmp(os.path.join(by_dask, name),
                                                os.path.join(by_cli, name), shallow=False))
            self.assertFalse(os.path.exists(os.path.join(by_dask, "sub", "broken.png")))


if __name__ == "__main__":
    unittest.main()
