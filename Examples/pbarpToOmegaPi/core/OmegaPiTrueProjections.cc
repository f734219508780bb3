#include "Examples/pbarpToOmegaPi/core/OmegaPiTrueProjections.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <cmath>
#include <complex>
#include <map>
#include <tuple>

namespace {

// Rounds instead of truncating, so that a whole spin held slightly below its value does not drop
// by one. Meant for whole spins: 0.5 would give 1.
int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

// Six-point Gauss-Legendre on [-1, 1]: exact up to degree 11.
const double gaussNodes[6] = {-0.9324695142031521, -0.6612093864662645, -0.2386191860831969,
                              0.2386191860831969,  0.6612093864662645,  0.9324695142031521};
// The weights add up to 2, the length of [-1, 1]; binForms scales them by half the bin width.
const double gaussWeights[6] = {0.1713244923791704, 0.3607615730481386, 0.4679139345726910,
                                0.4679139345726910, 0.3607615730481386, 0.1713244923791704};

struct Block {
  CouplingGroup group;
  int M;
  double weight;
};
// Triplet1 couplings enter twice, with M = +1 and M = -1, so that each group has the total weight
// 2.
const Block blocks[4] = {{CouplingGroup::Singlet, 0, 2.},
                         {CouplingGroup::Triplet0, 0, 2.},
                         {CouplingGroup::Triplet1, 1, 1.},
                         {CouplingGroup::Triplet1, -1, 1.}};

// f_k(lw) of the header. For L = 0, J = 1 it is sqrt(3) at each lw; for L = 1, J = 1 it vanishes
// at lw = 0, because <1 0; 1 0 | 1 0> = 0.
double productionFactor(const JPCLS& s, int lw) {
  const Spin one(1);
  return std::sqrt(3.) * std::sqrt(2. * static_cast<double>(s.L) + 1.) *
         Clebsch(s.L, Spin(0), one, Spin(lw), s.J, Spin(lw));
}

// 1/2 at both photon helicities: the coefficients are -1/sqrt(2) and +1/sqrt(2), and the square
// drops the sign.
double photonCoupling2(int lg) {
  const Spin one(1);
  return std::pow(Clebsch(one, Spin(0), one, Spin(lg), one, Spin(lg)), 2);
}

// Gauss-Legendre nodes and weights on [-1, 1] (Newton on P_n): the
// production integrals of the Treiman-Yang projection pair two d functions of
// spins up to jmax, a polynomial of degree 2 jmax in the cosine.
void gaussLegendre(int n, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0.);
  w.assign(n, 0.);
  for (int i = 0; i < n; ++i) {
    double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 1.;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1., p1 = z;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2. * k - 1.) * z * p1 - (k - 1.) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (z * p1 - p0) / (z * z - 1.);
      const double step = p1 / dp;
      z -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    x[i] = z;
    w[i] = 2. / ((1. - z * z) * dp * dp);
  }
}

// The bins of a projection as Hermitian forms: bin i holds
// sum_{k,l} Re(c_k^* Q_i[k][l] c_l), Q_i the bin integral of the density's
// coefficients.  Couplings of different groups never meet.
struct BinForms {
  size_t n = 0;
  std::vector<std::vector<std::complex<double>>> q;  // per bin, n x n row-major
};

// The coefficient of coupling k in the production amplitude of omega
// helicity lw in a block (0 where the coupling does not take part), without
// the d function; spin[k] is its J or -1.
void blockCoefficients(const std::vector<FitCoupling>& couplings, const Block& b, int lw, std::vector<double>& a,
                       std::vector<int>& spin) {
  const size_t n = couplings.size();
  a.assign(n, 0.);
  spin.assign(n, -1);
  for (size_t k = 0; k < n; ++k) {
    const FitCoupling& fc = couplings[k];
    const int j = integral(fc.state->J);
    if (fc.group != b.group || j < std::abs(lw) || j < std::abs(b.M)) continue;
    spin[k] = j;
    a[k] = productionFactor(*fc.state, lw);
  }
}

// The Treiman-Yang angle phi.  With the decay polar angle integrated,
// int d^1_{lw lg} d^1_{lw' lg} dcos = 2/3 for lw = lw', 1/3 for lw = -lw' = +-1,
// and the terms lw - lw' = +-1 cancel between the two photon helicities; so
// the omega helicities +1 and -1 interfere in a cos 2 phi (and sin 2 phi) term:
//   p(phi) = 1 / 2pi sum_blocks w sum_lg C^2 [1/3 sum_lw P(lw, lw)
//                                            + 1/6 (e^{2i phi} P(1, -1) + c.c.)],
//   P(a, b) = 1/2 int dcos A_a A_b^*,  A_a = sum_k c_k f_k(a) d^{J_k}_{M a}(cos),
// averaged over the other angles (per radian), so that it integrates to
// c^+ G c as the cosine projections do.  The production integrals are exact
// by Gauss-Legendre; the bin integrals of e^{2i phi} are analytic.
BinForms treimanYangForms(const FitParameterLayout& layout, size_t nBins) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const size_t n = couplings.size();
  int jmax = 0;
  for (const FitCoupling& fc : couplings) jmax = std::max(jmax, integral(fc.state->J));
  std::vector<double> nodes, weights;
  gaussLegendre(jmax + 2, nodes, weights);
  // per block: diag[k][l] = sum_lw f_k f_l (1/2) int d_k d_l, cross = the same for (lw, lw') = (1, -1)
  std::vector<std::complex<double>> diag(n * n, 0.), cross(n * n, 0.);
  double photon = 0.;
  for (int lg : {-1, 1}) photon += photonCoupling2(lg);
  for (const Block& b : blocks) {
    std::vector<double> a[3];
    std::vector<int> spin[3];
    for (int lw = -1; lw <= 1; ++lw) blockCoefficients(couplings, b, lw, a[lw + 1], spin[lw + 1]);
    for (size_t g = 0; g < nodes.size(); ++g) {
      const double theta = std::acos(nodes[g]);
      std::vector<double> d[3];
      for (int lw = -1; lw <= 1; ++lw) {
        d[lw + 1].assign(n, 0.);
        for (size_t k = 0; k < n; ++k)
          if (spin[lw + 1][k] >= 0)
            d[lw + 1][k] = a[lw + 1][k] * Wigner_d(couplings[k].state->J, Spin(b.M), Spin(lw), theta);
      }
      const double w = 0.5 * weights[g] * b.weight * photon;
      // c_l^* Q[l][k] c_k: the amplitude A_a carries c_k, its conjugate c_l^*
      for (size_t l = 0; l < n; ++l)
        for (size_t k = 0; k < n; ++k) {
          diag[l * n + k] += w / 3. * (d[0][k] * d[0][l] + d[1][k] * d[1][l] + d[2][k] * d[2][l]);
          cross[l * n + k] += w / 6. * d[2][k] * d[0][l];  // A_{+1} A_{-1}^*
        }
    }
  }
  BinForms forms;
  forms.n = n;
  forms.q.assign(nBins, std::vector<std::complex<double>>(n * n, 0.));
  const double width = 2. * M_PI / static_cast<double>(nBins);
  for (size_t i = 0; i < nBins; ++i) {
    const double lo = -M_PI + width * static_cast<double>(i), hi = lo + width;
    // 1/2pi int_bin e^{2i phi} dphi
    const std::complex<double> e2 =
        (std::polar(1., 2. * hi) - std::polar(1., 2. * lo)) / std::complex<double>(0., 4. * M_PI);
    std::vector<std::complex<double>>& q = forms.q[i];
    for (size_t l = 0; l < n; ++l)
      for (size_t k = 0; k < n; ++k)
        q[l * n + k] = width / (2. * M_PI) * diag[l * n + k] + e2 * cross[l * n + k] + std::conj(e2 * cross[k * n + l]);
  }
  return forms;
}

BinForms binForms(const FitParameterLayout& layout, ProjectedAngle angle, size_t nBins) {
  if (angle == ProjectedAngle::TreimanYang) return treimanYangForms(layout, nBins);
  const std::vector<FitCoupling>& couplings = layout.couplings();
  BinForms forms;
  forms.n = couplings.size();
  const size_t n = forms.n;
  forms.q.assign(nBins, std::vector<std::complex<double>>(n * n, 0.));
  const double width = 2. / static_cast<double>(nBins);
  for (size_t i = 0; i < nBins; ++i) {
    const double lo = -1. + width * static_cast<double>(i);
    std::vector<std::complex<double>>& q = forms.q[i];
    for (int g = 0; g < 6; ++g) {
      const double x = lo + 0.5 * width * (gaussNodes[g] + 1.);
      const double theta = std::acos(std::max(-1., std::min(1., x)));
      const double w = 0.5 * width * gaussWeights[g];
      for (int lg : {-1, 1}) {
        const double photon = photonCoupling2(lg);
        for (const Block& b : blocks)
          for (int lw = -1; lw <= 1; ++lw) {
            // the coefficient of coupling k in this term of the density
            std::vector<double> a;
            std::vector<int> spin;
            blockCoefficients(couplings, b, lw, a, spin);
            if (angle == ProjectedAngle::CosOmega)
              for (size_t k = 0; k < n; ++k)
                if (spin[k] >= 0) a[k] *= Wigner_d(couplings[k].state->J, Spin(b.M), Spin(lw), theta);
            double factor = w * b.weight * photon;
            if (angle == ProjectedAngle::CosOmega) {
              factor /= 6.;
            } else {
              const double d = Wigner_d(Spin(1), Spin(lw), Spin(lg), theta);
              factor *= d * d / 2.;
            }
            for (size_t k = 0; k < n; ++k) {
              if (spin[k] < 0) continue;
              for (size_t l = 0; l < n; ++l) {
                if (spin[l] < 0) continue;
                if (angle == ProjectedAngle::CosPi0) {
                  if (spin[l] != spin[k]) continue;
                  q[k * n + l] += factor * a[k] * a[l] / (2. * spin[k] + 1.);
                } else {
                  q[k * n + l] += factor * a[k] * a[l];
                }
              }
            }
          }
      }
    }
  }
  return forms;
}

std::vector<double> evaluate(const BinForms& forms, const std::vector<std::complex<double>>& c,
                             const std::vector<bool>& members) {
  const size_t n = forms.n;
  std::vector<double> bins;
  for (const std::vector<std::complex<double>>& q : forms.q) {
    double s = 0.;
    for (size_t k = 0; k < n; ++k) {
      if (!members[k]) continue;
      std::complex<double> row = 0.;
      for (size_t l = 0; l < n; ++l)
        if (members[l] && q[k * n + l] != 0.) row += q[k * n + l] * c[l];
      s += (std::conj(c[k]) * row).real();
    }
    bins.push_back(s);
  }
  return bins;
}

std::vector<std::complex<double>> complexCouplings(const FitParameterLayout& layout, const std::vector<double>& v) {
  std::vector<std::complex<double>> c;
  for (const FitCoupling& fc : layout.couplings()) {
    // A negative phaseIndex means that the coupling has no phase parameter and is real.
    const double phi = fc.phaseIndex < 0 ? 0. : v.at(static_cast<size_t>(fc.phaseIndex));
    // The magnitude multiplies a unit phasor because std::polar is undefined for a negative
    // modulus, and the downward step in trueProjections can take a magnitude of 0 to -1e-4.
    c.push_back(std::polar(1., phi) * v.at(fc.magnitudeIndex));
  }
  return c;
}

}  // namespace

std::vector<double> trueProjection(const FitParameterLayout& layout, const std::vector<double>& values,
                                   ProjectedAngle angle, size_t nBins, const std::vector<bool>& members) {
  const std::vector<bool> all = members.empty() ? std::vector<bool>(layout.couplings().size(), true) : members;
  return evaluate(binForms(layout, angle, nBins), complexCouplings(layout, values), all);
}

std::vector<std::vector<double>> trueProjectionsOf(const FitParameterLayout& layout,
                                                   const std::vector<std::vector<double>>& valueSets,
                                                   ProjectedAngle angle, size_t nBins) {
  const BinForms forms = binForms(layout, angle, nBins);
  const std::vector<bool> all(layout.couplings().size(), true);
  std::vector<std::vector<double>> result;
  for (const std::vector<double>& values : valueSets) result.push_back(evaluate(forms, complexCouplings(layout, values), all));
  return result;
}

std::vector<ProjectedHistogram> trueProjections(const FitParameterLayout& layout, const std::vector<double>& values,
                                                const std::vector<std::vector<double>>& covariance,
                                                ProjectedAngle angle, size_t nBins, double norm) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const size_t n = couplings.size();
  // the J^PC in the order of J, P, C, as the fit fractions list them
  std::map<std::tuple<int, int, int>, std::pair<std::string, std::vector<bool>>> waves;
  for (size_t k = 0; k < n; ++k) {
    const JPCLS& s = *couplings[k].state;
    auto& w = waves[std::make_tuple(integral(s.J), s.P, s.C)];
    // An empty flag vector means that this J^PC is met for the first time.
    if (w.second.empty()) w = {waveLabel(s), std::vector<bool>(n, false)};
    w.second[k] = true;
  }
  struct Part {
    std::string key, label;
    std::vector<bool> members;
  };
  // The whole fit must stay first and be the one part with an empty key: shapes takes its
  // normalisation from parts[0] and does not subtract the part without a key from the
  // interference.
  std::vector<Part> parts{{"", "fit", std::vector<bool>(n, true)}};
  for (const auto& [jpc, w] : waves) {
    // Any member state will do, as all of them share J, P and C. J = 1, P = -1, C = -1 gives the
    // key J1PmCm.
    const JPCLS* s = nullptr;
    for (size_t k = 0; k < n; ++k)
      if (w.second[k]) s = couplings[k].state.get();
    std::string key = "J" + std::to_string(std::get<0>(jpc)) + "P" + (s->P > 0 ? "p" : "m") + "C" + (s->C > 0 ? "p" : "m");
    parts.push_back({key, w.first, w.second});
  }

  // contents of every part (and the interference) normalised by the total
  const BinForms forms = binForms(layout, angle, nBins);
  // Returns the contents in the order of parts with the interference appended, the order in which
  // result is filled. All parts share the scale of the total, so they and the interference still
  // add up to it.
  auto shapes = [&](const std::vector<double>& v) {
    const std::vector<std::complex<double>> c = complexCouplings(layout, v);
    std::vector<std::vector<double>> out;
    std::vector<double> total = evaluate(forms, c, parts[0].members);
    double sum = 0.;
    for (double b : total) sum += b;
    // With all couplings 0 the scale is 0 and every content stays 0 instead of NaN.
    const double scale = sum > 0. ? norm / sum : 0.;
    std::vector<double> interference(nBins, 0.);
    for (size_t i = 0; i < nBins; ++i) interference[i] = total[i] * scale;
    for (const Part& p : parts) {
      std::vector<double> bins = p.key.empty() ? total : evaluate(forms, c, p.members);
      for (double& b : bins) b *= scale;
      if (!p.key.empty())
        for (size_t i = 0; i < nBins; ++i) interference[i] -= bins[i];
      out.push_back(bins);
    }
    out.push_back(interference);
    return out;
  };
  const std::vector<std::vector<double>> central = shapes(values);
  std::vector<ProjectedHistogram> result;
  for (size_t p = 0; p < parts.size(); ++p) result.push_back({parts[p].key, parts[p].label, central[p], {}});
  result.push_back({"interference", "interference", central.back(), {}});

  // Linear propagation with central differences: the contents are quadratic
  // in the magnitudes (exact) and trigonometric in the phases.
  const size_t npar = values.size();
  // An empty covariance, or one of another size, leaves the error vectors empty.
  if (covariance.size() != npar) return result;
  std::vector<std::vector<std::vector<double>>> derivative(npar);
  for (size_t a = 0; a < npar; ++a) {
    // A parameter without variance, such as a fixed one, keeps an empty derivative, which the
    // error sum below takes as the sign to skip it.
    if (covariance[a].size() != npar || covariance[a][a] <= 0.) continue;
    // Relative above 1 and absolute below: a value of 5 is shifted by 5e-4, a value of 0.3 by
    // 1e-4.
    const double h = 1e-4 * std::max(1., std::fabs(values[a]));
    std::vector<double> up = values, down = values;
    up[a] += h;
    down[a] -= h;
    // Each shifted set is normalised anew, so a change of the overall size alone gives no
    // derivative.
    const auto fu = shapes(up), fd = shapes(down);
    derivative[a].resize(fu.size());
    for (size_t p = 0; p < fu.size(); ++p) {
      derivative[a][p].resize(nBins);
      for (size_t i = 0; i < nBins; ++i) derivative[a][p][i] = (fu[p][i] - fd[p][i]) / (2. * h);
    }
  }
  for (size_t p = 0; p < result.size(); ++p) {
    result[p].error.assign(nBins, 0.);
    for (size_t i = 0; i < nBins; ++i) {
      double var = 0.;
      for (size_t a = 0; a < npar; ++a) {
        if (derivative[a].empty()) continue;
        for (size_t b = 0; b < npar; ++b)
          if (!derivative[b].empty()) var += derivative[a][p][i] * covariance[a][b] * derivative[b][p][i];
      }
      // Rounding can leave a vanishing variance slightly negative, which would make the root NaN.
      result[p].error[i] = std::sqrt(std::max(0., var));
    }
  }
  return result;
}
