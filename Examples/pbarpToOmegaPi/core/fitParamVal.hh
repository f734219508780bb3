#ifndef OMEGAPI_FITPARAMVAL_HH
#define OMEGAPI_FITPARAMVAL_HH

#include "PwaUtils/DataUtils.hh"
#include "Utils/ZulvaneCollectionUtils.hh"

#include <boost/shared_ptr.hpp>

#include <complex>
#include <map>
#include <utility>
#include <vector>

// The three coupling groups in the order of the fit parameters: singlet,
// triplet M = 0, triplet |M| = 1.
enum class CouplingGroup { Singlet = 0, Triplet0 = 1, Triplet1 = 2 };
constexpr CouplingGroup allCouplingGroups[3] = {CouplingGroup::Singlet, CouplingGroup::Triplet0,
                                                CouplingGroup::Triplet1};

namespace OmegaPiData {

// (magnitude, phase) of each omega pi0 coupling, ordered by J, P, C, L, S.
typedef std::map<boost::shared_ptr<const JPCLS>, std::pair<double, double>, zulvane::Collection::SharedPtrLess>
    CouplingMap;

// The fit parameters: one map per spin structure of the initial state.
struct fitParamVal {
  CouplingMap omegaProdSinglet;   // singlet, M = 0
  CouplingMap omegaProdTriplet0;  // triplet, M = 0
  CouplingMap omegaProdTriplet1;  // triplet, |M| = 1 (one value for M = +1 and -1)

  CouplingMap& group(CouplingGroup g) {
    return g == CouplingGroup::Singlet ? omegaProdSinglet : g == CouplingGroup::Triplet0 ? omegaProdTriplet0 : omegaProdTriplet1;
  }
  const CouplingMap& group(CouplingGroup g) const { return const_cast<fitParamVal*>(this)->group(g); }
};

}  // namespace OmegaPiData

// The couplings c = r e^{i phi} as the amplitude basis takes them: per group,
// in the order of the state lists.
struct CouplingVector {
  std::vector<std::complex<double>> group[3];
};

#endif
