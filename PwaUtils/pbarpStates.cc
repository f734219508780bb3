/*
 * Enumerates the spin states of an antiproton-proton pair once, at construction, and afterwards
 * hands out copies of the lists or filtered selections. calcJPCs walks J, parity and the allowed
 * (L, S), keeps the projections M that couple, and files each result in the inherited lists and in
 * those sorted by spin structure. J^PC lists are filled through fillVec and hold no duplicates,
 * while the lists with L, S or M get an entry for each combination.
 */
#include "PwaUtils/pbarpStates.hh"

#include <cmath>
#include <cstdlib>

#include "ErrLogger/ErrLogger.hh"
#include "Utils/MathUtils.hh"
#include "qft/relativistic-quantum-mechanics/Spin.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

pbarpStates::pbarpStates() : pbarpStates(10) {}

pbarpStates::pbarpStates(int jmax)
    : AbsStates(), _jmax(jmax), _pbarJPC(Spin(1, 2), -1, 1), _pJPC(Spin(1, 2), 1, 1) {
  // The enumeration reads _jmax and the two particles' quantum numbers, so they must be set before
  // this call. Inside a constructor the virtual call runs this class's version, even while a
  // derived object is being built.
  calcJPCs();
}

pbarpStates::~pbarpStates() {}

bool pbarpStates::calcJPCs() {
  for (int j = 0; j <= _jmax; ++j) {
    const Spin J(j, 1);
    for (int P = -1; P <= 1; P += 2) {
      std::vector<LS> validLS = GetValidLS(J, P, _pbarJPC.J, _pbarJPC.P, _pJPC.J, _pJPC.P);
      LogDebug << "valid LS combinations for JP(pbar p)=" << j << " " << P << endmsg;

      for (const LS& ls : validLS) {
        const Spin L(ls.L, 1);
        const Spin S = ls.S;
        // C of a fermion-antifermion pair is (-1)^(L+S): L=1, S=0 gives -1, while L=1, S=1 gives
        // +1.
        const int C = pow(-1, static_cast<int>(ls.L + static_cast<double>(S)));
        LogDebug << "L=" << ls.L << " S=" << S << " ==> C=" << C << endmsg;

        boost::shared_ptr<const jpcRes> jpc(new jpcRes(J, P, C));

        // Projections on the beam axis that the state can populate.
        std::vector<Spin> keptM;
        // L has no projection on the beam axis, so J and S share the same M and S's range covers
        // every case.
        for (Spin M(-static_cast<double>(S)); static_cast<double>(M) <= static_cast<double>(S); ++M) {
          const double cg = Clebsch(L, Spin(0, 1), S, M, J, M);
          LogDebug << "Clebsch(L,0,S,M=" << M << ", j,M=" << M << "): " << cg << endmsg;
          // For L=1, S=1, J=1 the M=0 coefficient vanishes, which leaves M=-1 and M=+1. The
          // threshold absorbs rounding.
          if (std::fabs(cg) > 1e-8) keptM.push_back(M);
        }
        if (keptM.empty()) continue;

        // A J^PC reached twice, such as 1^-- through L=0 and L=2, is stored once here but gets a
        // JPCLS for each L.
        fillVec(jpc, _jpcStates);
        boost::shared_ptr<const JPCLS> jpcls(new JPCLS(jpc, L, S));
        _allJPCLS.push_back(jpcls);

        for (const Spin& M : keptM) {
          // There is no duplicate check here, so the same (J^PC, S, M) from two L values is
          // entered twice, in step with _allStates.
          _allJPCSM.push_back(boost::shared_ptr<const JPCSM>(new JPCSM(jpc, S, M)));
          const double cg = Clebsch(L, Spin(0, 1), S, M, J, M);
          _allStates.push_back(boost::shared_ptr<const JPCLSM>(new JPCLSM(jpcls, M, cg)));

          const double s = static_cast<double>(S);
          const double m = static_cast<double>(M);
          if (s == 0.) {
            fillVec(jpc, _singletStates);
          } else if (s == 1.) {
            if (m == 0.) {
              fillVec(jpc, _tripletM0States);
            } else if (m == 1.) {
              fillVec(jpc, _tripletMp1States);
            } else if (m == -1.) {
              fillVec(jpc, _tripletMm1States);
            } else {
              LogAlert << "pbar p state with S=" << S << " and M=" << M << " cannot exitst!!!" << C << endmsg;
              exit(1);
            }
          } else {
            LogAlert << "pbar p state with S=" << S << " cannot exitst!!!" << C << endmsg;
            exit(1);
          }
        }
      }
    }
    LogDebug << "\n" << endmsg;
  }
  return true;
}

void pbarpStates::fillVec(boost::shared_ptr<const jpcRes> currentRes,
                          std::vector<boost::shared_ptr<const jpcRes> >& theVec) {
  if (!currentRes) {
    LogAlert << "shared object containss 0 pointer!!!" << endmsg;
    exit(1);
  }
  for (const auto& held : theVec) {
    if (!held) {
      LogAlert << "shared object containss 0 pointer!!!" << endmsg;
      exit(1);
    }
    // Equality is by value, so the record entered first stays and later equal ones are dropped.
    if (*held == *currentRes) return;
  }
  theVec.push_back(currentRes);
}

std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::extractJPCStates(
    std::vector<boost::shared_ptr<const jpcRes> > theJPCRequests,
    std::vector<boost::shared_ptr<const jpcRes> > jpcStatesAll) const {
  std::vector<boost::shared_ptr<const jpcRes> > result;
  for (const auto& request : theJPCRequests) {
    for (const auto& state : jpcStatesAll) {
      if (*state == *request) result.push_back(state);
    }
  }
  return result;
}

std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::singletStates() const { return _singletStates; }
std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::tripletM0States() const { return _tripletM0States; }
std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::tripletMp1States() const { return _tripletMp1States; }
std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::tripletMm1States() const { return _tripletMm1States; }

std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::extractSingletStates(
    const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const {
  return extractJPCStates(theJPCStates, _singletStates);
}

std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::extractTripletM0States(
    const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const {
  return extractJPCStates(theJPCStates, _tripletM0States);
}

std::vector<boost::shared_ptr<const jpcRes> > pbarpStates::extractTripletM1States(
    const std::vector<boost::shared_ptr<const jpcRes> >& theJPCStates) const {
  // The M=-1 list holds the same J^PC, because the coefficients for M and -M differ at most in
  // sign.
  return extractJPCStates(theJPCStates, _tripletMp1States);
}

void pbarpStates::print(std::ostream& os) const {
  os << "initital states of the pbar p annihilation for Jmax = " << _jmax << " are: " << std::endl;
  AbsStates::print(os);
}
