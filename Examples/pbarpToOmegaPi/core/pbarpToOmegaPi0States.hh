#ifndef EXAMPLES_PBARPTOOMEGAPI_PBARPTOOMEGAPI0STATES_HH
#define EXAMPLES_PBARPTOOMEGAPI_PBARPTOOMEGAPI0STATES_HH

// The omega pi0 couplings (J^PC, L, S) of the antiproton-proton initial
// states, the free parameters of the fit, split by the spin structure of the
// initial state that carries them: singlet, triplet M = 0, triplet M = +-1.

#include <boost/shared_ptr.hpp>

#include <ostream>
#include <vector>

#include "PwaUtils/AbsStates.hh"
#include "PwaUtils/DataUtils.hh"
#include "PwaUtils/pbarpStates.hh"

class pbarpToOmegaPi0States : public AbsStates {
public:
  // An empty pointer is fatal.
  explicit pbarpToOmegaPi0States(boost::shared_ptr<pbarpStates> thePbarpStates);
  ~pbarpToOmegaPi0States() override;

  // Eight headed blocks: initial J^PC, their spin structures, all couplings
  // and the couplings of each spin structure.
  void print(std::ostream& os) const override;

  // The enumeration; run once by the constructor.
  bool calcJPCs() override;

  // Contributing initial J^PC with a singlet, triplet M = 0 or triplet M = +1
  // state, in the order of jpcStates().
  virtual std::vector<boost::shared_ptr<const jpcRes> > pbarpSingletStates() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > pbarpTripletM0States() const;
  virtual std::vector<boost::shared_ptr<const jpcRes> > pbarpTripletM1States() const;
  // Their omega pi0 couplings; the triplet M = +-1 list serves both signs.
  virtual std::vector<boost::shared_ptr<const JPCLS> > jpclsSinglet() const;
  virtual std::vector<boost::shared_ptr<const JPCLS> > jpclsTriplet0() const;
  virtual std::vector<boost::shared_ptr<const JPCLS> > jpclsTriplet1() const;

  using AbsStates::extractJPCLSStates;
  // For each request in order, the couplings of jpclsStatesAll with its J^PC.
  std::vector<boost::shared_ptr<const JPCLS> > extractJPCLSStates(
      std::vector<boost::shared_ptr<const jpcRes> > theJPCRequests,
      std::vector<boost::shared_ptr<const JPCLS> > jpclsStatesAll) const;

protected:
  jpcRes _omegaJPC;
  jpcRes _piJPC;
  boost::shared_ptr<pbarpStates> _pbarpStatesAll;
  std::vector<boost::shared_ptr<const jpcRes> > _pbarpSingletToOmegaPi;
  std::vector<boost::shared_ptr<const jpcRes> > _pbarpTripletM0ToOmegaPi;
  std::vector<boost::shared_ptr<const jpcRes> > _pbarpTripletM1ToOmegaPi;
  std::vector<boost::shared_ptr<const JPCLS> > _JPCLSomegaProdSinglet;
  std::vector<boost::shared_ptr<const JPCLS> > _JPCLSomegaProdTripletM0;
  std::vector<boost::shared_ptr<const JPCLS> > _JPCLSomegaProdTripletM1;
};

#endif
