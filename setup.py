"""The build of the wheel beyond pyproject.toml: librastrel.so.0 is built
from this checkout with CMake and put beside the module, and the wheel is
tagged for this platform but for any Python 3 (the module calls the library
through ctypes, not through Python's C interface).

RASTREL_CMAKE_BUILD_DIR names the CMake build folder to build the library in
(one of an earlier build is reused as it is configured); by default it is
one of its own below setuptools' build folder. CMAKE_BUILD_PARALLEL_LEVEL
sets the number of compile jobs.
"""
import glob
import os
import re
import shutil
import subprocess

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

try:
    from wheel.bdist_wheel import bdist_wheel
except ImportError:  # building without the wheel package: no wheel to tag
    bdist_wheel = None

ROOT = os.path.dirname(os.path.abspath(__file__))
SONAME = "librastrel.so.0"


class CMakeLibrary(Extension):
    """librastrel, built by the project's CMake build rather than from sources
    listed here."""

    def __init__(self):
        super().__init__("rastrel." + SONAME, sources=[])


class BuildLibrary(build_ext):
    def run(self):
        cmake = shutil.which("cmake")
        if not cmake:
            raise RuntimeError("cmake is needed to build librastrel (Debian: apt install cmake)")
        build_dir = os.path.abspath(os.environ.get("RASTREL_CMAKE_BUILD_DIR")
                                    or os.path.join(self.build_temp, "cmake"))
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            configure = [cmake, "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                         "-DRASTREL_BUILD_TESTS=OFF", "-DRASTREL_BUILD_GUI=OFF",
                         "-DRASTREL_BUILD_BENCH=OFF"]
            if shutil.which("ninja"):
                configure += ["-G", "Ninja"]
            subprocess.run(configure, check=True)
        command = [cmake, "--build", build_dir, "--target", "rastrel_capi"]
        if self.parallel:
            command += ["--parallel", str(self.parallel)]
        subprocess.run(command, check=True)
        # The library as an install puts it (stripped, without the build's
        # run path), copied under its soname: a wheel holds no links.
        stage = os.path.join(os.path.abspath(self.build_temp), "stage")
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run([cmake, "--install", build_dir, "--component", "Runtime", "--strip",
                        "--prefix", stage], check=True)
        found = glob.glob(os.path.join(stage, "lib*", SONAME)) + \
            glob.glob(os.path.join(stage, "lib", "*", SONAME))
        if len(found) != 1:
            raise RuntimeError("the install of %s gave %r" % (SONAME, found))
        target = self.library_target()
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(found[0], target)
        os.chmod(target, 0o755)

    def library_target(self):
        return os.path.join(self.build_lib, "rastrel", SONAME)

    def get_outputs(self):
        return [self.library_target()]


commands = {"build_ext": BuildLibrary}
if bdist_wheel is not None:
    class PlatformWheel(bdist_wheel):
        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = PlatformWheel


def module_version():
    with open(os.path.join(ROOT, "python", "rastrel", "_version.py"), encoding="utf-8") as f:
        return re.search(r'^__version__ = "([^"]+)"$', f.read(), re.M).group(1)


setup(version=module_version(),
      package_dir={"": "python"},
      packages=["rastrel"],
      package_data={"rastrel": ["py.typed", "*.pyi"]},
      include_package_data=False,
      ext_modules=[CMakeLibrary()],
      cmdclass=commands,
      # Beside the CMake build folders the README names, not inside `build`.
      options={"build": {"build_base": "build-python"}})
