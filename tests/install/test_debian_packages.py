"""`dpkg-buildpackage -us -uc -b` of a copy of this checkout (without the
unit tests): the four packages, what each holds and depends on, the library's
symbols and ldconfig trigger, hardened binaries, the packages working
together once unpacked, and lintian without an error or a warning."""
import glob
import os
import subprocess
import tempfile
import unittest

from install_support import build_jobs, copy_checkout, run

VERSION = os.environ.get("RASTREL_VERSION", "")
HAS_GUI = os.environ.get("RASTREL_HAS_GUI") == "1"
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")


def multiarch():
    return run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).stdout.strip()


class DebianPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.tmp.name, "rastrel-" + VERSION)
        copy_checkout(cls.source)
        # The unit tests ran already; parallel builds, no debug symbol packages.
        env = dict(os.environ, DEB_BUILD_OPTIONS="nocheck noddebs parallel=%d" % build_jobs())
        log = os.path.join(cls.tmp.name, "build.log")
        with open(log, "w") as out:
            built = subprocess.run(["dpkg-buildpackage", "-us", "-uc", "-b", "-Pnocheck"],
                                   cwd=cls.source, stdout=out, stderr=subprocess.STDOUT,
                                   env=env, timeout=1100)
        if built.returncode != 0:
            with open(log, encoding="utf-8", errors="replace") as f:
                cls.tmp.cleanup()
                raise AssertionError("dpkg-buildpackage failed:\n" + f.read()[-6000:])
        cls.debs = {}
        for path in glob.glob(os.path.join(cls.tmp.name, "*.deb")):
            cls.debs[os.path.basename(path).split("_")[0]] = path
        cls.arch = multiarch()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def files(self, package):
        """The paths a package holds (links as "path -> target")."""
        listing = run(["dpkg-deb", "-c", self.debs[package]]).stdout
        out = set()
        for line in listing.splitlines():
            path = line.split(None, 5)[5]
            if not path.endswith("/"):
                out.add(path[2:] if path.startswith("./") else path)
        return out

    def field(self, package, name):
        return run(["dpkg-deb", "-f", self.debs[package], name]).stdout.strip()

    def control_file(self, package, name):
        result = run(["sh", "-c", 'dpkg-deb --ctrl-tarfile "$1" | tar -xO "./$2"', "-",
                      self.debs[package], name])
        return result.stdout if result.returncode == 0 else None

    def test_the_four_packages_at_the_project_version(self):
        self.assertEqual(sorted(self.debs),
                         ["librastrel-dev", "librastrel0", "python3-rastrel", "rastrel"])
        changelog = run(["dpkg-parsechangelog", "-S", "Version"], cwd=self.source).stdout
        self.assertEqual(changelog.strip().rsplit("-", 1)[0], VERSION)
        for package in self.debs:
            with self.subTest(package=package):
                self.assertEqual(self.field(package, "Version"), changelog.strip())

    def test_each_package_holds_its_part_and_no_file_is_in_two(self):
        lib = "usr/lib/%s/" % self.arch
        python = "usr/lib/python3/dist-packages/rastrel/"
        expected = {
            "librastrel0": [lib + "librastrel.so.%s" % VERSION,
                            lib + "librastrel.so.0 -> librastrel.so.%s" % VERSION],
            "librastrel-dev": ["usr/include/rastrel/rastrel.h",
                               lib + "librastrel.so -> librastrel.so.0",
                               lib + "pkgconfig/rastrel.pc",
                               "usr/share/doc/librastrel-dev/examples/render.c"],
            "rastrel": ["usr/bin/rastrel-cli", "usr/share/applications/rastrel.desktop",
                        "usr/share/icons/hicolor/scalable/apps/rastrel.svg",
                        "usr/share/icons/hicolor/48x48/apps/rastrel.png",
                        "usr/share/metainfo/org.velmora.rastrel.metainfo.xml",
                        "usr/share/man/man1/rastrel-cli.1.gz", "usr/share/man/man1/rastrel.1.gz",
                        "usr/share/bash-completion/completions/rastrel-cli",
                        "usr/share/zsh/vendor-completions/_rastrel-cli",
                        "usr/share/fish/vendor_completions.d/rastrel-cli.fish"]
                       + (["usr/bin/rastrel"] if HAS_GUI else []),
            "python3-rastrel": [python + name for name in (
                "__init__.py", "__init__.pyi", "_native.py", "_version.py", "_config.py",
                "py.typed")] + ["usr/share/doc/python3-rastrel/examples/dask_convert.py"],
        }
        owners = {}
        for package, paths in expected.items():
            files = self.files(package)
            with self.subTest(package=package):
                for path in paths:
                    self.assertIn(path, files)
                for name in ("copyright", "changelog.Debian.gz"):
                    self.assertIn("usr/share/doc/%s/%s" % (package, name), files)
                # The library only in its own package; no uncompressed pages.
                if package != "librastrel0":
                    self.assertFalse([f for f in files if "librastrel.so.0" in f.split(" ")[0]])
                self.assertFalse([f for f in files if f.startswith("usr/share/man/")
                                  and not f.endswith(".gz")])
            for path in files:
                owners.setdefault(path.split(" -> ")[0], []).append(package)
        shared = {p: o for p, o in owners.items() if len(o) > 1}
        self.assertEqual(shared, {})

    def test_relations_symbols_and_ldconfig_trigger(self):
        version = self.field("librastrel0", "Version")
        self.assertEqual(self.field("librastrel-dev", "Depends"), "librastrel0 (= %s)" % version)
        self.assertIn("librastrel0 (>= %s)" % version, self.field("python3-rastrel", "Depends"))
        self.assertEqual(self.field("python3-rastrel", "Architecture"), "all")
        for package, libs in (("librastrel0", ["libc6", "libpng16-16", "libfontconfig1",
                                               "libharfbuzz0b", "libstdc++6"]),
                              ("rastrel", ["libc6"] + (["libqt6widgets6"] if HAS_GUI else []))):
            depends = self.field(package, "Depends")
            for lib in libs:
                with self.subTest(package=package, lib=lib):
                    self.assertIn(lib, depends)
        symbols = self.control_file("librastrel0", "symbols")
        self.assertIsNotNone(symbols)
        self.assertTrue(symbols.startswith("librastrel.so.0 librastrel0 #MINVER#"), symbols)
        for name in ("rastrel_document_open_file", "rastrel_document_render_png",
                     "rastrel_last_error", "rastrel_free"):
            self.assertIn(" %s@RASTREL_0 " % name, symbols)
        self.assertIn("librastrel 0 librastrel0", self.control_file("librastrel0", "shlibs"))
        self.assertIn("activate-noawait ldconfig", self.control_file("librastrel0", "triggers"))

    def test_binaries_are_stripped_and_hardened(self):
        root = os.path.join(self.tmp.name, "hardened")
        for package in ("librastrel0", "rastrel"):
            run(["dpkg-deb", "-x", self.debs[package], root])
        binaries = glob.glob(os.path.join(root, "usr", "bin", "*")) + \
            glob.glob(os.path.join(root, "usr", "lib", self.arch, "librastrel.so.*.*"))
        self.assertGreaterEqual(len(binaries), 2)
        for path in binaries:
            with self.subTest(binary=os.path.basename(path)):
                kind = run(["file", "-b", path]).stdout
                self.assertIn("stripped", kind)
                self.assertNotIn("not stripped", kind)
                self.assertIn("GNU_RELRO", run(["readelf", "-lW", path]).stdout)
                dynamic = run(["readelf", "-dW", path]).stdout
                self.assertIn("BIND_NOW", dynamic)
                if "/usr/bin/" in path:
                    self.assertIn("PIE", dynamic)

    def test_unpacked_packages_work_together(self):
        # The programs, and the module finding the library by its soname.
        root = os.path.join(self.tmp.name, "root")
        for path in self.debs.values():
            run(["dpkg-deb", "-x", path, root])
        env = dict(os.environ, LD_LIBRARY_PATH=os.path.join(root, "usr", "lib", self.arch),
                   PYTHONPATH=os.path.join(root, "usr", "lib", "python3", "dist-packages"))
        env.pop("RASTREL_LIBRARY", None)
        cli = run([os.path.join(root, "usr", "bin", "rastrel-cli"), "--version"])
        self.assertEqual(cli.returncode, 0, cli.stderr)
        self.assertIn(VERSION, cli.stdout)
        script = ("import sys, rastrel; from rastrel import _native\n"
                  "png = rastrel.render(sys.argv[1], size=40)\n"
                  "print(rastrel.__version__, rastrel.version(), _native._library_path(),"
                  " png[:4] == b'\\x89PNG')\n")
        result = run(["/usr/bin/python3", "-c", script, os.path.join(DATA, "shapes.svg")],
                     env=env, cwd=self.tmp.name)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.split(), [VERSION, VERSION, "librastrel.so.0", "True"])

    def test_lintian_reports_no_error_or_warning(self):
        changes = glob.glob(os.path.join(self.tmp.name, "*.changes"))
        self.assertEqual(len(changes), 1)
        result = run(["lintian", "--fail-on", "error,warning", "--display-level", ">=warning",
                      changes[0]])
        tags = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
        self.assertEqual(tags, [], result.stdout + result.stderr)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
