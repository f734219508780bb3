#!/usr/bin/python3
"""The full-phase-space projections of the fit against a detector without holes.

Draws N phase-space events of pbar p -> omega pi0, omega -> pi0 gamma with no
detector (numpy, the generator's nominal masses), takes them as the MC sample
of an omegapi.Analysis (from_arrays), and compares, for each of the three
angles, the accepted-fit histogram of that MC (here: the full phase space)
with the analytic projection over the full phase space (..._TrueFit), bin by
bin: chi2 = sum (fit - true)^2 / (MC error of the fit)^2 over the 101 bins,
about 101 when both are the same distribution.  The couplings are the
example data's fit (a gradfit JSON result) or random ones.

    PYTHONPATH=build/Examples/pbarpToOmegaPi/python \\
    scripts/full-phase-space-check.py [--json result.json] [--random SEED] [--nmc 1000000]
"""
import argparse
import json
import math

import numpy as np

import omegapi

M_PROTON, M_OMEGA, M_PI0 = 938.272, 781.95, 134.97  # MeV


def boost(p, beta):
    """Four-vectors p (..., 4) boosted by the velocity beta (..., 3)."""
    b2 = np.sum(beta * beta, axis=-1, keepdims=True)
    gamma = 1.0 / np.sqrt(1.0 - b2)
    bp = np.sum(beta * p[..., 1:], axis=-1, keepdims=True)
    factor = np.where(b2 > 0, (gamma - 1.0) * bp / np.where(b2 > 0, b2, 1.0), 0.0)
    e = gamma * (p[..., :1] + bp)
    return np.concatenate([e, p[..., 1:] + factor * beta + gamma * beta * p[..., :1]], axis=-1)


def isotropic(rng, n, momentum, mass):
    cos = rng.uniform(-1, 1, n)
    phi = rng.uniform(-math.pi, math.pi, n)
    sin = np.sqrt(1 - cos * cos)
    p = np.stack([np.full(n, math.hypot(momentum, mass)), momentum * sin * np.cos(phi),
                  momentum * sin * np.sin(phi), momentum * cos], axis=-1)
    return p


def phase_space(rng, n, pbarmom):
    e_beam = math.hypot(pbarmom, M_PROTON)
    s = (e_beam + M_PROTON) ** 2 - pbarmom ** 2
    w = math.sqrt(s)
    q = math.sqrt((s - (M_OMEGA + M_PI0) ** 2) * (s - (M_OMEGA - M_PI0) ** 2)) / (2 * w)
    omega = isotropic(rng, n, q, M_OMEGA)
    recoil = omega.copy()
    recoil[:, 1:] *= -1
    recoil[:, 0] = math.hypot(q, M_PI0)
    # omega -> pi0 gamma in the omega rest frame
    k = (M_OMEGA ** 2 - M_PI0 ** 2) / (2 * M_OMEGA)
    pi_decay = boost(isotropic(rng, n, k, M_PI0), omega[:, 1:] / omega[:, :1])
    lab = np.array([0, 0, pbarmom / (e_beam + M_PROTON)])
    to_lab = lambda p: boost(p, np.broadcast_to(lab, p[..., 1:].shape))
    return np.stack([to_lab(omega), to_lab(recoil), to_lab(pi_decay)], axis=1)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--json", help="a gradfit JSON result whose couplings are projected")
    ap.add_argument("--random", type=int, help="random couplings with this seed instead")
    ap.add_argument("--nmc", type=int, default=1000000)
    ap.add_argument("--jmax", type=int, default=3)
    ap.add_argument("--pbarmom", type=int, default=600)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    mc = phase_space(rng, args.nmc, args.pbarmom)
    data = phase_space(rng, 10000, args.pbarmom)
    a = omegapi.Analysis.from_arrays(data, mc, jmax=args.jmax, pbarmom=args.pbarmom)
    if args.json:
        result = json.load(open(args.json))
        names = result["best"]["parameters"]
        by_name = {}
        for c in result["best"]["couplings"]:
            by_name[c["name"] + "mag"] = c["magnitude"]
            by_name[c["name"] + "phi"] = c["phase"]
        x = np.array([by_name[n] for n in a.names])
        assert list(names) == list(a.names)
    else:
        r = np.random.default_rng(args.random or 0)
        x = np.array([r.uniform(0.05, 1) if p.kind == "magnitude" else r.uniform(-math.pi, math.pi) for p in a.parameters])
    h = a.projections(x)
    for fitted, true in (("_cosOmegaHeliFittedHist", "_cosOmegaHeliTrueFit"),
                         ("_cosPi0FromOmegaFittedHeli", "_cosPi0FromOmegaTrueFit"),
                         ("_treimanYangFittedHist", "_treimanYangTrueFit")):
        f, t = h[fitted], h[true]
        chi2 = float(np.sum((f.values - t.values) ** 2 / f.errors ** 2))
        spread = (t.values.max() - t.values.min()) / t.values.mean()
        flat = float(np.sum((f.values - t.values.mean()) ** 2 / f.errors ** 2))
        print(f"{true:28s} chi2 {chi2:8.1f} for {len(f.values)} bins   (the projection varies by {100 * spread:.1f} %; "
              f"a flat line has chi2 {flat:.0f})")


if __name__ == "__main__":
    main()
