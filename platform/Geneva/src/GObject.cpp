/*
 * Holds the root behaviour for comparing, loading and self-testing objects. The three comparison
 * predicates pass their own expectation to checkRelationshipWith() and read an empty result as
 * "expectation met", so a derived class that extends that one method extends all three.
 */
#include "GObject.hpp"

namespace Gem {
namespace GenEvA {

boost::optional<std::string> GObject::checkRelationshipWith(const GObject& cp,
                                                            const Gem::Util::expectation& e,
                                                            const double& limit,
                                                            const std::string& caller,
                                                            const std::string& y_name,
                                                            const bool& withMessages) const {
  selfAssignmentCheck<GObject>(&cp);
  // No data of its own: nothing can differ here.
  std::vector<boost::optional<std::string> > d;
  return Gem::Util::POD::evaluateDiscrepancies("GObject", caller, d, e);
}

bool GObject::isEqualTo(const GObject& cp) const {
  return !checkRelationshipWith(cp, Gem::Util::CE_EQUALITY, 0., "isEqualTo", "cp", false);
}

bool GObject::isNotEqualTo(const GObject& cp) const {
  return !checkRelationshipWith(cp, Gem::Util::CE_INEQUALITY, 0., "isNotEqualTo", "cp", false);
}

bool GObject::isSimilarTo(const GObject& cp, const double& limit) const {
  return !checkRelationshipWith(cp, Gem::Util::CE_FP_SIMILARITY, limit, "isSimilarTo", "cp", false);
}

bool GObject::modify_GUnitTests() { return false; }

void GObject::specificTestsNoFailureExpected_GUnitTests() {}

void GObject::specificTestsFailuresExpected_GUnitTests() {
  // gunit_check() throws the same exception type that is caught here, so the outcome is kept in a
  // flag and checked after the try block; inside it, a failed check would pass for the expected
  // refusal.
  bool refused = false;
  try {
    load(this);
  } catch (const geneva_error_condition&) {
    refused = true;
  }
  gunit_check(refused, "GObject: loading an object into itself must be refused");
}

// There are no members to copy at this level, so the self-assignment check is all that happens.
void GObject::load_(const GObject* cp) { selfAssignmentCheck<GObject>(cp); }

void gunit_check(bool condition, const std::string& message) {
  if (!condition) throw geneva_error_condition("Unit-test check failed: " + message);
}

} // namespace GenEvA
} // namespace Gem
