/*
 * Stores and serves the shared lists of partial-wave states. The lists start out empty and are
 * protected members, so it is for subclasses to fill them before a lookup can find anything. The
 * accessors hand out copies of the vectors, which still point to the same records. The extract
 * methods all go through one template that filters a list by J^PC.
 */
#include "PwaUtils/AbsStates.hh"

namespace {

// For each request in order, the elements of `all` whose J^PC equals it.
template <typename Record>
std::vector<boost::shared_ptr<const Record> > matchingJPC(
    const std::vector<boost::shared_ptr<const jpcRes> >& requests,
    const std::vector<boost::shared_ptr<const Record> >& all) {
  std::vector<boost::shared_ptr<const Record> > result;
  for (const auto& request : requests) {
    for (const auto& record : all) {
      // The right-hand side is a plain jpcRes, so the overload that ignores L, S and M is chosen.
      // Both pointers are dereferenced unchecked, so neither list may hold an empty one. A J^PC
      // requested twice yields its records twice.
      if (*record == *request) result.push_back(record);
    }
  }
  return result;
}

}  // namespace

AbsStates::AbsStates() {}

AbsStates::~AbsStates() {}

void AbsStates::print(std::ostream& os) const {
  for (const auto& state : _allStates) {
    if (state) state->print(os);
  }
}

std::vector<boost::shared_ptr<const JPCLSM> > AbsStates::allStates() const { return _allStates; }

std::vector<boost::shared_ptr<const jpcRes> > AbsStates::jpcStates() const { return _jpcStates; }

std::vector<boost::shared_ptr<const JPCLS> > AbsStates::jpclsStates() const { return _allJPCLS; }

std::vector<boost::shared_ptr<const JPCLSM> > AbsStates::extractJPCLSMStates(
    const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const {
  return matchingJPC(theJPCStates, _allStates);
}

std::vector<boost::shared_ptr<const JPCSM> > AbsStates::extractJPCSMStates(
    const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const {
  return matchingJPC(theJPCStates, _allJPCSM);
}

std::vector<boost::shared_ptr<const JPCLS> > AbsStates::extractJPCLSStates(
    boost::shared_ptr<const jpcRes> theJPCState) const {
  return matchingJPC(std::vector<boost::shared_ptr<const jpcRes> >(1, theJPCState), _allJPCLS);
}
