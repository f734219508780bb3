#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <utility>
#include <vector>

namespace {

const double kSqrt2 = 1.4142135623730951;

// n! as double; exact up to 22!, correctly rounded products beyond.  The
// 32-bit factorial() overflows from 13! on, which would spoil d^j_mn for
// 2j >= 13.
double factorialDouble(int n) {
  static const std::array<double, 171> table = [] {
    std::array<double, 171> t{};
    t[0] = 1.;
    for (int i = 1; i <= 170; ++i) t[i] = i * t[i - 1];
    return t;
  }();
  if (n < 0) return 0.;
  if (n > 170) return std::numeric_limits<double>::infinity();
  return table[n];
}

double signOf(int exponent) { return (exponent % 2 == 0) ? 1. : -1.; }

// One level j of a d table as a dense square: entry (m, n) at
// (m + j) * (2j + 1) + (n + j), with m, n stepping by one from -j to j.
struct dLevel {
  int twoJ;
  std::vector<double> values;

  explicit dLevel(int twoJ_) : twoJ(twoJ_), values((twoJ_ + 1) * (twoJ_ + 1), 0.) {}
  int size() const { return twoJ + 1; }
  // Doubled projections; outside |m|, |n| <= j the function is 0.
  double at(int twoM, int twoN) const {
    if (twoM < -twoJ || twoM > twoJ || twoN < -twoJ || twoN > twoJ) return 0.;
    return values[((twoM + twoJ) / 2) * size() + (twoN + twoJ) / 2];
  }
  double& ref(int twoM, int twoN) {
    return values[((twoM + twoJ) / 2) * size() + (twoN + twoJ) / 2];
  }
};

// The coupling coefficients <j-1 m-mu; 1 mu | j m> of the spin-1 recursion,
// entry [(m + j)][mu + 1] for level j.  They do not depend on the angle, so
// the levels up to kCachedTwoJ are computed once per process.
typedef std::vector<std::array<double, 3> > RecursionCouplings;

RecursionCouplings computeRecursionCouplings(int twoJ) {
  RecursionCouplings c(twoJ + 1);
  const Spin j(twoJ / 2.);
  const Spin jm1(twoJ / 2. - 1.);
  for (int twoM = -twoJ; twoM <= twoJ; twoM += 2) {
    const Spin m(twoM / 2.);
    for (int mu = -1; mu <= 1; ++mu)
      c[(twoM + twoJ) / 2][mu + 1] = Clebsch(jm1, Spin(twoM / 2. - mu), Spin(1, 1), Spin(mu, 1), j, m);
  }
  return c;
}

const int kCachedTwoJ = 24;

const RecursionCouplings& cachedRecursionCouplings(int twoJ) {
  static const std::vector<RecursionCouplings> cache = [] {
    std::vector<RecursionCouplings> all(kCachedTwoJ + 1);
    for (int t = 2; t <= kCachedTwoJ; ++t) all[t] = computeRecursionCouplings(t);
    return all;
  }();
  return cache[twoJ];
}

// All levels of the table for jmax, in ascending j, by the same arithmetic,
// in the same order, as the recursion on the nested maps.
std::vector<dLevel> computeLevels(const Spin& jmax, double beta) {
  std::vector<dLevel> levels;
  const int twoJmax = (int)(2. * double(jmax));
  if (double(jmax) == 0.) {
    levels.emplace_back(0);
    levels.back().ref(0, 0) = 1.;
    return levels;
  }

  const double cb = std::cos(beta);
  const double sb = std::sin(beta);
  double d1[3][3];  // [mu + 1][nu + 1]
  d1[2][2] = d1[0][0] = (1. + cb) / 2.;
  d1[2][0] = d1[0][2] = (1. - cb) / 2.;
  d1[1][1] = cb;
  d1[2][1] = d1[1][0] = -sb / kSqrt2;
  d1[1][2] = d1[0][1] = sb / kSqrt2;

  if (twoJmax % 2 == 0) {
    levels.emplace_back(0);
    levels.back().ref(0, 0) = 1.;
    levels.emplace_back(2);
    for (int mu = -1; mu <= 1; ++mu)
      for (int nu = -1; nu <= 1; ++nu) levels.back().ref(2 * mu, 2 * nu) = d1[mu + 1][nu + 1];
  } else {
    levels.emplace_back(1);
    dLevel& half = levels.back();
    half.ref(1, 1) = std::cos(beta / 2.);
    half.ref(1, -1) = std::sin(-beta / 2.);
    half.ref(-1, 1) = std::sin(beta / 2.);
    half.ref(-1, -1) = std::cos(beta / 2.);
  }

  for (int twoJ = levels.back().twoJ + 2; twoJ <= twoJmax; twoJ += 2) {
    RecursionCouplings uncached;
    const RecursionCouplings* cg;
    if (twoJ <= kCachedTwoJ) {
      cg = &cachedRecursionCouplings(twoJ);
    } else {
      uncached = computeRecursionCouplings(twoJ);
      cg = &uncached;
    }
    dLevel level(twoJ);
    const dLevel& prev = levels.back();
    for (int twoM = -twoJ; twoM <= twoJ; twoM += 2) {
      const std::array<double, 3>& cgm = (*cg)[(twoM + twoJ) / 2];
      for (int twoN = -twoJ; twoN <= twoJ; twoN += 2) {
        const std::array<double, 3>& cgn = (*cg)[(twoN + twoJ) / 2];
        double sum = 0.;
        for (int mu = -1; mu <= 1; ++mu)
          for (int nu = -1; nu <= 1; ++nu)
            sum += d1[mu + 1][nu + 1] * prev.at(twoM - 2 * mu, twoN - 2 * nu) * cgm[mu + 1] *
                   cgn[nu + 1];
        level.ref(twoM, twoN) = sum;
      }
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

std::complex<double> phase(double m, double n, double alpha, double gamma) {
  const std::complex<double> i(0., 1.);
  return std::exp(-i * (m * alpha + n * gamma));
}

// exp(-i (m alpha + n gamma)) = exp(-i m alpha) exp(-i n gamma): two short
// lists of phases, indexed by (2m + 2jmax) / 2, instead of one complex
// exponential per entry.
struct PhaseLists {
  std::vector<std::complex<double> > alpha, gamma;
};

PhaseLists phaseLists(int twoJmax, double alpha, double gamma) {
  PhaseLists lists{std::vector<std::complex<double> >(twoJmax + 1), std::vector<std::complex<double> >(twoJmax + 1)};
  for (int twoM = -twoJmax; twoM <= twoJmax; twoM += 2) {
    lists.alpha[(twoM + twoJmax) / 2] = phase(twoM / 2., 0., alpha, 0.);
    lists.gamma[(twoM + twoJmax) / 2] = phase(0., twoM / 2., 0., gamma);
  }
  return lists;
}

// d^J_{MN}(beta) for beta >= 0 (twice the spins in J, M, N), the sum of
// Wigner's formula with the powers of cos(beta/2) and sin(beta/2) taken
// from powC and powS, so that a caller may look repeated ones up.
template <class PowC, class PowS>
double dFromPowers(int J, int M, int N, PowC&& powC, PowS&& powS) {
  const int jpm = (J + M) / 2;
  const int jmm = (J - M) / 2;
  const int jpn = (J + N) / 2;
  const int jmn = (J - N) / 2;
  const int mpn = (M + N) / 2;
  const double const_term =
      signOf(jpm) *
      std::sqrt(factorialDouble(jpm) * factorialDouble(jmm) * factorialDouble(jpn) * factorialDouble(jmn));
  const int kmin = mpn > 0 ? mpn : 0;
  const int kmax = jpm < jpn ? jpm : jpn;
  double sum_term = 0.;
  for (int k = kmin; k <= kmax; ++k) {
    const double denominator =
        factorialDouble(k) * factorialDouble(jpm - k) * factorialDouble(jpn - k) * factorialDouble(k - mpn);
    sum_term += signOf(k) * powC(2 * k - mpn) * powS(J + mpn - 2 * k) / denominator;
  }
  return const_term * sum_term;
}

}  // namespace

double Wigner_d(const Spin& j, const Spin& m, const Spin& n, double beta) {
  const int J = (int)(2. * double(j));
  int M = (int)(2. * double(m));
  int N = (int)(2. * double(n));
  if (J < 0 || std::abs(M) > J || std::abs(N) > J) {
    std::cerr << std::endl
              << "d: you have entered an illegal number for J, M, N." << std::endl
              << "Must follow these rules: J >= 0, abs(M) <= J, and abs(N) <= J." << std::endl
              << "J = " << J << " M = " << M << " N = " << N << std::endl;
    return 0.;
  }
  if (beta < 0.) {
    beta = std::fabs(beta);
    std::swap(M, N);
  }

  const double c = std::cos(beta / 2.);
  const double s = std::sin(beta / 2.);
  return dFromPowers(J, M, N, [c](int e) { return std::pow(c, e); }, [s](int e) { return std::pow(s, e); });
}

void Wigner_d(const Spin& jmax, double beta,
              std::map<Spin, std::map<Spin, std::map<Spin, double> > >& d) {
  d.clear();
  const std::vector<dLevel> levels = computeLevels(jmax, beta);
  for (const dLevel& level : levels) {
    auto& dj = d.emplace_hint(d.end(), Spin(level.twoJ / 2.), std::map<Spin, std::map<Spin, double> >())->second;
    for (int twoM = -level.twoJ; twoM <= level.twoJ; twoM += 2) {
      auto& dm = dj.emplace_hint(dj.end(), Spin(twoM / 2.), std::map<Spin, double>())->second;
      for (int twoN = -level.twoJ; twoN <= level.twoJ; twoN += 2)
        dm.emplace_hint(dm.end(), Spin(twoN / 2.), level.at(twoM, twoN));
    }
  }
}

std::complex<double> Wigner_D(double alpha, double beta, double gamma,
                              const Spin& j, const Spin& m, const Spin& n) {
  return phase(double(m), double(n), alpha, gamma) * Wigner_d(j, m, n, beta);
}

void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma,
              std::map<Spin, std::map<Spin, std::map<Spin, std::complex<double> > > >& D) {
  const std::vector<dLevel> levels = computeLevels(jmax, beta);
  const int twoJmax = (int)(2. * double(jmax));
  if (twoJmax < 0) return;
  const PhaseLists phases = phaseLists(twoJmax, alpha, gamma);
  const std::vector<std::complex<double> >& alphaPhase = phases.alpha;
  const std::vector<std::complex<double> >& gammaPhase = phases.gamma;
  for (const dLevel& level : levels) {
    if (level.twoJ > twoJmax) break;
    auto& Dj = D[Spin(level.twoJ / 2.)];
    for (int twoM = -level.twoJ; twoM <= level.twoJ; twoM += 2) {
      auto& Dm = Dj[Spin(twoM / 2.)];
      const std::complex<double> am = alphaPhase[(twoM + twoJmax) / 2];
      for (int twoN = -level.twoJ; twoN <= level.twoJ; twoN += 2)
        Dm.insert_or_assign(Dm.end(), Spin(twoN / 2.),
                            (am * gammaPhase[(twoN + twoJmax) / 2]) * level.at(twoM, twoN));
    }
  }
}

void Wigner_D(double alpha, double beta, double gamma, const int* twoJMN, std::size_t n,
              std::complex<double>* out) {
  // Wigner_d's arithmetic with its repeated parts looked up: cos and sin of
  // beta/2 and their powers for either sign of beta, the phase of each (m, n).
  const double absBeta = std::fabs(beta);
  const double c = std::cos(absBeta / 2.);
  const double s = std::sin(absBeta / 2.);
  int twoJmax = 0;
  for (std::size_t k = 0; k < n; ++k) twoJmax = std::max(twoJmax, twoJMN[3 * k]);
  std::vector<double> powC(twoJmax + 1, std::numeric_limits<double>::quiet_NaN()), powS(powC);
  std::vector<std::pair<int, std::complex<double> > > phases;  // key (twoM + 64) * 128 + twoN + 64
  for (std::size_t k = 0; k < n; ++k) {
    const int J = twoJMN[3 * k];
    int M = twoJMN[3 * k + 1];
    int N = twoJMN[3 * k + 2];
    if (J < 0 || std::abs(M) > J || std::abs(N) > J) {
      out[k] = Wigner_D(alpha, beta, gamma, Spin(J, 2), Spin(M, 2), Spin(N, 2));
      continue;
    }
    const int phaseKey = (M + 64) * 128 + (N + 64);
    std::complex<double> ph;
    bool found = false;
    for (const auto& p : phases)
      if (p.first == phaseKey) {
        ph = p.second;
        found = true;
        break;
      }
    if (!found) {
      ph = phase(double(Spin(M, 2)), double(Spin(N, 2)), alpha, gamma);
      phases.emplace_back(phaseKey, ph);
    }

    if (beta < 0.) std::swap(M, N);
    const double d = dFromPowers(
        J, M, N,
        [&](int e) {
          if (std::isnan(powC[e])) powC[e] = std::pow(c, e);
          return powC[e];
        },
        [&](int e) {
          if (std::isnan(powS[e])) powS[e] = std::pow(s, e);
          return powS[e];
        });
    out[k] = ph * d;
  }
}

void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma, std::vector<std::complex<double> >& values) {
  values.clear();
  const std::vector<dLevel> levels = computeLevels(jmax, beta);
  const int twoJmax = (int)(2. * double(jmax));
  if (twoJmax < 0) return;
  const PhaseLists phases = phaseLists(twoJmax, alpha, gamma);
  const std::vector<std::complex<double> >& alphaPhase = phases.alpha;
  const std::vector<std::complex<double> >& gammaPhase = phases.gamma;
  for (const dLevel& level : levels) {
    if (level.twoJ > twoJmax) break;
    for (int twoM = -level.twoJ; twoM <= level.twoJ; twoM += 2) {
      const std::complex<double> am = alphaPhase[(twoM + twoJmax) / 2];
      for (int twoN = -level.twoJ; twoN <= level.twoJ; twoN += 2)
        values.push_back((am * gammaPhase[(twoN + twoJmax) / 2]) * level.at(twoM, twoN));
    }
  }
}
