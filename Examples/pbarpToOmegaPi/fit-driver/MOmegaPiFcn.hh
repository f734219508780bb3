#ifndef OMEGAPI_MOMEGAPIFCN_HH
#define OMEGAPI_MOMEGAPIFCN_HH

// The function Migrad minimises: Minuit's flat parameter vector mapped onto
// the couplings of the three groups (FitParameterLayout::toCouplings), and
// the likelihood at those couplings.

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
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
  // The couplings of a wave set only (FitParameterLayout).
  MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const WaveSetRequest& waves);
  // On a layout of the likelihood's states.
  MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const FitParameterLayout& layout);
  ~MOmegaPiFcn() override;

  double operator()(const std::vector<double>& par) const override;
  // The exact gradient of the likelihood at par, in layout order.  Value and
  // gradient come from one pass over the data and count as one evaluation
  // (one "current LH = " line).
  std::vector<double> Gradient(const std::vector<double>& par) const;
  double valueAndGradient(const std::vector<double>& par, std::vector<double>& gradient) const;
  // The value, the gradient and the exact Hessian (row-major) at par, from
  // one pass over the data, as one evaluation.
  double valueGradientAndHessian(const std::vector<double>& par, std::vector<double>& gradient,
                                 std::vector<double>& hessian) const;
  // The likelihood is a decimal logarithm: one standard deviation is where
  // it rises by 0.5 log10(e), not by 0.5.
  double Up() const override;

  // The parameters of the layout: per coupling its magnitude in [0, 1] and,
  // except for the first coupling of each group, its phase in [-pi, pi].
  void setMnUsrParams(MnUserParameters& upar) const;
  // The record of a parameter vector, for the reports.
  void setFitParamVal(OmegaPiData::fitParamVal& theParamVal, const std::vector<double>& par) const;

  const FitParameterLayout& layout() const { return _layout; }
  boost::shared_ptr<OmegaPiLh> omegaPiLh() const { return _omegaPiLhPtr; }

  // The DEBUG dump of an evaluation (the value, then per group a heading
  // and per coupling its name and its magnitude and phase), laid out as the
  // logger writes it, its numbers formatted as a stream formats them.
  std::string debugDump(double result, const std::vector<double>& par) const;
  // The same dump as one logger message per line: the reference of the text.
  void logDebugDumpLineByLine(double result, const std::vector<double>& par) const;

private:
  // The DEBUG dump of the values the likelihood saw, written in one piece.
  void logEvaluation(double result, const std::vector<double>& par) const;

  boost::shared_ptr<OmegaPiLh> _omegaPiLhPtr;
  FitParameterLayout _layout;
};

}  // namespace Minuit2
}  // namespace ROOT

#endif
