"""The omegapi module against the gradfit program and against iminuit.

A small example-like sample is generated with genOmegaPiEvents into a source
tree of its own, gradfit fits it, and the module must give gradfit's values
at gradfit's points, reach its minimum under iminuit with the exact
gradient, give the same likelihood from arrays as from the files, and turn
bad input into Python exceptions.
"""

import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

try:
    import numpy as np
    import iminuit
except ImportError as missing:  # the test needs Debian's python3-numpy and python3-iminuit
    print(f"SKIPPED: {missing}")
    sys.exit(77)

import omegapi
from omegapi import _build

THREADS = 2
tree = None  # the source tree of the sample
fit = None   # gradfit's JSON result
log = None   # gradfit's log


def setUpModule():
    global tree, fit, log
    tree = tempfile.mkdtemp(prefix="omegapi-test-")
    os.makedirs(os.path.join(tree, "Particle"))
    shutil.copy(os.path.join(_build.source_dir, "Particle", "pdt.table"), os.path.join(tree, "Particle"))
    data = os.path.join(tree, "Examples", "pbarpToOmegaPi", "data")
    os.makedirs(data)
    subprocess.run([_build.generator_program, "-o", data, "-p", "600", "--ndata", "4000", "--nmc", "40000",
                    "--seed", "7"], env=dict(os.environ, CMAKE_SOURCE_DIR=tree), check=True,
                   stdout=subprocess.DEVNULL, timeout=120)
    run = os.path.join(tree, "run")
    fit = omegapi.gradfit(tree, jmax=3, pbarmom=600, nstarts=3, seed=2, gradient=True, threads=THREADS,
                          msg="routine", output_dir=run, timeout=120)
    with open(os.path.join(run, "gradfit.log")) as f:
        log = f.read()


def tearDownModule():
    if tree:
        shutil.rmtree(tree, ignore_errors=True)


def event_file(name):
    return os.path.join(tree, "Examples", "pbarpToOmegaPi", "data", name)


def events_of(name):
    """The numbers of an event file as the arrays of Analysis.from_arrays."""
    return np.loadtxt(event_file(name)).reshape(-1, 3, 4)


class Shared:
    analysis = None

    @classmethod
    def get(cls):
        if cls.analysis is None:
            cls.analysis = omegapi.Analysis(tree, jmax=3, pbarmom=600, threads=THREADS)
        return cls.analysis


class LikelihoodAsGradfit(unittest.TestCase):
    def test_value_is_gradfits_at_its_points(self):
        a = Shared.get()
        # The first call of Migrad is at the start point, logged with six digits.
        first = next(line for line in log.splitlines() if line.startswith("INFO: current LH = "))
        self.assertEqual("INFO: current LH = %g" % a(a.start), first)
        # At the end point of every start's bounded fit: the minimum gradfit reports, to the last bit.
        for start in fit["starts"]:
            self.assertEqual(a(start["values"]), start["fmin"], f"start {start['start']}")
        best = fit["best"]
        self.assertAlmostEqual(a(fit["starts"][best["start"] - 1]["continuedValues"]), best["fmin"], delta=1e-9)

    def test_layout_is_gradfits(self):
        a = Shared.get()
        self.assertEqual(a.names, fit["best"]["parameters"])
        self.assertEqual(a.errordef, fit["errorDef"])
        self.assertEqual((a.n_data, a.n_mc), (fit["nData"], fit["nMc"]))
        self.assertEqual(a.input_files, fit["inputFiles"])
        couplings = {c["name"]: c for c in fit["best"]["couplings"]}
        for p in a.parameters:
            c = couplings[p.coupling]
            self.assertEqual((p.J, p.P, p.C, p.L, p.S, p.reflection, p.group),
                             (c["J"], c["P"], c["C"], c["L"], c["S"], c["reflection"], c["group"]), p.name)
            self.assertEqual(p.limits, (0.0, 1.0) if p.kind == "magnitude" else (-math.pi, math.pi))
            self.assertEqual(p.start, 0.5 if p.kind == "magnitude" else 0.0)

    def test_gradient_is_the_derivative(self):
        a = Shared.get()
        rng = np.random.default_rng(4)
        x = np.array([rng.uniform(0.2, 0.8) if p.kind == "magnitude" else rng.uniform(-3, 3) for p in a.parameters])
        g = a.grad(x)
        value, g2 = a.value_and_grad(x)
        self.assertEqual(value, a(x))
        self.assertTrue(np.array_equal(g, g2))
        self.assertTrue(np.array_equal(g, a.grad(*x)))
        h = 1e-5
        for i in range(len(x)):
            up, down = x.copy(), x.copy()
            up[i] += h
            down[i] -= h
            numeric = (a(up) - a(down)) / (2 * h)
            self.assertAlmostEqual(g[i], numeric, delta=1e-5 * max(1.0, abs(numeric)), msg=a.names[i])

    def test_calls_from_threads_give_one_answer(self):
        a = Shared.get()
        x = np.array(fit["starts"][0]["values"])
        expected = a.grad(x)
        results = [None] * 4

        def work(i):
            results[i] = [a.grad(x) for _ in range(20)]

        workers = [threading.Thread(target=work, args=(i,)) for i in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        for r in results:
            for g in r:
                self.assertTrue(np.array_equal(g, expected))

    def test_fit_fractions_are_the_jsons(self):
        a = Shared.get()
        best = fit["best"]
        values = fit["starts"][best["start"] - 1]["continuedValues"]
        fractions = a.fit_fractions(values, np.array(best["covariance"]))
        expected = fit["fitFractions"]
        self.assertEqual(fractions.keys(), expected.keys())
        for key in ("waves", "groups", "couplings", "couplingInterferences"):
            self.assertEqual([t["name"] for t in fractions[key]], [t["name"] for t in expected[key]])
            for t, e in zip(fractions[key], expected[key]):
                self.assertAlmostEqual(t["fraction"], e["fraction"], delta=1e-9, msg=t["name"])
                self.assertAlmostEqual(t["error"], e["error"], delta=1e-7, msg=t["name"])
        without = a.fit_fractions(values)
        self.assertTrue(all(t["error"] is None for t in without["waves"]))

    def test_projections_are_the_root_files_histograms(self):
        a = Shared.get()
        best = fit["best"]
        values = fit["starts"][best["start"] - 1]["continuedValues"]
        name = "OmegaPi0Fit_jmax3_mom600.root"
        here = os.getcwd()
        with tempfile.TemporaryDirectory() as folder:
            os.chdir(folder)  # the file under gradfit's own name: "./OmegaPi0Fit_..."
            try:
                histograms = a.projections(values, np.array(best["covariance"]), root_file="./" + name)
                with open(name, "rb") as f:
                    ours = f.read()
            finally:
                os.chdir(here)
        with open(os.path.join(tree, "run", name), "rb") as f:
            gradfits = f.read()
        # The same file but for its UUID and the dates of the records (in
        # their keys and in the list of keys).
        self.assertEqual(len(ours), len(gradfits))
        differing = sum(1 for x, y in zip(ours, gradfits) if x != y)
        self.assertLessEqual(differing, 16 + 8 * (len(histograms) + 4))
        for name in histograms:
            self.assertIn(name.encode(), gradfits)
        for name in ("_cosOmegaHeliDataHist", "_cosOmegaHeliFittedHist", "_treimanYangMcHist",
                     "_cosOmegaAccCorFitted", "_fitFractionsJPC", "_cosOmegaHeliTrueFit"):
            self.assertIn(name, histograms)
        data = histograms["_cosOmegaHeliDataHist"]
        self.assertEqual((len(data.edges), len(data.values), len(data.errors)), (102, 101, 101))
        self.assertEqual(data.values.sum() + data.underflow + data.overflow, a.n_data)
        self.assertAlmostEqual(histograms["_cosOmegaHeliFittedHist"].values.sum(), data.values.sum(),
                               delta=1e-6 * a.n_data)
        self.assertEqual(histograms["_treimanYangMcHist"].values.sum(), a.n_mc)
        again = a.projections(values)
        self.assertTrue(np.array_equal(again["_cosOmegaHeliFittedHist"].values,
                                       histograms["_cosOmegaHeliFittedHist"].values))


class WaveSets(unittest.TestCase):
    def test_wave_set_is_gradfits_and_the_full_likelihood_with_zeros(self):
        a = omegapi.Analysis(tree, jmax=3, pbarmom=600, threads=THREADS)
        full = [p.start for p in a.parameters]
        a.set_waves(exclude=["2--", "J1P1C-1L0S1S"])
        self.assertNotIn("J1P1C-1L0S1S", a.fitted_couplings)
        self.assertFalse(any(c.startswith("J2P-1C-1L") for c in a.fitted_couplings))
        x = [p.start for p in a.parameters]
        self.assertEqual(len(x), 2 * len(a.fitted_couplings) - 3)
        # The same likelihood as the full set with those couplings at 0.
        a.set_waves()
        names = [p.name for p in a.parameters]
        for i, n in enumerate(names):
            if n.startswith(("J2P-1C-1L", "J1P1C-1L0S1S")) and n.endswith("mag"):
                full[i] = 0.
        # The first singlet phase is fixed once J1P1C-1L0S1S is left out.
        full[names.index("J1P1C-1L2S1Sphi")] = 0.
        a_full = a(full)
        a.set_waves(exclude=["2--", "J1P1C-1L0S1S"])
        self.assertAlmostEqual(a(x), a_full, places=9)
        result = omegapi.gradfit(tree, jmax=3, pbarmom=600, threads=THREADS, exclude=["2--", "J1P1C-1L0S1S"],
                                 timeout=120)
        self.assertEqual(result["waveSet"]["fitted"], a.fitted_couplings)

    def test_unknown_wave_is_an_error_with_the_valid_names(self):
        a = omegapi.Analysis(tree, jmax=2, pbarmom=600, threads=THREADS)
        with self.assertRaises(omegapi.AnalysisError) as raised:
            a.set_waves(["4++"])
        self.assertIn("J2P-1C-1L3S1T1", str(raised.exception))


class IminuitFits(unittest.TestCase):
    def test_minuit_takes_names_errordef_and_gradient(self):
        a = Shared.get()
        m = iminuit.Minuit(a, a.start, grad=a.grad)
        self.assertEqual(list(m.parameters), a.names)
        self.assertEqual(m.errordef, a.errordef)

    def test_migrad_with_the_gradient_reaches_gradfits_minimum(self):
        a = Shared.get()
        best = fit["best"]["fmin"]
        # Unbounded from gradfit's start point, as gradfit ends every start.
        m = iminuit.Minuit(a, a.start, grad=a.grad)
        m.migrad()
        self.assertTrue(m.valid)
        self.assertGreater(m.ngrad, 0)
        self.assertAlmostEqual(m.fval, best, delta=1e-3)
        # From the end point of each of gradfit's bounded fits: its continued minimum.
        for start in fit["starts"]:
            m = iminuit.Minuit(a, start["values"], grad=a.grad)
            m.tol = 0.1
            m.migrad()
            self.assertTrue(m.valid, f"start {start['start']}")
            self.assertAlmostEqual(m.fval, start["continuedFmin"], delta=1e-3, msg=f"start {start['start']}")


class FromArrays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = events_of("510_0600.dat")
        cls.mc = events_of("mc510_0600.dat")

    def test_arrays_of_the_files_give_the_same_likelihood(self):
        a = Shared.get()
        b = omegapi.Analysis.from_arrays(self.data, self.mc, jmax=3, pbarmom=600, threads=THREADS)
        self.assertEqual((b.n_data, b.n_mc, b.names), (a.n_data, a.n_mc, a.names))
        rng = np.random.default_rng(11)
        points = [a.start] + [np.array(s["values"]) for s in fit["starts"]]
        points += [rng.uniform([p.lower for p in a.parameters], [p.upper for p in a.parameters]) for _ in range(3)]
        for x in points:
            self.assertEqual(b(x), a(x))
            self.assertTrue(np.array_equal(b.grad(x), a.grad(x)))
        pa, pb = a.projections(points[1]), b.projections(points[1])
        self.assertEqual(pa.keys(), pb.keys())
        for name in pa:
            self.assertTrue(np.array_equal(pa[name].values, pb[name].values), name)

    def test_other_layouts_of_the_same_numbers(self):
        a = Shared.get()
        x = np.array(fit["starts"][0]["values"])
        small = (self.data[:500], self.mc[:5000])
        reference = omegapi.Analysis.from_arrays(*small, threads=THREADS)(x)
        for name, data, mc in [("Fortran order", np.asfortranarray(small[0]), np.asfortranarray(small[1])),
                               ("lists", small[0].tolist(), small[1].tolist())]:
            with self.subTest(name):
                self.assertEqual(omegapi.Analysis.from_arrays(data, mc, threads=THREADS)(x), reference)


def broken(events, event, particle, component, value):
    bad = events.copy()
    bad[event, particle, component] = value
    return bad


class BadInput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = events_of("510_0600.dat")[:300]
        cls.mc = events_of("mc510_0600.dat")[:3000]

    def test_bad_arrays_raise_and_name_the_event(self):
        d, m = self.data, self.mc
        omega = 0 if abs(np.sqrt(d[7, 0, 0] ** 2 - np.sum(d[7, 0, 1:] ** 2)) - 781.95) < 10 else 1
        pion = 1 - omega
        mirrored = d[7, omega] * np.array([1, -1, -1, -1])  # the omega with its momentum reversed
        light = d.copy()
        light[7, 0] = light[7, 1] = [1000.0, 0.0, 0.0, 1000.0]  # two massless particles along +z
        at = "data array, event 7 (counted from 0): "
        cases = [
            ("NaN energy", broken(d, 7, 0, 0, np.nan), m, at + "particle 0 has a component that is not finite"),
            ("infinite momentum", d, broken(m, 12, 2, 3, np.inf),
             "MC array, event 12 (counted from 0): particle 2 has a component that is not finite"),
            ("negative energy", broken(d, 7, 1, 0, -1.0), m, at + "particle 1 has no positive energy"),
            ("space-like", broken(d, 7, 2, 1, 1e4), m, at + "particle 2 is space-like"),
            ("pbar p system at the speed of light", light, m, at + "the pbar p system (particles 0 + 1) moves with |beta| = 1 >= 1"),
            ("no omega mass", broken(d, 7, omega, 0, d[7, omega, 0] + 200.0), m,
             at + "this is neither an omega nor a pi0 particle!!!"),
            ("two omegas", broken(d, 7, pion, slice(None), mirrored), m, at + "event 7 has 2 omega candidates"),
            ("third particle no pi0", broken(d, 7, 2, slice(None), mirrored), m,
             at + "the third particle is not the pi0 from the omega decay"),
        ]
        for name, data, mc, message in cases:
            with self.subTest(name):
                with self.assertRaises(omegapi.AnalysisError) as raised:
                    omegapi.Analysis.from_arrays(data, mc, threads=THREADS)
                self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))
                self.assertIsInstance(raised.exception, ValueError)

    def test_wrong_shapes_and_types_raise(self):
        d, m = self.data, self.mc
        cases = [
            ("flat", d.reshape(-1, 12), m, ValueError, "data has the shape (300, 12), not (N, 3, 4)"),
            ("two particles", d[:, :2, :], m, ValueError, "data has the shape (300, 2, 4)"),
            ("three components", d, m[:, :, :3], ValueError, "mc has the shape (3000, 3, 3)"),
            ("no events", d[:0], m, ValueError, "data holds no event"),
            ("one event as (3, 4)", d[0], m, ValueError, "data has the shape (3, 4)"),
            ("strings", np.full((3, 3, 4), "x"), m, TypeError, "data must be an array of numbers"),
            ("None", None, m, TypeError, "data must be an array of numbers"),
        ]
        for name, data, mc, error, message in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    omegapi.Analysis.from_arrays(data, mc, threads=THREADS)
                self.assertIn(message, str(raised.exception))

    def test_wrong_parameter_vectors_raise(self):
        a = Shared.get()
        n = len(a.parameters)
        for name, call in [("too short", lambda: a(a.start[:-1])),
                           ("too long", lambda: a.grad(np.append(a.start, 0.0))),
                           ("matrix", lambda: a(np.zeros((n, 1)))),
                           ("words", lambda: a(["a"] * n)),
                           ("covariance", lambda: a.fit_fractions(a.start, np.zeros((n, n - 1))))]:
            with self.subTest(name):
                with self.assertRaises((ValueError, TypeError)):
                    call()
        self.assertTrue(math.isfinite(a(a.start)))

    def test_bad_set_ups_raise_the_programs_alert(self):
        with tempfile.TemporaryDirectory() as empty:
            os.makedirs(os.path.join(empty, "Particle"))
            shutil.copy(os.path.join(tree, "Particle", "pdt.table"), os.path.join(empty, "Particle"))
            cases = [
                ("momentum without files", dict(source_dir=tree, pbarmom=800), "data for pbarMom= 800not available; use 600 or 1940!!!"),
                ("no particle table", dict(source_dir=os.path.join(empty, "nothing")), "Error: could not parse " + os.path.join(empty, "nothing", "Particle", "pdt.table")),
                ("no event files", dict(source_dir=empty), "can not open " + os.path.join(empty, "Examples/pbarpToOmegaPi/data/510_0600.dat")),
            ]
            for name, arguments, message in cases:
                with self.subTest(name):
                    with self.assertRaises(omegapi.AnalysisError) as raised:
                        omegapi.Analysis(threads=THREADS, **arguments)
                    self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))
        for jmax in (0, 11):
            with self.assertRaises(omegapi.AnalysisError) as raised:
                omegapi.Analysis.from_arrays(self.data, self.mc, jmax=jmax, threads=THREADS)
            self.assertTrue(str(raised.exception).startswith(f"jmax {jmax}: the maximal spin must be from 1 to 10"))
        saved = os.environ.pop("CMAKE_SOURCE_DIR", None)
        try:
            with self.assertRaises(omegapi.AnalysisError) as raised:
                omegapi.Analysis(threads=THREADS)
            self.assertTrue(str(raised.exception).startswith("CMAKE_SOURCE_DIR is not set"), str(raised.exception))
        finally:
            if saved is not None:
                os.environ["CMAKE_SOURCE_DIR"] = saved
        with self.assertRaises(omegapi.AnalysisError) as raised:
            omegapi.gradfit(tree, pbarmom=800)
        self.assertIn("ALERT: /", str(raised.exception))
        self.assertIn("not available; use 600 or 1940", str(raised.exception))


if __name__ == "__main__":
    unittest.main()
