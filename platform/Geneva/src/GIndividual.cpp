/*
 * Keeps a candidate solution's fitness together with a flag that tells whether it still matches
 * the parameters. Mutation and random initialization set the flag, and fitness() recomputes only
 * while it is set. An outside evaluator can supply a value through adoptFitness() instead. The
 * archive functions carry a whole individual, while the plain form is something a derived class
 * has to provide.
 */
#include "GIndividual.hpp"

#include <cmath>

#include "GArchiveT.hpp"

namespace Gem {
namespace GenEvA {

GIndividual::GIndividual()
    : currentFitness_(0.), dirtyFlag_(true), maximize_(false), processingCycles_(DEFAULTPROCESSINGCYCLES) {}

GIndividual::GIndividual(const GIndividual& cp)
    : GObject(cp), currentFitness_(cp.currentFitness_), dirtyFlag_(cp.dirtyFlag_),
      maximize_(cp.maximize_), processingCycles_(cp.processingCycles_) {}

double GIndividual::fitness() {
  if (dirtyFlag_) {
    currentFitness_ = fitnessCalculation();
    // Cleared only after the calculation has returned, so an exception leaves the individual
    // dirty.
    dirtyFlag_ = false;
  }
  return currentFitness_;
}

// The value may be outdated; the flag handed back tells whether it is.
double GIndividual::getCurrentFitness(bool& dirtyFlag) const {
  dirtyFlag = dirtyFlag_;
  return currentFitness_;
}

void GIndividual::mutate() {
  customMutations();
  dirtyFlag_ = true;
}

void GIndividual::randomInit() {
  customRandomInit();
  dirtyFlag_ = true;
}

void GIndividual::setProcessingCycles(const boost::uint32_t& processingCycles) {
  processingCycles_ = processingCycles;
}

// Takes the value unchecked. NaN is allowed and ranks the individual last through isBetter().
void GIndividual::adoptFitness(const double& fitness) {
  currentFitness_ = fitness;
  dirtyFlag_ = false;
}

std::string GIndividual::ownPartToArchive(const serializationMode& mode) const {
  const GIndividual* self = this;
  return objectToArchive(self, "individual", mode);
}

void GIndividual::ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode) {
  GIndividual* loaded = nullptr;
  objectFromArchive(loaded, "individual", data, size, mode);
  // Ownership is taken at once, so that the exceptions below do not leak the object.
  boost::shared_ptr<GIndividual> owner(loaded);
  if (!owner) throw geneva_error_condition("GIndividual::ownPartFromArchive(): the archive holds no individual");
  const GIndividual& loadedRef = *owner;
  // The exact class must match; a base or derived class is refused.
  if (typeid(loadedRef) != typeid(*this))
    throw geneva_error_condition("GIndividual::ownPartFromArchive(): the archive holds a different class");
  load(owner.get());
}

// The defaults of these three functions refuse. A class with a plain form has to override them
// together, since the form written here is tested and loaded by the other two.
std::string GIndividual::plainOwnPart() const {
  throw geneva_error_condition("GIndividual::plainOwnPart(): this individual has no plain form");
}

bool GIndividual::plainOwnPartFits(const char*, std::size_t, std::string& why) const {
  why = "this individual has no plain form";
  return false;
}

bool GIndividual::loadPlainOwnPart(const char*, std::size_t, std::string& why) {
  why = "this individual has no plain form";
  return false;
}

// Strict comparison in which NaN loses to every number and two NaN count as equal, which keeps the
// ordering valid for sorting.
bool GIndividual::isBetter(double a, double b, bool maximize) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return maximize ? a > b : a < b;
}

// Tries up to processingCycles_ mutations, with 0 taken as 1, and stops at the first that beats
// the original fitness. On false the individual holds the last failed attempt, not its starting
// state.
bool GIndividual::process() {
  const double original = fitness();
  const boost::uint32_t cycles = processingCycles_ == 0 ? 1 : processingCycles_;
  boost::shared_ptr<GIndividual> start;
  // Cloned after fitness() so that the copy carries a valid value; a single try needs no way back.
  if (cycles > 1) start = clone<GIndividual>();
  for (boost::uint32_t c = 0; c < cycles; ++c) {
    // Each try starts from the same state, so failed mutations do not add up.
    if (c > 0) load(start.get());
    mutate();
    if (isBetter(fitness(), original, maximize_)) return true;
  }
  return false;
}

boost::optional<std::string> GIndividual::checkRelationshipWith(const GObject& cp,
                                                                const Gem::Util::expectation& e,
                                                                const double& limit,
                                                                const std::string& caller,
                                                                const std::string& y_name,
                                                                const bool& withMessages) const {
  using Gem::Util::POD::checkExpectation;
  const GIndividual* p = selfAssignmentCheck<GIndividual>(&cp);
  std::vector<boost::optional<std::string> > d;
  d.push_back(GObject::checkRelationshipWith(cp, e, limit, "GIndividual", y_name, withMessages));
  d.push_back(checkExpectation(withMessages, "GIndividual", currentFitness_, p->currentFitness_,
                               "currentFitness_", y_name + ".currentFitness_", e, limit));
  d.push_back(checkExpectation(withMessages, "GIndividual", dirtyFlag_, p->dirtyFlag_,
                               "dirtyFlag_", y_name + ".dirtyFlag_", e, limit));
  d.push_back(checkExpectation(withMessages, "GIndividual", maximize_, p->maximize_,
                               "maximize_", y_name + ".maximize_", e, limit));
  d.push_back(checkExpectation(withMessages, "GIndividual", processingCycles_, p->processingCycles_,
                               "processingCycles_", y_name + ".processingCycles_", e, limit));
  return Gem::Util::POD::evaluateDiscrepancies("GIndividual", caller, d, e);
}

void GIndividual::load_(const GObject* cp) {
  const GIndividual* p = selfAssignmentCheck<GIndividual>(cp);
  GObject::load_(cp);
  // Fitness and flag are taken over together, so a copy of an evaluated individual need not be
  // evaluated again.
  currentFitness_ = p->currentFitness_;
  dirtyFlag_ = p->dirtyFlag_;
  maximize_ = p->maximize_;
  processingCycles_ = p->processingCycles_;
}

} // namespace GenEvA
} // namespace Gem
