"""Builds the Python package eigreport for `pip install .` (see
pyproject.toml) from the sources CMake builds it from: the solver library's
sources as eigen/CMakeLists.txt lists them for eigreport_eigen, and
python/_eigreport.cpp, with the flags that matter for the bits: C++20 and
no contraction of a product and a sum into a fused multiply-add; never
-ffast-math or any part of it (the sources refuse to compile under them).
The version is the one include/eigreport/version.h writes."""

import os
import platform
import re

import pybind11
from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "eigen", "CMakeLists.txt")) as f:
    CMAKE = f.read()
with open(os.path.join(HERE, "include", "eigreport", "version.h")) as f:
    VERSION = re.search(r'#define EIGREPORT_VERSION "(\S+)"', f.read()).group(1)
LIBRARY_SOURCES = ["eigen/" + f for f in re.search(
    r"add_library\(eigreport_eigen STATIC\s+([^)]*)\)", CMAKE).group(1).split()]
FLAGS = ["-std=c++20", "-O3", "-ffp-contract=off", "-fvisibility=hidden"]
# 32-bit x86: SSE2 arithmetic, one double operation per operation, as the
# CMake build adds.
if platform.machine() in ("i386", "i486", "i586", "i686"):
    FLAGS += ["-msse2", "-mfpmath=sse"]


setup(
    version=VERSION,
    packages=["eigreport"],
    # The type stubs and their marker (PEP 561).
    package_data={"eigreport": ["py.typed", "*.pyi"]},
    package_dir={"": "python"},
    ext_modules=[
        Extension(
            "eigreport._eigreport",
            sources=["python/_eigreport.cpp"] + LIBRARY_SOURCES,
            # <eigreport/...> from include/, as installed; the library's
            # own sources name its headers by their short names.
            include_dirs=["include", "include/eigreport", "eigen",
                          pybind11.get_include()],
            define_macros=[("EIGREPORT_VERSION", '"%s"' % VERSION)],
            extra_compile_args=FLAGS,
            language="c++",
        )
    ],
)
