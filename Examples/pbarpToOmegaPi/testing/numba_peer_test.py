#!/usr/bin/env python3
"""The numba peer of the fit (scripts/numba-peer-fit.py) on a small toy
sample: the same minimum as gradfit's, its hand gradient against central
differences, and its sums the same to the last bit on one and on several
workers.  Exits with 77 (skipped) where numba or iminuit is missing.

    numba_peer_test.py SOURCE_DIR GENERATOR GRADFIT WORK_DIR
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys

try:
    import numba  # noqa: F401
    import iminuit  # noqa: F401
    import numpy as np
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

source_dir, generator, gradfit, work = sys.argv[1:5]
peer_script = os.path.join(source_dir, "scripts", "numba-peer-fit.py")
spec = importlib.util.spec_from_file_location("numba_peer", peer_script)
peer = importlib.util.module_from_spec(spec)
spec.loader.exec_module(peer)

shutil.rmtree(work, ignore_errors=True)
data_dir = os.path.join(work, "Examples", "pbarpToOmegaPi", "data")
os.makedirs(data_dir)
os.makedirs(os.path.join(work, "Particle"))
shutil.copy(os.path.join(source_dir, "Particle", "pdt.table"), os.path.join(work, "Particle"))
env = dict(os.environ, CMAKE_SOURCE_DIR=work)
subprocess.run([generator, "-o", data_dir, "-p", "600", "--ndata", "3000", "--nmc", "30000", "--seed", "4107"],
               env=env, check=True, stdout=subprocess.DEVNULL)
data, mc = os.path.join(data_dir, "510_0600.dat"), os.path.join(data_dir, "mc510_0600.dat")
failures = []

# the minimum of a whole run against gradfit's
subprocess.run([gradfit, "-jmax", "3", "-pbarmom", "600", "-gradient", "-threads", "1", "-msg", "warning"],
               env=env, cwd=work, check=True, stdout=subprocess.DEVNULL)
gradfit_min = json.load(open(os.path.join(work, "OmegaPi0Fit_jmax3_mom600.json")))["best"]["fmin"]
peer_json = os.path.join(work, "peer.json")
subprocess.run([sys.executable, peer_script, data, mc, "--threads", "1", "--json", peer_json],
               check=True, stdout=subprocess.DEVNULL)
peer_result = json.load(open(peer_json))
print(f"minima: gradfit {gradfit_min!r}, peer {peer_result['fval']!r}")
if not peer_result["valid"] or abs(peer_result["fval"] - gradfit_min) > 1e-3:
    failures.append("the peer's minimum is not gradfit's")

# the likelihood in this process: gradient and workers
basis = peer.peer.Basis(3)
data_events, mc_events = peer.read_events(data), peer.read_events(mc)
planes = peer.data_planes(basis, data_events, 2)
gram = peer.mc_gram(basis, mc_events, 2)
lh = peer.NumbaLikelihood(basis, planes, gram, data_events.shape[0], mc_events.shape[0], 1)
rng = np.random.default_rng(7)
point = np.array([rng.uniform(0.1, 0.9) if not n.endswith("phi") else rng.uniform(-3, 3) for n in lh.names])
value, gradient = lh.value_and_gradient(point, True)
if lh.value_and_gradient(point, False)[0] != value:
    failures.append("the value of the gradient pass is not that of the value pass")
for i in range(point.size):
    step = np.zeros(point.size)
    step[i] = 1e-5
    lh._cached = None
    up = lh.value_and_gradient(point + step, False)[0]
    lh._cached = None
    down = lh.value_and_gradient(point - step, False)[0]
    numeric = (up - down) / 2e-5
    if abs(numeric - gradient[i]) > 1e-5 * max(1.0, abs(gradient[i])):
        failures.append(f"derivative by {lh.names[i]}: {gradient[i]!r}, central differences {numeric!r}")

_, _, c = lh.couplings(point)
cm = basis.reflection * np.conj(c)
one = peer.data_sums(lh.re, lh.im, lh.block_start, lh.column_coupling, c, cm, 1, True)
for workers in (2, 3):
    several = peer.data_sums(lh.re, lh.im, lh.block_start, lh.column_coupling, c, cm, workers, True)
    if one[0] != several[0] or not np.array_equal(one[1], several[1]) or not np.array_equal(one[2], several[2]):
        failures.append(f"the sums on {workers} workers differ from those on one")

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)
