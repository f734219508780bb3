#!/usr/bin/env python3
"""The flags of undetermined phases against an independent profile.

For each fit folder (a gradfit result with its data tree, as the coverage
study leaves them), every phase is profiled round the circle at 16 points
by iminuit on gradfit's own likelihood (omegaPiLhServe: value and exact
gradient), each point minimised from the best minimum, from its neighbour
in both sweep directions and from the other starts' minima, the lowest
kept; the phase's magnitude is held >= 0.  It prints per phase the largest
rise of that profile (in Up), whether gradfit flagged it (an undetermined
phase, its quoted interval the whole circle), and the disagreements: a
phase within 1 Up over the 16 points that is not flagged, or a flagged
phase whose profile rises above 1 Up.

    /usr/bin/python3 scripts/flag-check.py FOLDER... [--points 16]
"""
import argparse
import json
import math
import os
import subprocess
import sys

import numpy as np
from iminuit import Minuit

here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Served:
    def __init__(self, build, folder, jmax):
        exe = os.path.join(build, "Examples", "pbarpToOmegaPi", "omegaPiLhServe")
        self.proc = subprocess.Popen([exe, "-jmax", str(jmax), "-threads", "2"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=dict(os.environ, CMAKE_SOURCE_DIR=folder))

    def fg(self, x):
        self.proc.stdin.write("g " + " ".join("%.17g" % t for t in x) + "\n")
        self.proc.stdin.flush()
        v = [float(t) for t in self.proc.stdout.readline().split()]
        return v[0], np.array(v[1:])

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait()


def profile_point(served, names, i, mag, v, starts, up):
    best = None
    for x0 in starts:
        x0 = np.array(x0, dtype=float)
        x0[i] = v
        x0[mag] = max(abs(x0[mag]), 1e-3)
        f = lambda x: served.fg(x)[0]
        g = lambda x: served.fg(x)[1]
        m = Minuit(f, x0, grad=g, name=names)
        m.errordef = up
        m.fixed[names[i]] = True
        m.limits[names[mag]] = (0, None)
        m.strategy = 0
        m.migrad()
        if best is None or m.fval < best[0]:
            best = (m.fval, np.array(m.values))
    return best


def check(args, folder):
    fit = json.load(open(os.path.join(folder, "OmegaPi0Fit_jmax3_mom600.json")))
    best = fit["best"]
    names = best["parameters"]
    up = fit["errorDef"]
    start = next(s for s in fit["starts"] if s["start"] == best["start"])
    x = start.get("continuedValues", start["values"])
    fmin = best["fmin"]
    others = [s.get("continuedValues", s["values"]) for s in fit["starts"]
              if s["start"] != best["start"] and s.get("continuedFmin", s["fmin"]) < fmin + 5 * up][:3]
    flagged = {u["parameter"] for u in best.get("undetermined", [])}
    whole = {q["parameter"] for q in best.get("parabolaCheck", [])
             if q["quotedInterval"]["upper"] - q["quotedInterval"]["lower"] > 2 * math.pi - 1e-6}
    served = Served(args.build, folder, fit["jmax"])
    rows = []
    for c in best["couplings"]:
        if c["phaseFixed"]:
            continue
        i, mag = names.index(c["name"] + "phi"), names.index(c["name"] + "mag")
        grid = [x[i] + 2 * math.pi * k / args.points for k in range(args.points)]
        rises = [None] * len(grid)
        for order in (range(len(grid)), reversed(range(len(grid)))):
            prev = None
            for k in order:
                starts = [x] + others + ([prev] if prev is not None else [])
                fval, xs = profile_point(served, names, i, mag, grid[k], starts, up)
                rise = (fval - fmin) / up
                rises[k] = rise if rises[k] is None else min(rises[k], rise)
                prev = xs
        top = max(rises)
        name = c["name"] + "phi"
        is_flagged = name in flagged or name in whole
        verdict = ""
        if top < 1 and not is_flagged:
            verdict = "MISSED: within 1 Up, not flagged"
        elif top >= 1 and is_flagged:
            verdict = "REFUTED: flagged, rises above 1 Up"
        rows.append((os.path.basename(folder.rstrip("/")), name, top, is_flagged, verdict))
        print("%-8s %-22s max rise %7.3f Up  flagged %-5s %s" % rows[-1], flush=True)
    served.close()
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("folders", nargs="+")
    ap.add_argument("--points", type=int, default=16)
    ap.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    args = ap.parse_args()
    rows = [r for f in args.folders for r in check(args, f)]
    print("%d phases, %d flagged; missed %d, refuted %d" % (
        len(rows), sum(r[3] for r in rows), sum(r[4].startswith("MISSED") for r in rows),
        sum(r[4].startswith("REFUTED") for r in rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
