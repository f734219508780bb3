#ifndef PWAUTILS_PBARPSTATES_HH
#define PWAUTILS_PBARPSTATES_HH

// The antiproton-proton initial states up to a maximal total spin: J^PC,
// (L, S) and the beam-axis projections M with a non-zero <L 0; S M | J M>,
// sorted by spin structure (singlet, triplet M = 0, +1, -1).

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <vector>

#include "PwaUtils/AbsStates.hh"
#include "PwaUtils/DataUtils.hh"

class pbarpStates : public AbsStates {
public:
  pbarpStates();  // jmax = 10
  explicit pbarpStates(int jmax);
  ~pbarpStates() override;

  // Heading line, then one line per (J^PC, L, S, M) state.
  void print(std::ostream& os) const override;

  virtual std::vector<boost::shared_ptr<const jpcRes> > singletStates() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > tripletM0States() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > tripletMp1States() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > tripletMm1States() const;

  // The requested J^PC that have a state of the given spin structure, in
  // request order.  extractTripletM1States looks at the M = +1 list.
  virtual std::vector<boost::shared_ptr<const jpcRes> > extractSingletStates(
      const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > extractTripletM0States(
      const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > extractTripletM1States(
      const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const;

  // For each request in order, the elements of jpcStatesAll equal to it.
  std::vector<boost::shared_ptr<const jpcRes> > extractJPCStates(
      std::vector<boost::shared_ptr<const jpcRes> > theJPCRequests,
      std::vector<boost::shared_ptr<const jpcRes> > jpcStatesAll) const;

  // Appends currentRes unless theVec already holds an equal J^PC.  An empty
  // pointer, given or found in the list, is fatal.
  void fillVec(boost::shared_ptr<const jpcRes> currentRes,
               std::vector<boost::shared_ptr<const jpcRes> >& theVec);

  // The enumeration; run once by the constructor.
  bool calcJPCs() override;

protected:
  int _jmax;
  jpcRes _pbarJPC;
  jpcRes _pJPC;
  std::vector<boost::shared_ptr<const jpcRes> > _singletStates;
  std::vector<boost::shared_ptr<const jpcRes> > _tripletM0States;
  std::vector<boost::shared_ptr<const jpcRes> > _tripletMp1States;
  std::vector<boost::shared_ptr<const jpcRes> > _tripletMm1States;
};

#endif
