#!/usr/bin/env python3
"""gradfit's Hesse against iminuit's on gradfit's own likelihood.

For each fit folder (one gradfit run: Particle/, Examples/pbarpToOmegaPi/data/
and the fit's JSON), the likelihood is served by omegaPiLhServe and, at the
fit's best minimum, three error estimates are made:

  iminuit   Minuit(fcn, x).hesse() of python3-iminuit, no limits, first
            steps from the fit's errors;
  gradfit   MnHesse of our Minuit2 layer, as gradfit calls it;
  exact     central differences of the exact gradient, at two step sizes
            (1e-4 and 1e-5), the reference.

It prints per fit the covariance status of both Hesses, the largest error
ratio to the reference, and with --steps the finite-difference steps each
Hesse took per parameter (its diagonal cycles and gradient refinement), so
that the two can be followed step by step.

    scripts/hesse-vs-iminuit.py FOLDER... [--build build] [--steps] [--json out.json] [--check]

With --check the exit status is 1 unless both Hesses evaluated the
likelihood at the same points, bit for bit, and agree on the status.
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
    """The likelihood of one folder through omegaPiLhServe."""

    def __init__(self, build, folder, pbarmom):
        exe = os.path.join(build, "Examples", "pbarpToOmegaPi", "omegaPiLhServe")
        self.proc = subprocess.Popen([exe, "-pbarmom", str(pbarmom)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, env=dict(os.environ, CMAKE_SOURCE_DIR=folder))
        self.names = self.ask("names").split()
        self.up = float(self.ask("up"))
        self.calls = []

    def ask(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    @staticmethod
    def numbers(v):
        return " ".join("%.17g" % t for t in v)

    def f(self, x):
        value = float(self.ask("f " + self.numbers(x)))
        self.calls.append(list(x))
        return value

    def grad(self, x):
        return np.array([float(t) for t in self.ask("g " + self.numbers(x)).split()[1:]])

    def hesse(self, x, steps):
        head = self.ask("hesse %s %s" % (self.numbers(x), self.numbers(steps)))
        calls = [[float(t) for t in self.proc.stdout.readline().split()] for _ in range(int(head.split()[1]))]
        status = int(self.proc.stdout.readline().split()[1])
        errors = [float(t) for t in self.proc.stdout.readline().split()]
        cov = [[float(t) for t in self.proc.stdout.readline().split()] for _ in x]
        return status, np.array(errors), np.array(cov), [c[:-1] for c in calls]

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def exact_errors(lh, x, scale):
    """Errors from central differences of the exact gradient, steps scale[i]."""
    n = len(x)
    h = np.zeros((n, n))
    for i in range(n):
        xp, xm = list(x), list(x)
        xp[i] += scale[i]
        xm[i] -= scale[i]
        h[i] = (lh.grad(xp) - lh.grad(xm)) / (2 * scale[i])
    h = 0.5 * (h + h.T)
    eig = np.linalg.eigvalsh(h)
    if eig[0] <= 0:
        return None, eig[0]
    return np.sqrt(2 * lh.up * np.diag(np.linalg.inv(h))), eig[0]


def probe_steps(calls, x):
    """Per parameter, the steps of the probes that move that coordinate alone."""
    steps = [[] for _ in x]
    for c in calls:
        moved = [i for i in range(len(x)) if c[i] != x[i]]
        if len(moved) == 1:
            d = abs(c[moved[0]] - x[moved[0]])
            if not steps[moved[0]] or abs(steps[moved[0]][-1] - d) > 1e-12 * d:
                steps[moved[0]].append(d)
    return steps


def best_point(fit):
    best = fit["best"]
    start = next(s for s in fit["starts"] if s["start"] == best["start"])
    x = start.get("continuedValues", start["values"])
    by_name = {}
    for c in best["couplings"]:
        by_name[c["name"] + "mag"] = c["magnitudeError"]
        by_name[c["name"] + "phi"] = c["phaseError"]
    return x, by_name


def compare(args, folder):
    fit_file = [f for f in os.listdir(folder) if f.startswith("OmegaPi0Fit_") and f.endswith(".json")][0]
    fit = json.load(open(os.path.join(folder, fit_file)))
    lh = Served(args.build, folder, fit["pbarmom"])
    x, reported = best_point(fit)
    # First steps as gradfit takes them: the errors, at most 0.5 for a phase
    # and 0.1 for a magnitude, at least 1e-4.
    steps = [max(min(reported.get(n, 0.1) or 0.1, 0.5 if n.endswith("phi") else 0.1), 1e-4) for n in lh.names]

    m = Minuit(lh.f, x, name=lh.names)
    m.errordef = lh.up
    m.errors = steps
    m.strategy = 1
    lh.calls = []
    m.hesse()
    im_calls = lh.calls
    im_err = np.array(m.errors)
    im_forced = m.fmin.has_made_posdef_covar
    im_accurate = m.fmin.has_accurate_covar

    status, our_err, _, our_calls = lh.hesse(x, steps)
    ref, eig = exact_errors(lh, x, [1e-4] * len(x))
    ref2, eig2 = exact_errors(lh, x, [1e-5] * len(x))
    same = im_calls == our_calls
    result = {"folder": folder, "sameProbes": same, "names": lh.names, "iminuit": im_err.tolist(), "iminuitForced": im_forced,
              "iminuitAccurate": im_accurate, "iminuitCalls": len(im_calls), "gradfit": our_err.tolist(),
              "gradfitStatus": status, "gradfitCalls": len(our_calls), "smallestEigenvalue": eig,
              "exact": None if ref is None else ref.tolist(), "exact2": None if ref2 is None else ref2.tolist()}
    print("%s: iminuit %s (%d calls), gradfit status %d (%d calls, %s), exact Hessian smallest eigenvalue %.3g"
          % (folder, "forced" if im_forced else ("accurate" if im_accurate else "approximate"), len(im_calls),
             status, len(our_calls), "the same points" if same else "other points", eig))
    if ref is not None:
        r_im, r_our = im_err / ref, our_err / ref
        print("  error / exact: iminuit %.3f..%.3f, gradfit %.3f..%.3f; exact at two steps agree to %.2g"
              % (r_im.min(), r_im.max(), r_our.min(), r_our.max(),
                 np.max(np.abs(ref2 / ref - 1)) if ref2 is not None else float("nan")))
    if args.steps:
        im_steps, our_steps = probe_steps(im_calls, x), probe_steps(our_calls, x)
        for i, name in enumerate(lh.names):
            print("  %-20s exact %-8.4g iminuit %-8.4g gradfit %-8.4g" %
                  (name, ref[i] if ref is not None else float("nan"), im_err[i], our_err[i]))
            print("     iminuit steps " + " ".join("%.2g" % d for d in im_steps[i]))
            print("     gradfit steps " + " ".join("%.2g" % d for d in our_steps[i]))
    lh.close()
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--build", default=os.environ.get("PWA_BUILD_DIR", os.path.join(here, "build")))
    parser.add_argument("--steps", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    results = [compare(args, os.path.abspath(f)) for f in args.folders]
    if args.json:
        json.dump(results, open(args.json, "w"), indent=1)
    if args.check:
        bad = [r["folder"] for r in results
               if not r["sameProbes"] or (r["gradfitStatus"] == 2) != r["iminuitForced"]]
        for folder in bad:
            print("gradfit's Hesse differs from iminuit's in " + folder)
        return 1 if bad else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
