/*
 * Implements a double that stays within a closed, finite interval while an adaptor mutates it.
 * Setters and constructors throw on a value outside the interval, whereas mutation steps pass
 * through takeStep(), which reflects them back inside. The value can also be written to and
 * restored from a plainState; plainFits() has to accept a state before takePlain() reads from it
 * unchecked.
 */
#include "GBoundedDouble.hpp"

#include <algorithm>
#include <cmath>

#include "GDoubleGaussAdaptor.hpp"

namespace Gem {
namespace GenEvA {

namespace {
// Equal bounds pass, so a width of zero has to be handled further on, as fold() does. Infinite
// ends would make that width infinite.
void checkBounds(const double& lower, const double& upper) {
  if (!(lower <= upper) || !std::isfinite(lower) || !std::isfinite(upper))
    throw geneva_error_condition("GBoundedDouble: need finite bounds with lower <= upper");
}
} // namespace

GBoundedDouble::GBoundedDouble() : value_(0.), lowerBoundary_(0.), upperBoundary_(1.) {}

GBoundedDouble::GBoundedDouble(const double& lower, const double& upper)
    : value_(lower), lowerBoundary_(lower), upperBoundary_(upper) {
  // The check comes before the draw, so randomInit() sees only an ordered, finite range.
  checkBounds(lower, upper);
  randomInit();
}

void GBoundedDouble::randomInit() {
  // The cap keeps a draw above the upper bound, for instance from rounding, out of value_.
  value_ = std::min(Gem::Util::localRandom().evenRandom(lowerBoundary_, upperBoundary_), upperBoundary_);
}

GBoundedDouble::GBoundedDouble(const double& val, const double& lower, const double& upper)
    : value_(lower), lowerBoundary_(lower), upperBoundary_(upper) {
  checkBounds(lower, upper);
  setValue(val);
}

GBoundedDouble::GBoundedDouble(const GBoundedDouble& cp)
    : GParameterBaseWithAdaptorsT<double>(cp), value_(cp.value_),
      lowerBoundary_(cp.lowerBoundary_), upperBoundary_(cp.upperBoundary_) {}

void GBoundedDouble::setValue(const double& val) {
  // Phrased as a negation so that NaN, which fails both comparisons, is refused too.
  if (!(val >= lowerBoundary_ && val <= upperBoundary_))
    throw geneva_error_condition("GBoundedDouble::setValue(): value outside the bounds");
  value_ = val;
}

// Both checks run before either bound is assigned, so a throw leaves the old interval in place.
// The value is not moved to suit: with a value of 0.8, a change to [0, 0.5] throws.
void GBoundedDouble::setBoundaries(const double& lower, const double& upper) {
  checkBounds(lower, upper);
  if (!(value_ >= lower && value_ <= upper))
    throw geneva_error_condition("GBoundedDouble::setBoundaries(): current value outside the new bounds");
  lowerBoundary_ = lower;
  upperBoundary_ = upper;
}

void GBoundedDouble::collectPlain(plainState& s) const {
  s.values.push_back(value_);
  collectAdaptorPlain(s);
}

// Moves the cursor value past the entry read, even if that entry is then refused, so that the next
// parameter can continue from there.
bool GBoundedDouble::plainFits(const plainState& s, std::size_t& value, std::size_t& adaptor, std::string& why) const {
  if (value >= s.values.size()) {
    why = "fewer values than parameters";
    return false;
  }
  const double v = s.values[value++];
  if (!std::isfinite(v) || v < lowerBoundary_ || v > upperBoundary_) {
    why = "value not finite or outside its bounds";
    return false;
  }
  return adaptorPlainFits(s, adaptor, why);
}

// Needs the same state and starting cursors that plainFits() accepted, since the index is not
// checked here.
void GBoundedDouble::takePlain(const plainState& s, std::size_t& value, std::size_t& adaptor) {
  value_ = s.values[value++];
  takeAdaptorPlain(s, adaptor);
}

// The reflected path repeats every 2 * width, rising from lower in the first half and falling from
// upper in the second. On [0, 1], 1.3 gives t = 1.3 and y = 0.7, while -0.3 gives t = 1.7 and y =
// 0.3.
double GBoundedDouble::fold(const double& x, const double& lower, const double& upper) {
  if (x >= lower && x <= upper) return x;
  const double width = upper - lower;
  // A zero width would make the fmod() below return NaN.
  if (width <= 0.) return lower;
  double t = std::fmod(x - lower, 2. * width);
  // fmod() keeps the sign of x - lower, so t is negative for most x below the interval.
  if (t < 0.) t += 2. * width;
  const double y = t <= width ? lower + t : upper - (t - width);
  return std::min(std::max(y, lower), upper);  // guards against rounding
}

// A non-finite x is dropped and the old value kept, because fold() would turn infinity into NaN
// and its final clamp would let that through.
void GBoundedDouble::takeStep(double x) {
  if (std::isfinite(x)) value_ = fold(x, lowerBoundary_, upperBoundary_);
}

void GBoundedDouble::mutate() {
  if (!hasAdaptor()) throw geneva_error_condition("GBoundedDouble::mutate(): no adaptor");
  getAdaptor()->adaptIfDue();
  applyMutation(*getAdaptor());
}

// Leaves adaptIfDue() to the caller, so one adaptor can serve many parameters after a single
// adaptation. True means the adaptor reported a mutation, even if takeStep() then dropped the
// result.
bool GBoundedDouble::applyMutation(GAdaptorT<double>& adaptor) {
  double x = value_;
  if (!adaptor.mutateValue(x)) return false;
  takeStep(x);
  return true;
}

void GBoundedDouble::forceMutation(GAdaptorT<double>& adaptor) {
  double x = value_;
  adaptor.forceMutation(x);
  takeStep(x);
}

boost::optional<std::string> GBoundedDouble::checkRelationshipWith(const GObject& cp,
                                                                   const Gem::Util::expectation& e,
                                                                   const double& limit,
                                                                   const std::string& caller,
                                                                   const std::string& y_name,
                                                                   const bool& withMessages) const {
  using Gem::Util::POD::checkExpectation;
  const GBoundedDouble* p = selfAssignmentCheck<GBoundedDouble>(&cp);
  const std::string me = "GBoundedDouble";
  std::vector<boost::optional<std::string> > d;
  d.push_back(GParameterBaseWithAdaptorsT<double>::checkRelationshipWith(cp, e, limit, me, y_name, withMessages));
  d.push_back(checkExpectation(withMessages, me, value_, p->value_, "value_", y_name + ".value_", e, limit));
  d.push_back(checkExpectation(withMessages, me, lowerBoundary_, p->lowerBoundary_, "lowerBoundary_",
                               y_name + ".lowerBoundary_", e, limit));
  d.push_back(checkExpectation(withMessages, me, upperBoundary_, p->upperBoundary_, "upperBoundary_",
                               y_name + ".upperBoundary_", e, limit));
  return Gem::Util::POD::evaluateDiscrepancies(me, caller, d, e);
}

bool GBoundedDouble::modify_GUnitTests() {
  const double width = upperBoundary_ - lowerBoundary_;
  if (width <= 0.) return false;
  const double old = value_;
  // On [0, 1], 0.8 moves to 1.17 and folds to 0.83. A value near 0.815 can reflect onto itself,
  // hence the comparison below.
  value_ = fold(value_ + 0.37 * width, lowerBoundary_, upperBoundary_);
  return value_ != old;
}

void GBoundedDouble::specificTestsNoFailureExpected_GUnitTests() {
  GParameterBaseWithAdaptorsT<double>::specificTestsNoFailureExpected_GUnitTests();
  GBoundedDouble probe(*this);
  // The added 1 keeps the first and last arguments positive even when the bounds coincide.
  GDoubleGaussAdaptor wide(0.5 * (upperBoundary_ - lowerBoundary_) + 1., 0.5, 0., 10. * (upperBoundary_ - lowerBoundary_) + 1.);
  for (int i = 0; i < 1000; ++i) {
    wide.adaptIfDue();
    probe.forceMutation(wide);
    gunit_check(probe.value() >= lowerBoundary_ && probe.value() <= upperBoundary_,
                "GBoundedDouble: a mutated value left its bounds");
  }
}

void GBoundedDouble::specificTestsFailuresExpected_GUnitTests() {
  GParameterBaseWithAdaptorsT<double>::specificTestsFailuresExpected_GUnitTests();
  GBoundedDouble probe(*this);
  bool refused = false;
  try {
    // Adding the magnitude as well keeps the sum above the bound where 1 alone would be lost to
    // rounding, as at 1e17.
    probe.setValue(upperBoundary_ + 1. + std::fabs(upperBoundary_));
  } catch (const geneva_error_condition&) {
    refused = true;
  }
  gunit_check(refused, "GBoundedDouble: a value outside the bounds must be refused");
}

void GBoundedDouble::load_(const GObject* cp) {
  const GBoundedDouble* p = selfAssignmentCheck<GBoundedDouble>(cp);
  GParameterBaseWithAdaptorsT<double>::load_(cp);
  // Assigned directly because setBoundaries() would throw if the old value lay outside the new
  // interval.
  value_ = p->value_;
  lowerBoundary_ = p->lowerBoundary_;
  upperBoundary_ = p->upperBoundary_;
}

GObject* GBoundedDouble::clone_() const { return new GBoundedDouble(*this); }

} // namespace GenEvA
} // namespace Gem
