"""Builds the Python package eigreport for `pip install .` (see
pyproject.toml) from the sources CMake builds it from: the solver library's
sources as CMakeLists.txt lists them for eigreport_eigen, and
python/_eigreport.cpp, with the flags that matter for the bits: C++20 and
no contraction of a product and a sum into a fused multiply-add; never
-ffast-math or any part of it (the sources refuse to compile under them).
The version is the one project() sets in CMakeLists.txt."""

import os
import platform
import re

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "CMakeLists.txt")) as f:
    CMAKE = f.read()
VERSION = re.search(r"project\(eigreport VERSION (\S+)", CMAKE).group(1)
LIBRARY_SOURCES = re.search(
    r"add_library\(eigreport_eigen STATIC\s+([^)]*)\)", CMAKE).group(1).split()
PUBLIC_HEADERS = re.search(
    r"set\(eigreport_public_headers ([^)]*)\)", CMAKE).group(1).split()

FLAGS = ["-std=c++20", "-O3", "-ffp-contract=off", "-fvisibility=hidden"]
# 32-bit x86: SSE2 arithmetic, one double operation per operation, as the
# CMake build adds.
if platform.machine() in ("i386", "i486", "i586", "i686"):
    FLAGS += ["-msse2", "-mfpmath=sse"]


class BuildExt(build_ext):
    """Gives the module <eigreport/...> headers as the CMake build tree
    does: forwarding headers in a directory of their own."""

    def build_extensions(self):
        include = os.path.join(os.path.abspath(self.build_temp), "include")
        os.makedirs(os.path.join(include, "eigreport"), exist_ok=True)
        for header in PUBLIC_HEADERS:
            path = os.path.join(include, "eigreport", os.path.basename(header))
            with open(path, "w") as f:
                f.write('#include "%s"\n' % os.path.join(HERE, header))
        for ext in self.extensions:
            ext.include_dirs.insert(0, include)
        super().build_extensions()


setup(
    version=VERSION,
    packages=["eigreport"],
    package_dir={"": "python"},
    ext_modules=[
        Extension(
            "eigreport._eigreport",
            sources=["python/_eigreport.cpp"] + LIBRARY_SOURCES,
            include_dirs=[pybind11.get_include()],
            define_macros=[("EIGREPORT_VERSION", '"%s"' % VERSION)],
            extra_compile_args=FLAGS,
            language="c++",
        )
    ],
    cmdclass={"build_ext": BuildExt},
)
