#!/usr/bin/python3
"""Reference results of real Minuit2 (through iminuit) for the Migrad tests.

Runs every problem of TestFunctions.cc with iminuit at strategies 0, 1, 2
(same start values, steps, limits, errordef, tol = 0.1, default call limit,
a single Migrad call) and writes one line per run:

  name strategy valid fval edm nfcn accurate posdef madeposdef hessefailed
  abovemaxedm calllimit npar value_1..value_n error_1..error_n

  iminuit_reference.py --output FILE   write the table
  iminuit_reference.py --check FILE    recompute and compare with FILE
"""
import argparse
import math
import sys

from iminuit import Minuit

INF = math.inf
PI = 3.141592653589793


def rosenbrock(p):
    x, y = p[0], p[1]
    return (1. - x) * (1. - x) + 100. * (y - x * x) * (y - x * x)


def beale(p):
    x, y = p[0], p[1]
    a = 1.5 - x + x * y
    b = 2.25 - x + x * y * y
    c = 2.625 - x + x * y * y * y
    return a * a + b * b + c * c


def powell_singular(p):
    a = p[0] + 10. * p[1]
    b = p[2] - p[3]
    c = p[1] - 2. * p[2]
    d = p[0] - p[3]
    return a * a + 5. * b * b + c * c * c * c + 10. * d * d * d * d


def wood(p):
    x1, x2, x3, x4 = p[0], p[1], p[2], p[3]
    return (100. * (x2 - x1 * x1) * (x2 - x1 * x1) + (1. - x1) * (1. - x1)
            + 90. * (x4 - x3 * x3) * (x4 - x3 * x3) + (1. - x3) * (1. - x3)
            + 10.1 * ((x2 - 1.) * (x2 - 1.) + (x4 - 1.) * (x4 - 1.))
            + 19.8 * (x2 - 1.) * (x4 - 1.))


MU = [1., -2., 0.5, 3.]
A = [[4.0, 1.8, 0.6, 0.2], [1.8, 2.0, 0.9, 0.3], [0.6, 0.9, 1.5, 0.7], [0.2, 0.3, 0.7, 1.0]]


def correlated_quadratic(p):
    d = [p[i] - MU[i] for i in range(4)]
    s = 0.
    for i in range(4):
        for j in range(4):
            s += d[i] * A[i][j] * d[j]
    return s


def gaussian_sample():
    state = 12345
    out = []
    for _ in range(100):
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        u1 = ((state >> 11) + 0.5) / 9007199254740992.0
        state = (state * 6364136223846793005 + 1442695040888963407) % 2**64
        u2 = ((state >> 11) + 0.5) / 9007199254740992.0
        r = math.sqrt(-2. * math.log(u1))
        out.append(1.3 + 0.7 * r * math.cos(2. * PI * u2))
        out.append(1.3 + 0.7 * r * math.sin(2. * PI * u2))
    return out


SAMPLE = gaussian_sample()


def gaussian_nll(p):
    mu, sigma = p[0], p[1]
    s = 0.
    for x in SAMPLE:
        z = (x - mu) / sigma
        s += 0.5 * z * z + math.log(sigma)
    return s


def double_well(p):
    x, y = p[0], p[1]
    return (x * x - 1.) * (x * x - 1.) + y * y


def pushed_against_limit(p):
    dx = (p[0] - 2.) / 0.5
    dy = (p[1] - 1.) / 0.3
    return dx * dx + dy * dy + 0.5 * dx * dy


def start_near_limit(p):
    dx = (p[0] - 0.05) / 0.2
    dy = p[1] - 3.
    return dx * dx + dy * dy + 0.3 * dx * dy


def flat_direction(p):
    return (p[0] - 1.) * (p[0] - 1.)


def bounded(n):
    def f(x):
        s = 0.
        for i in range(n):
            t = i / n
            if i % 2 == 0:
                target = 0.05 + 0.9 * t
                d = (x[i] - target) / 0.1
                s += 0.5 * d * d
            else:
                target = -2.5 + 5. * t
                s += 20. * (1. - math.cos(x[i] - target))
            if i + 1 < n:
                s += 0.3 * (x[i] - 0.2) * (x[i + 1] - 0.1)
        return s
    pars = []
    for i in range(n):
        if i % 2 == 0:
            pars.append(("m%d" % i, 0.5, 0.1, 0., 1.))
        else:
            pars.append(("phi%d" % i, 0., 0.1, -PI, PI))
    return ("bounded%d" % n, f, pars, 0.5)


# (name, function, [(par, start, step, lower, upper)], errordef)
PROBLEMS = [
    ("rosenbrock", rosenbrock, [("x", -1.2, 0.1, -INF, INF), ("y", 1.0, 0.1, -INF, INF)], 1.),
    ("rosenbrock_limited", rosenbrock, [("x", -1.2, 0.1, -5., 5.), ("y", 1.0, 0.1, -5., 5.)], 1.),
    ("beale", beale, [("x", 1., 0.1, -INF, INF), ("y", 1., 0.1, -INF, INF)], 1.),
    ("powell_singular", powell_singular,
     [("x1", 3., 0.1, -INF, INF), ("x2", -1., 0.1, -INF, INF), ("x3", 0., 0.1, -INF, INF),
      ("x4", 1., 0.1, -INF, INF)], 1.),
    ("wood", wood, [("x1", -3., 0.1, -INF, INF), ("x2", -1., 0.1, -INF, INF), ("x3", -3., 0.1, -INF, INF),
                    ("x4", -1., 0.1, -INF, INF)], 1.),
    ("correlated_quadratic", correlated_quadratic,
     [("a", 0., 0.5, -INF, INF), ("b", 0., 0.5, -INF, INF), ("c", 0., 0.5, -INF, INF),
      ("d", 0., 0.5, -INF, INF)], 1.),
    ("gaussian_nll", gaussian_nll, [("mu", 0., 0.1, -INF, INF), ("sigma", 1., 0.1, 0., INF)], 0.5),
    ("gaussian_nll_near_limit", gaussian_nll, [("mu", 0., 0.1, -INF, INF), ("sigma", 0.35, 0.1, 0.3, INF)], 0.5),
    ("double_well", double_well, [("x", 0.1, 0.1, -INF, INF), ("y", 0.5, 0.1, -INF, INF)], 1.),
    ("pushed_against_limit", pushed_against_limit, [("x", 0., 0.1, -1., 1.5), ("y", 2., 0.1, 0., 5.)], 1.),
    ("start_near_limit", start_near_limit, [("x", 0.001, 0.01, 0., INF), ("y", 2.4, 0.1, -INF, 2.5)], 1.),
    ("flat_direction", flat_direction, [("x", 0., 0.1, -INF, INF), ("y", 0.5, 0.1, -INF, INF)], 1.),
    bounded(40),
]


def run(problem, strategy):
    name, f, pars, errordef = problem
    m = Minuit(f, [p[1] for p in pars], name=[p[0] for p in pars])
    m.errors = [p[2] for p in pars]
    m.limits = [(p[3], p[4]) for p in pars]
    m.errordef = errordef
    m.strategy = strategy
    m.tol = 0.1
    m.print_level = 0
    m.migrad(ncall=None, iterate=1)
    fm = m.fmin
    flags = [fm.is_valid, fm.has_accurate_covar, fm.has_posdef_covar, fm.has_made_posdef_covar,
             fm.hesse_failed, fm.is_above_max_edm, fm.has_reached_call_limit]
    return {
        "name": name, "strategy": strategy, "valid": int(fm.is_valid), "fval": fm.fval, "edm": fm.edm,
        "nfcn": fm.nfcn, "flags": [int(b) for b in flags[1:]],
        "values": list(m.values), "errors": list(m.errors),
    }


def format_line(r):
    cols = [r["name"], str(r["strategy"]), str(r["valid"]), "%.17g" % r["fval"], "%.17g" % r["edm"],
            str(r["nfcn"])] + [str(b) for b in r["flags"]] + [str(len(r["values"]))]
    cols += ["%.17g" % v for v in r["values"]] + ["%.17g" % e for e in r["errors"]]
    return " ".join(cols)


def table():
    lines = ["# iminuit reference for Minuit2Test (generated by iminuit_reference.py)",
             "# name strategy valid fval edm nfcn accurate posdef madeposdef hessefailed abovemaxedm "
             "calllimit npar values... errors..."]
    for problem in PROBLEMS:
        for strategy in (0, 1, 2):
            lines.append(format_line(run(problem, strategy)))
    return lines


def check(path):
    """Same runs again: the table on disk must still be what iminuit gives."""
    with open(path) as f:
        stored = [line.split() for line in f if line.strip() and not line.startswith("#")]
    fresh = [line.split() for line in table() if not line.startswith("#")]
    if len(stored) != len(fresh):
        print("row count differs: %d stored, %d now" % (len(stored), len(fresh)))
        return 1
    bad = 0
    for s, n in zip(stored, fresh):
        for a, b in zip(s, n):
            try:
                x, y = float(a), float(b)
                same = abs(x - y) <= 1e-9 * max(abs(x), abs(y)) + 1e-14
            except ValueError:
                same = a == b
            if not same:
                print("differs: %s strategy %s: stored %s, now %s" % (s[0], s[1], a, b))
                bad += 1
                break
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--output")
    ap.add_argument("--check")
    args = ap.parse_args()
    if args.check:
        return check(args.check)
    lines = table()
    if args.output:
        with open(args.output, "w") as f:
            f.write("\n".join(lines) + "\n")
    else:
        print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
