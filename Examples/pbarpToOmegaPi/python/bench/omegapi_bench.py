#!/usr/bin/python3
"""Speed of the omegapi module: what a call from Python costs over the C++
call, the exact Hessian from Python against its C++ call, and a whole iminuit fit with the exact gradient against
gradfit -nstarts 1 -gradient on the same events.

    PYTHONPATH=build/Examples/pbarpToOmegaPi/python taskset -c 0-3 \\
        /usr/bin/python3 Examples/pbarpToOmegaPi/python/bench/omegapi_bench.py --threads 4

The events are the example data of the source tree (--source-dir, default
$CMAKE_SOURCE_DIR or the tree of the build), made by the main job.
"""

import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import iminuit

import omegapi
from omegapi import _build


def per_call(function, calls):
    start = time.perf_counter()
    for _ in range(calls):
        function()
    return (time.perf_counter() - start) / calls


def overhead(a, x, calls, repeats):
    """Medians over repeats of seconds per call: C++ alone, a(x), a.grad(x),
    and the C++ value-and-gradient path alone."""
    rows = {"c++ value": [], "a(x)": [], "a(*x)": [], "c++ value+gradient": [], "a.grad(x)": []}
    args = list(x)
    for _ in range(repeats):
        rows["c++ value"].append(a._cxx_seconds_per_call(x, calls, "value"))
        rows["a(x)"].append(per_call(lambda: a(x), calls))
        rows["a(*x)"].append(per_call(lambda: a(*args), calls))
        rows["c++ value+gradient"].append(a._cxx_seconds_per_call(x, calls, "grad"))
        rows["a.grad(x)"].append(per_call(lambda: a.grad(x), calls))
    return {k: statistics.median(v) for k, v in rows.items()}


def report_overhead(title, a, calls, repeats):
    x = a.start.copy()
    t = overhead(a, x, calls, repeats)
    print(f"{title}: {a.n_data} data, {a.n_mc} MC events, {a.threads} threads, "
          f"median of {repeats} x {calls} calls")
    print(f"  value:    C++ {t['c++ value'] * 1e6:9.2f} us   a(x) {t['a(x)'] * 1e6:9.2f} us "
          f"(+{(t['a(x)'] - t['c++ value']) * 1e6:.2f})   a(*x) {t['a(*x)'] * 1e6:9.2f} us "
          f"(+{(t['a(*x)'] - t['c++ value']) * 1e6:.2f})")
    print(f"  gradient: C++ {t['c++ value+gradient'] * 1e6:9.2f} us   a.grad(x) {t['a.grad(x)'] * 1e6:9.2f} us "
          f"(+{(t['a.grad(x)'] - t['c++ value+gradient']) * 1e6:.2f})")


def report_hessian(a, calls, repeats):
    """a.hessian(x) against the C++ call gradfit's errors make
    (calcLogLhGradientAndHessian), side by side in one run."""
    x = a.start.copy()
    cxx, python = [], []
    for _ in range(repeats):
        cxx.append(a._cxx_seconds_per_call(x, calls, "hessian"))
        python.append(per_call(lambda: a.hessian(x), calls))
    c, p = statistics.median(cxx), statistics.median(python)
    print(f"exact Hessian, {a.n_data} data, {a.n_mc} MC events, {a.threads} threads, median of {repeats} x {calls}:"
          f" C++ {c * 1e3:.3f} ms, a.hessian(x) {p * 1e3:.3f} ms ({(p / c - 1) * 100:+.1f} %)")


def iminuit_fit(a):
    """gradfit's sequence with iminuit: Migrad (strategy 1, tolerance 0.1,
    strategy 2 once more when invalid) within the limits, then on from there
    without limits; Hesse at the end."""
    m = iminuit.Minuit(a, a.start, grad=a.grad)
    m.limits = a.limits
    m.tol = 0.1
    m.migrad()
    calls, grads = m.nfcn, m.ngrad
    if not m.valid:
        m.strategy = 2
        m.migrad()
        calls, grads = calls + m.nfcn, grads + m.ngrad
    bounded = m.fval
    free = iminuit.Minuit(a, np.array(m.values), grad=a.grad)
    free.tol = 0.1
    free.migrad()
    if not free.valid:
        free.strategy = 2
        free.migrad()
    calls, grads = calls + free.nfcn, grads + free.ngrad
    return bounded, free, calls, grads


def report_fits(source_dir, threads, repeats):
    a = omegapi.Analysis(source_dir, threads=threads)
    rows = []
    for _ in range(repeats):
        start = time.perf_counter()
        a = omegapi.Analysis(source_dir, threads=threads)
        set_up = time.perf_counter() - start
        start = time.perf_counter()
        bounded, free, calls, grads = iminuit_fit(a)
        fit = time.perf_counter() - start
        start = time.perf_counter()
        free.hesse()
        hesse = time.perf_counter() - start
        plain = iminuit.Minuit(a, a.start, grad=a.grad)
        start = time.perf_counter()
        plain.migrad()
        plain_fit = time.perf_counter() - start

        with tempfile.TemporaryDirectory(prefix="omegapi-bench-") as folder:
            args = [_build.gradfit_program, "-jmax", "3", "-pbarmom", "600", "-msg", "routine", "-nstarts", "1",
                    "-gradient", "-threads", str(threads)]
            start = time.perf_counter()
            out = subprocess.run(args, cwd=folder, env=dict(os.environ, CMAKE_SOURCE_DIR=source_dir),
                                 stdout=subprocess.PIPE, text=True, check=True).stdout
            whole = time.perf_counter() - start
        migrad = float(re.search(r"Migrad starts took ([0-9.e+-]+) s", out).group(1))
        prepared = float(re.search(r"events read and prepared in ([0-9.e+-]+) s", out).group(1))
        line = re.search(r"start 1 of 1: \w+, minimum = (\S+), calls = (\d+); continued without limits: "
                         r"\w+, minimum = (\S+), calls = (\d+)", out)
        rows.append((set_up, fit, hesse, plain_fit, calls, grads, bounded, free.fval, plain.fval, plain.nfcn,
                     plain.ngrad, prepared, migrad, whole, line))
    med = lambda i: statistics.median(r[i] for r in rows)
    r = rows[-1]
    line = r[14]
    print(f"whole fit, example data: {a.n_data} data, {a.n_mc} MC events, {threads} threads, median of {repeats}")
    print(f"  iminuit, gradfit's sequence (bounded, then free): set-up {med(0):.3f} s, Migrad {med(1):.3f} s "
          f"({r[4]} calls, {r[5]} gradients), minimum {r[6]:.6f} then {r[7]:.6f}; Hesse {med(2):.3f} s")
    print(f"  iminuit, one free Migrad from the start point: {med(3):.3f} s ({r[9]} calls, {r[10]} gradients), "
          f"minimum {r[8]:.6f}")
    print(f"  gradfit -nstarts 1 -gradient: set-up {med(11):.3f} s, Migrad starts {med(12):.3f} s "
          f"({int(line.group(2)) + int(line.group(4))} calls), minimum {line.group(1)} then {line.group(3)}; "
          f"whole program {med(13):.3f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source-dir", default=os.environ.get("CMAKE_SOURCE_DIR", _build.source_dir))
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--calls", type=int, default=20000)
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()

    # A tiny sample, where the C++ call takes microseconds and the cost of
    # the Python layer shows; then the example data.
    omegapi.set_threads(args.threads)
    full = omegapi.Analysis(args.source_dir, threads=args.threads)
    data = np.loadtxt(os.path.join(args.source_dir, "Examples/pbarpToOmegaPi/data/510_0600.dat"), max_rows=24)
    mc = np.loadtxt(os.path.join(args.source_dir, "Examples/pbarpToOmegaPi/data/mc510_0600.dat"), max_rows=24)
    tiny = omegapi.Analysis.from_arrays(data.reshape(-1, 3, 4), mc.reshape(-1, 3, 4), threads=args.threads)
    report_overhead("call overhead, tiny sample", tiny, args.calls, args.repeats)
    report_overhead("call overhead, example data", full, max(50, args.calls // 200), args.repeats)
    report_hessian(full, max(20, args.calls // 1000), args.repeats)
    report_fits(args.source_dir, args.threads, args.repeats)


if __name__ == "__main__":
    sys.exit(main())
