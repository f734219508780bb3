#!/usr/bin/python3
"""Reference results of real Minuit2 (through iminuit) for the Migrad and
Hesse tests.

Migrad table: every problem of TestFunctions.cc with iminuit at strategies
0, 1, 2 (same start values, steps, limits, errordef, tol = 0.1, default call
limit, a single Migrad call), one line per run:

  name strategy valid fval edm nfcn accurate posdef madeposdef hessefailed
  abovemaxedm calllimit npar value_1..value_n error_1..error_n

Hesse table: hesse() after such a Migrad (optionally with call limits for
both), one line per run:

  name strategy migrad_ncall hesse_ncall valid accurate posdef madeposdef
  hessefailed abovemaxedm calllimit nfcn edm npar values... errors...
  correlations (upper triangle, row by row)...

(iminuit's hesse() without a minimum first makes a seed, then a Hesse that
starts without derivatives; Minuit2's MnHesse on a user state starts from
the numerical gradient. Only the Hesse of a minimum is common to both.)

Retry table: Migrad at strategy 1, then a second MnMigrad at strategy 1 or 2
started from the first one's user state (with its covariance), one line per
problem and second strategy:

  name strategy2 nfcn1 nfcn2 valid2 fval2 npar values... errors...

Probe table: every point at which Migrad and then Hesse evaluate the
correlated quadratic at strategy 1, in order, one line per call:

  x_1..x_n f

  iminuit_reference.py --output FILE [--hesse-output FILE] [--retry-output FILE] [--probes-output FILE]
  iminuit_reference.py --check FILE [--hesse-check FILE] [--retry-check FILE] [--probes-check FILE]

--table gradient: the same fits with the exact gradient (grad=); each line
  also has ngrad after nfcn and, at the end, the calls and the errors of a
  HESSE after a valid fit (hesse_nfcn hesse_error_1..n; 0 and none after an
  invalid fit).
--table hessestate: iminuit's hesse() on a few problems at their start point,
  with no Migrad before (iminuit makes a seed minimum whose state carries no
  derivatives): every call and the result.
--table minos: after each valid fit (also of the MINOS-only problems),
  minos() of every parameter, then a few runs with a call limit or a larger
  Up; one line per parameter:

  name strategy par ncall upfactor value error nfcn lower upper valid
  atlowerlimit atupperlimit atlowermaxfcn atuppermaxfcn lowernewmin
  uppernewmin lowervalid uppervalid

--table applications: Simplex followed by Migrad, global correlation
  coefficients after Hesse, and Migrad with a set machine precision.
--table scan: scans and profiles of one parameter and two-parameter
  contours, after a valid Migrad at strategy 1 (tol 0.1):

  scan name par size low high x_1..x_n f_1..f_n
      the function along par with the others at the minimum (iminuit's
      profile(): np.linspace(low, high, size))
  profile name par size low high x_1..x_n f_1..f_n valid_1..valid_n
      every other parameter refitted by Migrad from the minimum's state with
      par fixed at x_i (iminuit's mnprofile())
  contour name px py up xlow xup ylow yup nfcn size x_1 y_1 .. x_n y_n
      MnContours at the given Up (the function's errordef times up), with
      the MINOS errors of px and py that start it and its function calls
      (MINOS's included)

  iminuit_reference.py [--table T] --output FILE   write the table
  iminuit_reference.py [--table T] --check FILE    recompute and compare
"""
import argparse
import math
import sys

from iminuit import Minuit
from iminuit._core import FCN, MnContours, MnMigrad, MnMinos, MnStrategy, MnUserParameterState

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


# Ill-conditioned problems for Hesse (condition numbers of the Hessian at
# the minimum about 1e7, 2.5e5, 1.4e7 and 2.5e5).

N17 = 17
SIGMA17 = []
_s = 0.01
for _i in range(N17):
    SIGMA17.append(_s)
    _s *= 1.5
MU17 = [0.1 * i - 0.5 for i in range(N17)]


def _kms17():
    a = [[0.] * N17 for _ in range(N17)]
    for i in range(N17):
        for j in range(N17):
            r = 1.
            for _ in range(abs(i - j)):
                r *= 0.95
            a[i][j] = r / (SIGMA17[i] * SIGMA17[j])
    return a


A17 = _kms17()


def quadratic17_quartic(p):
    d = [p[i] - MU17[i] for i in range(N17)]
    s = 0.
    for i in range(N17):
        for j in range(N17):
            s += d[i] * A17[i][j] * d[j]
    for i in range(N17):
        t = d[i] / SIGMA17[i]
        s += 0.05 * t * t * t * t
    return s


def narrow_valley(p):
    x, y = p[0], p[1]
    return (1. - x) * (1. - x) + 1e4 * (y - x * x) * (y - x * x)


LINE_NOISE = [0.05, -0.12, 0.08, 0.01, -0.07, 0.11, -0.03, 0.06, -0.09, 0.02]


def line_far_offset(p):
    s = 0.
    for k in range(10):
        x = 100. + k
        r = (2. + 0.5 * x + LINE_NOISE[k] - p[0] - p[1] * x) / 0.1
        s += r * r
    return s


def degenerate_magnitudes(p):
    m1, m2, phi = p[0], p[1], p[2]
    u = (m1 + m2 - 1.2) / 0.002
    v = (m1 - m2 - 0.2) / 0.5
    w = (phi - 1.) / 0.1
    return 0.5 * (u * u + v * v + w * w) + 2. * (m1 - 0.7) * (phi - 1.)


ILL_CONDITIONED = [
    ("quadratic17_quartic", quadratic17_quartic,
     [("x%d" % i, MU17[i] + 0.5 * SIGMA17[i], 0.1 * SIGMA17[i], -INF, INF) for i in range(N17)], 1.),
    ("narrow_valley", narrow_valley, [("x", 0.8, 0.1, -INF, INF), ("y", 0.6, 0.1, -INF, INF)], 1.),
    ("line_far_offset", line_far_offset, [("a", 1., 0.1, -INF, INF), ("b", 0.4, 0.01, -INF, INF)], 1.),
    ("degenerate_magnitudes", degenerate_magnitudes,
     [("m1", 0.5, 0.1, 0., 2.), ("m2", 0.5, 0.1, 0., 2.), ("phi", 0., 0.1, -PI, PI)], 0.5),
]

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
] + ILL_CONDITIONED


def rosenbrock_grad(p):
    x, y = p[0], p[1]
    return [-2. * (1. - x) - 400. * x * (y - x * x), 200. * (y - x * x)]


def beale_grad(p):
    x, y = p[0], p[1]
    a = 1.5 - x + x * y
    b = 2.25 - x + x * y * y
    c = 2.625 - x + x * y * y * y
    return [2. * a * (y - 1.) + 2. * b * (y * y - 1.) + 2. * c * (y * y * y - 1.),
            2. * a * x + 4. * b * x * y + 6. * c * x * y * y]


def powell_singular_grad(p):
    a = p[0] + 10. * p[1]
    b = p[2] - p[3]
    c = p[1] - 2. * p[2]
    d = p[0] - p[3]
    return [2. * a + 40. * d ** 3, 20. * a + 4. * c ** 3, 10. * b - 8. * c ** 3, -10. * b - 40. * d ** 3]


def wood_grad(p):
    x1, x2, x3, x4 = p[0], p[1], p[2], p[3]
    return [-400. * x1 * (x2 - x1 * x1) - 2. * (1. - x1),
            200. * (x2 - x1 * x1) + 20.2 * (x2 - 1.) + 19.8 * (x4 - 1.),
            -360. * x3 * (x4 - x3 * x3) - 2. * (1. - x3),
            180. * (x4 - x3 * x3) + 20.2 * (x4 - 1.) + 19.8 * (x2 - 1.)]


def correlated_quadratic_grad(p):
    d = [p[i] - MU[i] for i in range(4)]
    return [2. * sum(A[i][j] * d[j] for j in range(4)) for i in range(4)]


def gaussian_nll_grad(p):
    mu, sigma = p[0], p[1]
    gmu = gsigma = 0.
    for x in SAMPLE:
        z = (x - mu) / sigma
        gmu -= z / sigma
        gsigma += (1. - z * z) / sigma
    return [gmu, gsigma]


def double_well_grad(p):
    return [4. * p[0] * (p[0] * p[0] - 1.), 2. * p[1]]


def pushed_against_limit_grad(p):
    dx = (p[0] - 2.) / 0.5
    dy = (p[1] - 1.) / 0.3
    return [(2. * dx + 0.5 * dy) / 0.5, (2. * dy + 0.5 * dx) / 0.3]


def start_near_limit_grad(p):
    dx = (p[0] - 0.05) / 0.2
    dy = p[1] - 3.
    return [(2. * dx + 0.3 * dy) / 0.2, 2. * dy + 0.3 * dx]


def flat_direction_grad(p):
    return [2. * (p[0] - 1.), 0.]


def bounded_grad(n):
    def g(x):
        out = [0.] * n
        for i in range(n):
            t = i / n
            if i % 2 == 0:
                out[i] += (x[i] - (0.05 + 0.9 * t)) / 0.01
            else:
                out[i] += 20. * math.sin(x[i] - (-2.5 + 5. * t))
            if i + 1 < n:
                out[i] += 0.3 * (x[i + 1] - 0.1)
                out[i + 1] += 0.3 * (x[i] - 0.2)
        return out
    return g


GRADIENTS = {
    "rosenbrock": rosenbrock_grad, "rosenbrock_limited": rosenbrock_grad, "beale": beale_grad,
    "powell_singular": powell_singular_grad, "wood": wood_grad, "correlated_quadratic": correlated_quadratic_grad,
    "gaussian_nll": gaussian_nll_grad, "double_well": double_well_grad,
    "pushed_against_limit": pushed_against_limit_grad, "start_near_limit": start_near_limit_grad,
    "flat_direction": flat_direction_grad, "bounded40": bounded_grad(40),
}


def minuit_for(problem, strategy=1, grad=None):
    name, f, pars, errordef = problem
    m = Minuit(f, [p[1] for p in pars], grad=grad, name=[p[0] for p in pars])
    m.errors = [p[2] for p in pars]
    m.limits = [(p[3], p[4]) for p in pars]
    m.errordef = errordef
    m.strategy = strategy
    m.tol = 0.1
    m.print_level = 0
    return m


def fit(problem, strategy, grad=None):
    m = minuit_for(problem, strategy, grad)
    m.migrad(ncall=None, iterate=1)
    return m


def run(problem, strategy, grad=None):
    name = problem[0]
    m = fit(problem, strategy, grad)
    fm = m.fmin
    flags = [fm.is_valid, fm.has_accurate_covar, fm.has_posdef_covar, fm.has_made_posdef_covar,
             fm.hesse_failed, fm.is_above_max_edm, fm.has_reached_call_limit]
    r = {
        "name": name, "strategy": strategy, "valid": int(fm.is_valid), "fval": fm.fval, "edm": fm.edm,
        "nfcn": fm.nfcn, "ngrad": fm.ngrad if grad else None, "flags": [int(b) for b in flags[1:]],
        "values": list(m.values), "errors": list(m.errors), "hesse": None,
    }
    if grad and fm.is_valid:
        # a HESSE after the fit: it starts with a numerical gradient when the
        # fit ended on a user gradient (strategy 0)
        n0 = m.nfcn
        m.hesse()
        r["hesse"] = (m.nfcn - n0, list(m.errors))
    return r


def _minuit(problem):
    name, f, pars, errordef = problem
    m = Minuit(f, [p[1] for p in pars], name=[p[0] for p in pars])
    m.errors = [p[2] for p in pars]
    m.limits = [(p[3], p[4]) for p in pars]
    m.errordef = errordef
    m.tol = 0.1
    m.print_level = 0
    return m


def _hesse_result(problem, strategy, migrad_ncall, hesse_ncall, m):
    fm = m.fmin
    n = len(problem[2])
    corr = [0.] * (n * (n - 1) // 2)
    if m.covariance is not None:
        c = m.covariance.correlation()
        corr = [float(c[i, j]) for i in range(n) for j in range(i + 1, n)]
    flags = [fm.is_valid, fm.has_accurate_covar, fm.has_posdef_covar, fm.has_made_posdef_covar,
             fm.hesse_failed, fm.is_above_max_edm, fm.has_reached_call_limit]
    cols = [problem[0], str(strategy), str(migrad_ncall), str(hesse_ncall)] + [str(int(b)) for b in flags]
    cols += [str(fm.nfcn), "%.17g" % fm.edm, str(n)]
    cols += ["%.17g" % v for v in m.values] + ["%.17g" % e for e in m.errors] + ["%.17g" % c for c in corr]
    return " ".join(cols)


def run_hesse_after_migrad(problem, strategy, migrad_ncall=0, hesse_ncall=0):
    m = _minuit(problem)
    m.strategy = strategy
    m.migrad(ncall=migrad_ncall or None, iterate=1)
    m.hesse(ncall=hesse_ncall or None)
    return _hesse_result(problem, strategy, migrad_ncall, hesse_ncall, m)


def retry_table():
    """A second Migrad from the user state of the first, as a fit retries."""
    lines = ["# iminuit retry reference for Minuit2Test (generated by iminuit_reference.py)",
             "# name strategy2 nfcn1 nfcn2 valid2 fval2 npar values... errors..."]
    for name, f, pars, errordef in PROBLEMS:
        for strategy2 in (1, 2):
            fcn = FCN(f, None, True, errordef)
            st = MnUserParameterState()
            for i, p in enumerate(pars):
                st.add(p[0], p[1], p[2])
                if p[3] > -INF and p[4] < INF:
                    st.set_limits(i, p[3], p[4])
                elif p[3] > -INF:
                    st.set_lower_limit(i, p[3])
                elif p[4] < INF:
                    st.set_upper_limit(i, p[4])
            first = MnMigrad(fcn, st, MnStrategy(1))(0, 0.1)
            nfcn1 = fcn._nfcn
            second = MnMigrad(fcn, first.state, MnStrategy(strategy2))(0, 0.1)
            cols = [name, str(strategy2), str(nfcn1), str(fcn._nfcn - nfcn1), str(int(second.is_valid)),
                    "%.17g" % second.fval, str(len(pars))]
            cols += ["%.17g" % p.value for p in second.state] + ["%.17g" % p.error for p in second.state]
            lines.append(" ".join(cols))
    return lines


def probes_table():
    """Every call of Migrad + Hesse on the correlated quadratic, strategy 1."""
    name, f, pars, errordef = find_problem("correlated_quadratic")
    lines = ["# iminuit probes for Minuit2Test (generated by iminuit_reference.py): "
             "correlated_quadratic, strategy 1, Migrad then Hesse; x_1..x_n f"]

    def logged(p):
        v = f(p)
        lines.append(" ".join("%.17g" % x for x in p) + " %.17g" % v)
        return v

    m = _minuit((name, logged, pars, errordef))
    m.strategy = 1
    m.migrad(iterate=1)
    m.hesse()
    return lines


HESSE_STATE_PROBLEMS = ["correlated_quadratic", "narrow_valley", "degenerate_magnitudes", "rosenbrock_limited"]


def hesse_state_lines():
    """iminuit's hesse() on parameters no Migrad has seen, at the start point:
    every call ("name probe x_1..x_n f") and the result ("name result nfcn
    accurate madeposdef hessefailed errors...")."""
    lines = []
    for name in HESSE_STATE_PROBLEMS:
        _, f, pars, errordef = find_problem(name)
        calls = []

        def logged(p, f=f, calls=calls):
            v = f(p)
            calls.append(" ".join("%.17g" % x for x in p) + " %.17g" % v)
            return v

        m = _minuit((name, logged, pars, errordef))
        m.strategy = 1
        m.hesse()
        lines += ["%s probe %s" % (name, c) for c in calls]
        lines.append(" ".join([name, "result", str(m.fmin.nfcn), str(int(m.fmin.has_accurate_covar)),
                               str(int(m.fmin.has_made_posdef_covar)), str(int(m.fmin.hesse_failed))]
                              + ["%.17g" % e for e in m.errors]))
    return lines


def find_problem(name):
    return [p for p in PROBLEMS if p[0] == name][0]


def hesse_table():
    lines = ["# iminuit Hesse reference for Minuit2Test (generated by iminuit_reference.py)",
             "# name strategy migrad_ncall hesse_ncall valid accurate posdef madeposdef hessefailed "
             "abovemaxedm calllimit nfcn edm npar values... errors... correlations..."]
    for problem in ILL_CONDITIONED:
        for strategy in (0, 1, 2):
            lines.append(run_hesse_after_migrad(problem, strategy))
    # the flags after Hesse on minima that Migrad's call limit stopped
    for name, strategy, migrad_ncall, hesse_ncall in [("rosenbrock", 1, 30, 0), ("wood", 1, 0, 0),
                                                        ("wood", 1, 0, 5), ("flat_direction", 0, 0, 0)]:
        lines.append(run_hesse_after_migrad(find_problem(name), strategy, migrad_ncall, hesse_ncall))
    return lines


def format_line(r):
    cols = [r["name"], str(r["strategy"]), str(r["valid"]), "%.17g" % r["fval"], "%.17g" % r["edm"],
            str(r["nfcn"])] + ([str(r["ngrad"])] if r["ngrad"] is not None else []) + \
        [str(b) for b in r["flags"]] + [str(len(r["values"]))]
    cols += ["%.17g" % v for v in r["values"]] + ["%.17g" % e for e in r["errors"]]
    if r["ngrad"] is not None:
        nfcn, errors = r["hesse"] if r["hesse"] else (0, [])
        cols += [str(nfcn)] + ["%.17g" % e for e in errors]
    return " ".join(cols)


# Problems for MINOS alone (MinosProblems() in IminuitMinosGradientTest.cc):
# a Poisson likelihood, signal over background with the signal at its
# limit, a parabola in a box, a quartic whose first step is cut at the
# limits, a minimum beyond a limit and a deeper dip one sigma away.
MINOS_PROBLEMS = [
    ("poisson3", lambda p: p[0] - 3. * math.log(p[0]), [("lam", 2., 0.1, 0., INF)], 0.5),
    ("on_off", lambda p: (p[0] + p[1] - 4. * math.log(p[0] + p[1])) + (2. * p[1] - 6. * math.log(2. * p[1])),
     [("s", 1., 0.1, 0., INF), ("b", 2., 0.1, 0., INF)], 0.5),
    ("box", lambda p: (p[0] - 0.3) ** 2, [("x", 0.5, 0.1, 0., 1.)], 1.),
    ("quartic", lambda p: p[0] ** 2 + 3. * p[0] ** 4, [("x", 0.3, 0.1, -0.8, 0.8)], 1.),
    ("pinned", lambda p: (p[0] - 2.) ** 2, [("x", 0.5, 0.1, -INF, 1.)], 1.),
    ("dip", lambda p: p[0] ** 2 - 3. * math.exp(-((p[0] - 1.) / 0.1) ** 2), [("x", 0., 0.1, -INF, INF)], 1.),
]

# Problems for contours alone (ScanProblem() in IminuitScanTest.cc): a
# banana-shaped valley, whose contour has a concave side, and a Poisson
# count with an efficiency constrained to 10 % and a background measured
# beside it, with the signal and the background bounded.
def _count_with_nuisance(p):
    s, b, eff = p
    mu = s * eff + b
    return mu - 10. * math.log(mu) + (eff - 1.) ** 2 / (2. * 0.01) + (2. * b - 6. * math.log(2. * b))


CONTOUR_PROBLEMS = [
    ("banana", lambda p: p[0] ** 2 + ((p[1] - p[0] ** 2) / 0.2) ** 2, [("x", 0.3, 0.1, -INF, INF),
                                                                    ("y", 0.3, 0.1, -INF, INF)], 1.),
    ("count_with_nuisance", _count_with_nuisance, [("s", 5., 0.5, 0., 100.), ("b", 3., 0.3, 0.01, 100.),
                                                   ("eff", 1., 0.1, -INF, INF)], 0.5),
]

# (problem, strategy, parameter, call limit, factor on Up) beyond "every
# parameter at every strategy": the call limit of the inner fits and an Up
# of the function above the minimum's
MINOS_SPECIAL = [
    ("correlated_quadratic", 1, "a", 10, 1.), ("correlated_quadratic", 1, "a", 20, 1.),
    ("correlated_quadratic", 1, "a", 40, 1.), ("correlated_quadratic", 1, "b", 0, 4.),
    ("gaussian_nll", 1, "sigma", 0, 4.), ("rosenbrock", 1, "y", 0, 4.),
]


def minos_line(problem, strategy, m, par, ncall=0, upfactor=1.):
    """MINOS of one parameter of the valid fit m, as iminuit's minos() runs it."""
    if upfactor == 1.:
        n0 = m.nfcn
        m.minos(par, ncall=ncall or None)
        me = m.merrors[par]
        nfcn = m.nfcn - n0
    else:
        # MINOS with a function whose Up differs from the minimum's
        fcn = FCN(problem[1], None, True, problem[3] * upfactor)
        me = MnMinos(fcn, m.fmin._src, MnStrategy(strategy))(problem[2].index(
            next(p for p in problem[2] if p[0] == par)), ncall, m.tol)
        nfcn = fcn._nfcn
    flags = [me.is_valid, me.at_lower_limit, me.at_upper_limit, me.at_lower_max_fcn, me.at_upper_max_fcn,
             me.lower_new_min, me.upper_new_min, me.lower_valid, me.upper_valid]
    return " ".join([problem[0], str(strategy), par, str(ncall), "%g" % upfactor, "%.17g" % m.values[par],
                     "%.17g" % m.errors[par], str(nfcn), "%.17g" % me.lower, "%.17g" % me.upper] +
                    [str(int(b)) for b in flags])


def minos_lines():
    lines = []
    ill_conditioned = [p[0] for p in ILL_CONDITIONED]
    for problem in PROBLEMS + MINOS_PROBLEMS:
        if problem[0].startswith("bounded") or problem[0] in ill_conditioned:
            continue  # many parameters: MINOS of each would dominate the test time
        for strategy in (0, 1, 2):
            m = fit(problem, strategy)
            if m.valid:  # none after an invalid fit
                lines += [minos_line(problem, strategy, m, p[0]) for p in problem[2]]
    for name, strategy, par, ncall, upfactor in MINOS_SPECIAL:
        problem = next(p for p in PROBLEMS if p[0] == name)
        lines.append(minos_line(problem, strategy, fit(problem, strategy), par, ncall, upfactor))
    return lines


# (problem, parameter, size, bound in sigma or (low, high)) of the scans and
# profiles; (problem, px, py, factor on Up, size) of the contours
SCANS = [
    ("correlated_quadratic", "a", 9, 2.), ("correlated_quadratic", "c", 7, (-1., 2.)),
    ("gaussian_nll", "sigma", 9, 3.), ("gaussian_nll", "mu", 7, 2.), ("rosenbrock", "x", 9, 2.),
    ("on_off", "s", 9, (0., 4.)), ("pushed_against_limit", "y", 7, 2.),
]
CONTOURS = [
    ("correlated_quadratic", "a", "b", 1., 12), ("correlated_quadratic", "b", "d", 2.3, 16),
    ("gaussian_nll", "mu", "sigma", 1., 16), ("on_off", "s", "b", 1., 12),
    ("banana", "x", "y", 1., 24), ("count_with_nuisance", "s", "b", 1., 20),
    ("count_with_nuisance", "s", "eff", 1., 16),
]


def _g(x):
    return "%.17g" % x


def scan_lines():
    lines = []
    for name, par, size, bound in SCANS:
        problem = next(p for p in PROBLEMS + MINOS_PROBLEMS if p[0] == name)
        m = fit(problem, 1)
        xs, fs = m.profile(par, size=size, bound=bound)
        low, high = xs[0], xs[-1]
        lines.append(" ".join(["scan", name, par, str(size), _g(low), _g(high)] + [_g(x) for x in xs] +
                              [_g(f) for f in fs]))
        xs, fs, ok = m.mnprofile(par, size=size, bound=bound)
        lines.append(" ".join(["profile", name, par, str(size), _g(low), _g(high)] + [_g(x) for x in xs] +
                              [_g(f) for f in fs] + [str(int(s)) for s in ok]))
    for name, px, py, upfactor, size in CONTOURS:
        problem = next(p for p in PROBLEMS + MINOS_PROBLEMS + CONTOUR_PROBLEMS if p[0] == name)
        m = fit(problem, 1)
        fcn = FCN(problem[1], None, True, problem[3] * upfactor)
        ix, iy = m._var2pos[px], m._var2pos[py]
        xminos, yminos, points = MnContours(fcn, m.fmin._src, MnStrategy(1))(ix, iy, size)
        cols = ["contour", name, px, py, "%g" % upfactor, _g(xminos.lower), _g(xminos.upper), _g(yminos.lower),
                _g(yminos.upper), str(fcn._nfcn), str(len(points))]
        for x, y in points:
            cols += [_g(x), _g(y)]
        lines.append(" ".join(cols))
    return lines


# The applications beside Migrad: (problem) of the simplex and global
# correlation rows, (problem, precision) of Migrad with a set precision.
SIMPLEX_PROBLEMS = ["correlated_quadratic", "gaussian_nll", "beale", "pushed_against_limit", "rosenbrock"]
GLOBALCC_PROBLEMS = ["correlated_quadratic", "gaussian_nll", "rosenbrock", "wood", "pushed_against_limit"]
PRECISIONS = [("rosenbrock", 1e-10), ("rosenbrock", 1e-6), ("wood", 1e-9), ("gaussian_nll", 1e-7)]


def application_lines():
    lines = []
    for name in SIMPLEX_PROBLEMS:
        m = minuit_for(next(p for p in PROBLEMS if p[0] == name))
        m.simplex()
        # then Migrad from there: the minimum both must end at
        m.migrad()
        lines.append(" ".join(["simplex", name, str(m.fmin.nfcn), _g(m.fmin.fval)] + [_g(v) for v in m.values]))
    for name in GLOBALCC_PROBLEMS:
        m = fit(next(p for p in PROBLEMS if p[0] == name), 1)
        m.hesse()
        lines.append(" ".join(["globalcc", name] + [_g(g) for g in m._last_state.globalcc]))
    for name, precision in PRECISIONS:
        m = minuit_for(next(p for p in PROBLEMS if p[0] == name))
        m.precision = precision
        m.migrad(iterate=1)
        lines.append(" ".join(["precision", name, "%g" % precision, str(m.fmin.nfcn), _g(m.fmin.fval),
                               str(int(m.fmin.is_valid))]))
    return lines


def table(kind="migrad"):
    lines = ["# iminuit reference for Minuit2Test (generated by iminuit_reference.py --table %s)" % kind]
    if kind == "applications":
        lines.append("# simplex name nfcn_of_simplex_then_migrad fval values... | globalcc name g... | "
                     "precision name eps nfcn fval valid")
        return lines + application_lines()
    if kind == "scan":
        lines.append("# scan name par size low high x... f... | profile name par size low high x... f... valid... | "
                     "contour name px py upfactor xlower xupper ylower yupper nfcn n x1 y1 ...")
        return lines + scan_lines()
    if kind == "hessestate":
        lines.append("# name probe x_1..x_n f | name result nfcn accurate madeposdef hessefailed errors...")
        return lines + hesse_state_lines()
    if kind == "minos":
        lines.append("# name strategy par ncall upfactor value error nfcn lower upper valid atlowerlimit "
                     "atupperlimit atlowermaxfcn atuppermaxfcn lowernewmin uppernewmin lowervalid uppervalid")
        return lines + minos_lines()
    gradient = kind == "gradient"
    lines.append("# name strategy valid fval edm nfcn %saccurate posdef madeposdef hessefailed abovemaxedm "
                 "calllimit npar values... errors...%s" % (("ngrad ", " hesse_nfcn hesse_errors...") if gradient
                                                           else ("", "")))
    for problem in PROBLEMS:
        # the gradient table covers the problems with a written-out gradient
        if gradient and problem[0] not in GRADIENTS:
            continue
        for strategy in (0, 1, 2):
            lines.append(format_line(run(problem, strategy, GRADIENTS[problem[0]] if gradient else None)))
    return lines


def compare_tables(stored_lines, fresh_lines, key_columns):
    """The table on disk must still be what iminuit gives."""
    stored = [line.split() for line in stored_lines if line.strip() and not line.startswith("#")]
    fresh = [line.split() for line in fresh_lines if not line.startswith("#")]
    if len(stored) != len(fresh):
        print("row count differs: %d stored, %d now" % (len(stored), len(fresh)))
        return 1
    bad = 0
    for s, n in zip(stored, fresh):
        if len(s) != len(n):
            print("differs: %s: %d columns stored, %d now" % (" ".join(s[:key_columns]), len(s), len(n)))
            bad += 1
            continue
        for a, b in zip(s, n):
            try:
                x, y = float(a), float(b)
                same = abs(x - y) <= 1e-9 * max(abs(x), abs(y)) + 1e-14
            except ValueError:
                same = a == b
            if not same:
                print("differs: %s: stored %s, now %s" % (" ".join(s[:key_columns]), a, b))
                bad += 1
                break
    return 1 if bad else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--output")
    ap.add_argument("--check")
    ap.add_argument("--table", choices=["migrad", "gradient", "minos", "scan", "hessestate", "applications"], default="migrad")
    ap.add_argument("--hesse-output")
    ap.add_argument("--hesse-check")
    ap.add_argument("--probes-output")
    ap.add_argument("--retry-output")
    ap.add_argument("--retry-check")
    ap.add_argument("--probes-check")
    args = ap.parse_args()
    if args.check or args.hesse_check or args.retry_check or args.probes_check:
        rc = 0
        if args.check:
            with open(args.check) as f:
                rc |= compare_tables(f.readlines(), table(args.table), 2)
        if args.hesse_check:
            with open(args.hesse_check) as f:
                rc |= compare_tables(f.readlines(), hesse_table(), 4)
        if args.retry_check:
            with open(args.retry_check) as f:
                rc |= compare_tables(f.readlines(), retry_table(), 2)
        if args.probes_check:
            with open(args.probes_check) as f:
                stored = [line for line in f.read().splitlines() if not line.startswith("#")]
            if stored != [line for line in probes_table() if not line.startswith("#")]:
                print("probes differ from %s" % args.probes_check)
                rc |= 1
        return rc
    if args.output or args.hesse_output or args.retry_output or args.probes_output:
        if args.output:
            with open(args.output, "w") as f:
                f.write("\n".join(table(args.table)) + "\n")
        if args.hesse_output:
            with open(args.hesse_output, "w") as f:
                f.write("\n".join(hesse_table()) + "\n")
        if args.retry_output:
            with open(args.retry_output, "w") as f:
                f.write("\n".join(retry_table()) + "\n")
        if args.probes_output:
            with open(args.probes_output, "w") as f:
                f.write("\n".join(probes_table()) + "\n")
    else:
        print("\n".join(table()))
        print("\n".join(hesse_table()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
