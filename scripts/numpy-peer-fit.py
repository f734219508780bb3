#!/usr/bin/env python3
"""The omega pi0 fit of gradfit written with numpy and driven by iminuit: the
peer that gradfit's speed is measured against.

The same formulation as gradfit: per data event the basis amplitudes
B_k(lambda_gamma = +1, M) of the couplings (square roots, Clebsch-Gordan
coefficients and conjugated D functions summed over the omega helicity), the
mirrored amplitudes sum_k e_k c_k^* B_k for lambda_gamma = -1, -M, and for
the MC sample only the Gram matrices sum B_k^* B_l.  The likelihood

    N log10 <I>_MC - sum_data log10 I + N/2 (<I>_MC - 1)^2

and its gradient by hand, on whole arrays; Migrad of iminuit with that
gradient, strategy 1, tolerance 0.1, up = 0.5 log10(e), from gradfit's start
point (magnitudes 0.5 in [0, 1], phases 0 in [-pi, pi], the first phase of
each group fixed at 0), then continued without limits as gradfit does.

    scripts/numpy-peer-fit.py DATA MC [--jmax 3] [--json result.json]

Prints the time of each phase (set-up, bounded Migrad, continued Migrad,
Hesse) and the minimum.
"""
import argparse
import json
import math
import time

import numpy as np
from iminuit import Minuit
from sympy.physics.quantum.cg import CG
from sympy import S

OMEGA_MASS, PI0_MASS, WINDOW = 0.78195, 0.13497, 0.01


def clebsch(j1, m1, j2, m2, j, m):
    return float(CG(S(j1), S(m1), S(j2), S(m2), S(j), S(m)).doit())


def read_events(path):
    with open(path, "rb") as f:
        values = np.array(f.read().split(), dtype=np.float64)
    n = values.size // 12
    return (values[: 12 * n] * 0.001).reshape(n, 3, 4)


def minkowski(a, b):
    return a[..., 0] * b[..., 0] - np.sum(a[..., 1:] * b[..., 1:], axis=-1)


def boost_to_rest(p, frame):
    """p in the rest frame of frame (both (n, 4))."""
    beta = frame[:, 1:] / frame[:, :1]
    b2 = np.sum(beta * beta, axis=1)
    gamma = 1.0 / np.sqrt(1.0 - b2)
    bp = np.sum(beta * p[:, 1:], axis=1)
    e = gamma * (p[:, 0] - bp)
    coef = np.where(b2 > 0, (gamma - 1.0) * bp / np.where(b2 > 0, b2, 1.0), 0.0) - gamma * p[:, 0]
    return np.column_stack([e, p[:, 1:] + coef[:, None] * beta])


def angles(p):
    r = np.sqrt(np.sum(p[:, 1:] ** 2, axis=1))
    return np.arccos(p[:, 3] / r), np.arctan2(p[:, 2], p[:, 1])


def rotate_zy(p, phi, theta):
    """R_y(-theta) R_z(-phi) p."""
    x = p[:, 1] * np.cos(phi) + p[:, 2] * np.sin(phi)
    y = -p[:, 1] * np.sin(phi) + p[:, 2] * np.cos(phi)
    z = p[:, 3]
    return np.column_stack([p[:, 0], x * np.cos(theta) - z * np.sin(theta), y, x * np.sin(theta) + z * np.cos(theta)])


def kinematics(events):
    """theta, phi of the omega in the pbar p rest frame and of the decay pi0 in
    the omega helicity frame."""
    m = np.sqrt(np.maximum(minkowski(events, events), 0.0))
    first_is_omega = np.abs(m[:, 0] - OMEGA_MASS) < WINDOW
    omega = np.where(first_is_omega[:, None], events[:, 0], events[:, 1])
    recoil = np.where(first_is_omega[:, None], events[:, 1], events[:, 0])
    cm = omega + recoil
    omega_cm = boost_to_rest(omega, cm)
    th_w, ph_w = angles(omega_cm)
    pi_cm = boost_to_rest(events[:, 2], cm)
    pi_rot = rotate_zy(pi_cm, ph_w, th_w)
    omega_rot = rotate_zy(omega_cm, ph_w, th_w)
    pi_heli = boost_to_rest(pi_rot, omega_rot)
    th_p, ph_p = angles(pi_heli)
    return th_w, ph_w, th_p, ph_p


def small_d(j, m, n, beta):
    """d^j_mn(beta) for integral spins, the sum of Wigner's formula."""
    c, s = np.cos(beta / 2.0), np.sin(beta / 2.0)
    f = math.factorial
    jpm, jmm, jpn, jmn, mpn = j + m, j - m, j + n, j - n, m + n
    const = (-1) ** jpm * math.sqrt(f(jpm) * f(jmm) * f(jpn) * f(jmn))
    total = np.zeros_like(beta)
    for k in range(max(0, mpn), min(jpm, jpn) + 1):
        total += (-1) ** k * c ** (2 * k - mpn) * s ** (2 * j + mpn - 2 * k) / (f(k) * f(jpm - k) * f(jpn - k) * f(k - mpn))
    return const * total


def couplings(jmax):
    """(group, J, L) in gradfit's order: singlet, triplet M = 0, triplet |M| = 1,
    each by J, P, L."""
    groups = {0: [], 1: [], 2: []}
    # pbar p -> omega pi0 needs C = -1: singlets 1+-, 3+-, ... (L = J odd,
    # P = +1), triplets J-- from L = J -+ 1 even (P = -1).  omega pi0 with
    # orbital momentum L' and channel spin 1: P = (-1)^L'.
    for j in range(1, jmax + 1):
        if j % 2 == 1:
            for lw in range(abs(j - 1), j + 2):
                if lw % 2 == 0:
                    groups[0].append((j, lw))
    for j in range(1, jmax + 1):
        for lw in range(abs(j - 1), j + 2):
            if lw % 2 == 1:
                # M = 0 needs <L 0; 1 0 | J 0> != 0 for the pbar p orbital
                # momentum L = J -+ 1 (even): J odd
                if j % 2 == 1:
                    groups[1].append((j, lw))
                groups[2].append((j, lw))
    return [(g, j, lw) for g in (0, 1, 2) for (j, lw) in groups[g]]


class Basis:
    BLOCKS = ((0, 0, math.sqrt(2.0)), (1, 0, math.sqrt(2.0)), (2, 1, 1.0), (2, -1, 1.0))

    def __init__(self, jmax):
        self.couplings = couplings(jmax)
        self.reflection = np.array([(-1) ** (lw - j) for (_, j, lw) in self.couplings], dtype=float)
        self.group_of = np.array([g for (g, _, _) in self.couplings])
        self.decay_cg = clebsch(1, 0, 1, 1, 1, 1)
        self.prod = {}
        for (g, j, lw) in self.couplings:
            for lam in (-1, 0, 1):
                self.prod[(j, lw, lam)] = math.sqrt(3.0) * math.sqrt(2 * lw + 1) * clebsch(lw, 0, 1, lam, j, lam)

    def rows(self, th_w, ph_w, th_p, ph_p):
        """Per block (indices of its couplings, basis amplitudes (n, K_b))."""
        decay = {lam: self.decay_cg * np.conj(np.exp(-1j * lam * ph_p) * small_d(1, lam, 1, th_p)) for lam in (-1, 0, 1)}
        out = []
        for (g, M, sw) in self.BLOCKS:
            idx = [i for i, c in enumerate(self.couplings) if c[0] == g]
            b = np.zeros((th_w.size, len(idx)), dtype=np.complex128)
            for col, i in enumerate(idx):
                _, j, lw = self.couplings[i]
                for lam in (-1, 0, 1):
                    if abs(lam) > j:
                        continue
                    dfp = np.exp(-1j * M * ph_w) * small_d(j, M, lam, th_w)
                    b[:, col] += self.prod[(j, lw, lam)] * decay[lam] * np.conj(dfp)
            out.append((np.array(idx), sw * b))
        return out


class Likelihood:
    def __init__(self, basis, data_rows, mc_rows, n_data, n_mc):
        self.basis, self.data, self.n, self.n_mc = basis, data_rows, float(n_data), float(n_mc)
        k = len(basis.couplings)
        self.gram = np.zeros((k, k), dtype=np.complex128)
        e = basis.reflection
        for idx, b in mc_rows:
            g = b.conj().T @ b
            ee = np.outer(e[idx], e[idx])
            self.gram[np.ix_(idx, idx)] += g + ee * g.conj()
        # parameter layout: per coupling a magnitude, then a phase except for
        # the first coupling of each group
        self.mag_index, self.phase_index, names = [], [], []
        seen = set()
        for i, (g, j, lw) in enumerate(basis.couplings):
            self.mag_index.append(len(names))
            names.append(f"c{i}mag")
            if g in seen:
                self.phase_index.append(len(names))
                names.append(f"c{i}phi")
            else:
                self.phase_index.append(-1)
                seen.add(g)
        self.names = names

    def couplings(self, par):
        r = np.array([par[i] for i in self.mag_index])
        phi = np.array([par[i] if i >= 0 else 0.0 for i in self.phase_index])
        return r, phi, r * np.exp(1j * phi)

    def value_and_gradient(self, par, want_gradient):
        r, phi, c = self.couplings(par)
        e = self.basis.reflection
        intensity = 0.0
        amps = []
        for idx, b in self.data:
            a = b @ c[idx]
            am = b @ (e[idx] * np.conj(c[idx]))
            intensity = intensity + (a.real ** 2 + a.imag ** 2) + (am.real ** 2 + am.imag ** 2)
            amps.append((idx, b, a, am))
        positive = intensity > 0
        data_sum = np.sum(np.log10(intensity[positive]))
        gc = self.gram @ c
        s = float(np.real(np.vdot(c, gc)))
        mean = s / self.n_mc
        norm = math.log10(mean) if s > 0 else 0.0
        value = self.n * norm + (mean - 1.0) * ((mean - 1.0) * self.n / 2.0) - data_sum
        if not want_gradient:
            return value, None
        ln10 = math.log(10.0)
        w = np.where(positive, 1.0 / np.where(positive, intensity, 1.0), 0.0)
        dr = np.zeros(c.size)
        dphi = np.zeros(c.size)
        for idx, b, a, am in amps:
            z = (np.conj(a) * w) @ b
            zt = (np.conj(am) * w) @ b
            ci = c[idx]
            dr[idx] += 2.0 * (np.real(z * np.exp(1j * phi[idx])) + e[idx] * np.real(zt * np.exp(-1j * phi[idx])))
            dphi[idx] += 2.0 * (-np.imag(ci * z) + e[idx] * np.imag(np.conj(ci) * zt))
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
    ap.add_argument("--json", help="write the phase times and the minimum here")
    args = ap.parse_args()

    t0 = time.perf_counter()
    basis = Basis(args.jmax)
    data_events, mc_events = read_events(args.data), read_events(args.mc)
    t_read = time.perf_counter()
    data_rows = basis.rows(*kinematics(data_events))
    mc_rows = basis.rows(*kinematics(mc_events))
    lh = Likelihood(basis, data_rows, mc_rows, data_events.shape[0], mc_events.shape[0])
    del mc_rows
    t_setup = time.perf_counter()

    def fcn(par):
        return lh.value_and_gradient(par, False)[0]

    def grad(par):
        return lh.value_and_gradient(par, True)[1]

    start = [0.5 if not n.endswith("phi") else 0.0 for n in lh.names]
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
    bounded_calls, bounded_fval = m.nfcn, m.fval
    t_bounded = time.perf_counter()
    m.limits = [(None, None)] * len(start)
    m.strategy = 1
    m.migrad()
    if not m.valid:
        m.strategy = 2
        m.migrad()
    t_continued = time.perf_counter()
    m.hesse()
    t_hesse = time.perf_counter()

    result = {
        "data_events": int(data_events.shape[0]),
        "mc_events": int(mc_events.shape[0]),
        "read_s": t_read - t0,
        "setup_s": t_setup - t0,
        "bounded_migrad_s": t_bounded - t_setup,
        "continued_migrad_s": t_continued - t_bounded,
        "start_s": t_continued - t_setup,
        "hesse_s": t_hesse - t_continued,
        "bounded_fval": bounded_fval,
        "bounded_calls": bounded_calls,
        "fval": m.fval,
        "calls": m.nfcn,
        "valid": bool(m.valid),
    }
    for k, v in result.items():
        print(f"{k:20s} {v}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump(result, f, indent=1)


if __name__ == "__main__":
    main()
