/*
 * Evaluates the likelihood of the fit, its gradient and its Hessian. The parameters become a
 * vector of complex couplings, the amplitude basis turns that into a data sum and an MC sum, and
 * combine makes the value from the two sums and the weight totals. A second, slow road sums over
 * the event records literally and ends in the same combine. Where _dataSums is set it replaces the
 * data sums and the data weight of the basis, while the MC sums still come from the basis. The
 * derivative methods take what the basis gives per coupling and carry it to magnitudes and phases
 * by the chain rule.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <cmath>
#include <mutex>
#include <cstdlib>

using OmegaPiData::CouplingMap;
using OmegaPiData::fitParamVal;
using OmegaPiData::OmPiEvtData;

OmegaPiLh::OmegaPiLh(boost::shared_ptr<const OmegaPiEventList> theEvtList,
                     boost::shared_ptr<const pbarpToOmegaPi0States> theStates)
    : _omegaPiEventListPtr(theEvtList), _omegaPi0StatesPtr(theStates) {
  // Tested before anything else, as the check below and buildBasis both dereference these
  // pointers.
  if (!_omegaPiEventListPtr || !_omegaPi0StatesPtr) {
    LogAlert << "OmegaPiLh needs an event list and the omega pi0 states" << endmsg;
    exitAfterAlert();
  }
  if (_omegaPiEventListPtr->getMcVecs().empty()) {
    LogAlert << "the MC sample is empty: the likelihood cannot be normalised" << endmsg;
    exitAfterAlert();
  }
  buildBasis();
}

OmegaPiLh::OmegaPiLh(boost::shared_ptr<const OmegaPiEventList> theEvtList,
                     boost::shared_ptr<const pbarpToOmegaPi0States> theStates,
                     boost::shared_ptr<const OmegaPiAmplitudeBasis> theBasis)
    : _omegaPiEventListPtr(theEvtList), _omegaPi0StatesPtr(theStates), _basis(theBasis) {
  if (!_omegaPiEventListPtr || !_omegaPi0StatesPtr || !_basis) {
    LogAlert << "OmegaPiLh needs an event list, the omega pi0 states and an amplitude basis" << endmsg;
    exitAfterAlert();
  }
  // Asks the basis and not the event list, because a lean list has MC events but no records of
  // them.
  if (_basis->nMc() == 0) {
    LogAlert << "the MC sample is empty: the likelihood cannot be normalised" << endmsg;
    exitAfterAlert();
  }
}

// Leaves the pointers null: events and states must be set before buildBasis can run, and the basis
// before a likelihood is evaluated.
OmegaPiLh::OmegaPiLh() {}

void OmegaPiLh::buildBasis() {
  _basis.reset(new OmegaPiAmplitudeBasis(*_omegaPiEventListPtr, *_omegaPi0StatesPtr));
}

// Copies pointers only, so no basis is computed again. _dataSums comes along, so a copy made on
// split samples still sums over all processes. The argument must not be null.
OmegaPiLh::OmegaPiLh(boost::shared_ptr<OmegaPiLh> theOmegaPiLhPtr)
    : _omegaPiEventListPtr(theOmegaPiLhPtr->_omegaPiEventListPtr),
      _omegaPi0StatesPtr(theOmegaPiLhPtr->_omegaPi0StatesPtr),
      _basis(theOmegaPiLhPtr->_basis),
      _dataSums(theOmegaPiLhPtr->_dataSums) {}

OmegaPiLh::~OmegaPiLh() {}

// Sums over the three omega helicities and all couplings of one map before anything is squared, so
// the couplings interfere. Each map entry holds a magnitude and a phase. An empty map gives 0.
std::complex<double> OmegaPiLh::calcCoherentAmp(Spin lamgamma, Spin Minit, const CouplingMap& fitParm,
                                                const OmPiEvtData& theData) const {
  std::complex<double> result(0., 0.);
  const Spin one(1);
  for (Spin lamomega = -1; lamomega <= 1; lamomega++) {
    for (CouplingMap::const_iterator it = fitParm.begin(); it != fitParm.end(); ++it) {
      const JPCLS& coupling = *it->first;
      // A state of spin J has no helicity above J: J = 0 contributes for lamomega = 0 only.
      if (coupling.J < std::fabs(static_cast<double>(lamomega))) continue;
      const double r = it->second.first;
      const double phi = it->second.second;
      // The Clebsch-Gordan coefficient vanishes for lamgamma = 0 and has the size 1/sqrt(2) for
      // lamgamma = -1 and 1.
      const std::complex<double> decayFactor =
          Clebsch(one, Spin(0), one, lamgamma, one, lamgamma) * std::conj(theData.Dfd[one][lamomega][lamgamma]);
      // For r = 1 this is 1.732 at L = 0, 3 at L = 1 and 3.873 at L = 2.
      const double strength = std::sqrt(3.) * std::sqrt(2. * static_cast<double>(coupling.L) + 1.) * r;
      // The brackets fix the order of the products and so the rounding; regrouping them may change
      // the last bits of the result.
      const std::complex<double> term =
          (((strength * std::complex<double>(std::cos(phi), std::sin(phi))) * decayFactor) *
           Clebsch(coupling.L, Spin(0), one, lamomega, coupling.J, lamomega)) *
          std::conj(theData.Dfp[coupling.J][Minit][lamomega]);
      result += term;
    }
  }
  return result;
}

double OmegaPiLh::calcEvtIntensity(const OmPiEvtData& theData, const fitParamVal& theParamVal) const {
  double intensity = 0.;
  // The helicity is given in halves: -2/2 and 2/2 are the photon helicities -1 and 1. Their
  // intensities are added, not their amplitudes.
  for (int twoLg : {-2, 2}) {
    const Spin lamgamma(twoLg, 2);
    const std::complex<double> singlet = calcCoherentAmp(lamgamma, Spin(0), theParamVal.omegaProdSinglet, theData);
    const std::complex<double> triplet0 = calcCoherentAmp(lamgamma, Spin(0), theParamVal.omegaProdTriplet0, theData);
    // One map of couplings serves Minit = 1 and Minit = -1, so the two amplitudes differ only
    // through the D functions.
    const std::complex<double> triplet1Plus =
        calcCoherentAmp(lamgamma, Spin(1), theParamVal.omegaProdTriplet1, theData);
    const std::complex<double> triplet1Minus =
        calcCoherentAmp(lamgamma, Spin(-1), theParamVal.omegaProdTriplet1, theData);
    // Squared amplitudes of 3, 1, 0.5 and 0.5 give 6 + 2 + 0.5 + 0.5 = 9. As a sum of squares the
    // intensity is never negative, and it is 0 only where all amplitudes vanish.
    double sum = 2. * std::norm(singlet);
    sum += 2. * std::norm(triplet0);
    sum += std::norm(triplet1Plus);
    sum += std::norm(triplet1Minus);
    intensity += sum;
  }
  return intensity;
}

// With nData = 100, nMc = 200, an MC sum of 400 and a data sum of 20 the mean is 2, and the result
// is 30.103 + 50 - 20 = 60.103. Scaling all intensities by one factor changes the first and last
// terms equally, so only the quadratic term fixes the scale, at a mean of 1. nMc must not be 0.
double OmegaPiLh::combine(double nData, double nMc, double dataLog10Sum, double mcIntensitySum) {
  const double meanMc = mcIntensitySum / nMc;
  // The logarithm is left out when the MC sum is not positive, which keeps the value finite: at a
  // sum of 0 the quadratic term gives nData / 2.
  const double norm = mcIntensitySum > 0. ? std::log10(meanMc) : 0.;
  return nData * norm + ((meanMc - 1.) * ((meanMc - 1.) * nData / 2.) - dataLog10Sum);
}

// Hands its argument back so that callers can log and return at once. Each evaluation must pass
// here exactly once to keep one line per evaluation.
double OmegaPiLh::logged(double result) const {
  LogInfo << "current LH = " << result << endmsg;
  return result;
}

// Uses neither the basis nor _dataSums: the result covers just the events whose records this list
// holds.
double OmegaPiLh::calcLogLhLiteral(const fitParamVal& theParamVal) const {
  if (!_omegaPiEventListPtr->holdsRecords()) {
    LogAlert << "the literal likelihood needs the event records, which a lean event list does not keep" << endmsg;
    exitAfterAlert();
  }
  const std::vector<OmPiEvtData>& data = _omegaPiEventListPtr->getDataVecs();
  const std::vector<OmPiEvtData>& mc = _omegaPiEventListPtr->getMcVecs();
  // Weights of 1 where there are none: the same bits as the plain sums.
  const std::vector<double>& dataWeights = _omegaPiEventListPtr->dataWeights();
  const std::vector<double>& mcWeights = _omegaPiEventListPtr->mcWeights();
  double dataSum = 0., dataWeightSum = 0.;
  for (size_t i = 0; i < data.size(); ++i) {
    const double w = dataWeights.empty() ? 1. : dataWeights[i];
    const double intensity = calcEvtIntensity(data[i], theParamVal);
    // An event of zero intensity has no finite logarithm and adds nothing here, yet its weight
    // still counts below. Intensities 10 and 0 with weights 1 give a sum of 1 and an event count
    // of 2.
    if (intensity > 0.) dataSum += w * std::log10(intensity);
    dataWeightSum += w;
  }
  double mcSum = 0., mcWeightSum = 0.;
  for (size_t j = 0; j < mc.size(); ++j) {
    const double w = mcWeights.empty() ? 1. : mcWeights[j];
    mcSum += w * calcEvtIntensity(mc[j], theParamVal);
    mcWeightSum += w;
  }
  return logged(combine(dataWeightSum, mcWeightSum, dataSum, mcSum));
}

double OmegaPiLh::calcLogLh(const fitParamVal& theParamVal) const {
  CouplingVector c;
  if (!_basis->couplings(theParamVal, c)) {
    // A record with couplings the states do not know: only the literal sums
    // can evaluate it, thousands of times more slowly.  Said once per run.
    static std::once_flag warned;
    // The flag is static, so all likelihood objects and threads share the one warning.
    std::call_once(warned, [] {
      LogWarn << "the fit parameters hold couplings outside the precomputed basis: "
              << "the likelihood falls back to the literal sums over every event (far slower)" << endmsg;
    });
    return calcLogLhLiteral(theParamVal);
  }
  return calcLogLh(c);
}

// Compares the number of couplings in each group, which the loops over the basis rely on. Their
// order within a group is not looked at and must already be that of the basis.
void OmegaPiLh::checkCouplings(const CouplingVector& c) const {
  for (CouplingGroup g : allCouplingGroups) {
    if (c.group[static_cast<int>(g)].size() != _basis->nCouplings(g)) {
      LogAlert << "the fit parameters do not belong to the states of this likelihood" << endmsg;
      exitAfterAlert();
    }
  }
}

double OmegaPiLh::calcLogLh(const CouplingVector& c) const {
  checkCouplings(c);
  // Only the data side can be replaced. The MC sum is always that of the own basis, which
  // therefore needs the totals of the whole MC sample when the data are split.
  const double dataSum = _dataSums ? _dataSums->log10Sum(c) : _basis->dataLog10Sum(c);
  const double mcSum = _basis->mcIntensitySum(c);
  return logged(combine(dataWeightSum(), mcWeightSum(), dataSum, mcSum));
}

double OmegaPiLh::calcLogLhAndGradient(const FitParameterLayout& layout, const std::vector<double>& par,
                                       std::vector<double>& gradient) const {
  const CouplingVector c = layout.toCouplings(par);
  checkCouplings(c);
  CouplingVector dataGradient, mcGradient;
  const double dataSum =
      _dataSums ? _dataSums->log10SumAndGradient(c, dataGradient) : _basis->dataLog10SumAndGradient(c, dataGradient);
  const double mcSum = _basis->mcIntensitySumAndGradient(c, mcGradient);
  const double nData = dataWeightSum();
  const double nMc = mcWeightSum();
  const double value = combine(nData, nMc, dataSum, mcSum);

  // F = N log10(m) + N/2 (m - 1)^2 - sum log10 I with m = S / N_MC:
  // dF = (N / (m ln 10) + N (m - 1)) dS / N_MC - dsum / ln 10 (sums of W / I).
  const double meanMc = mcSum / nMc;
  const double ln10 = std::log(10.);
  // The log term is dropped under the same condition as in combine, so the gradient belongs to the
  // value returned. With nData = 100, nMc = 200 and an MC sum of 400: (21.715 + 100) / 200 =
  // 0.6086.
  const double mcFactor = ((mcSum > 0. ? nData / (meanMc * ln10) : 0.) + nData * (meanMc - 1.)) / nMc;
  // Zeroes the output before par is read again below, so gradient and par must be different
  // vectors.
  gradient.assign(layout.size(), 0.);
  for (const FitCoupling& fc : layout.couplings()) {
    const int g = static_cast<int>(fc.group);
    // z is the derivative of F by c at fixed conjugate: a small step dc changes F by 2 Re(z dc).
    // The data gradient is that of natural logarithms, hence the division by ln 10.
    const std::complex<double> z =
        mcFactor * mcGradient.group[g][fc.coupling] - dataGradient.group[g][fc.coupling] / ln10;
    // A negative index marks a coupling without a free phase: its phase is 0 and it gets no phase
    // component.
    const double phase = fc.phaseIndex < 0 ? 0. : par[static_cast<size_t>(fc.phaseIndex)];
    const std::complex<double> unit(std::cos(phase), std::sin(phase));
    // c = r e^{i phi}: dc/dr = e^{i phi}, dc/dphi = i c.
    gradient[fc.magnitudeIndex] = 2. * (unit * z).real();
    // Example: r = 2, phase pi/2 and z = 3 + 4i give unit * z = -4 + 3i and a magnitude component
    // of -8; c * z = -8 + 6i gives a phase component of -12.
    if (fc.phaseIndex >= 0) gradient[static_cast<size_t>(fc.phaseIndex)] = -2. * (c.group[g][fc.coupling] * z).imag();
  }
  return logged(value);
}

void OmegaPiLh::calcLogLhGradientAndHessian(const FitParameterLayout& layout, const std::vector<double>& par,
                                            double& value, std::vector<double>& gradient,
                                            std::vector<double>& hessian) const {
  const CouplingVector c = layout.toCouplings(par);
  checkCouplings(c);
  const OmegaPiAmplitudeBasis::Derivatives data =
      _dataSums ? _dataSums->log10SumDerivatives(c) : _basis->dataLog10SumDerivatives(c);
  const OmegaPiAmplitudeBasis::Derivatives mc = _basis->mcIntensitySumDerivatives(c);
  const double nData = dataWeightSum();
  const double nMc = mcWeightSum();
  value = combine(nData, nMc, data.value, mc.value);

  // In the real coordinates u of the couplings, with m = S / N_MC:
  //   dF = a dS - dD,  a = (N / (m ln 10) + N (m - 1)) / N_MC,
  //   d2F = a d2S + b dS dS^T - d2D,  b = (N - N / (m^2 ln 10)) / N_MC^2.
  const double meanMc = mc.value / nMc;
  const double ln10 = std::log(10.);
  const bool logTerm = mc.value > 0.;
  const double a = ((logTerm ? nData / (meanMc * ln10) : 0.) + nData * (meanMc - 1.)) / nMc;
  // This is the derivative of a by the MC sum S. With the numbers 100, 200 and a mean of 2 it is
  // (100 - 10.857) / 40000 = 0.00223.
  const double b = (nData - (logTerm ? nData / (meanMc * meanMc * ln10) : 0.)) / (nMc * nMc);
  const size_t nu = _basis->uSize();
  std::vector<double> gu(nu), hu(nu * nu);
  for (size_t p = 0; p < nu; ++p) {
    // The data derivatives are used as those of the decimal logarithm, so no ln 10 appears here,
    // unlike in calcLogLhAndGradient.
    gu[p] = a * mc.gradient[p] - data.gradient[p];
    for (size_t q = 0; q < nu; ++q)
      hu[p * nu + q] = a * mc.hessian[p * nu + q] + b * mc.gradient[p] * mc.gradient[q] - data.hessian[p * nu + q];
  }

  // To magnitudes and phases: x = r cos phi, y = r sin phi.  Jacobian
  // columns per parameter (at most two non-zero rows, those of its
  // coupling), and the second derivatives of x and y within a coupling.
  const size_t n = layout.size();
  // Holds for each parameter its non-zero rows as pairs of row and derivative. With r = 2 and
  // phase 0 the magnitude has 1 in row x and 0 in row y, the phase 0 and 2.
  std::vector<std::vector<std::pair<size_t, double>>> jacobian(n);
  for (const FitCoupling& fc : layout.couplings()) {
    const size_t ux = _basis->uIndex(fc.group, fc.coupling);
    const double phase = fc.phaseIndex < 0 ? 0. : par[static_cast<size_t>(fc.phaseIndex)];
    const double r = par[fc.magnitudeIndex];
    jacobian[fc.magnitudeIndex] = {{ux, std::cos(phase)}, {ux + 1, std::sin(phase)}};
    if (fc.phaseIndex >= 0)
      jacobian[static_cast<size_t>(fc.phaseIndex)] = {{ux, -r * std::sin(phase)}, {ux + 1, r * std::cos(phase)}};
  }
  gradient.assign(n, 0.);
  hessian.assign(n * n, 0.);
  for (size_t i = 0; i < n; ++i) {
    for (const auto& [p, jp] : jacobian[i]) gradient[i] += jp * gu[p];
    // Computes the upper triangle and mirrors it, so the matrix is exactly symmetric. A pair of
    // parameters costs at most four products instead of nu squared.
    for (size_t j = i; j < n; ++j) {
      double h = 0.;
      for (const auto& [p, jp] : jacobian[i])
        for (const auto& [q, jq] : jacobian[j]) h += jp * hu[p * nu + q] * jq;
      hessian[i * n + j] = hessian[j * n + i] = h;
    }
  }
  // Adds the gradient times the second derivatives of x and y. It has to follow the loop above,
  // which assigns the elements. x and y are linear in r, so the magnitude diagonal gets nothing.
  for (const FitCoupling& fc : layout.couplings()) {
    if (fc.phaseIndex < 0) continue;
    const size_t ux = _basis->uIndex(fc.group, fc.coupling);
    const size_t ir = fc.magnitudeIndex, ip = static_cast<size_t>(fc.phaseIndex);
    const double phase = par[ip], r = par[ir];
    const double x = r * std::cos(phase), y = r * std::sin(phase);
    // With r = 2, phase 0 and gu = (3, 5) the mixed elements gain 5 and the phase diagonal gains
    // -6.
    const double rp = -std::sin(phase) * gu[ux] + std::cos(phase) * gu[ux + 1];
    hessian[ir * n + ip] += rp;
    hessian[ip * n + ir] += rp;
    hessian[ip * n + ip] += -x * gu[ux] - y * gu[ux + 1];
  }
  // Called for its log line only; the value already went out through the reference.
  logged(value);
}

void OmegaPiLh::print(std::ostream& os) const { os << "OmegaPiLh::print\n"; }
