#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/CouplingPrinter.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <cmath>
#include <cstdlib>

namespace ROOT {
namespace Minuit2 {

namespace {
// The layout needs the states, so the pointer is checked before it is built.
const pbarpToOmegaPi0States& statesOf(const boost::shared_ptr<OmegaPiLh>& lh) {
  if (!lh) {
    LogAlert << "OmegaPiLh pointer is 0 !!!!" << endmsg;
    exit(1);
  }
  return *lh->omegaPi0States();
}
// The DEBUG dump of the couplings: a message for the name of each coupling
// and one for its values.
class DebugCouplingLines : public CouplingLines {
public:
  void heading(const char* text) override;
  void coupling(const std::string& name, double magnitude, double phase) override;
  void end() override;
};
}  // namespace

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh)
    : _omegaPiLhPtr(omegaPiLh), _layout(statesOf(omegaPiLh)) {}

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const WaveSetRequest& waves)
    : _omegaPiLhPtr(omegaPiLh), _layout(statesOf(omegaPiLh), waves) {}

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const FitParameterLayout& layout)
    : _omegaPiLhPtr(omegaPiLh), _layout((statesOf(omegaPiLh), layout)) {}

MOmegaPiFcn::~MOmegaPiFcn() {}

double MOmegaPiFcn::Up() const { return 0.5 * std::log10(std::exp(1.)); }

void MOmegaPiFcn::setMnUsrParams(MnUserParameters& upar) const {
  for (const FitParameter& p : _layout.parameters()) upar.Add(p.name, p.start, p.step, p.lower, p.upper);
}

void MOmegaPiFcn::setFitParamVal(OmegaPiData::fitParamVal& theParamVal, const std::vector<double>& par) const {
  theParamVal = _layout.toFitParamVal(par);
}

double MOmegaPiFcn::operator()(const std::vector<double>& par) const {
  const double result = _omegaPiLhPtr->calcLogLh(_layout.toCouplings(par));
  logEvaluation(result, par);
  return result;
}

double MOmegaPiFcn::valueAndGradient(const std::vector<double>& par, std::vector<double>& gradient) const {
  const double result = _omegaPiLhPtr->calcLogLhAndGradient(_layout, par, gradient);
  logEvaluation(result, par);
  return result;
}

std::vector<double> MOmegaPiFcn::Gradient(const std::vector<double>& par) const {
  std::vector<double> gradient;
  valueAndGradient(par, gradient);
  return gradient;
}

void MOmegaPiFcn::logEvaluation(double result, const std::vector<double>& par) const {
  if (!ErrLogger::instance()->logger().isPriorityEnabled(log4cpp::Priority::DEBUG)) return;
  LogDebug << "logLh= " << result << endmsg;
  DebugCouplingLines lines;
  printCouplings(_layout, _layout.toFitParamVal(par), lines);
}

namespace {
void DebugCouplingLines::heading(const char* text) { LogDebug << text << endmsg; }
void DebugCouplingLines::coupling(const std::string& name, double magnitude, double phase) {
  LogDebug << name << endmsg;
  LogDebug << "\t mag:" << magnitude << "\t phi:" << phase << endmsg;
}

void DebugCouplingLines::end() { LogDebug << "" << endmsg; }
}  // namespace

}  // namespace Minuit2
}  // namespace ROOT
