"""examples/c/render.c built against the installed library with pkg-config,
run, and its picture checked."""
import glob
import os
import tempfile
import unittest

from install_support import PREFIX, SOURCE_DIR, read_png, pixel, run

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def pkg_config_env():
    dirs = glob.glob(os.path.join(PREFIX, "lib*", "pkgconfig")) + \
        glob.glob(os.path.join(PREFIX, "lib", "*", "pkgconfig"))
    env = dict(os.environ, PKG_CONFIG_PATH=os.pathsep.join(dirs))
    return env


class CExample(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.env = pkg_config_env()
        flags = run(["pkg-config", "--cflags", "--libs", "rastrel"], env=cls.env)
        assert flags.returncode == 0, flags.stderr
        cls.flags = flags.stdout.split()
        cls.program = os.path.join(cls.tmp.name, "render")
        built = run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", "-o", cls.program,
                     os.path.join(SOURCE_DIR, "examples", "c", "render.c")] + cls.flags,
                    env=cls.env)
        assert built.returncode == 0, built.stderr
        libdirs = [f[2:] for f in cls.flags if f.startswith("-L")]
        cls.env["LD_LIBRARY_PATH"] = os.pathsep.join(libdirs)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_pkg_config_answers_with_the_version(self):
        result = run(["pkg-config", "--modversion", "rastrel"], env=self.env)
        self.assertEqual(result.returncode, 0, result.stderr)
        cli = run([os.path.join(PREFIX, "bin", "rastrel-cli"), "--version"])
        self.assertIn(result.stdout.strip(), cli.stdout)

    def test_flags_name_only_the_installed_headers(self):
        includes = [f[2:] for f in self.flags if f.startswith("-I")]
        self.assertTrue(includes)
        for inc in includes:
            self.assertTrue(os.path.isfile(os.path.join(inc, "rastrel", "rastrel.h")))
            # The engine's own headers stay private.
            self.assertFalse(glob.glob(os.path.join(inc, "**", "vexa*.h"), recursive=True))

    def test_renders_the_document_and_one_element(self):
        cases = [
            # size, element, picture size, (pixel, expected RGBA)
            (40, None, (40, 20), [((5, 10), (255, 0, 0, 255)), ((29, 10), (0, 255, 0, 255))]),
            # The green bar over the dot is another element: not drawn.
            (16, "dot", (16, 16), [((7, 8), (0, 0, 255, 128)), ((0, 0), (0, 0, 0, 0))]),
        ]
        for size, element, dims, pixels in cases:
            with self.subTest(element=element):
                out = os.path.join(self.tmp.name, "%s.png" % element)
                args = [self.program, os.path.join(DATA, "shapes.svg"), out, str(size)]
                if element:
                    args.append(element)
                result = run(args, env=self.env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("size: 20 x 10", result.stdout)
                self.assertIn("id: dot", result.stdout)
                with open(out, "rb") as f:
                    width, height, rows = read_png(f.read())
                self.assertEqual((width, height), dims)
                for (x, y), rgba in pixels:
                    got = pixel(rows, x, y)
                    for a, b in zip(got, rgba):
                        self.assertLessEqual(abs(a - b), 2, (x, y, got))
                mid = pixel(rows, width // 2, height // 2)
                self.assertIn("middle pixel %d %d %d %d" % mid, result.stdout)

    def test_failures_exit_with_the_message(self):
        result = run([self.program, os.path.join(DATA, "missing.svg"),
                      os.path.join(self.tmp.name, "x.png")], env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("missing.svg", result.stderr)
        result = run([self.program, os.path.join(DATA, "shapes.svg"),
                      os.path.join(self.tmp.name, "y.png"), "16", "nothing"], env=self.env)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no such element", result.stderr)


if __name__ == "__main__":
    unittest.main()
