#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include "ErrLogger/ErrLogger.hh"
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
}  // namespace

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh)
    : _omegaPiLhPtr(omegaPiLh), _layout(statesOf(omegaPiLh)) {}

MOmegaPiFcn::~MOmegaPiFcn() {}

double MOmegaPiFcn::Up() const { return 0.5 * std::log10(std::exp(1.)); }

void MOmegaPiFcn::setMnUsrParams(MnUserParameters& upar) const {
  for (const FitParameter& p : _layout.parameters()) upar.Add(p.name, p.start, p.step, p.lower, p.upper);
}

void MOmegaPiFcn::setFitParamVal(OmegaPiData::fitParamVal& theParamVal, const std::vector<double>& par) const {
  if (par.size() != _layout.size()) {
    const long n = 2 * static_cast<long>(_layout.couplings().size()) - 3;
    LogAlert << "size of parameters wrong!!! par.size()=" << par.size()
             << "\tJPCLSOmegaSinglet.size()+JPCLSOmegaTriplet0.size()+JPCLSOmegaTriplet1.size()-3=" << n << endmsg;
    exit(1);
  }
  theParamVal = _layout.toFitParamVal(par);
}

double MOmegaPiFcn::operator()(const std::vector<double>& par) const {
  OmegaPiData::fitParamVal theParamVal;
  setFitParamVal(theParamVal, par);
  const double result = _omegaPiLhPtr->calcLogLh(theParamVal);
  logEvaluation(result, theParamVal);
  return result;
}

double MOmegaPiFcn::valueAndGradient(const std::vector<double>& par, std::vector<double>& gradient) const {
  OmegaPiData::fitParamVal theParamVal;
  setFitParamVal(theParamVal, par);
  const double result = _omegaPiLhPtr->calcLogLhAndGradient(_layout, par, gradient);
  logEvaluation(result, theParamVal);
  return result;
}

std::vector<double> MOmegaPiFcn::Gradient(const std::vector<double>& par) const {
  std::vector<double> gradient;
  valueAndGradient(par, gradient);
  return gradient;
}

void MOmegaPiFcn::logEvaluation(double result, const OmegaPiData::fitParamVal& theParamVal) const {
  LogDebug << "logLh= " << result << endmsg;
  static const char* headings[3] = {"***fit parameter singlet states*** ", "***fit parameter triplet m=0 states*** ",
                                    "***fit parameter triplet m=1 states*** "};
  const OmegaPiData::CouplingMap* maps[3] = {&theParamVal.omegaProdSinglet, &theParamVal.omegaProdTriplet0,
                                             &theParamVal.omegaProdTriplet1};
  for (int g = 0; g < 3; ++g) {
    LogDebug << headings[g] << endmsg;
    for (const auto& entry : *maps[g]) {
      LogDebug << entry.first->name() << endmsg;
      LogDebug << "\t mag:" << entry.second.first << "\t phi:" << entry.second.second << endmsg;
    }
  }
  LogDebug << "" << endmsg;
}

}  // namespace Minuit2
}  // namespace ROOT
