#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"

#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <tuple>

namespace {

int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

const double notANumber = std::numeric_limits<double>::quiet_NaN();

// The couplings as complex numbers and their phases, in layout order.
struct CouplingValues {
  std::vector<std::complex<double>> c;
  std::vector<double> phase;
};

CouplingValues couplingValues(const FitParameterLayout& layout, const std::vector<double>& values) {
  CouplingValues v;
  for (const FitCoupling& fc : layout.couplings()) {
    const double r = values.at(fc.magnitudeIndex);
    const double phi = fc.phaseIndex < 0 ? 0. : values.at(static_cast<size_t>(fc.phaseIndex));
    v.c.push_back(std::polar(1., phi) * r);
    v.phase.push_back(phi);
  }
  return v;
}

// factor * Re sum_{k in a, l in b} c_k^* G_kl c_l (k, l in the same group),
// and its gradient with respect to the parameters.
struct QuadraticForm {
  double value = 0.;
  std::vector<double> gradient;
};

QuadraticForm quadraticForm(const FitParameterLayout& layout, const AmplitudeIntegrals& integrals,
                            const CouplingValues& v, const std::vector<bool>& a, const std::vector<bool>& b,
                            double factor) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const size_t n = couplings.size();
  QuadraticForm q;
  q.gradient.assign(layout.size(), 0.);
  // (G c_b)_k for k in a and (c_a^+ G)_l for l in b.
  std::vector<std::complex<double>> gcb(n, 0.), cag(n, 0.);
  for (size_t k = 0; k < n; ++k)
    for (size_t l = 0; l < n; ++l) {
      if (couplings[k].group != couplings[l].group) continue;
      const std::complex<double> g = integrals.at(couplings[k].group, couplings[k].coupling, couplings[l].coupling);
      if (a[k] && b[l]) {
        gcb[k] += g * v.c[l];
        cag[l] += std::conj(v.c[k]) * g;
      }
    }
  for (size_t k = 0; k < n; ++k)
    if (a[k]) q.value += (std::conj(v.c[k]) * gcb[k]).real();
  q.value *= factor;
  // d/dp Re(c_k^* X_k + Y_k c_k) = Re(conj(d) X_k + Y_k d), d = dc_k/dp.
  for (size_t k = 0; k < n; ++k) {
    const FitCoupling& fc = couplings[k];
    const std::complex<double> dr = std::polar(1., v.phase[k]);
    const std::complex<double> dphi = std::complex<double>(0., 1.) * v.c[k];
    auto derivative = [&](const std::complex<double>& d) {
      double sum = 0.;
      if (a[k]) sum += (std::conj(d) * gcb[k]).real();
      if (b[k]) sum += (cag[k] * d).real();
      return factor * sum;
    };
    q.gradient[fc.magnitudeIndex] += derivative(dr);
    if (fc.phaseIndex >= 0) q.gradient[static_cast<size_t>(fc.phaseIndex)] += derivative(dphi);
  }
  return q;
}

double propagatedError(const std::vector<double>& gradient, const std::vector<std::vector<double>>& covariance) {
  if (covariance.size() != gradient.size()) return notANumber;
  double variance = 0.;
  for (size_t i = 0; i < gradient.size(); ++i) {
    if (covariance[i].size() != gradient.size()) return notANumber;
    for (size_t j = 0; j < gradient.size(); ++j) variance += gradient[i] * covariance[i][j] * gradient[j];
  }
  return std::sqrt(std::max(variance, 0.));
}

// The term N / I with the gradient of the ratio.
FractionTerm ratio(const std::string& name, const std::string& label, const QuadraticForm& numerator,
                   const QuadraticForm& total, const std::vector<std::vector<double>>& covariance) {
  FractionTerm t;
  t.name = name;
  t.label = label;
  t.value = numerator.value / total.value;
  t.gradient.resize(numerator.gradient.size());
  for (size_t i = 0; i < t.gradient.size(); ++i)
    t.gradient[i] = (numerator.gradient[i] - t.value * total.gradient[i]) / total.value;
  t.error = propagatedError(t.gradient, covariance);
  return t;
}

// Whether any coupling of a has a non-vanishing integral with one of b.
bool overlap(const FitParameterLayout& layout, const AmplitudeIntegrals& integrals, const std::vector<bool>& a,
             const std::vector<bool>& b) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  for (size_t k = 0; k < couplings.size(); ++k)
    for (size_t l = 0; l < couplings.size(); ++l)
      if (a[k] && b[l] && couplings[k].group == couplings[l].group &&
          integrals.at(couplings[k].group, couplings[k].coupling, couplings[l].coupling) != 0.)
        return true;
  return false;
}

const char* groupLabel(CouplingGroup g) {
  static const char* labels[3] = {"singlet", "triplet M=0", "triplet |M|=1"};
  return labels[static_cast<int>(g)];
}

}  // namespace

std::complex<double> AmplitudeIntegrals::at(CouplingGroup g, size_t k, size_t l) const {
  const std::vector<std::complex<double>>& m = group[static_cast<int>(g)];
  const size_t n = static_cast<size_t>(std::lround(std::sqrt(static_cast<double>(m.size()))));
  return m.at(k * n + l);
}

AmplitudeIntegrals phaseSpaceIntegrals(const FitParameterLayout& layout) {
  const Spin one(1);
  // <1 0; 1 1 | 1 1>^2 of the photon coupling, the same for both helicities.
  const double decay = std::pow(Clebsch(one, Spin(0), one, one, one, one), 2);
  // The blocks of a group carry |A|^2 with weight 2 (singlet and triplet
  // M = 0) or two projections of weight 1 (M = +1, -1): 2 either way.
  const double blockWeight = 2.;
  AmplitudeIntegrals result;
  result.source = "analytic integrals over the full phase space";
  for (CouplingGroup g : allCouplingGroups) {
    const auto& list = layout.groupCouplings(g);
    const size_t n = list.size();
    std::vector<std::complex<double>>& m = result.group[static_cast<int>(g)];
    m.assign(n * n, 0.);
    auto factor = [&](const JPCLS& s, int lw) {
      return std::sqrt(3.) * std::sqrt(2. * static_cast<double>(s.L) + 1.) *
             Clebsch(s.L, Spin(0), one, Spin(lw), s.J, Spin(lw));
    };
    // Couplings of one J but different L do not mix either: the recoupling
    // sqrt((2L+1)/(2J+1)) <L 0; 1 lw | J lw> from L to the omega helicity is
    // an orthogonal matrix, so sum_lw of the products of two such factors
    // vanishes for L != L'.  Only the diagonal remains.
    for (size_t k = 0; k < n; ++k) {
      const JPCLS& s = *list[k];
      const int j = integral(s.J);
      double sum = 0.;
      for (int lw = -1; lw <= 1; ++lw) {
        if (j < std::abs(lw)) continue;
        sum += factor(s, lw) * factor(s, lw);
      }
      // The mirrored amplitude adds the same real integral (e_k e_k = 1).
      m[k * n + k] = 2. * blockWeight * decay * sum / (3. * (2. * j + 1.));
    }
  }
  return result;
}

std::string waveName(const JPCLS& state) {
  std::ostringstream out;
  out << integral(state.J) << (state.P > 0 ? "+" : "-") << (state.C > 0 ? "+" : "-");
  return out.str();
}

std::string waveLabel(const JPCLS& state) {
  std::ostringstream out;
  out << integral(state.J) << "^{" << (state.P > 0 ? "+" : "-") << (state.C > 0 ? "+" : "-") << "}";
  return out.str();
}

FitFractions fitFractions(const FitParameterLayout& layout, const AmplitudeIntegrals& integrals,
                          const std::vector<double>& values, const std::vector<std::vector<double>>& covariance) {
  const std::vector<FitCoupling>& couplings = layout.couplings();
  const size_t n = couplings.size();
  const CouplingValues v = couplingValues(layout, values);
  FitFractions f;
  f.integralSource = integrals.source;

  const std::vector<bool> all(n, true);
  const QuadraticForm total = quadraticForm(layout, integrals, v, all, all, 1.);
  f.intensity = total.value;

  // A partition of the couplings into named sets: fractions of the sets and
  // the interferences of the pairs that overlap.
  struct Set {
    std::string name, label;
    std::vector<bool> members;
  };
  auto fractionsOf = [&](const std::vector<Set>& sets, std::vector<FractionTerm>& fractions,
                         std::vector<FractionTerm>* interferences) {
    for (const Set& s : sets)
      fractions.push_back(
          ratio(s.name, s.label, quadraticForm(layout, integrals, v, s.members, s.members, 1.), total, covariance));
    if (!interferences) return;
    for (size_t i = 0; i < sets.size(); ++i)
      for (size_t j = i + 1; j < sets.size(); ++j) {
        if (!overlap(layout, integrals, sets[i].members, sets[j].members)) continue;
        interferences->push_back(ratio(sets[i].name + " x " + sets[j].name, sets[i].label + " x " + sets[j].label,
                                       quadraticForm(layout, integrals, v, sets[i].members, sets[j].members, 2.),
                                       total, covariance));
      }
  };

  std::vector<Set> single;
  for (size_t k = 0; k < n; ++k) {
    Set s{couplings[k].name, couplings[k].name, std::vector<bool>(n, false)};
    s.members[k] = true;
    single.push_back(s);
  }
  fractionsOf(single, f.couplings, &f.couplingInterferences);

  // J^PC in the order of J, P, C.
  std::map<std::tuple<int, int, int>, Set> waves;
  for (size_t k = 0; k < n; ++k) {
    const JPCLS& s = *couplings[k].state;
    Set& w = waves[std::make_tuple(integral(s.J), s.P, s.C)];
    if (w.members.empty()) w = Set{waveName(s), waveLabel(s), std::vector<bool>(n, false)};
    w.members[k] = true;
  }
  std::vector<Set> waveSets;
  for (const auto& w : waves) waveSets.push_back(w.second);
  fractionsOf(waveSets, f.waves, &f.waveInterferences);

  // The groups add incoherently: no interference between them.
  std::vector<Set> groupSets;
  for (CouplingGroup g : allCouplingGroups) {
    Set s{FitParameterLayout::groupSuffix(g), groupLabel(g), std::vector<bool>(n, false)};
    bool any = false;
    for (size_t k = 0; k < n; ++k)
      if (couplings[k].group == g) s.members[k] = any = true;
    if (any) groupSets.push_back(s);
  }
  fractionsOf(groupSets, f.groups, nullptr);
  return f;
}
