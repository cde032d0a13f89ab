"""Builds ombrisk._ombrisk: libombrisk from this source tree, compiled with
CMake (the library's own build, nothing else of the project), linked
statically into a CPython extension written against include/ombrisk.h."""

import os
import re
import subprocess
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
HEADER = ROOT / "include" / "ombrisk.h"


def header_version():
    text = HEADER.read_text()
    parts = [re.search(r"#define OMBRISK_VERSION_%s (\d+)" % p, text).group(1) for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class BuildWithLibrary(build_ext):
    """Builds libombrisk.a with CMake into the build folder, then the extension against it."""

    def run(self):
        if not HEADER.is_file():
            raise SystemExit("ombrisk: %s not found: build from the Ombrisk source tree (pip install ./python)" % HEADER)
        build = Path(self.build_temp).resolve() / "libombrisk"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DOMBRISK_TESTS=OFF",
            "-DOMBRISK_WITH_SNDFILE=OFF",
            "-DOMBRISK_WITH_SOXR=OFF",
            "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON",
        ]
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        try:
            subprocess.run(configure, check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", str(build), "--target", "ombrisk_static", "-j", jobs], check=True)
        except FileNotFoundError:
            raise SystemExit("ombrisk: cmake not found: libombrisk is built with CMake (Debian: apt-get install cmake)")
        archive = build / "src" / "lib" / "libombrisk.a"
        for ext in self.extensions:
            ext.extra_objects.append(str(archive))
            ext.depends.append(str(archive))
        super().run()


setup(
    version=header_version(),
    packages=["ombrisk"],
    package_data={"ombrisk": ["py.typed", "*.pyi"]},
    ext_modules=[
        Extension(
            "ombrisk._ombrisk",
            sources=["src/_ombrisk.c"],
            include_dirs=[str(ROOT / "include")],
            # The library is C++: its runtime comes along. Its symbols stay
            # inside the extension, whatever else the process loads.
            libraries=["stdc++", "m"],
            extra_compile_args=["-Wall", "-Wextra"],
            extra_link_args=["-pthread", "-Wl,--exclude-libs,ALL"],
        )
    ],
    cmdclass={"build_ext": BuildWithLibrary},
)
