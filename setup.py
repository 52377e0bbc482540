# The extension module is built by the project's own CMake (the library's archive and
# python/CMakeLists.txt), not by setuptools' compiler calls: one build of the library for the
# programs and the module alike. COLORQUANT_CMAKE_BUILD_DIR names the build folder (by default
# build-python/ in this tree, kept between installs so that a second install compiles nothing
# anew).
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("COLORQUANT_CMAKE_BUILD_DIR", os.path.join(ROOT, "build-python"))
        subprocess.run(
            ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
             "-DCOLORQUANT_BUILD_PYTHON=ON", "-DCOLORQUANT_BUILD_TESTS=OFF", "-DCOLORQUANT_BUILD_VIEWER=OFF",
             "-DCOLORQUANT_BUILD_BENCH=OFF", "-DCOLORQUANT_SANITIZE=OFF", f"-DPython3_EXECUTABLE={sys.executable}"],
            check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "--target", "_colorquant", "-j", str(os.cpu_count() or 1)], check=True)
        built = os.path.join(build, "python", os.path.basename(self.get_ext_filename(ext.name)))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built, target)


# setuptools' own folders away from build/, which is CMake's.
os.makedirs(os.path.join(ROOT, "build-python"), exist_ok=True)
setup(ext_modules=[Extension("colorquant._colorquant", sources=[])], cmdclass={"build_ext": CMakeBuild},
      options={"build": {"build_base": os.path.join(ROOT, "build-python", "setuptools")},
               "egg_info": {"egg_base": os.path.join(ROOT, "build-python")}})
