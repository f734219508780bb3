#!/usr/bin/env python3
"""Reference values of Clebsch-Gordan coefficients and Wigner d functions.

Writes reference_values.txt beside this script, evaluated with sympy at 25
significant digits.  Each line holds one case, spins as doubled integers:

  cg 2j1 2m1 2j2 2m2 2J 2M value     <j1 m1; j2 m2 | J M>, Condon-Shortley
  d  2j 2m 2n beta value             d^j_mn(beta)

The d functions are in the standard convention, d^1_10(beta) = -sin(beta)/sqrt2
and d^j_mn(-beta) = d^j_nm(beta); the script checks sympy against textbook
values first and mirrors the angle if its convention differs.
Run once with python3 (Debian package python3-sympy); the output is committed.
"""

import os
import random

from sympy import Rational, Float, sqrt, sin, cos, N, re, im
from sympy.physics.quantum.cg import CG
from sympy.physics.quantum.spin import Rotation

DIGITS = 25
JMAX2 = 8  # spins up to 4, as doubled integers


def half(n2):
    return Rational(n2, 2)


def projections(j2):
    return range(-j2, j2 + 1, 2)


def sympy_d(j2, m2, n2, beta):
    return Rotation.d(half(j2), half(m2), half(n2), beta).doit()


def angle_sign():
    """+1 when sympy's d is already the standard one, -1 when beta must be mirrored."""
    beta = Float("0.7", DIGITS)
    textbook = {
        (2, 2, 0): -sin(beta) / sqrt(2),
        (2, 0, 2): sin(beta) / sqrt(2),
        (2, 2, 2): (1 + cos(beta)) / 2,
        (2, 2, -2): (1 - cos(beta)) / 2,
        (2, 0, 0): cos(beta),
        (1, 1, 1): cos(beta / 2),
        (1, 1, -1): -sin(beta / 2),
        (1, -1, 1): sin(beta / 2),
    }
    for sign in (1, -1):
        if all(abs(N(sympy_d(j, m, n, sign * beta) - v, DIGITS)) < 1e-20
               for (j, m, n), v in textbook.items()):
            return sign
    raise SystemExit("sympy's d functions match neither angle convention")


def cg_value(j1, m1, j2, m2, J, M):
    return N(CG(half(j1), half(m1), half(j2), half(m2), half(J), half(M)).doit(), DIGITS)


def cg_cases(rng):
    """All couplings with j1, j2 <= 2, all with j2 = 1/2 or 1 (the Wigner
    recursion) up to j1 = 4, and a random sample of the rest up to 4."""
    cases = []
    for j1 in range(0, JMAX2 + 1):
        for j2 in range(0, JMAX2 + 1):
            full = (j1 <= 4 and j2 <= 4) or j2 in (1, 2)
            for J in range(abs(j1 - j2), j1 + j2 + 1, 2):
                for m1 in projections(j1):
                    for m2 in projections(j2):
                        M = m1 + m2
                        if abs(M) > J:
                            continue
                        if full or rng.random() < 0.02:
                            cases.append((j1, m1, j2, m2, J, M))
    return cases


def main():
    rng = random.Random(20240601)
    sign = angle_sign()
    lines = []
    for case in cg_cases(rng):
        lines.append("cg %d %d %d %d %d %d %s" % (case + (str(cg_value(*case)),)))
    betas = ["0", "0.3", "1.2", "2.5", "3.141592653589793", "-0.7"]
    for beta_text in betas:
        beta = Float(beta_text, DIGITS)
        for j in range(0, JMAX2 + 1):
            for m in projections(j):
                for n in projections(j):
                    value = N(sympy_d(j, m, n, sign * beta), DIGITS)
                    # sympy sums complex terms; only rounding is left in the imaginary part
                    if abs(im(value)) > 1e-20:
                        raise SystemExit("complex d value %s" % value)
                    value = re(value)
                    lines.append("d %d %d %d %s %s" % (j, m, n, beta_text, str(value)))
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference_values.txt")
    with open(out, "w") as f:
        f.write("# Made by make_reference.py with sympy; spins as doubled integers.\n")
        f.write("\n".join(lines) + "\n")
    print("wrote %d cases to %s (angle sign %+d)" % (len(lines), out, sign))


if __name__ == "__main__":
    main()
