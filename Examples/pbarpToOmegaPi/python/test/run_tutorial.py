"""Runs docs/python-tutorial.py top to bottom on a small generated sample, as
a user would, and checks that it drew its figure.

Usage: run_tutorial.py <tutorial script>.  Status 77 (skipped) without
Debian's numpy or matplotlib.
"""

import os
import shutil
import subprocess
import sys
import tempfile

try:
    import numpy  # noqa: F401
    import matplotlib  # noqa: F401
except ImportError as missing:
    print(f"SKIPPED: {missing}")
    sys.exit(77)

from omegapi import _build

tutorial = sys.argv[1]
with tempfile.TemporaryDirectory(prefix="omegapi-tutorial-") as tree:
    os.makedirs(os.path.join(tree, "Particle"))
    shutil.copy(os.path.join(_build.source_dir, "Particle", "pdt.table"), os.path.join(tree, "Particle"))
    data = os.path.join(tree, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data)
    subprocess.run([_build.generator_program, "-o", data, "-p", "600", "--ndata", "3000", "--nmc", "30000",
                    "--seed", "11"], env=dict(os.environ, CMAKE_SOURCE_DIR=tree), check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    out = os.path.join(tree, "figures")
    run = subprocess.run([sys.executable, tutorial, tree, out], timeout=240)
    if run.returncode != 0:
        sys.exit(f"the tutorial ended with status {run.returncode}")
    figure = os.path.join(out, "tutorial-fit.png")
    if not os.path.isfile(figure) or os.path.getsize(figure) < 10000:
        sys.exit(f"the tutorial drew no figure {figure}")
print("the tutorial ran to its end")
