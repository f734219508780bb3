"""pip installs omegapi into a fresh virtual environment (with the system's
site packages: Debian's numpy), where it imports without PYTHONPATH, knows
its version, runs its own gradfit program and documents every public name.

Usage: test_package.py <source tree> <CMake build folder>.  The build
folder's targets are reused (pip then only copies them).
"""

import inspect
import os
import subprocess
import sys
import tempfile
import unittest

source, cmake_build = sys.argv[1], sys.argv[2]
del sys.argv[1:3]

CHECK = r'''
import inspect, json, os, subprocess, sys
import omegapi
from omegapi import _build

def own_text(doc, name):
    lines = (doc or "").strip().splitlines()
    if lines and lines[0].startswith(name + "("):   # pybind's signature line
        lines = lines[1:]
    return "\n".join(lines).strip()

undocumented = []
for name in omegapi.__all__:
    obj = getattr(omegapi, name)
    if name in ("errordef", "__version__"):
        continue
    if not own_text(obj.__doc__, name):
        undocumented.append(name)
    if inspect.isclass(obj):
        for attr in vars(obj):
            value = getattr(obj, attr)
            if attr.startswith("_") and attr not in ("__call__", "__init__"):
                continue
            if not own_text(getattr(value, "__doc__", None), attr):
                undocumented.append(name + "." + attr)
help_run = subprocess.run([_build.gradfit_program, "-help"], capture_output=True, text=True)
print(json.dumps({
    "version": omegapi.__version__,
    "file": omegapi.__file__,
    "undocumented": undocumented,
    "from_arrays": omegapi.Analysis.from_arrays.__doc__,
    "gradfit_status": help_run.returncode,
    "gradfit_in_package": os.path.dirname(_build.gradfit_program).startswith(os.path.dirname(omegapi.__file__)),
}))
'''


class PipInstall(unittest.TestCase):
    def test_pip_installs_a_package_that_imports_anywhere(self):
        with tempfile.TemporaryDirectory(prefix="omegapi-venv-") as folder:
            venv = os.path.join(folder, "venv")
            made = subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", venv],
                                  capture_output=True, text=True)
            if made.returncode != 0:
                self.skipTest("no venv: " + made.stderr[-300:])
            python = os.path.join(venv, "bin", "python")
            env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
            env.update(OMEGAPI_CMAKE_BUILD_DIR=cmake_build, OMEGAPI_PACKAGE_BUILD_DIR=os.path.join(folder, "build"),
                       PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1")
            install = subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-deps", source],
                                     capture_output=True, text=True, env=env, cwd=folder, timeout=600)
            self.assertEqual(install.returncode, 0, install.stdout[-2000:] + install.stderr[-2000:])
            elsewhere = os.path.join(folder, "elsewhere")
            os.makedirs(elsewhere)
            run = subprocess.run([python, "-c", CHECK], capture_output=True, text=True, env=env, cwd=elsewhere,
                                 timeout=120)
            self.assertEqual(run.returncode, 0, run.stderr)
            import json
            found = json.loads(run.stdout.strip().splitlines()[-1])
            version = {}
            with open(os.path.join(source, "Examples", "pbarpToOmegaPi", "python", "omegapi", "_version.py")) as f:
                exec(f.read(), version)
            self.assertEqual(found["version"], version["__version__"])
            self.assertTrue(found["file"].startswith(venv), found["file"])
            self.assertEqual(found["undocumented"], [])
            for words in ("MeV", "(N, 3, 4)", "TypeError", "ValueError", "AnalysisError"):
                self.assertIn(words, found["from_arrays"])
            self.assertEqual(found["gradfit_status"], 0)
            self.assertTrue(found["gradfit_in_package"])


if __name__ == "__main__":
    unittest.main()
