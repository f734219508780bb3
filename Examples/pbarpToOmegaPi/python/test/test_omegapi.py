"""The omegapi module against the gradfit program and against iminuit.

A small example-like sample is generated with genOmegaPiEvents into a source
tree of its own, gradfit fits it, and the module must give gradfit's values
at gradfit's points, reach its minimum under iminuit with the exact
gradient, give the same likelihood from arrays as from the files, and turn
bad input into Python exceptions.
"""

import copy
import json
import math
import multiprocessing
import os
import pickle
import shutil
import subprocess
import sys
import tempfile
import threading
import time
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
        self.assertEqual((len(data.edges), len(data.values()), len(data.errors)), (102, 101, 101))
        self.assertEqual(data.values().sum() + data.underflow + data.overflow, a.n_data)
        self.assertAlmostEqual(histograms["_cosOmegaHeliFittedHist"].values().sum(), data.values().sum(),
                               delta=1e-6 * a.n_data)
        self.assertEqual(histograms["_treimanYangMcHist"].values().sum(), a.n_mc)
        again = a.projections(values)
        self.assertTrue(np.array_equal(again["_cosOmegaHeliFittedHist"].values(),
                                       histograms["_cosOmegaHeliFittedHist"].values()))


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

    def test_a_wave_set_changed_by_another_thread_never_mixes_layouts(self):
        a = omegapi.Analysis.from_arrays(*small_arrays(), threads=2)
        x = a.start
        expected = a.grad(x)
        outcomes = []
        stop = threading.Event()

        def work():
            while not stop.is_set():
                try:
                    outcomes.append(np.array_equal(a.grad(x), expected))
                except ValueError as e:  # the call found the other layout
                    outcomes.append("parameters" in str(e))

        worker = threading.Thread(target=work)
        worker.start()
        for k in range(40):
            a.set_waves(exclude=["2--"] if k % 2 == 0 else [])
            time.sleep(0.002)
        a.set_waves()
        stop.set()
        worker.join()
        self.assertTrue(outcomes and all(outcomes))
        self.assertTrue(np.array_equal(a.grad(x), expected))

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
            self.assertTrue(np.array_equal(pa[name].values(), pb[name].values()), name)

    def test_other_layouts_of_the_same_numbers(self):
        a = Shared.get()
        x = np.array(fit["starts"][0]["values"])
        small = (self.data[:500], self.mc[:5000])
        reference = omegapi.Analysis.from_arrays(*small, threads=THREADS)(x)
        for name, data, mc in [("Fortran order", np.asfortranarray(small[0]), np.asfortranarray(small[1])),
                               ("lists", small[0].tolist(), small[1].tolist())]:
            with self.subTest(name):
                self.assertEqual(omegapi.Analysis.from_arrays(data, mc, threads=THREADS)(x), reference)


def best_point():
    """gradfit's best minimum: the continued minimum of its best start."""
    return np.array(fit["starts"][fit["best"]["start"] - 1]["continuedValues"])


class ExactHessianAndErrors(unittest.TestCase):
    def test_hessian_is_the_derivative_of_the_gradient(self):
        a = Shared.get()
        x = best_point() + 0.01
        h = a.hessian(x)
        self.assertEqual(h.shape, (len(x), len(x)))
        self.assertTrue(np.array_equal(h, h.T))
        step = 1e-5
        for i in range(len(x)):
            up, down = x.copy(), x.copy()
            up[i] += step
            down[i] -= step
            column = (a.grad(up) - a.grad(down)) / (2 * step)
            np.testing.assert_allclose(h[:, i], column, rtol=1e-4, atol=1e-3, err_msg=a.names[i])

    def test_covariance_is_gradfits(self):
        # gradfit ran with -gradient: its errors come from the exact Hessian, as a.covariance's.
        a = Shared.get()
        best = fit["best"]
        cov = a.covariance(best_point())
        expected = np.array(best["covariance"])
        np.testing.assert_allclose(cov.matrix, expected, rtol=1e-9, atol=1e-15)
        np.testing.assert_allclose(np.asarray(cov), expected, rtol=1e-9, atol=1e-15)
        self.assertEqual(cov.status, best["hesseStatus"])
        self.assertAlmostEqual(cov.condition_number, best["conditionNumber"], delta=1e-6 * best["conditionNumber"])
        self.assertEqual(cov.least_constrained, best["leastConstrained"])
        self.assertEqual([u["parameter"] for u in cov.undetermined], [u["parameter"] for u in best["undetermined"]])
        held = {u["parameter"] for u in best["undetermined"]} | set(best["withoutCurvature"])
        errors = a.errors(best_point())
        for name, e, c in zip(a.names, errors, cov.errors):
            self.assertEqual(math.isnan(e), name in held, name)
            self.assertTrue(e == c or (math.isnan(e) and math.isnan(c)))
        # The fractions take it as they take iminuit's matrix.
        self.assertEqual(a.fit_fractions(best_point(), cov), a.fit_fractions(best_point(), cov.matrix))

    def test_fit_is_gradfits_json(self):
        a = Shared.get()
        r = a.fit(nstarts=3, seed=2, gradient=True)
        self.assertEqual(r.to_dict(), fit)
        self.assertEqual(json.loads(r.to_json()), fit)
        self.assertEqual((r.best, r.nData, r.fitFractions), (fit["best"], fit["nData"], fit["fitFractions"]))
        self.assertEqual(r.fmin, fit["best"]["fmin"])
        self.assertTrue(np.array_equal(r.values, best_point()))
        self.assertEqual(r.names, a.names)
        with self.assertRaises(AttributeError):
            r.noSuchField

    def test_parameter_profile_is_iminuits(self):
        a = Shared.get()
        x = best_point()
        errors = a.errors(x)
        i = int(np.nanargmin(np.where([p.kind == "magnitude" for p in a.parameters], errors / np.abs(x), np.nan)))
        p = a.profile(x, parameter=a.names[i], points=7)
        self.assertEqual(p["parameter"], a.names[i])
        np.testing.assert_allclose(p["values"], x[i] + errors[i] * np.linspace(-3, 3, 7))
        self.assertTrue(all(p["valid"]))
        # 0 at the minimum, rising to both sides.
        rise = np.array(p["rise"]) / a.errordef
        self.assertAlmostEqual(rise[3], 0.0, delta=1e-3)
        self.assertTrue(np.all(np.diff(rise[3:]) > 0) and np.all(np.diff(rise[:4]) < 0), rise)
        # iminuit's profile (Migrad at each point) agrees.
        m = iminuit.Minuit(a, x, grad=a.grad)
        m.migrad()
        values, fvals, ok = m.mnprofile(a.names[i], size=7, bound=(p["values"][0], p["values"][-1]),
                                        subtract_min=False)
        self.assertTrue(all(ok))
        np.testing.assert_allclose(values, p["values"])
        # No point of the profile lies below iminuit's refit there (a profile is a minimum over the
        # others); most agree to 2e-3 Up, none lies more than 0.25 Up above it (MnScan's refit
        # from the previous point stops 0.12 Up short of iminuit's from x at one point here).
        ours = np.array(p["rise"]) + a(x)
        self.assertTrue(np.all(ours >= fvals - 2e-3 * a.errordef), ours - fvals)
        self.assertTrue(np.all(ours <= fvals + 0.25 * a.errordef), ours - fvals)
        self.assertGreaterEqual(np.sum(np.abs(ours - fvals) < 2e-3 * a.errordef), len(ours) - 1, ours - fvals)

    def test_fraction_profile_brackets_the_fraction(self):
        a = Shared.get()
        x = best_point()
        cov = a.covariance(x)
        wave = max(a.fit_fractions(x, cov)["waves"], key=lambda w: w["fraction"])
        for name in (wave["name"], wave["label"]):
            p = a.profile(x, fraction=name, cov=cov)
            self.assertEqual((p["name"], p["label"]), (wave["name"], wave["label"]))
            self.assertAlmostEqual(p["fraction"], wave["fraction"], delta=1e-12)
            self.assertLess(p["lower"], p["fraction"])
            self.assertGreater(p["upper"], p["fraction"])
            # A large, well-measured fraction: the interval is near the linear one.
            self.assertAlmostEqual((p["upper"] - p["lower"]) / 2, wave["error"], delta=0.3 * wave["error"])
        for bad in (dict(fraction="9++"), dict(parameter="nothing"), dict(parameter=len(x)), dict()):
            with self.subTest(bad):
                with self.assertRaises(ValueError):
                    a.profile(x, **bad)


def small_arrays():
    return events_of("510_0600.dat")[:400], events_of("mc510_0600.dat")[:4000]


def fit_toy(analysis):
    """One toy fit in a worker process: the Analysis arrives pickled."""
    return analysis.fit(gradient=True)


def toy_analyses(n):
    """Bootstrap toys of the data (the MC kept), one Analysis each."""
    data, mc = events_of("510_0600.dat"), events_of("mc510_0600.dat")[:8000]
    rng = np.random.default_rng(5)
    return [omegapi.Analysis.from_arrays(data[rng.integers(0, len(data), 800)], mc, threads=1) for _ in range(n)]


class PicklingAndProcessPools(unittest.TestCase):
    def test_analyses_pickle_and_deep_copy_by_their_inputs(self):
        files = Shared.get()
        arrays = omegapi.Analysis.from_arrays(*small_arrays(), threads=1)
        x = best_point()
        for name, a in (("files", files), ("arrays", arrays)):
            for how, again in (("pickle", lambda a: pickle.loads(pickle.dumps(a))), ("deepcopy", copy.deepcopy)):
                with self.subTest(f"{name} by {how}"):
                    b = again(a)
                    self.assertIsNot(b, a)
                    self.assertEqual((repr(b), b.names, b.threads, b.input_files),
                                     (repr(a), a.names, a.threads, a.input_files))
                    self.assertEqual(b(x), a(x))
                    self.assertTrue(np.array_equal(b.grad(x), a.grad(x)))

    def test_a_cached_analysis_is_read_from_the_cache_on_loading(self):
        cache = event_file("510_0600.dat.jmax3.basis")
        try:
            a = omegapi.Analysis(tree, threads=THREADS, cache=True)
            self.assertTrue(os.path.isfile(cache))
            written = os.path.getmtime(cache)
            b = pickle.loads(pickle.dumps(a))
            self.assertEqual(os.path.getmtime(cache), written)
            x = best_point()
            self.assertEqual(b(x), Shared.get()(x))
            self.assertTrue(np.array_equal(b.grad(x), Shared.get().grad(x)))
        finally:
            if os.path.exists(cache):
                os.remove(cache)

    def test_weights_and_background_survive_pickling(self):
        data, mc = small_arrays()
        rng = np.random.default_rng(8)
        a = omegapi.Analysis.from_arrays(data[:300], mc, threads=1, data_weights=rng.uniform(0.5, 1.5, 300),
                                         background=data[300:], background_weights=-0.4)
        b = pickle.loads(pickle.dumps(a))
        self.assertEqual(b(a.start), a(a.start))
        self.assertTrue(np.array_equal(b.grad(a.start), a.grad(a.start)))
        self.assertEqual(b.n_data, a.n_data)

    def test_a_wave_set_survives_pickling(self):
        a = omegapi.Analysis.from_arrays(*small_arrays(), threads=1)
        a.set_waves(exclude=["2--"])
        b = pickle.loads(pickle.dumps(a))
        self.assertEqual((b.names, b.fitted_couplings), (a.names, a.fitted_couplings))
        self.assertEqual(b(b.start), a(a.start))
        self.assertEqual(b.fit(gradient=True).to_dict(), a.fit(gradient=True).to_dict())

    def test_the_other_values_pickle(self):
        a = Shared.get()
        x = best_point()
        cov = a.covariance(x)
        h = a.projections(x)["_cosOmegaHeliFittedHist"]
        r = omegapi.FitResult(fit)
        for p in a.parameters:
            self.assertEqual(pickle.loads(pickle.dumps(p)), p)
            self.assertEqual(repr(copy.deepcopy(p)), repr(p))
        h2 = pickle.loads(pickle.dumps(h))
        self.assertEqual((h2.name, h2.title, h2.entries), (h.name, h.title, h.entries))
        self.assertTrue(np.array_equal(h2.values(), h.values()) and np.array_equal(h2.edges, h.edges))
        cov2 = pickle.loads(pickle.dumps(cov))
        self.assertTrue(np.array_equal(cov2.matrix, cov.matrix))
        self.assertEqual(pickle.loads(pickle.dumps(r)).to_dict(), fit)
        self.assertEqual(copy.deepcopy(r).best, fit["best"])

    def test_a_minuit_holding_the_analysis_pickles(self):
        a = omegapi.Analysis.from_arrays(*small_arrays(), threads=1)
        m = iminuit.Minuit(a, a.start, grad=a.grad)
        m.migrad()
        m2 = pickle.loads(pickle.dumps(m))
        self.assertEqual(m2.fval, m.fval)
        self.assertEqual(m2.fcn(np.array(m.values)), m.fval)

    def test_a_pool_of_four_fits_the_toys_as_one_process(self):
        toys = toy_analyses(8)
        serial = [t.fit(gradient=True) for t in toys]
        for method in ("fork", "spawn"):
            with self.subTest(method):
                with multiprocessing.get_context(method).Pool(4) as pool:
                    pooled = pool.map(fit_toy, toys)
                self.assertEqual([r.to_dict() for r in pooled], [r.to_dict() for r in serial])


class ThreadsPerAnalysis(unittest.TestCase):
    def test_each_analysis_keeps_its_threads(self):
        saved = omegapi.threads()
        try:
            one = omegapi.Analysis.from_arrays(*small_arrays(), threads=1)
            three = omegapi.Analysis.from_arrays(*small_arrays(), threads=3)
            default = omegapi.Analysis.from_arrays(*small_arrays())
            self.assertEqual((one.threads, three.threads, default.threads), (1, 3, saved))
            omegapi.set_threads(2)
            self.assertEqual((one.threads, three.threads, default.threads, omegapi.threads()), (1, 3, 2, 2))
            x = best_point()
            self.assertEqual(one(x), three(x))
            self.assertEqual(one(x), default(x))
            three.threads = 5
            self.assertEqual((one.threads, three.threads), (1, 5))
            self.assertEqual(one(x), three(x))
            # One thread: the process' CPU time does not outrun the wall clock.
            files = pickle.loads(pickle.dumps(Shared.get()))
            files.threads = 1
            wall, cpu = time.perf_counter(), time.process_time()
            for _ in range(30):
                files.grad(x)
            wall, cpu = time.perf_counter() - wall, time.process_time() - cpu
            self.assertLess(cpu, 1.3 * wall + 0.01)
        finally:
            omegapi.set_threads(saved)


def histplot(ax, h):
    """A drawing helper written against the plottable-histogram protocol only."""
    axis = h.axes[0]
    edges = np.array([axis[i][0] for i in range(len(axis))] + [axis[len(axis) - 1][1]])
    values = np.asarray(h.values())
    variances = h.variances()
    if h.kind == "COUNT" and variances is not None:
        centers = 0.5 * (edges[1:] + edges[:-1])
        ax.errorbar(centers, values, np.sqrt(variances), fmt=".")
    return ax.stairs(values, edges)


class PlottableHistograms(unittest.TestCase):
    def test_histograms_follow_the_protocol(self):
        a = Shared.get()
        for name, h in a.projections(best_point()).items():
            with self.subTest(name):
                values, edges = h.to_numpy()
                self.assertTrue(np.array_equal(values, h.values()))
                self.assertTrue(np.array_equal(edges, h.edges) and np.array_equal(h.axes[0].edges, edges))
                self.assertTrue(np.array_equal(h.variances(), h.errors ** 2))
                self.assertEqual(len(h.axes), 1)
                axis = h.axes[0]
                self.assertEqual(len(axis), len(values))
                self.assertEqual(list(axis), [(edges[i], edges[i + 1]) for i in range(len(values))])
                self.assertEqual(axis[-1], (edges[-2], edges[-1]))
                self.assertFalse(axis.traits.circular or axis.traits.discrete)
                self.assertEqual(h.kind, "COUNT")
                with np.errstate(divide="ignore", invalid="ignore"):
                    expected = np.where(h.variances() > 0, values ** 2 / h.variances(), values)
                np.testing.assert_allclose(h.counts(), expected)
        data = a.projections(best_point())["_cosOmegaHeliDataHist"]
        np.testing.assert_allclose(data.counts(), data.values(), rtol=1e-12)  # unweighted: the entries

    def test_matplotlib_draws_every_histogram(self):
        try:
            import matplotlib
            matplotlib.use("Agg")
            import matplotlib.pyplot as plt
        except ImportError:
            self.skipTest("no matplotlib (python3-matplotlib)")
        a = Shared.get()
        histograms = a.projections(best_point(), a.covariance(best_point()))
        fig, axes = plt.subplots(len(histograms), 2, figsize=(8, 2 * len(histograms)))
        for row, (name, h) in zip(axes, histograms.items()):
            row[0].stairs(*h.to_numpy(), label=name)
            artist = histplot(row[1], h)
            self.assertTrue(np.array_equal(artist.get_data().values, h.values()))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "histograms.png")
            fig.savefig(path, dpi=40)
            self.assertGreater(os.path.getsize(path), 10000)
        plt.close(fig)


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
            ("strings", np.full((3, 3, 4), "x"), m, TypeError, "data must be an array of real floating-point numbers"),
            ("None", None, m, TypeError, "data must be an array of real floating-point numbers"),
        ]
        for name, data, mc, error, message in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    omegapi.Analysis.from_arrays(data, mc, threads=THREADS)
                self.assertIn(message, str(raised.exception))

    def test_hostile_arrays_and_numbers_raise(self):
        d, m = self.data, self.mc
        cases = [
            ("complex", lambda: omegapi.Analysis.from_arrays(d.astype(complex), m), TypeError, "complex numbers"),
            ("integers", lambda: omegapi.Analysis.from_arrays(d, m.astype(int)), TypeError, "mc holds integers"),
            ("booleans", lambda: omegapi.Analysis.from_arrays(d > 0, m), TypeError, "data holds integers"),
            ("GeV", lambda: omegapi.Analysis.from_arrays(d / 1000, m / 1000), ValueError, "must be in MeV"),
            ("unknown momentum", lambda: omegapi.Analysis.from_arrays(d, m, pbarmom=700), omegapi.AnalysisError,
             "pbarmom 700not available; use 600 or 1940"),
            ("negative threads", lambda: omegapi.set_threads(-1), ValueError, "from 1 to 1024, not -1"),
            ("a million threads", lambda: omegapi.set_threads(10 ** 6), ValueError, "not 1000000"),
            ("fractional threads", lambda: omegapi.set_threads(1.5), TypeError, "not float"),
            ("threads of an analysis", lambda: omegapi.Analysis.from_arrays(d, m, threads=-2), ValueError, "not -2"),
            ("log level", lambda: omegapi.set_log_level("loud"), ValueError, "not 'loud'"),
        ]
        for name, call, error, message in cases:
            with self.subTest(name):
                with self.assertRaises(error) as raised:
                    call()
                self.assertIn(message, str(raised.exception))
        self.assertEqual(omegapi.set_log_level("warning"), True)

    def test_bad_covariances_raise(self):
        a = Shared.get()
        x = best_point()
        good = np.array(fit["best"]["covariance"])
        skew = good.copy()
        skew[0, 1] += 1e-3
        nan = good.copy()
        nan[2, 2] = np.nan
        for name, cov, message in (("not symmetric", skew, "not symmetric: (0, 1)"),
                                   ("NaN", nan, "the element nan at (2, 2)")):
            for call in (a.fit_fractions, a.projections):
                with self.subTest(f"{name} {call.__name__}"):
                    with self.assertRaises(ValueError) as raised:
                        call(x, cov)
                    self.assertIn(message, str(raised.exception))

    def test_an_alert_is_raised_not_written(self):
        bad = os.path.join(tree, "bad.npy")
        np.save(bad, broken(self.data, 3, 0, 0, np.nan))
        script = (f"import numpy as np, omegapi\n"
                  f"omegapi.set_log_level('routine')\n"
                  f"try:\n"
                  f"    omegapi.Analysis.from_arrays(np.load({bad!r}), np.load({bad!r}), threads=1)\n"
                  f"except omegapi.AnalysisError as e:\n"
                  f"    print('raised:', e)\n"
                  f"try:\n"
                  f"    omegapi.Analysis({tree!r}, pbarmom=1940, threads=1)\n"
                  f"except omegapi.AnalysisError as e:\n"
                  f"    print('raised:', e)\n")
        run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.count("raised: "), 2, run.stdout)
        self.assertIn("raised: data array, event 3", run.stdout)
        self.assertIn("raised: can not open", run.stdout)
        self.assertNotIn("ALERT", run.stdout + run.stderr)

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
