#!/usr/bin/python3
"""The MINOS and profile-interval ends of a gradfit result refitted with iminuit.

For each MINOS end of the JSON result (gradfit -minos) the parameter is held
at the end and every other one refitted by iminuit's Migrad, from the
minimum and from --starts random points (magnitudes in (0, 1), phases in
(-pi, pi)); the lowest rise, in units of Up, should be 1 (within 1 %) at an
end that is not a limit and below 1 at a limit (a magnitude's 0, a phase's
reflection image).  A magnitude whose lower end "reaches zero" is refitted
at 0 with its phase held.  The fit-fraction profile ends (gradfit
-profiles) are refitted with a penalty on the fraction (its width shrunk in
steps), the same refit starts.

    PYTHONPATH=build/Examples/pbarpToOmegaPi/python \\
    scripts/minos-check.py RESULT.json [--source DIR] [--starts 10]
"""
import argparse
import json
import math
import os

import numpy as np
from iminuit import Minuit

import omegapi


def refit(a, x, fixed, starts, rng):
    """The lowest minimum over the starts with the parameters of `fixed` held."""
    best = math.inf
    points = [np.array(x, dtype=float)]
    for _ in range(starts):
        p = np.array([rng.uniform(0.02, 1) if not q.is_phase else rng.uniform(-math.pi, math.pi) for q in a.parameters])
        for i in fixed:
            p[i] = x[i]
        points.append(p)
    for p in points:
        m = Minuit(a, p, grad=a.grad)
        m.errordef = a.errordef
        for i in fixed:
            m.fixed[i] = True
        m.migrad()
        best = min(best, m.fval)
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("result")
    ap.add_argument("--source", default=os.environ.get("CMAKE_SOURCE_DIR"))
    ap.add_argument("--starts", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    r = json.load(open(args.result))
    a = omegapi.Analysis(args.source, jmax=r["jmax"], pbarmom=r["pbarmom"])
    up = a.errordef
    values = {}
    for c in r["best"]["couplings"]:
        values[c["name"] + "mag"] = c["magnitude"]
        values[c["name"] + "phi"] = c["phase"]
    x = np.array([values[n] for n in a.names])
    # the minimum itself, from every start: nothing below it
    fmin = min(a(x), refit(a, x, [], args.starts, np.random.default_rng(args.seed)))
    print(f"minimum {fmin:.6f} (the result's {r['best']['fmin']:.6f})")
    rng = np.random.default_rng(args.seed + 1)
    bad = 0
    for e in r["best"].get("minos", []):
        i = a.names.index(e["parameter"])
        for side in ("lower", "upper"):
            end = e["value"] + e[side]
            at = x.copy()
            at[i] = end
            held = [i]
            # an end at a limit (a phase's reflection image, a magnitude's 0), where the rise stays below Up
            ours = e.get(side + "Rise")
            limit = ("reflection" in e["flags"] or (side == "lower" and e.get("reachesZero"))) and \
                ours is not None and ours < 0.99 * up
            if not a.parameters[i].is_phase and end == 0:
                held += [j for j, q in enumerate(a.parameters) if q.is_phase and q.coupling == a.parameters[i].coupling]
            rise = (refit(a, at, held, args.starts, rng) - fmin) / up
            ok = rise < 1.01 if limit else abs(rise - 1) <= 0.01
            bad += not ok
            print(f"{e['parameter']:22s} {side} end {end:9.5f}: iminuit rise {rise:7.4f} Up"
                  f" (gradfit {e[side + 'Rise'] / up if e.get(side + 'Rise') is not None else float('nan'):7.4f})"
                  f"{'  at a limit' if limit else ''}{'' if ok else '   <-- not at Up'}")
    for p in r.get("fitFractions", {}).get("profiles", []):
        for side in ("lower", "upper"):
            f0 = p[side]
            if p[side + "Flag"]:
                continue
            width = [0.1]

            def penalised(v):
                v = np.asarray(v, dtype=float)
                frac = a.fit_fractions(v)["waves"]
                w = next(t["fraction"] for t in frac if t["name"] == p["name"])
                return a(v) + ((w - f0) / width[0]) ** 2

            penalised.errordef = up
            best = math.inf
            starts = [x] + [np.array([rng.uniform(0.02, 1) if not q.is_phase else rng.uniform(-math.pi, math.pi)
                                      for q in a.parameters]) for _ in range(2)]
            for v in starts:
                for width[0] in (1e-1, 1e-2, 1e-3, 1e-4):
                    m = Minuit(penalised, v, name=a.names)
                    m.errordef = up
                    m.migrad()
                    v = np.array(m.values)
                best = min(best, a(v))
            rise = (best - fmin) / up
            ok = abs(rise - 1) <= 0.02
            bad += not ok
            print(f"fraction {p['name']:5s} {side} end {f0:8.5f}: penalised iminuit rise {rise:7.4f} Up"
                  f" (gradfit {p[side + 'Rise'] / up:7.4f}){'' if ok else '   <-- not at Up'}")
    print(f"{bad} ends not where they should be")


if __name__ == "__main__":
    main()
