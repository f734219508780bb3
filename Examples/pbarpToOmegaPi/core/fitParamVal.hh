#ifndef OMEGAPI_FITPARAMVAL_HH
#define OMEGAPI_FITPARAMVAL_HH

#include "PwaUtils/DataUtils.hh"
#include "Utils/ZulvaneCollectionUtils.hh"

#include <boost/shared_ptr.hpp>

#include <map>
#include <utility>

namespace OmegaPiData {

// (magnitude, phase) of each omega pi0 coupling, ordered by J, P, C, L, S.
typedef std::map<boost::shared_ptr<const JPCLS>, std::pair<double, double>, zulvane::Collection::SharedPtrLess>
    CouplingMap;

// The fit parameters: one map per spin structure of the initial state.
struct fitParamVal {
  CouplingMap omegaProdSinglet;   // singlet, M = 0
  CouplingMap omegaProdTriplet0;  // triplet, M = 0
  CouplingMap omegaProdTriplet1;  // triplet, |M| = 1 (one value for M = +1 and -1)
};

}  // namespace OmegaPiData

#endif
