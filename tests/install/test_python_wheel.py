"""The module as pip installs it, from a copy of this checkout: the wheel of
`python3 -m build --wheel --no-isolation` and what it holds; fresh virtual
environments, from the wheel and from the checkout, that import the module,
render, and run the README's example as written; the Dask example with
workers that use the wheel's module."""
import json
import os
import re
import subprocess
import tempfile
import unittest
import zipfile

from install_support import build_jobs, copy_checkout, run

VERSION = os.environ.get("RASTREL_VERSION", "")
HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")
DEBIAN_WHEELS = "/usr/share/python-wheels"

# Run inside an environment: where the module and its library come from, and
# a render.
PROBE = """
import json, sys
import rastrel
from rastrel import _native
png = rastrel.render(sys.argv[1], size=40)
w, h, rgba = rastrel.render_rgba(sys.argv[1], size=40)
print(json.dumps({"module": rastrel.__file__, "library": _native._library_path(),
                  "version": rastrel.__version__, "library_version": rastrel.version(),
                  "png": png[:8].hex(), "size": [w, h], "left": list(rgba[(10 * w + 5) * 4:][:4])}))
"""


def readme_python_example():
    """The first Python block of the README's section on the module."""
    with open(os.path.join(os.environ["RASTREL_SOURCE_DIR"], "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n## Python\n"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


class PythonWheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.source = os.path.join(cls.tmp.name, "src")
        copy_checkout(cls.source)
        # The pip installs below build in the same folder and reuse this build.
        cls.env = dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL=str(build_jobs()),
                       PIP_DISABLE_PIP_VERSION_CHECK="1", PIP_NO_CACHE_DIR="1")
        for name in ("PYTHONPATH", "RASTREL_LIBRARY", "PIP_INDEX_URL", "PIP_FIND_LINKS"):
            cls.env.pop(name, None)
        dist = os.path.join(cls.tmp.name, "dist")
        built = cls.call(["/usr/bin/python3", "-m", "build", "--wheel", "--no-isolation",
                          "--outdir", dist, cls.source])
        if built.returncode != 0:
            cls.tmp.cleanup()
            raise AssertionError("the wheel build failed:\n" + built.stdout[-6000:])
        wheels = os.listdir(dist)
        assert len(wheels) == 1, wheels
        cls.wheel = os.path.join(dist, wheels[0])

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def call(cls, args, cwd=None):
        return subprocess.run(args, cwd=cwd or cls.tmp.name, env=cls.env, timeout=900,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)

    def venv(self, name, *pip_args, system_site_packages=False):
        """A new environment with pip_args installed; returns its python."""
        path = os.path.join(self.tmp.name, name)
        made = self.call(["/usr/bin/python3", "-m", "venv", path]
                         + (["--system-site-packages"] if system_site_packages else []))
        self.assertEqual(made.returncode, 0, made.stdout)
        python = os.path.join(path, "bin", "python")
        installed = self.call([python, "-m", "pip", "install", "--no-index"] + list(pip_args))
        self.assertEqual(installed.returncode, 0, installed.stdout)
        return python

    def probe(self, python):
        """Runs PROBE in a folder of its own, away from the checkout."""
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        result = self.call([python, "-c", PROBE, os.path.join(DATA, "shapes.svg")], cwd=folder)
        self.assertEqual(result.returncode, 0, result.stdout)
        return json.loads(result.stdout.splitlines()[-1])

    def assertFromEnvironment(self, python, found):
        site = os.path.dirname(os.path.dirname(python))
        self.assertTrue(found["module"].startswith(site), found)
        self.assertEqual(found["library"], os.path.join(os.path.dirname(found["module"]),
                                                        "librastrel.so.0"))
        self.assertEqual((found["version"], found["library_version"]), (VERSION, VERSION))
        self.assertEqual(found["png"], "89504e470d0a1a0a")
        self.assertEqual(found["size"], [40, 20])
        self.assertEqual(found["left"], [255, 0, 0, 255])

    def test_wheel_holds_the_module_and_the_library(self):
        self.assertEqual(os.path.basename(self.wheel),
                         "rastrel-%s-py3-none-%s.whl" % (VERSION, self.platform_tag()))
        with zipfile.ZipFile(self.wheel) as wheel:
            names = set(wheel.namelist())
            module = {n for n in names if not n.startswith("rastrel-%s.dist-info/" % VERSION)}
            self.assertEqual(module, {"rastrel/" + n for n in (
                "__init__.py", "__init__.pyi", "_native.py", "_version.py", "py.typed",
                "librastrel.so.0")})
            metadata = wheel.read("rastrel-%s.dist-info/METADATA" % VERSION).decode()
            self.assertIn("\nVersion: %s\n" % VERSION, metadata)
            self.assertIn("Root-Is-Purelib: false",
                          wheel.read("rastrel-%s.dist-info/WHEEL" % VERSION).decode())
            library = os.path.join(self.tmp.name, "librastrel.so.0")
            with open(library, "wb") as f:
                f.write(wheel.read("rastrel/librastrel.so.0"))
        dynamic = run(["readelf", "-dW", library]).stdout
        self.assertIn("Library soname: [librastrel.so.0]", dynamic)
        # Nothing points back into the build folder.
        self.assertNotIn("RUNPATH", dynamic)
        self.assertNotIn("RPATH", dynamic)

    def platform_tag(self):
        code = "import sysconfig; print(sysconfig.get_platform().replace('-', '_').replace('.', '_'))"
        return run(["/usr/bin/python3", "-c", code]).stdout.strip()

    def test_fresh_environments_import_and_render(self):
        cases = [
            # name, pip's arguments, with Debian's own modules
            ("wheel", [self.wheel], False),
            # The README's offline install from the checkout: setuptools and
            # wheel for the isolated build come from Debian's wheels.
            ("checkout", ["--find-links", DEBIAN_WHEELS, self.source], False),
            # The build with Debian's python3-setuptools and python3-wheel.
            ("no-build-isolation", ["--no-build-isolation", self.source], True),
        ]
        for name, pip_args, system in cases:
            with self.subTest(install=name):
                python = self.venv("venv-" + name, *pip_args, system_site_packages=system)
                self.assertFromEnvironment(python, self.probe(python))
        # The README's example as written, from the top of the checkout.
        example = self.call([os.path.join(self.tmp.name, "venv-checkout", "bin", "python"),
                             "-c", readme_python_example()], cwd=self.source)
        self.assertEqual(example.returncode, 0, example.stdout)
        self.assertIn(VERSION, example.stdout)
        for png in ("folder.png", "page.png", "star.png"):
            with open(os.path.join(self.source, png), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_dask_example_with_the_module_from_the_wheel(self):
        # Debian's Dask beside the wheel's module, in the example and in its
        # worker processes.
        python = self.venv("venv-dask", self.wheel, system_site_packages=True)
        self.assertFromEnvironment(python, self.probe(python))
        env = dict(self.env, RASTREL_TEST_PYTHON=python)
        result = subprocess.run(["/usr/bin/python3", "-m", "unittest", "-v", "test_dask_example"],
                                cwd=HERE, env=env, timeout=300, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)

if __name__ == "__main__":
    unittest.main()
