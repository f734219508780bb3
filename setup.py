"""Builds the omegapi package with CMake (see pyproject.toml).

The extension _omegapi and the programs gradfit and genOmegaPiEvents are
built by this tree's CMake project for the Python that runs pip, in
build/python-package (OMEGAPI_PACKAGE_BUILD_DIR: elsewhere; with
OMEGAPI_CMAKE_BUILD_DIR in an existing build folder of this tree, which then
only builds what is out of date), and copied into the package:
omegapi.gradfit() runs the program of the package.
"""

import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build import build
from setuptools.command.build_ext import build_ext

here = os.path.dirname(os.path.abspath(__file__))
package_build = os.path.abspath(os.environ.get("OMEGAPI_PACKAGE_BUILD_DIR") or
                                os.path.join(here, "build", "python-package"))


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildBesideCMake(build):
    """setuptools' own files under build/python-package, beside the CMake build folders."""

    def initialize_options(self):
        super().initialize_options()
        self.build_base = os.path.join(package_build, "setuptools")


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        folder = os.environ.get("OMEGAPI_CMAKE_BUILD_DIR") or os.path.join(package_build, "cmake")
        folder = os.path.abspath(folder)
        if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
            subprocess.run(["cmake", "-S", here, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                            "-DPWA_BUILD_TESTS=OFF", "-DPWA_BUILD_BENCHMARKS=OFF",
                            f"-DPython3_EXECUTABLE={sys.executable}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(6, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", folder, "-j", jobs, "--target", "_omegapi", "gradfit", "genOmegaPiEvents"],
                       check=True)
        built = os.path.join(folder, "Examples", "pbarpToOmegaPi", "python", "omegapi")
        module = next(f for f in os.listdir(built) if f.startswith("_omegapi.") and f.endswith(".so"))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(built, module), target)
        package = os.path.dirname(target)
        programs = os.path.join(package, "bin")
        os.makedirs(programs, exist_ok=True)
        for program in ("gradfit", "genOmegaPiEvents"):
            shutil.copy2(os.path.join(folder, "Examples", "pbarpToOmegaPi", program), programs)
        with open(os.path.join(package, "_build.py"), "w") as f:
            f.write("# Written by setup.py: the programs inside the package and the tree it was built from.\n"
                    "import os as _os\n"
                    "_bin = _os.path.join(_os.path.dirname(_os.path.abspath(__file__)), 'bin')\n"
                    "gradfit_program = _os.path.join(_bin, 'gradfit')\n"
                    "generator_program = _os.path.join(_bin, 'genOmegaPiEvents')\n"
                    f"source_dir = {here!r}\n")


os.makedirs(package_build, exist_ok=True)
setup(ext_modules=[CMakeExtension("omegapi._omegapi")],
      cmdclass={"build": BuildBesideCMake, "build_ext": CMakeBuild},
      options={"egg_info": {"egg_base": os.path.relpath(package_build, here)}})
