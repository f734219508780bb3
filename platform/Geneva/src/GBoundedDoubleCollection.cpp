/*
 * Holds bounded doubles by shared pointer and mutates them together. A member with its own adaptor
 * uses that one, and the others share the collection's. The plain-state methods handle the
 * collection's adaptor first and then the members in order, passing the same cursors along, so all
 * three must keep the same sequence.
 */
#include "GBoundedDoubleCollection.hpp"

#include "GHelperFunctionsT.hpp"

namespace Gem {
namespace GenEvA {

// Copying the vector itself would leave both collections mutating the same members.
GBoundedDoubleCollection::GBoundedDoubleCollection(const GBoundedDoubleCollection& cp)
    : GParameterBaseWithAdaptorsT<double>(cp), data_(cloneContainer(cp.data_)) {}

// Stores the pointer itself, so the caller still shares the member. Refusing empty pointers here
// lets the loops below dereference without a check.
void GBoundedDoubleCollection::push_back(const boost::shared_ptr<GBoundedDouble>& member) {
  if (!member) throw geneva_error_condition("GBoundedDoubleCollection::push_back(): empty pointer");
  data_.push_back(member);
}

// The member returned is shared and modifiable, so changes made through it show up in the
// collection.
boost::shared_ptr<GBoundedDouble> GBoundedDoubleCollection::at(const std::size_t& pos) const {
  if (pos >= data_.size()) throw geneva_error_condition("GBoundedDoubleCollection::at(): position out of range");
  return data_[pos];
}

std::vector<double> GBoundedDoubleCollection::values() const {
  std::vector<double> v;
  v.reserve(data_.size());
  for (const auto& m : data_) v.push_back(m->value());
  return v;
}

void GBoundedDoubleCollection::mutate() {
  if (data_.empty()) return;
  if (!hasAdaptor()) {
    // A member without an adaptor throws here, after the members before it have already mutated.
    for (const auto& m : data_) m->mutate();  // each needs an adaptor of its own
    return;
  }
  GAdaptorT<double>& adaptor = *getAdaptor();
  // Runs once per call, before the loop, so all members using the shared adaptor see the same
  // adapted state.
  adaptor.adaptIfDue();
  bool changed = false;
  for (const auto& m : data_) {
    if (m->hasAdaptor()) {
      m->mutate();
      // mutate() returns nothing, so the member counts as changed even if its value stayed the
      // same.
      changed = true;
    } else if (m->applyMutation(adaptor)) {
      changed = true;
    }
  }
  // Reached only if no member has its own adaptor and the shared one reported no mutation; one
  // random member is then forced. The early return for an empty collection guarantees an index to
  // draw.
  if (!changed) data_[Gem::Util::localRandom().discreteRandom(data_.size())]->forceMutation(adaptor);
}

void GBoundedDoubleCollection::collectPlain(plainState& s) const {
  collectAdaptorPlain(s);
  for (const auto& m : data_) m->collectPlain(s);
}

// Running this over the whole collection before takePlain() avoids stopping halfway with some
// members already overwritten. With three members, value advances by three on success.
bool GBoundedDoubleCollection::plainFits(const plainState& s, std::size_t& value, std::size_t& adaptor,
                                         std::string& why) const {
  if (!adaptorPlainFits(s, adaptor, why)) return false;
  for (const auto& m : data_)
    if (!m->plainFits(s, value, adaptor, why)) return false;
  return true;
}

void GBoundedDoubleCollection::takePlain(const plainState& s, std::size_t& value, std::size_t& adaptor) {
  takeAdaptorPlain(s, adaptor);
  for (const auto& m : data_) m->takePlain(s, value, adaptor);
}

void GBoundedDoubleCollection::randomInit() {
  for (const auto& m : data_) m->randomInit();
}

boost::optional<std::string> GBoundedDoubleCollection::checkRelationshipWith(const GObject& cp,
                                                                             const Gem::Util::expectation& e,
                                                                             const double& limit,
                                                                             const std::string& caller,
                                                                             const std::string& y_name,
                                                                             const bool& withMessages) const {
  const GBoundedDoubleCollection* p = selfAssignmentCheck<GBoundedDoubleCollection>(&cp);
  const std::string me = "GBoundedDoubleCollection";
  std::vector<boost::optional<std::string> > d;
  d.push_back(GParameterBaseWithAdaptorsT<double>::checkRelationshipWith(cp, e, limit, me, y_name, withMessages));
  checkContainer(d, data_, p->data_, e, limit, me, y_name + ".data_", withMessages);
  return Gem::Util::POD::evaluateDiscrepancies(me, caller, d, e);
}

bool GBoundedDoubleCollection::modify_GUnitTests() {
  bool changed = false;
  // The call stands left of || so that every member is modified; the other way round, evaluation
  // would stop after the first success.
  for (const auto& m : data_) changed = m->modify_GUnitTests() || changed;
  return changed;
}

void GBoundedDoubleCollection::load_(const GObject* cp) {
  const GBoundedDoubleCollection* p = selfAssignmentCheck<GBoundedDoubleCollection>(cp);
  GParameterBaseWithAdaptorsT<double>::load_(cp);
  loadContainer(data_, p->data_);
}

// The copy constructor does the cloning of members, and the caller takes over the raw pointer.
GObject* GBoundedDoubleCollection::clone_() const { return new GBoundedDoubleCollection(*this); }

} // namespace GenEvA
} // namespace Gem
