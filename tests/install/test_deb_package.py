"""`cpack -G DEB` of this build: the package holds the programs, the library
and the module under /usr, and its Depends come from dpkg-shlibdeps."""
import glob
import os
import tempfile
import unittest

from install_support import BUILD_DIR, run

HAS_GUI = os.environ.get("RASTREL_HAS_GUI") == "1"


class DebPackage(unittest.TestCase):
    def test_package_contents_and_depends(self):
        with tempfile.TemporaryDirectory() as tmp:
            made = run(["cpack", "-G", "DEB", "--config",
                        os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", tmp])
            self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
            debs = glob.glob(os.path.join(tmp, "rastrel_*.deb"))
            self.assertEqual(len(debs), 1, os.listdir(tmp))
            depends = run(["dpkg-deb", "-f", debs[0], "Depends"]).stdout
            for lib in ["libc6", "libpng16-16", "libfontconfig1", "libstdc++6"] + \
                    (["libqt6widgets6"] if HAS_GUI else []):
                self.assertIn(lib, depends)
            files = run(["dpkg-deb", "-c", debs[0]]).stdout
            for path in ["./usr/bin/rastrel-cli", "/librastrel.so.0", "/rastrel/rastrel.h",
                         "/pkgconfig/rastrel.pc", "/rastrel/__init__.py",
                         "./usr/share/applications/rastrel.desktop",
                         "./usr/share/man/man1/rastrel-cli.1"]:
                self.assertIn(path, files)
            self.assertNotIn("install-test-prefix", files)


if __name__ == "__main__":
    unittest.main()
