/*
 * Builds the d and D tables directly on nested maps, coupling level j - 1 with spin 1 to obtain
 * level j. Wigner_D first fills a d table through Wigner_d and then multiplies each entry by its
 * phase. Clebsch is evaluated anew for every term, which is slow but keeps the recursion plain.
 */
#include "qft/relativistic-quantum-mechanics/WignerFunctionsReference.hh"

#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <cmath>

namespace WignerReference {

void Wigner_d(const Spin& jmax, double beta, WignerdTable& d) {
  d.clear();
  if (jmax == 0.) {
    d[0][0][0] = 1.;
    return;
  }
  const double cb = std::cos(beta);
  const double sb = std::sin(beta);
  const double sqrt2 = 1.4142135623730951;
  std::map<Spin, std::map<Spin, double> > d1;
  d1[1][1] = d1[-1][-1] = (1. + cb) / 2.;
  d1[1][-1] = d1[-1][1] = (1. - cb) / 2.;
  d1[0][0] = cb;
  d1[1][0] = d1[0][-1] = -sb / sqrt2;
  d1[0][1] = d1[-1][0] = sb / sqrt2;

  Spin start;
  if (std::fmod(double(jmax), 1.) == 0.) {
    d[0][0][0] = 1.;
    for (Spin m = -1; m <= 1; m++)
      for (Spin n = -1; n <= 1; n++) d[1][m][n] = d1[m][n];
    if (jmax == 1.) return;
    start = 2;
  } else {
    d[0.5][0.5][0.5] = std::cos(beta / 2.);
    d[0.5][0.5][-0.5] = std::sin(-beta / 2.);
    d[0.5][-0.5][0.5] = std::sin(beta / 2.);
    d[0.5][-0.5][-0.5] = std::cos(beta / 2.);
    if (jmax == 0.5) return;
    start = 1.5;
  }

  // Ascending j is required, since each level reads the one below.
  for (Spin j = start; j <= jmax; j++) {
    for (Spin m = -j; m <= j; m++) {
      for (Spin n = -j; n <= j; n++) {
        // Where m - mu or n - nu falls outside level j - 1, operator[] inserts a 0 and the term
        // drops out. For j = 2, m = 2, mu = -1 this adds the key m = 3 to level 1.
        double sum = 0.;
        for (Spin mu = -1; mu <= 1; mu++)
          for (Spin nu = -1; nu <= 1; nu++)
            sum += d1[mu][nu] * d[j - 1][m - mu][n - nu] * Clebsch(j - 1, m - mu, 1, mu, j, m) *
                   Clebsch(j - 1, n - nu, 1, nu, j, n);
        d[j][m][n] = sum;
      }
    }
  }
}

void Wigner_D(const Spin& jmax, double alpha, double beta, double gamma, WignerDTable& D) {
  WignerdTable d;
  WignerReference::Wigner_d(jmax, beta, d);
  const std::complex<double> i(0., 1.);
  const Spin start = (d.find(0) != d.end()) ? Spin(0) : Spin(1, 2);
  for (Spin j = start; j <= jmax; j++)
    for (Spin m = -j; m <= j; m++)
      for (Spin n = -j; n <= j; n++) D[j][m][n] = std::exp(-i * (m * alpha + n * gamma)) * d[j][m][n];
}

}  // namespace WignerReference
