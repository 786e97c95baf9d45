"""The build of the Python package velstrand for pip: the modules of python/velstrand, and the
compiled velstrand._core from the project's CMake build (its target velstrand_python alone).

The CMake tree is configured afresh below the setuptools build folder, without the window,
tests and benchmarks, for the interpreter that runs the build. VELSTRAND_CMAKE_BUILD_DIR names
an already configured tree to build the module in instead (for instance build/release), so
that its compiled objects are reused.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parent


def _version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(velstrand VERSION ([0-9.]+)", text)[1]


class CMakeBuild(build_ext):
    """Builds velstrand._core with CMake and copies it where setuptools collects the package."""

    def _tree(self):
        given = os.environ.get("VELSTRAND_CMAKE_BUILD_DIR")
        if given:
            return pathlib.Path(given).resolve()
        tree = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}", "-DVELSTRAND_BUILD_UI=OFF",
            "-DVELSTRAND_BUILD_TESTS=OFF", "-DVELSTRAND_BUILD_BENCH=OFF", "-DVELSTRAND_MPI=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        return tree

    def build_extension(self, ext):
        tree = self._tree()
        subprocess.run(["cmake", "--build", str(tree), "--target", "velstrand_python", "-j",
                        str(os.cpu_count() or 1)], check=True)
        name = pathlib.Path(self.get_ext_filename(ext.name)).name
        built = tree / "python" / "velstrand" / name
        if not built.is_file():
            raise RuntimeError(f"{built} was not built: the CMake tree {tree} has no Python "
                               f"module for {sys.executable} (it needs python3-dev, "
                               "python3-numpy and pybind11-dev)")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=_version(),
    ext_modules=[Extension("velstrand._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build/python-package"}},
)
