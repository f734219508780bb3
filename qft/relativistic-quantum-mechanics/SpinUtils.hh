#ifndef QFT_RELATIVISTIC_QUANTUM_MECHANICS_SPINUTILS_HH
#define QFT_RELATIVISTIC_QUANTUM_MECHANICS_SPINUTILS_HH

// Coupling of angular momenta: (L, S) combinations of a two-body decay,
// Clebsch-Gordan coefficients, factorials, Gamma function, Regge propagator.
// The integer power pow(int, int) used for signs such as (-1)^(L+S) lives
// with the general math utilities and is made available here as well.

#include "Utils/MathUtils.hh"
#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <complex>
#include <string>
#include <vector>

// One orbital angular momentum L with a channel spin S.  Default construction
// sets S to 0 and leaves L unset.
struct LS {
  int L;
  Spin S;
};

// The (L, S) pairs allowed for a state j^parity decaying into s1^p1 + s2^p2:
// S from |s1 - s2| to s1 + s2, L from |j - S| to j + S, kept when
// (-1)^L * p1 * p2 equals parity.  Ordered by S, then L, ascending.
// Parities are the ints +1 and -1.
std::vector<LS> GetValidLS(const Spin& j, int parity, const Spin& s1, int p1,
                           const Spin& s2, int p2);

// Clebsch-Gordan coefficient <j1 m1; j2 m2 | J M>, Condon-Shortley phase.
// Exactly 0 when m1 + m2 != M, |m1| > j1, |m2| > j2, J outside the triangle
// or |M| > J.
double Clebsch(const Spin& j1, const Spin& m1, const Spin& j2, const Spin& m2,
               const Spin& J, const Spin& M);

// x! over doubles: 1 for 0 <= x < 1e-5, 0 for negative x, x * dfact(x - 1)
// otherwise (so also 0 when the fractional part of x is 1e-5 or more).
double dfact(double x);

// i! in 32-bit int arithmetic; 1 for i <= 1.  Exact for i <= 12 only: beyond,
// the product is reduced modulo 2^32 like any 32-bit int product.
int factorial(int i);

// Gamma function, Lanczos approximation with six series terms; 0 at z = 0,
// the reflection formula for z < 0.
double Gamma(double z);

// Regge-trajectory propagator with alpha = a * t + b:
// s^(alpha - spin) * pi * a * (sig + exp_fact * exp(-i pi alpha))
//   / (2 sin(pi g) Gamma(g)),  g = alpha + 1 - spin, evaluated without poles.
std::complex<double> ReggePropagator(double t, double s, double a, double b,
                                     const Spin& spin, int sig, int exp_fact);

// "1/2", "3/2", "2/4", "2", "-1": numerator and optional "/denominator" read
// with atof; the quotient must be integral or half-integral.
Spin GetSpin(const std::string& spin);

#endif
