// The parts of the likelihood that only weighted fits need: the spread of
// the per-event scores (the middle of the sandwich covariance) and the
// search for negative weights where the intensity vanishes.

#include <cmath>

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

namespace {

// d u / d par: per parameter the (u index, derivative) pairs of its
// coupling's real and imaginary part.
std::vector<std::vector<std::pair<size_t, double>>> couplingJacobian(const FitParameterLayout& layout,
                                                                     const OmegaPiAmplitudeBasis& basis,
                                                                     const std::vector<double>& par) {
  std::vector<std::vector<std::pair<size_t, double>>> jacobian(layout.size());
  for (const FitCoupling& fc : layout.couplings()) {
    const size_t ux = basis.uIndex(fc.group, fc.coupling);
    const double phase = fc.phaseIndex < 0 ? 0. : par[static_cast<size_t>(fc.phaseIndex)];
    const double r = par[fc.magnitudeIndex];
    jacobian[fc.magnitudeIndex] = {{ux, std::cos(phase)}, {ux + 1, std::sin(phase)}};
    if (fc.phaseIndex >= 0)
      jacobian[static_cast<size_t>(fc.phaseIndex)] = {{ux, -r * std::sin(phase)}, {ux + 1, r * std::cos(phase)}};
  }
  return jacobian;
}

}  // namespace

void OmegaPiLh::calcWeightedScoreMatrix(const FitParameterLayout& layout, const std::vector<double>& par,
                                        std::vector<double>& scoreMatrix) const {
  const CouplingVector c = layout.toCouplings(par);
  checkCouplings(c);
  const OmegaPiAmplitudeBasis::ScoreSums sums = _dataSums ? _dataSums->scoreSums(c) : _basis->dataScoreSums(c);
  const OmegaPiAmplitudeBasis::Derivatives mc = _basis->mcIntensitySumDerivatives(c);
  // f_i = log10 m + (m - 1)^2 / 2 - log10 I_i, m = S / W_MC:
  // grad f_i = k - v_i with k = (1 / (m ln 10) + m - 1) grad S / W_MC.
  const double nMc = mcWeightSum();
  const double meanMc = mc.value / nMc;
  const double factor = ((mc.value > 0. ? 1. / (meanMc * std::log(10.)) : 0.) + (meanMc - 1.)) / nMc;
  const size_t nu = _basis->uSize();
  std::vector<double> k(nu);
  for (size_t p = 0; p < nu; ++p) k[p] = factor * mc.gradient[p];
  // sum w^2 (k - v)(k - v)^T = W2 k k^T - k (sum w^2 v)^T - (sum w^2 v) k^T + sum w^2 v v^T.
  std::vector<double> du(nu * nu);
  for (size_t p = 0; p < nu; ++p)
    for (size_t q = 0; q < nu; ++q)
      du[p * nu + q] = sums.w2 * k[p] * k[q] - k[p] * sums.w2v[q] - sums.w2v[p] * k[q] + sums.w2vv[p * nu + q];
  const auto jacobian = couplingJacobian(layout, *_basis, par);
  const size_t n = layout.size();
  scoreMatrix.assign(n * n, 0.);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      double d = 0.;
      for (const auto& [p, jp] : jacobian[i])
        for (const auto& [q, jq] : jacobian[j]) d += jp * du[p * nu + q] * jq;
      scoreMatrix[i * n + j] = d;
    }
}

std::vector<OmegaPiLh::NegativeWeightEvent> OmegaPiLh::negativeWeightsAtVanishingIntensity(
    const FitParameterLayout& layout, const std::vector<double>& par, double relativeFloor) const {
  std::vector<NegativeWeightEvent> found;
  if (!_basis->dataWeighted()) return found;
  const CouplingVector c = layout.toCouplings(par);
  checkCouplings(c);
  const double meanMc = _basis->mcIntensitySum(c) / mcWeightSum();
  if (!(meanMc > 0.)) return found;
  const std::vector<double> log10I = _basis->dataLog10Intensities(c);
  for (size_t i = 0; i < log10I.size(); ++i) {
    const double w = _basis->dataWeight(i);
    if (!(w < 0.)) continue;
    const double relative = std::pow(10., log10I[i]) / meanMc;
    if (relative < relativeFloor) found.push_back(NegativeWeightEvent{i, w, relative});
  }
  return found;
}
