#ifndef OMEGAPI_MOMEGAPIFCN_HH
#define OMEGAPI_MOMEGAPIFCN_HH

// The function Migrad minimises: Minuit's flat parameter vector mapped onto
// the couplings of the three groups, and the likelihood of that record.

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"
#include "Minuit2/FCNBase.h"
#include "Minuit2/MnUserParameters.h"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

class pbarpToOmegaPi0States;

namespace ROOT {
namespace Minuit2 {

class MOmegaPiFcn : public FCNBase {
public:
  explicit MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh);
  ~MOmegaPiFcn() override;

  double operator()(const std::vector<double>& par) const override;
  // The likelihood is a decimal logarithm: one standard deviation is where
  // it rises by 0.5 log10(e), not by 0.5.
  double Up() const override;

  // Per coupling its magnitude in [0, 1] and, except for the first coupling
  // of each group, its phase in [-pi, pi]; groups singlet, triplet M = 0,
  // triplet |M| = 1.
  void setMnUsrParams(MnUserParameters& upar) const;
  void setFitParamVal(OmegaPiData::fitParamVal& theParamVal, const std::vector<double>& par) const;

  // The suffixes of the groups in parameter names: "S", "T0", "T1".
  static const char* groupSuffix(int group);
  std::vector<boost::shared_ptr<const JPCLS>> groupCouplings(int group) const;

private:
  boost::shared_ptr<OmegaPiLh> _omegaPiLhPtr;
  boost::shared_ptr<const pbarpToOmegaPi0States> _barpToOmegaPi0States;
  // The three coupling lists, taken once.
  std::vector<boost::shared_ptr<const JPCLS>> _groups[3];
};

}  // namespace Minuit2
}  // namespace ROOT

#endif
