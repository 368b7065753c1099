"""Builds the extension module vorbix._vorbix with the project's own CMake build (only the core,
the command-line library and the module: VORBIX_PACKAGE_ONLY) and takes the package's version
from the one definition in the top-level CMakeLists.txt."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    found = re.search(r"project\(\s*vorbix\s+VERSION\s+([0-9][0-9.]*)", text)
    if not found:
        raise RuntimeError("no version in the top-level CMakeLists.txt")
    return found.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_dir.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake",
            "-S",
            str(SOURCE),
            "-B",
            str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DVORBIX_PACKAGE_ONLY=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
            f"-DVORBIX_PYTHON_OUTPUT_DIR={target_dir}",
        ]
        if shutil.which("ccache") and "CMAKE_CXX_COMPILER_LAUNCHER" not in os.environ:
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 2)))
        subprocess.run(
            ["cmake", "--build", str(build_dir), "--target", "vorbix_python_module", "-j", jobs],
            check=True,
        )


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("vorbix._vorbix")],
    cmdclass={"build_ext": CMakeBuild},
)
