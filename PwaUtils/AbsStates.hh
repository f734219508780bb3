#ifndef PWAUTILS_ABSSTATES_HH
#define PWAUTILS_ABSSTATES_HH

// Common base of the partial-wave state enumerations: the four lists every
// enumeration fills, and the lookups over them.

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <vector>

#include "PwaUtils/DataUtils.hh"

class AbsStates {
public:
  AbsStates();
  virtual ~AbsStates();

  // Every non-empty entry of the (J^PC, L, S, M) list, one record line each.
  virtual void print(std::ostream& os) const;

  virtual std::vector<boost::shared_ptr<const JPCLSM> > allStates() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > jpcStates() const;
  virtual std::vector<boost::shared_ptr<const JPCLS> > jpclsStates() const;

  // For each requested J^PC, in request order, the matching records in list
  // order.  Matching compares the J^PC part only.
  virtual std::vector<boost::shared_ptr<const JPCLSM> > extractJPCLSMStates(
      const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const;
  virtual std::vector<boost::shared_ptr<const JPCSM> > extractJPCSMStates(
      const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const;
  // The (J^PC, L, S) combinations of one J^PC; the pointer must not be empty.
  virtual std::vector<boost::shared_ptr<const JPCLS> > extractJPCLSStates(
      boost::shared_ptr<const jpcRes> theJPCState) const;

  virtual bool calcJPCs() = 0;

protected:
  std::vector<boost::shared_ptr<const JPCLSM> > _allStates;
  std::vector<boost::shared_ptr<const JPCSM> > _allJPCSM;
  std::vector<boost::shared_ptr<const JPCLS> > _allJPCLS;
  std::vector<boost::shared_ptr<const jpcRes> > _jpcStates;
};

#endif
