#!/usr/bin/python3
"""Speed of a toy study on a process pool: the same toy fits (bootstrap
samples of the example data, Analysis.fit with the exact gradient, one
thread per Analysis) on a multiprocessing.Pool of 1 and of 4 workers, side by
side in one run.  Pin it to as many cores as the largest pool:

    PYTHONPATH=build/Examples/pbarpToOmegaPi/python taskset -c 0-3 \\
        /usr/bin/python3 Examples/pbarpToOmegaPi/python/bench/omegapi_pool_bench.py

The events are the example data of the source tree (--source-dir, default
$CMAKE_SOURCE_DIR or the tree of the build).
"""

import argparse
import multiprocessing
import os
import statistics
import sys
import time

import numpy as np

import omegapi
from omegapi import _build


def fit_toy(a):
    """One toy fit; its result and the seconds the worker spent on it (its
    set-up from the pickle is done before the call)."""
    start = time.perf_counter()
    r = a.fit(gradient=True)
    return r.fmin, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--source-dir", default=os.environ.get("CMAKE_SOURCE_DIR", _build.source_dir))
    parser.add_argument("--toys", type=int, default=16)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 4])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--method", default="fork", help="multiprocessing start method")
    args = parser.parse_args()

    folder = os.path.join(args.source_dir, "Examples/pbarpToOmegaPi/data")
    data = np.loadtxt(os.path.join(folder, "510_0600.dat")).reshape(-1, 3, 4)
    mc = np.loadtxt(os.path.join(folder, "mc510_0600.dat")).reshape(-1, 3, 4)
    rng = np.random.default_rng(3)
    toys = [omegapi.Analysis.from_arrays(data[rng.integers(0, len(data), len(data))], mc, threads=1)
            for _ in range(args.toys)]
    context = multiprocessing.get_context(args.method)
    cores = len(os.sched_getaffinity(0))
    print(f"{args.toys} toy fits ({len(data)} data, {len(mc)} MC events each), one thread per fit, "
          f"{cores} cores allowed, start method {args.method}, median of {args.repeats}; load {os.getloadavg()[0]:.1f}")
    seconds = {}
    results = {}
    fitting = {}  # seconds of the fits themselves, summed over the toys
    for _ in range(args.repeats):
        for workers in args.workers:
            start = time.perf_counter()
            with context.Pool(workers) as pool:
                done = pool.map(fit_toy, toys, chunksize=1)
            seconds.setdefault(workers, []).append(time.perf_counter() - start)
            results[workers] = [fmin for fmin, _ in done]
            fitting.setdefault(workers, []).append(sum(t for _, t in done))
    # The median, and the best run: on a machine shared with other jobs the
    # best is the one they disturbed least.
    first = args.workers[0]
    for workers in args.workers:
        t, best = statistics.median(seconds[workers]), min(seconds[workers])
        same = results[workers] == results[first]
        print(f"  {workers} worker(s): median {t:.2f} s ({statistics.median(seconds[first]) / t:.2f}x of {first}), "
              f"best {best:.2f} s ({min(seconds[first]) / best:.2f}x); the fits alone {statistics.median(fitting[workers]):.2f} s "
              f"of worker time; results {'the same' if same else 'DIFFERENT'}")


if __name__ == "__main__":
    sys.exit(main())
