#!/usr/bin/env python3
"""The omega pi0 fit of gradfit with its likelihood and hand gradient
compiled by numba, parallel over the data events, driven by iminuit through
gradfit's sequence: the strongest Python peer that gradfit's speed is
measured against.

The formulation is that of scripts/numpy-peer-fit.py, whose basis
amplitudes, Gram matrices and parameter layout are used as they stand: per
data event the basis amplitudes B_k of the couplings, for the MC only the
Gram matrices, and the likelihood

    N log10 <I>_MC - sum_data log10 I + N/2 (<I>_MC - 1)^2.

What the compiled loop does to be fast:
  - the basis rows are stored as real and imaginary planes, one per column,
    and each column is swept over a chunk of events in one inner loop;
  - the events are cut into fixed chunks whose partial sums are added in
    order: the result does not depend on the number of threads;
  - the logarithm is taken of products of intensities (renormalised before
    they leave the range of a double), one logarithm for many events;
  - the gradient pass returns the value too and is cached for iminuit.
The set-up (kinematics and basis rows) runs on threads over chunks of
events with numpy, which releases the interpreter lock in its loops.

Migrad of iminuit with that gradient, strategy 1, tolerance 0.1,
up = 0.5 log10(e), from gradfit's start point (magnitudes 0.5 in [0, 1],
phases 0 in [-pi, pi]) with its limits, with strategy 2 again while
invalid, then continued without limits in the same way, then Hesse; where
the EDM of Hesse's matrix says that Migrad stopped short of the minimum (its
updated matrix can be far from the Hessian on large samples), Migrad goes on
from there and Hesse runs again (at most three times); with
--nstarts n the further starts from random points within the limits, the
best minimum is the result.

    scripts/numba-peer-fit.py DATA MC [--jmax 3] [--threads N] [--nstarts n] [--seed s] [--json result.json]

Prints the time of each phase (read, set-up, fit, errors) and the minimum;
the compilation of the loops is timed apart and is part of the set-up.
"""
import argparse
import concurrent.futures
import importlib.util
import json
import math
import os
import time

import numpy as np
import numba
from iminuit import Minuit

_spec = importlib.util.spec_from_file_location(
    "numpy_peer", os.path.join(os.path.dirname(os.path.abspath(__file__)), "numpy-peer-fit.py"))
peer = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(peer)

# events per chunk of the likelihood sums (fixed: the sums do not depend on
# the threads) and of the set-up
CHUNK = 512
SETUP_CHUNK = 1 << 17
# below this many data events per thread the sums run on one thread
MIN_EVENTS_PER_WORKER = 16384
# the product of intensities is logged before it leaves [TINY, HUGE]
TINY, HUGE = 1e-280, 1e280


@numba.njit(fastmath=True, nogil=True)
def chunk_sums(re, im, s, m, block_start, column_coupling, cr, ci, mr, mi, ar, ai, br, bi, w, z, zt,
               want_gradient):
    """ln of the product of the intensities of events s..s+m and, with the
    gradient, the sums over them of conj(A_b) B_k / I and conj(mirrored A_b)
    B_k / I per coupling k (real and imaginary parts side by side)."""
    n_blocks = block_start.shape[0] - 1
    w[:m] = 0.0
    for b in range(n_blocks):
        a_r, a_i, b_r, b_i = ar[b], ai[b], br[b], bi[b]
        a_r[:m] = 0.0
        a_i[:m] = 0.0
        b_r[:m] = 0.0
        b_i[:m] = 0.0
        for col in range(block_start[b], block_start[b + 1]):
            kk = column_coupling[col]
            c_r, c_i, m_r, m_i = cr[kk], ci[kk], mr[kk], mi[kk]
            x_, y_ = re[col, s:s + m], im[col, s:s + m]
            for j in range(m):
                x, y = x_[j], y_[j]
                a_r[j] += x * c_r - y * c_i
                a_i[j] += x * c_i + y * c_r
                b_r[j] += x * m_r - y * m_i
                b_i[j] += x * m_i + y * m_r
        for j in range(m):
            w[j] += a_r[j] * a_r[j] + a_i[j] * a_i[j] + b_r[j] * b_r[j] + b_i[j] * b_i[j]
    total = 0.0
    product = 1.0
    for j in range(m):
        intensity = w[j]
        if intensity > 0.0:
            product *= intensity
            if product < TINY or product > HUGE:
                total += math.log(product)
                product = 1.0
            w[j] = 1.0 / intensity
        else:
            w[j] = 0.0
    total += math.log(product)
    if want_gradient:
        for b in range(n_blocks):
            a_r, a_i, b_r, b_i = ar[b], ai[b], br[b], bi[b]
            for j in range(m):
                a_r[j] *= w[j]
                a_i[j] *= w[j]
                b_r[j] *= w[j]
                b_i[j] *= w[j]
            for col in range(block_start[b], block_start[b + 1]):
                kk = column_coupling[col]
                x_, y_ = re[col, s:s + m], im[col, s:s + m]
                zr = 0.0
                zi = 0.0
                tr = 0.0
                ti = 0.0
                for j in range(m):
                    x, y = x_[j], y_[j]
                    # conj(a) (x + i y)
                    zr += a_r[j] * x + a_i[j] * y
                    zi += a_r[j] * y - a_i[j] * x
                    tr += b_r[j] * x + b_i[j] * y
                    ti += b_r[j] * y - b_i[j] * x
                z[2 * kk] += zr
                z[2 * kk + 1] += zi
                zt[2 * kk] += tr
                zt[2 * kk + 1] += ti
    return total


@numba.njit(fastmath=True, nogil=True)
def worker_sums(re, im, block_start, column_coupling, cr, ci, mr, mi, first, last, logs, z, zt, want_gradient):
    """The chunks first..last of one worker, each with its own partial sums."""
    n = re.shape[1]
    n_blocks = block_start.shape[0] - 1
    ar = np.empty((n_blocks, CHUNK))
    ai = np.empty((n_blocks, CHUNK))
    br = np.empty((n_blocks, CHUNK))
    bi = np.empty((n_blocks, CHUNK))
    w = np.empty(CHUNK)
    for chunk in range(first, last):
        s = chunk * CHUNK
        logs[chunk] = chunk_sums(re, im, s, min(CHUNK, n - s), block_start, column_coupling, cr, ci, mr, mi,
                                 ar, ai, br, bi, w, z[chunk], zt[chunk], want_gradient)


@numba.njit(fastmath=True, nogil=True)
def add_chunks(logs, z, zt):
    """The partial sums of the chunks added in their order."""
    k = z.shape[1] // 2
    total_log = 0.0
    zs = np.zeros(k, dtype=np.complex128)
    zts = np.zeros(k, dtype=np.complex128)
    for chunk in range(logs.shape[0]):
        total_log += logs[chunk]
        for kk in range(k):
            zs[kk] += z[chunk, 2 * kk] + 1j * z[chunk, 2 * kk + 1]
            zts[kk] += zt[chunk, 2 * kk] + 1j * zt[chunk, 2 * kk + 1]
    return total_log, zs, zts


@numba.njit(parallel=True, nogil=True)
def data_sums_parallel(re, im, block_start, column_coupling, cr, ci, mr, mi, n_workers, want_gradient):
    n_chunks = (re.shape[1] + CHUNK - 1) // CHUNK
    k = cr.shape[0]
    logs = np.zeros(n_chunks)
    z = np.zeros((n_chunks, 2 * k))
    zt = np.zeros((n_chunks, 2 * k))
    for worker in numba.prange(n_workers):
        worker_sums(re, im, block_start, column_coupling, cr, ci, mr, mi, worker * n_chunks // n_workers,
                    (worker + 1) * n_chunks // n_workers, logs, z, zt, want_gradient)
    return add_chunks(logs, z, zt)


@numba.njit(nogil=True)
def data_sums_serial(re, im, block_start, column_coupling, cr, ci, mr, mi, want_gradient):
    n_chunks = (re.shape[1] + CHUNK - 1) // CHUNK
    k = cr.shape[0]
    logs = np.zeros(n_chunks)
    z = np.zeros((n_chunks, 2 * k))
    zt = np.zeros((n_chunks, 2 * k))
    worker_sums(re, im, block_start, column_coupling, cr, ci, mr, mi, 0, n_chunks, logs, z, zt, want_gradient)
    return add_chunks(logs, z, zt)


def data_sums(re, im, block_start, column_coupling, c, cm, n_workers, want_gradient):
    """sum over the data events of ln I and, per coupling k, of
    conj(A_b) B_k / I and conj(mirrored A_b) B_k / I (b the block of k);
    the same chunks and the same order of the sums on any number of workers,
    one worker (no parallel region) where the sample is small."""
    args = (re, im, block_start, column_coupling, c.real.copy(), c.imag.copy(), cm.real.copy(), cm.imag.copy())
    if n_workers <= 1:
        return data_sums_serial(*args, want_gradient)
    return data_sums_parallel(*args, n_workers, want_gradient)


def in_chunks(n, threads, work):
    """work(begin, end) over fixed chunks of n events on threads, in order."""
    bounds = [(b, min(n, b + SETUP_CHUNK)) for b in range(0, n, SETUP_CHUNK)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        return list(pool.map(lambda be: work(*be), bounds))


def data_planes(basis, events, threads):
    """The basis rows of the data events as real and imaginary planes
    (columns by block), the first column of each block and its couplings."""
    blocks = basis.rows(*peer.kinematics(events[:1]))
    column_coupling = np.concatenate([idx for idx, _ in blocks]).astype(np.int64)
    block_start = np.cumsum([0] + [len(idx) for idx, _ in blocks]).astype(np.int64)
    n = events.shape[0]
    re = np.empty((column_coupling.size, n))
    im = np.empty((column_coupling.size, n))

    def fill(begin, end):
        rows = np.hstack([b for _, b in basis.rows(*peer.kinematics(events[begin:end]))])
        re[:, begin:end] = rows.real.T
        im[:, begin:end] = rows.imag.T

    in_chunks(n, threads, fill)
    return re, im, block_start, column_coupling


def mc_gram(basis, events, threads):
    """sum over the MC events of B^+ B and its mirrored part, by chunks."""
    e = basis.reflection

    def part(begin, end):
        k = len(basis.couplings)
        gram = np.zeros((k, k), dtype=np.complex128)
        for idx, b in basis.rows(*peer.kinematics(events[begin:end])):
            g = b.conj().T @ b
            gram[np.ix_(idx, idx)] += g + np.outer(e[idx], e[idx]) * g.conj()
        return gram

    return sum(in_chunks(events.shape[0], threads, part))


def read_events(path):
    """The events of a text file as (n, 3, 4) in GeV."""
    values = np.fromfile(path, dtype=np.float64, sep=" ")
    n = values.size // 12
    return (values[: 12 * n] * 0.001).reshape(n, 3, 4)


class NumbaLikelihood(peer.Likelihood):
    def __init__(self, basis, planes, gram, n_data, n_mc, threads):
        super().__init__(basis, None, [], n_data, n_mc)
        self.gram = gram
        self.re, self.im, self.block_start, self.column_coupling = planes
        # workers of the sums: the threads, but one where a pass over the
        # sample is too short for a parallel region to pay
        self.threads = max(1, min(threads, self.re.shape[1] // MIN_EVENTS_PER_WORKER))
        self.e = basis.reflection.astype(np.float64)
        self.passes = {"value": 0, "gradient": 0}
        self._cached = None

    def value_and_gradient(self, par, want_gradient):
        par = np.asarray(par, dtype=np.float64)
        if self._cached is not None and np.array_equal(self._cached[0], par) and \
                (self._cached[2] is not None or not want_gradient):
            return self._cached[1], self._cached[2]
        r, phi, c = self.couplings(par)
        e = self.e
        self.passes["gradient" if want_gradient else "value"] += 1
        log_sum, z, zt = data_sums(self.re, self.im, self.block_start, self.column_coupling, c, e * np.conj(c),
                                   self.threads, want_gradient)
        ln10 = math.log(10.0)
        data_sum = log_sum / ln10
        gc = self.gram @ c
        s = float(np.real(np.vdot(c, gc)))
        mean = s / self.n_mc
        norm = math.log10(mean) if s > 0 else 0.0
        value = self.n * norm + (mean - 1.0) * ((mean - 1.0) * self.n / 2.0) - data_sum
        grad = None
        if want_gradient:
            dr = 2.0 * (np.real(z * np.exp(1j * phi)) + e * np.real(zt * np.exp(-1j * phi)))
            dphi = 2.0 * (-np.imag(c * z) + e * np.imag(np.conj(c) * zt))
            mc_factor = ((self.n / (mean * ln10) if s > 0 else 0.0) + self.n * (mean - 1.0)) / self.n_mc
            dr = mc_factor * 2.0 * np.real(np.exp(-1j * phi) * gc) - dr / ln10
            dphi = mc_factor * 2.0 * np.imag(np.conj(c) * gc) - dphi / ln10
            grad = np.zeros(len(self.names))
            for k in range(c.size):
                grad[self.mag_index[k]] = dr[k]
                if self.phase_index[k] >= 0:
                    grad[self.phase_index[k]] = dphi[k]
        self._cached = (par.copy(), value, grad)
        return value, grad


def migrad_until_valid(m):
    """Migrad with strategy 1, once more with strategy 2 where invalid."""
    m.strategy = 1
    m.migrad()
    if not m.valid:
        m.strategy = 2
        m.migrad()


def fit_start(lh, start):
    """gradfit's start: bounded Migrad, then continued without limits."""
    m = Minuit(lambda p: lh.value_and_gradient(p, False)[0], start,
               grad=lambda p: lh.value_and_gradient(p, True)[1], name=lh.names)
    m.errordef = 0.5 * math.log10(math.e)
    m.tol = 0.1
    m.errors = [0.1] * len(start)
    m.limits = limits(lh.names)
    migrad_until_valid(m)
    bounded = {"fval": m.fval, "valid": bool(m.valid), "calls": m.nfcn}
    m.limits = [(None, None)] * len(start)
    migrad_until_valid(m)
    return m, bounded


def limits(names):
    return [(0.0, 1.0) if not n.endswith("phi") else (-math.pi, math.pi) for n in names]


def start_points(names, nstarts, seed):
    """gradfit's fixed start point, then random points within the limits."""
    rng = np.random.default_rng(seed)
    points = [[0.5 if not n.endswith("phi") else 0.0 for n in names]]
    for _ in range(nstarts - 1):
        points.append([rng.uniform(lo, hi) for lo, hi in limits(names)])
    return points


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data")
    ap.add_argument("mc")
    ap.add_argument("--jmax", type=int, default=3)
    ap.add_argument("--threads", type=int, default=1, help="threads of the sums and the set-up (default 1)")
    ap.add_argument("--nstarts", type=int, default=1, help="Migrad starts (default 1)")
    ap.add_argument("--seed", type=int, default=1, help="seed of the random start points")
    ap.add_argument("--json", help="write the phase times and the minimum here")
    args = ap.parse_args()
    numba.set_num_threads(args.threads)

    t0 = time.perf_counter()
    data_events, mc_events = read_events(args.data), read_events(args.mc)
    t_read = time.perf_counter()
    basis = peer.Basis(args.jmax)
    planes = data_planes(basis, data_events, args.threads)
    gram = mc_gram(basis, mc_events, args.threads)
    lh = NumbaLikelihood(basis, planes, gram, data_events.shape[0], mc_events.shape[0], args.threads)
    del mc_events
    t_rows = time.perf_counter()
    points = start_points(lh.names, args.nstarts, args.seed)
    lh.value_and_gradient(np.array(points[0]) + 0.01, True)  # compiles the loop
    lh.passes = {"value": 0, "gradient": 0}
    t_setup = time.perf_counter()

    best, starts = None, []
    for point in points:
        m, bounded = fit_start(lh, point)
        starts.append({"bounded": bounded, "fval": m.fval, "valid": bool(m.valid), "calls": m.nfcn})
        if best is None or m.fval < best.fval:
            best = m
    fit_s = time.perf_counter() - t_setup
    fit_passes = dict(lh.passes)
    # Migrad's estimate of the distance to the minimum rests on its updated
    # matrix; where the EDM of Hesse's matrix says that it stopped short,
    # Migrad goes on from there (fit time), and Hesse again
    edm_goal = 0.002 * best.tol * best.errordef
    hesse_s, refits = 0.0, 0
    while True:
        t = time.perf_counter()
        best.hesse()
        hesse_s += time.perf_counter() - t
        if best.fmin.edm <= edm_goal or refits == 3:
            break
        refits += 1
        t, before = time.perf_counter(), dict(lh.passes)
        migrad_until_valid(best)
        fit_s += time.perf_counter() - t
        for kind in fit_passes:
            fit_passes[kind] += lh.passes[kind] - before[kind]

    result = {
        "data_events": int(data_events.shape[0]),
        "mc_events": int(lh.n_mc),
        "threads": numba.get_num_threads(),
        "workers": lh.threads,
        "read_s": t_read - t0,
        "setup_s": t_setup - t_read,
        "compile_s": t_setup - t_rows,
        "fit_s": fit_s,
        "hesse_s": hesse_s,
        "total_s": time.perf_counter() - t0,
        "fval": best.fval,
        "edm": best.fmin.edm,
        "valid": bool(best.valid),
        "accurate": bool(best.accurate),
        "value_passes": fit_passes["value"],
        "gradient_passes": fit_passes["gradient"],
        "refits": refits,
        "starts": starts,
        "values": list(best.values),
        "errors": list(best.errors),
    }
    for k, v in result.items():
        if k not in ("starts", "values", "errors"):
            print(f"{k:16s} {v}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
