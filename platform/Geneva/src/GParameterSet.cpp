/*
 * Manages the ordered parameter objects of an individual and moves their state by cloning, by
 * loading, through archives or in a compact plain form. The order of data_ is the contract between
 * sender and receiver of the plain form, which carries numbers but no names or types. Both ways of
 * receiving check everything first and change the individual afterwards. Mutation, random
 * initialisation and comparison are handed on to the parameter objects in turn.
 */
#include "GParameterSet.hpp"

#include "GArchiveT.hpp"
#include "GHelperFunctionsT.hpp"

namespace Gem {
namespace GenEvA {

GParameterSet::GParameterSet(const GParameterSet& cp) : GIndividual(cp), data_(cloneContainer(cp.data_)) {}

// Stores the pointer itself, so the caller goes on sharing the object with this set. Empty
// pointers are refused because the loops over data_ dereference without a check. A further
// parameter outdates the fitness, hence the dirty flag.
void GParameterSet::push_back(const boost::shared_ptr<GParameterBase>& parameter) {
  if (!parameter) throw geneva_error_condition("GParameterSet::push_back(): empty pointer");
  data_.push_back(parameter);
  setDirtyFlag();
}

boost::shared_ptr<GParameterBase> GParameterSet::at(const std::size_t& pos) const {
  if (pos >= data_.size()) throw geneva_error_condition("GParameterSet::at(): position out of range");
  return data_[pos];
}

namespace {
// A bare parameter set to read an own part into: reading into a copy of
// the derived individual instead would copy what the individuals share
// (an event sample, say) for every hand-over.
class ownPartScratch : public GParameterSet {
 protected:
  GObject* clone_() const override { return new ownPartScratch(*this); }
  double fitnessCalculation() override { return 0.; }
};
} // namespace

std::string GParameterSet::ownPartToArchive(const serializationMode& mode) const {
  const GParameterSet& base = *this;
  return objectToArchive(base, "GParameterSet", mode);
}

void GParameterSet::ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode) {
  // Read aside, so that an archive that breaks off half-way leaves this
  // individual as it was.
  ownPartScratch scratch;
  // The reference makes the template work on GParameterSet, the type that ownPartToArchive()
  // wrote, and not on the scratch class.
  GParameterSet& base = scratch;
  objectFromArchive(base, "GParameterSet", data, size, mode);
  for (const auto& p : scratch.data_)
    if (!p) throw geneva_error_condition("GParameterSet::ownPartFromArchive(): empty parameter object");
  // The base part is loaded before the swap, so an exception there leaves data_ untouched. The
  // swap brings in new parameter objects, unlike load_(), so pointers fetched earlier through at()
  // no longer refer to members of this set.
  GIndividual::load_(&scratch);
  data_.swap(scratch.data_);
}

// Each parameter appends its numbers to the same state in the order of data_; a receiver needs the
// same parameters in the same order to read them back.
std::string GParameterSet::plainOwnPart() const {
  plainState s;
  s.fitness = getCurrentFitness(s.dirty);
  for (const auto& p : data_) p->collectPlain(s);
  return encodePlainState(s);
}

// Checks in three stages: the bytes must decode, the counts must match, and each parameter must
// accept its share. Nothing in this object changes; s receives the decoded state and why the
// reason for a refusal.
bool GParameterSet::decodedPlainFits(const char* data, std::size_t size, plainState& s, std::string& why) const {
  // The receiver's own plain form sets the counts to expect.
  plainState own;
  for (const auto& p : data_) p->collectPlain(own);
  if (!decodePlainState(data, size, own.values.size(), s, why)) return false;
  // The decoder enforces upper limits only. With three own values, a state holding two passes
  // decoding and is stopped here.
  if (s.values.size() != own.values.size() || s.adaptors.size() != own.adaptors.size()) {
    why = "plain state with " + std::to_string(s.values.size()) + " values and " + std::to_string(s.adaptors.size()) +
          " adaptor states where " + std::to_string(own.values.size()) + " and " +
          std::to_string(own.adaptors.size()) + " belong";
    return false;
  }
  // Both positions are passed by reference through the whole loop, so that each parameter can
  // continue where the one before it stopped.
  std::size_t value = 0, adaptor = 0;
  for (const auto& p : data_)
    if (!p->plainFits(s, value, adaptor, why)) return false;
  return true;
}

bool GParameterSet::plainOwnPartFits(const char* data, std::size_t size, std::string& why) const {
  plainState s;
  return decodedPlainFits(data, size, s, why);
}

// The complete check comes before the first takePlain(), so a refused state leaves all parameters
// as they were. The positions start again at zero because the check used its own pair.
bool GParameterSet::loadPlainOwnPart(const char* data, std::size_t size, std::string& why) {
  plainState s;
  if (!decodedPlainFits(data, size, s, why)) return false;
  std::size_t value = 0, adaptor = 0;
  for (const auto& p : data_) p->takePlain(s, value, adaptor);
  // Comes after the parameters so that the sender's fitness and dirty flag are the ones that
  // remain.
  takeFitnessState(s.fitness, s.dirty);
  return true;
}

// Gathers the findings of the base class and of the parameter objects before evaluating them
// together, so one difference does not hide the others.
boost::optional<std::string> GParameterSet::checkRelationshipWith(const GObject& cp,
                                                                  const Gem::Util::expectation& e,
                                                                  const double& limit,
                                                                  const std::string& caller,
                                                                  const std::string& y_name,
                                                                  const bool& withMessages) const {
  const GParameterSet* p = selfAssignmentCheck<GParameterSet>(&cp);
  const std::string me = "GParameterSet";
  std::vector<boost::optional<std::string> > d;
  d.push_back(GIndividual::checkRelationshipWith(cp, e, limit, me, y_name, withMessages));
  checkContainer(d, data_, p->data_, e, limit, me, y_name + ".data_", withMessages);
  return Gem::Util::POD::evaluateDiscrepancies(me, caller, d, e);
}

bool GParameterSet::modify_GUnitTests() {
  bool changed = GIndividual::modify_GUnitTests();
  // The call stands to the left of || on purpose: with the operands swapped, short-circuiting
  // would skip all parameters after the first one that changed.
  for (const auto& p : data_) changed = p->modify_GUnitTests() || changed;
  if (changed) setDirtyFlag();
  return changed;
}

void GParameterSet::specificTestsNoFailureExpected_GUnitTests() {
  GIndividual::specificTestsNoFailureExpected_GUnitTests();

  // A clone equals its original and is a different object.
  boost::shared_ptr<GParameterSet> copy = clone<GParameterSet>();
  gunit_check(copy.get() != this, "GParameterSet: clone returned the object itself");
  gunit_check(copy->isEqualTo(*this), "GParameterSet: clone differs from its original");
  // Without parameters a mutation has nothing to change, and the inequality check below would
  // fail.
  if (empty()) return;

  // A mutated clone differs; loading it back makes both equal again.
  copy->mutate();
  gunit_check(copy->isDirty(), "GParameterSet: mutation must mark the fitness outdated");
  gunit_check(copy->isNotEqualTo(*this), "GParameterSet: mutation left the clone unchanged");
  boost::shared_ptr<GParameterSet> target = clone<GParameterSet>();
  target->load(copy.get());
  gunit_check(target->isEqualTo(*copy), "GParameterSet: a loaded object differs from its source");

  // Loading keeps the parameter objects of the target (no reallocation).
  std::vector<const GParameterBase*> before;
  for (const auto& p : *target) before.push_back(p.get());
  target->load(this);
  for (std::size_t i = 0; i < before.size(); ++i)
    gunit_check(target->at(i).get() == before[i], "GParameterSet: loading replaced a parameter object");
}

void GParameterSet::specificTestsFailuresExpected_GUnitTests() {
  GIndividual::specificTestsFailuresExpected_GUnitTests();
  bool refused = false;
  try {
    // size() is the first invalid position: with three parameters, 2 is the last valid one and 3
    // must be refused.
    pc_at<GParameterBase>(size());
  } catch (const geneva_error_condition&) {
    refused = true;
  }
  gunit_check(refused, "GParameterSet: access beyond the last parameter object must be refused");
}

void GParameterSet::load_(const GObject* cp) {
  const GParameterSet* p = selfAssignmentCheck<GParameterSet>(cp);
  GIndividual::load_(cp);
  loadContainer(data_, p->data_);
}

// Sets no dirty flag itself; the self-test expects the flag to be set once mutate() returns.
void GParameterSet::customMutations() {
  for (const auto& p : data_) p->mutate();
}

void GParameterSet::customRandomInit() {
  for (const auto& p : data_) p->randomInit();
}

} // namespace GenEvA
} // namespace Gem
