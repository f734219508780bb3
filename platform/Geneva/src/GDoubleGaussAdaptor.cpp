/*
 * Mutates a double by adding Gaussian noise of width sigma_, and lets that width itself drift by
 * random factors. The setters and adaptMutation() pass each new width through clampSigma(), so it
 * stays inside the configured range. A width that arrives from outside takes another path:
 * acceptsState() tests it and takeState() then stores it as it is. changingState() carries the
 * width alone on top of the base state; the range and the adaption rate travel through load_() and
 * the copy constructor.
 */
#include "GDoubleGaussAdaptor.hpp"

#include <algorithm>
#include <cmath>

namespace Gem {
namespace GenEvA {

GDoubleGaussAdaptor::GDoubleGaussAdaptor()
    : sigma_(DEFAULTSIGMA), sigmaSigma_(DEFAULTSIGMASIGMA), minSigma_(DEFAULTMINSIGMA), maxSigma_(DEFAULTMAXSIGMA) {}

GDoubleGaussAdaptor::GDoubleGaussAdaptor(const double& sigma, const double& sigmaSigma,
                                         const double& minSigma, const double& maxSigma)
    : GDoubleGaussAdaptor() {
  // The delegated constructor has already given all four members their defaults, which setAll()
  // needs because setSigmaRange() clamps the sigma_ it finds.
  setAll(sigma, sigmaSigma, minSigma, maxSigma);
}

GDoubleGaussAdaptor::GDoubleGaussAdaptor(const GDoubleGaussAdaptor& cp)
    : GAdaptorT<double>(cp), sigma_(cp.sigma_), sigmaSigma_(cp.sigmaSigma_),
      minSigma_(cp.minSigma_), maxSigma_(cp.maxSigma_) {}

// Limits s to the range in force. A minSigma_ of 0 is allowed, but the lower limit is then
// SIGMAFLOOR, so the width cannot shrink to nothing. If maxSigma_ lies below that floor, the upper
// limit is raised to it and the range never turns inside out.
double GDoubleGaussAdaptor::clampSigma(double s) const {
  const double lower = std::max(minSigma_, SIGMAFLOOR);
  const double upper = std::max(maxSigma_, lower);
  // NaN compares false with everything and would pass through min and max unchanged.
  if (std::isnan(s)) return upper;
  return std::min(std::max(s, lower), upper);
}

void GDoubleGaussAdaptor::setSigma(const double& sigma) {
  // Written as a negated comparison so that NaN is refused too.
  if (!(sigma > 0.)) throw geneva_error_condition("GDoubleGaussAdaptor::setSigma(): sigma must be > 0");
  sigma_ = clampSigma(sigma);
}

void GDoubleGaussAdaptor::setSigmaRange(const double& minSigma, const double& maxSigma) {
  if (!(minSigma >= 0.) || !(maxSigma >= minSigma) || !(maxSigma > 0.))
    throw geneva_error_condition("GDoubleGaussAdaptor::setSigmaRange(): need 0 <= minSigma <= maxSigma, maxSigma > 0");
  minSigma_ = minSigma;
  maxSigma_ = maxSigma;
  // The current width may lie outside the new range: with sigma_ at 2 and a new range of 0.1 to 1
  // it becomes 1.
  sigma_ = clampSigma(sigma_);
}

void GDoubleGaussAdaptor::setSigmaAdaptionRate(const double& sigmaSigma) {
  if (!(sigmaSigma >= 0.))
    throw geneva_error_condition("GDoubleGaussAdaptor::setSigmaAdaptionRate(): sigmaSigma must be >= 0");
  sigmaSigma_ = sigmaSigma;
}

void GDoubleGaussAdaptor::setAll(const double& sigma, const double& sigmaSigma, const double& minSigma,
                                 const double& maxSigma) {
  setSigmaAdaptionRate(sigmaSigma);
  // The range has to be set before sigma. With an old maximum of 1, setting sigma to 5 first would
  // cut it to 1, even if the new maximum is 10.
  setSigmaRange(minSigma, maxSigma);
  setSigma(sigma);
}

plainAdaptorState GDoubleGaussAdaptor::changingState() const {
  plainAdaptorState s = GAdaptorT<double>::changingState();
  s.parameter = sigma_;
  return s;
}

bool GDoubleGaussAdaptor::acceptsState(const plainAdaptorState& s, std::string& why) const {
  if (!GAdaptorT<double>::acceptsState(s, why)) return false;
  // takeState() does not clamp, so a width is accepted only if clamping would leave it as it is.
  if (!std::isfinite(s.parameter) || clampSigma(s.parameter) != s.parameter) {
    why = "sigma not finite or outside the adaptor's range";
    return false;
  }
  return true;
}

void GDoubleGaussAdaptor::takeState(const plainAdaptorState& s) {
  GAdaptorT<double>::takeState(s);
  sigma_ = s.parameter;
}

void GDoubleGaussAdaptor::adaptMutation() {
  // With a rate of 0 no random number is drawn, so the stream does not advance.
  if (sigmaSigma_ == 0.) return;
  // The factor exp(x) is positive, so sigma_ keeps its sign; a draw of 0.1 widens it by about 10.5
  // percent, a draw of -0.1 narrows it by about 9.5 percent.
  sigma_ = clampSigma(sigma_ * std::exp(Gem::Util::localRandom().gaussRandom(0., sigmaSigma_)));
}

void GDoubleGaussAdaptor::customMutation(double& val) { val += Gem::Util::localRandom().gaussRandom(0., sigma_); }

boost::optional<std::string> GDoubleGaussAdaptor::checkRelationshipWith(const GObject& cp,
                                                                        const Gem::Util::expectation& e,
                                                                        const double& limit,
                                                                        const std::string& caller,
                                                                        const std::string& y_name,
                                                                        const bool& withMessages) const {
  using Gem::Util::POD::checkExpectation;
  const GDoubleGaussAdaptor* p = selfAssignmentCheck<GDoubleGaussAdaptor>(&cp);
  const std::string me = "GDoubleGaussAdaptor";
  std::vector<boost::optional<std::string> > d;
  // All checks run, base class first, and evaluateDiscrepancies() judges them together; a
  // difference in one does not end the comparison.
  d.push_back(GAdaptorT<double>::checkRelationshipWith(cp, e, limit, me, y_name, withMessages));
  d.push_back(checkExpectation(withMessages, me, sigma_, p->sigma_, "sigma_", y_name + ".sigma_", e, limit));
  d.push_back(checkExpectation(withMessages, me, sigmaSigma_, p->sigmaSigma_, "sigmaSigma_", y_name + ".sigmaSigma_", e, limit));
  d.push_back(checkExpectation(withMessages, me, minSigma_, p->minSigma_, "minSigma_", y_name + ".minSigma_", e, limit));
  d.push_back(checkExpectation(withMessages, me, maxSigma_, p->maxSigma_, "maxSigma_", y_name + ".maxSigma_", e, limit));
  return Gem::Util::POD::evaluateDiscrepancies(me, caller, d, e);
}

void GDoubleGaussAdaptor::load_(const GObject* cp) {
  const GDoubleGaussAdaptor* p = selfAssignmentCheck<GDoubleGaussAdaptor>(cp);
  GAdaptorT<double>::load_(cp);
  sigma_ = p->sigma_;
  sigmaSigma_ = p->sigmaSigma_;
  minSigma_ = p->minSigma_;
  maxSigma_ = p->maxSigma_;
}

GObject* GDoubleGaussAdaptor::clone_() const { return new GDoubleGaussAdaptor(*this); }

} // namespace GenEvA
} // namespace Gem
