"""Weighted samples in the omegapi module: the likelihood of from_arrays with
data weights equals gradfit's weighted minimum at its point, a background
given as events with one scale equals the same events as data weights, and
bad weights are Python exceptions.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import numpy as np
except ImportError as missing:
    print(f"SKIPPED: {missing}")
    sys.exit(77)

import omegapi
from omegapi import _build

tree = None


def setUpModule():
    global tree
    tree = tempfile.mkdtemp(prefix="omegapi-weights-")
    os.makedirs(os.path.join(tree, "Particle"))
    shutil.copy(os.path.join(_build.source_dir, "Particle", "pdt.table"), os.path.join(tree, "Particle"))
    data = os.path.join(tree, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data)
    subprocess.run([_build.generator_program, "-o", data, "-p", "600", "--ndata", "1500", "--nmc", "10000",
                    "--jmax", "1", "--seed", "11", "--background", "0.3"],
                   env=dict(os.environ, CMAKE_SOURCE_DIR=tree), check=True, stdout=subprocess.DEVNULL, timeout=120)


def tearDownModule():
    if tree:
        shutil.rmtree(tree, ignore_errors=True)


def data_file(name):
    return os.path.join(tree, "Examples", "pbarpToOmegaPi", "data", name)


def events(name):
    return np.loadtxt(data_file(name)).reshape(-1, 3, 4)


class WeightedArrays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = events("510_0600.dat")
        cls.mc = events("mc510_0600.dat")
        cls.weights = np.loadtxt(data_file("510_0600.weights"))

    def test_value_at_gradfits_weighted_minimum(self):
        run = os.path.join(tree, "run")
        os.makedirs(run)
        subprocess.run([_build.gradfit_program, "-jmax", "1", "-pbarmom", "600", "-msg", "warning", "-gradient",
                        "-threads", "2", "-dataweights", data_file("510_0600.weights")],
                       cwd=run, env=dict(os.environ, CMAKE_SOURCE_DIR=tree), check=True, stdout=subprocess.DEVNULL,
                       timeout=120)
        with open(os.path.join(run, "OmegaPi0Fit_jmax1_mom600.json")) as f:
            fit = json.load(f)
        a = omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, pbarmom=600, threads=2,
                                         data_weights=self.weights)
        best = fit["best"]
        x = []
        by_name = {c["name"]: c for c in best["couplings"]}
        for name in a.names:
            coupling = by_name[name[:-3]]
            x.append(coupling["magnitude"] if name.endswith("mag") else coupling["phase"])
        self.assertAlmostEqual(a(x), best["fmin"], delta=1e-7 * abs(best["fmin"]))
        unweighted = omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, pbarmom=600, threads=2)
        self.assertNotAlmostEqual(unweighted(x), a(x), places=3)

    def test_background_events_with_one_scale_equal_the_same_events_weighted(self):
        signal, sidebands = self.data[self.weights > 0], self.data[self.weights < 0]
        scale = float(self.weights[self.weights < 0][0])
        a = omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, pbarmom=600, data_weights=self.weights)
        b = omegapi.Analysis.from_arrays(signal, self.mc, jmax=1, pbarmom=600, background=sidebands,
                                         background_weights=scale)
        c = omegapi.Analysis.from_arrays(signal, self.mc, jmax=1, pbarmom=600, background=sidebands,
                                         background_weights=np.full(len(sidebands), scale))
        for x in (a.start, [0.3, 0.2, 1.0, 0.4, 0.3][: len(a.start)]):
            self.assertAlmostEqual(b(x), a(x), delta=1e-9 * abs(a(x)))
            self.assertEqual(b(x), c(x))

    def test_bad_weights_are_exceptions(self):
        with self.assertRaisesRegex(Exception, "holds 3 weights for"):
            omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, data_weights=[1.0, 1.0, 1.0])
        bad = self.weights.copy()
        bad[5] = float("nan")
        with self.assertRaisesRegex(Exception, "the weight of event 5 is nan"):
            omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, data_weights=bad)
        with self.assertRaisesRegex(Exception, "add up to"):
            omegapi.Analysis.from_arrays(self.data, self.mc, jmax=1, data_weights=-np.abs(self.weights))


if __name__ == "__main__":
    unittest.main()
