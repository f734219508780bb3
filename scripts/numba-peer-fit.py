#!/usr/bin/env python3
"""The omega pi0 fit of gradfit with its likelihood and hand gradient in
numba, parallel over the data events, driven by iminuit through gradfit's
sequence: the strongest Python peer that gradfit's speed is measured
against.

The basis amplitudes, the MC Gram matrices and the parameter layout are
those of scripts/numpy-peer-fit.py; the data sum and its gradient run in one
compiled loop over the events (numba.prange over fixed chunks of events,
whose partial sums are added in order).  Migrad of iminuit with that
gradient, strategy 1, tolerance 0.1, up = 0.5 log10(e), from gradfit's start
point with its limits, once more with strategy 2 when invalid, then
continued without limits in the same way.

    scripts/numba-peer-fit.py DATA MC [--jmax 3] [--threads N] [--json result.json]

Prints the time of each phase and the minimum (the first call of the
compiled loop, its compilation, is counted in the set-up).
"""
import argparse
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

CHUNK = 2048


@numba.njit(parallel=True, fastmath=False, cache=False)
def data_sums(rows, column_coupling, column_block, n_blocks, c, e, want_gradient):
    """Sum of log10 I over the events and, per coupling, sum of
    conj(A_b) B / I and conj(mirrored A_b) B / I over the blocks b."""
    n, width = rows.shape
    k = c.shape[0]
    n_chunks = (n + CHUNK - 1) // CHUNK
    logs = np.zeros(n_chunks)
    z = np.zeros((n_chunks, k), dtype=np.complex128)
    zt = np.zeros((n_chunks, k), dtype=np.complex128)
    cm = e * np.conj(c)
    for chunk in numba.prange(n_chunks):
        a = np.zeros(n_blocks, dtype=np.complex128)
        am = np.zeros(n_blocks, dtype=np.complex128)
        for ev in range(chunk * CHUNK, min(n, (chunk + 1) * CHUNK)):
            a[:] = 0.
            am[:] = 0.
            for col in range(width):
                b = column_block[col]
                kk = column_coupling[col]
                a[b] += rows[ev, col] * c[kk]
                am[b] += rows[ev, col] * cm[kk]
            intensity = 0.
            for b in range(n_blocks):
                intensity += a[b].real ** 2 + a[b].imag ** 2 + am[b].real ** 2 + am[b].imag ** 2
            if intensity <= 0.:
                continue
            logs[chunk] += math.log10(intensity)
            if want_gradient:
                w = 1. / intensity
                for col in range(width):
                    b = column_block[col]
                    kk = column_coupling[col]
                    z[chunk, kk] += np.conj(a[b]) * w * rows[ev, col]
                    zt[chunk, kk] += np.conj(am[b]) * w * rows[ev, col]
    total_log = 0.
    zs = np.zeros(k, dtype=np.complex128)
    zts = np.zeros(k, dtype=np.complex128)
    for chunk in range(n_chunks):
        total_log += logs[chunk]
        zs += z[chunk]
        zts += zt[chunk]
    return total_log, zs, zts


class NumbaLikelihood(peer.Likelihood):
    def __init__(self, basis, data_rows, mc_rows, n_data, n_mc):
        super().__init__(basis, data_rows, mc_rows, n_data, n_mc)
        # The blocks side by side: one row per event, a block and a coupling
        # per column.
        self.rows = np.ascontiguousarray(np.hstack([b for _, b in data_rows]))
        self.column_coupling = np.concatenate([np.asarray(idx) for idx, _ in data_rows]).astype(np.int64)
        self.column_block = np.concatenate(
            [np.full(len(idx), i, dtype=np.int64) for i, (idx, _) in enumerate(data_rows)])
        self.n_blocks = len(data_rows)
        self.data = None

    def value_and_gradient(self, par, want_gradient):
        r, phi, c = self.couplings(par)
        e = self.basis.reflection.astype(np.float64)
        data_sum, z, zt = data_sums(self.rows, self.column_coupling, self.column_block, self.n_blocks, c, e,
                                    want_gradient)
        gc = self.gram @ c
        s = float(np.real(np.vdot(c, gc)))
        mean = s / self.n_mc
        norm = math.log10(mean) if s > 0 else 0.0
        value = self.n * norm + (mean - 1.0) * ((mean - 1.0) * self.n / 2.0) - data_sum
        if not want_gradient:
            return value, None
        ln10 = math.log(10.0)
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
        return value, grad


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("data")
    ap.add_argument("mc")
    ap.add_argument("--jmax", type=int, default=3)
    ap.add_argument("--threads", type=int, default=0, help="numba threads (default: numba's)")
    ap.add_argument("--json", help="write the phase times and the minimum here")
    args = ap.parse_args()
    if args.threads > 0:
        numba.set_num_threads(args.threads)

    t0 = time.perf_counter()
    basis = peer.Basis(args.jmax)
    data_events, mc_events = peer.read_events(args.data), peer.read_events(args.mc)
    data_rows = basis.rows(*peer.kinematics(data_events))
    mc_rows = basis.rows(*peer.kinematics(mc_events))
    lh = NumbaLikelihood(basis, data_rows, mc_rows, data_events.shape[0], mc_events.shape[0])
    del mc_rows, data_rows
    start = [0.5 if not n.endswith("phi") else 0.0 for n in lh.names]
    lh.value_and_gradient(start, True)  # compiles the loop
    t_setup = time.perf_counter()
    calls = {"value": 0, "gradient": 0}

    def fcn(par):
        calls["value"] += 1
        return lh.value_and_gradient(par, False)[0]

    def grad(par):
        calls["gradient"] += 1
        return lh.value_and_gradient(par, True)[1]

    m = Minuit(fcn, start, grad=grad, name=lh.names)
    m.errordef = 0.5 * math.log10(math.e)
    m.strategy = 1
    m.tol = 0.1
    m.errors = [0.1] * len(start)
    m.limits = [(0.0, 1.0) if not n.endswith("phi") else (-math.pi, math.pi) for n in lh.names]
    m.migrad()
    if not m.valid:
        m.strategy = 2
        m.migrad()
    bounded_fval = m.fval
    t_bounded = time.perf_counter()
    m.limits = [(None, None)] * len(start)
    m.strategy = 1
    m.migrad()
    if not m.valid:
        m.strategy = 2
        m.migrad()
    t_continued = time.perf_counter()
    result = {
        "data_events": int(data_events.shape[0]),
        "mc_events": int(mc_events.shape[0]),
        "threads": numba.get_num_threads(),
        "setup_s": t_setup - t0,
        "bounded_migrad_s": t_bounded - t_setup,
        "continued_migrad_s": t_continued - t_bounded,
        "start_s": t_continued - t_setup,
        "bounded_fval": bounded_fval,
        "fval": m.fval,
        "value_calls": calls["value"],
        "gradient_calls": calls["gradient"],
        "valid": bool(m.valid),
    }
    for k, v in result.items():
        print(f"{k:20s} {v}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
