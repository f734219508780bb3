#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// pi as the Regge propagator and the Gamma reflection have always used it.
const double kPi = 3.1415926535;

// 0!, 1!, ..., 170! built up as n * (n - 1)!, the same products, in the same
// order, as the recursion of dfact; 171! overflows a double.
const int kMaxTabulatedFactorial = 170;

const std::array<double, kMaxTabulatedFactorial + 1>& factorialTable() {
  static const std::array<double, kMaxTabulatedFactorial + 1> table = [] {
    std::array<double, kMaxTabulatedFactorial + 1> t{};
    t[0] = 1.;
    for (int n = 1; n <= kMaxTabulatedFactorial; ++n) t[n] = n * t[n - 1];
    return t;
  }();
  return table;
}

}  // namespace

std::vector<LS> GetValidLS(const Spin& j, int parity, const Spin& s1, int p1,
                           const Spin& s2, int p2) {
  std::vector<LS> result;
  for (Spin S = std::fabs(double(s1) - double(s2)); S <= double(s1) + double(s2); ++S) {
    const int lmin = (int)std::fabs(double(j) - double(S));
    const int lmax = (int)(double(j) + double(S));
    for (int L = lmin; L <= lmax; ++L) {
      const double sign = std::pow(-1.0, L);
      if (std::fabs(sign * (p1 * p2) - parity) < 1e-5) {
        LS ls;
        ls.L = L;
        ls.S = S;
        result.push_back(ls);
      }
    }
  }
  return result;
}

double Clebsch(const Spin& j1, const Spin& m1, const Spin& j2, const Spin& m2,
               const Spin& J, const Spin& M) {
  if (double(m1) + double(m2) != double(M)) return 0.;
  if (std::fabs(double(m1)) > double(j1)) return 0.;
  if (std::fabs(double(m2)) > double(j2)) return 0.;

  const int tj1 = (int)(2. * double(j1));
  const int tm1 = (int)(2. * double(m1));
  const int tj2 = (int)(2. * double(j2));
  const int tm2 = (int)(2. * double(m2));
  const int tJ = (int)(2. * double(J));
  const int tM = (int)(2. * double(M));

  const int j1_j2_M = (tj1 - tj2 - tM) / 2;  // j1 - j2 - M
  const int j1_m1 = (tj1 - tm1) / 2;         // j1 - m1
  const int J_j1_j2 = (tJ - tj1 + tj2) / 2;  // J - j1 + j2
  const int J_M = (tJ + tM) / 2;             // J + M
  const int J_j2_m1 = (tJ + tj2 + tm1) / 2;  // J + j2 + m1
  const int j2_m2 = (tj2 + tm2) / 2;         // j2 + m2

  int k = 0;
  if (-j1_j2_M > k) k = -j1_j2_M;
  if (-j1_m1 > k) k = -j1_m1;

  double sum = 0.;
  for (; J_j1_j2 - k >= 0 && J_M - k >= 0 && J_j2_m1 - k >= 0; ++k) {
    sum += std::pow(-1.0, (double)(k + j2_m2)) * dfact(J_j2_m1 - k) * dfact(j1_m1 + k) /
           (dfact(k) * dfact(J_j1_j2 - k) * dfact(J_M - k) * dfact(j1_j2_M + k));
  }
  if (sum == 0.) return 0.;

  const double numer = (tJ + 1) * dfact((tj1 + tJ - tj2) / 2.) * dfact((tJ - tj1 + tj2) / 2.) *
                       dfact((tj1 + tj2 - tJ) / 2.) * dfact((tJ + tM) / 2.) *
                       dfact((tJ - tM) / 2);
  const double denom = dfact((tj1 + tj2 + tJ + 2) / 2.) * dfact((tj1 - tm1) / 2.) *
                       dfact((tj1 + tm1) / 2.) * dfact((tj2 - tm2) / 2.) *
                       dfact((tj2 + tm2) / 2.);
  return sum * std::sqrt(numer / denom);
}

double dfact(double x) {
  // The recursion x * dfact(x - 1), unrolled: the factors x, x - 1, ... down
  // to the first value below 1 are exact doubles (x < 2^53), and multiplying
  // them from the innermost outwards reproduces the recursion bit for bit
  // without its stack depth.
  if (std::isnan(x)) return x;
  if (0. <= x && x < 1e-5) return 1.;
  if (x < 0.) return 0.;
  if (x >= 9007199254740992.) return std::numeric_limits<double>::infinity();
  const double n = std::floor(x);
  const double rest = x - n;
  if (rest >= 1e-5) return 0.;  // the chain ends on a negative argument
  if (rest == 0. && n <= kMaxTabulatedFactorial) return factorialTable()[(int)n];
  double product = 1.;
  for (double i = n - 1; i >= 0. && !std::isinf(product); i -= 1.) product = (x - i) * product;
  return product;
}

int factorial(int i) {
  // 32-bit product, wrapping like the machine does instead of overflowing
  // into undefined behaviour.
  unsigned int product = 1u;
  for (int k = 2; k <= i; ++k) product *= (unsigned int)k;
  return (int)product;
}

double Gamma(double z) {
  static const double c[7] = {2.5066282746310005,  76.18009172947146,  -86.50532032941677,
                              24.01409824083091,   -1.231739572450155, 0.1208650973866179e-2,
                              -0.5395239384953e-5};
  if (z == 0.) return 0.;
  const float x = (float)std::fabs(z);
  double y = x;
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  double ser = 1.000000000190015;
  for (int i = 1; i <= 6; ++i) {
    y = y + 1.;
    ser = ser + c[i] / y;
  }
  const double lnGamma = std::log(c[0] * ser / x) + tmp;
  if (z > 0.) return std::exp(lnGamma);
  return -kPi / (std::sin(kPi * x) * std::exp(lnGamma) * x);
}

std::complex<double> ReggePropagator(double t, double s, double a, double b,
                                     const Spin& spin, int sig, int exp_fact) {
  const std::complex<double> i(0., 1.);
  const double alpha = a * t + b;
  std::complex<double> numerator(std::pow(s, alpha - double(spin)) * kPi * a, 0.);
  numerator *= (double(sig) + double(exp_fact) * std::exp(-i * kPi * alpha));
  const double g = alpha + 1. - double(spin);
  double denominator;
  if (g < 0.)
    denominator = 2. * kPi / (Gamma(std::fabs(g)) * std::fabs(g));
  else if (g == 0.)
    denominator = 2. * kPi;
  else
    denominator = 2. * std::sin(kPi * g) * Gamma(g);
  return numerator / denominator;
}

Spin GetSpin(const std::string& spin) {
  const std::string::size_type slash = spin.find('/');
  if (slash == std::string::npos) return Spin(std::atof(spin.c_str()));
  const double numerator = std::atof(spin.substr(0, slash).c_str());
  const double denominator = std::atof(spin.substr(slash + 1).c_str());
  return Spin(numerator / denominator);
}
