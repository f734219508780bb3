/*
 * Enumerates the couplings (J^PC, L, S) that lead from antiproton-proton states to omega pi0 and
 * groups them by the spin structure of the initial state. The constructor checks its input and
 * runs calcJPCs, which filters the initial states, creates the coupling records with their spin
 * projections and then derives the group lists from the full lists. The accessors and print read
 * what that pass stored. Records are held by shared pointer, so one coupling can stand in two
 * groups without being copied.
 */
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <cstdlib>

#include "ErrLogger/ErrLogger.hh"
#include "qft/relativistic-quantum-mechanics/Spin.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

namespace {

// The heading is written for an empty list too, so print gives the same eight blocks whatever the
// states are.
template <typename Record>
void printBlock(std::ostream& os, const char* heading,
                const std::vector<boost::shared_ptr<const Record> >& records) {
  os << heading << std::endl;
  for (const auto& record : records) {
    record->print(os);
    os << std::endl;
  }
}

}  // namespace

// The omega enters as 1^-- and the pi0 as 0^-+. The pointer is tested before calcJPCs runs, since
// that dereferences it.
pbarpToOmegaPi0States::pbarpToOmegaPi0States(boost::shared_ptr<pbarpStates> thePbarpStates)
    : AbsStates(), _omegaJPC(Spin(1, 1), -1, -1), _piJPC(Spin(0, 1), -1, 1), _pbarpStatesAll(thePbarpStates) {
  if (!_pbarpStatesAll) {
    LogAlert << "_pbarpStatesAll==0 !!!" << endmsg;
    exit(1);
  }
  calcJPCs();
}

pbarpToOmegaPi0States::~pbarpToOmegaPi0States() {}

// Appends to the inherited lists without clearing them, so a second run on the same object would
// enter the states twice.
bool pbarpToOmegaPi0States::calcJPCs() {
  const std::vector<boost::shared_ptr<const jpcRes> > initialStates = _pbarpStatesAll->jpcStates();
  for (const auto& initial : initialStates) {
    // C parity is conserved: only C = -1 initial states reach omega pi0.
    if (initial->C != _omegaJPC.C * _piJPC.C) continue;

    // Two negative parities give P = (-1)^L, and the total spin is 1. So 1^+- has L = 0 and 2,
    // while 1^-- has only L = 1.
    std::vector<LS> validLS =
        GetValidLS(initial->J, initial->P, _omegaJPC.J, _omegaJPC.P, _piJPC.J, _piJPC.P);
    if (validLS.empty()) continue;

    LogDebug << "valid LS combinations for JP(pbar p -> omega pi0)=" << initial->J << " " << initial->P
             << endmsg;
    _jpcStates.push_back(initial);

    for (const LS& ls : validLS) {
      LogDebug << "L=" << ls.L << " S=" << ls.S << endmsg;
      const Spin L(ls.L, 1);
      boost::shared_ptr<const JPCLS> jpcls(new JPCLS(initial, L, ls.S));
      _allJPCLS.push_back(jpcls);
      // Every projection is kept, also one with a zero coefficient.
      for (Spin M(-static_cast<double>(ls.S)); static_cast<double>(M) <= static_cast<double>(ls.S); ++M) {
        // L has projection 0 along the omega's flight direction, so J and S share the projection
        // M. For 1^-- with L = 1, M = 0 gives <1 0; 1 0 | 1 0> = 0.
        const double cg = Clebsch(L, Spin(0, 1), ls.S, M, initial->J, M);
        _allStates.push_back(boost::shared_ptr<const JPCLSM>(new JPCLSM(jpcls, M, cg)));
      }
    }
  }

  // These calls need the finished _jpcStates, and the coupling lists below need their results.
  // 1^-- is in both triplet lists, so its coupling lands in both groups.
  _pbarpSingletToOmegaPi = _pbarpStatesAll->extractSingletStates(_jpcStates);
  _pbarpTripletM0ToOmegaPi = _pbarpStatesAll->extractTripletM0States(_jpcStates);
  _pbarpTripletM1ToOmegaPi = _pbarpStatesAll->extractTripletM1States(_jpcStates);

  _JPCLSomegaProdSinglet = extractJPCLSStates(_pbarpSingletToOmegaPi, _allJPCLS);
  _JPCLSomegaProdTripletM0 = extractJPCLSStates(_pbarpTripletM0ToOmegaPi, _allJPCLS);
  _JPCLSomegaProdTripletM1 = extractJPCLSStates(_pbarpTripletM1ToOmegaPi, _allJPCLS);
  return true;
}

std::vector<boost::shared_ptr<const JPCLS> > pbarpToOmegaPi0States::extractJPCLSStates(
    std::vector<boost::shared_ptr<const jpcRes> > theJPCRequests,
    std::vector<boost::shared_ptr<const JPCLS> > jpclsStatesAll) const {
  std::vector<boost::shared_ptr<const JPCLS> > result;
  for (const auto& request : theJPCRequests) {
    for (const auto& jpcls : jpclsStatesAll) {
      // Only J, P and C decide here: a request for 1^+- collects both L = 0 and L = 2.
      if (*jpcls == *request) result.push_back(jpcls);
    }
  }
  return result;
}

std::vector<boost::shared_ptr<const jpcRes> > pbarpToOmegaPi0States::pbarpSingletStates() const {
  return _pbarpSingletToOmegaPi;
}
std::vector<boost::shared_ptr<const jpcRes> > pbarpToOmegaPi0States::pbarpTripletM0States() const {
  return _pbarpTripletM0ToOmegaPi;
}
std::vector<boost::shared_ptr<const jpcRes> > pbarpToOmegaPi0States::pbarpTripletM1States() const {
  return _pbarpTripletM1ToOmegaPi;
}
std::vector<boost::shared_ptr<const JPCLS> > pbarpToOmegaPi0States::jpclsSinglet() const {
  return _JPCLSomegaProdSinglet;
}
std::vector<boost::shared_ptr<const JPCLS> > pbarpToOmegaPi0States::jpclsTriplet0() const {
  return _JPCLSomegaProdTripletM0;
}
std::vector<boost::shared_ptr<const JPCLS> > pbarpToOmegaPi0States::jpclsTriplet1() const {
  return _JPCLSomegaProdTripletM1;
}

void pbarpToOmegaPi0States::print(std::ostream& os) const {
  os << "pbarpToOmegaPi0States::print" << "\n";
  printBlock(os, "The contributed JPC initial states are:", _jpcStates);
  printBlock(os, "The initial JPC singlet states are:", _pbarpSingletToOmegaPi);
  printBlock(os, "The initial JPC triplet M=0 states are:", _pbarpTripletM0ToOmegaPi);
  printBlock(os, "The initial JPC triplet M=1 states are:", _pbarpTripletM1ToOmegaPi);
  printBlock(os, "The contributed JPC LS combinations for the omega production are:", _allJPCLS);
  printBlock(os, "The fit parameter for the pbarp singet states are:", _JPCLSomegaProdSinglet);
  printBlock(os, "The fit parameter for the pbarp triplet M=0 states are:", _JPCLSomegaProdTripletM0);
  printBlock(os, "The fit parameter for the pbarp triplet M=+-1 states are:", _JPCLSomegaProdTripletM1);
}
