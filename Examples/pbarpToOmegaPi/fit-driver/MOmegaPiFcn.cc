#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <cmath>
#include <cstdlib>

namespace ROOT {
namespace Minuit2 {

namespace {
const double pi = 3.141592653589793;
}

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh) : _omegaPiLhPtr(omegaPiLh) {
  if (!_omegaPiLhPtr) {
    LogAlert << "OmegaPiLh pointer is 0 !!!!" << endmsg;
    exit(1);
  }
  _barpToOmegaPi0States = _omegaPiLhPtr->omegaPi0States();
  _groups[0] = _barpToOmegaPi0States->jpclsSinglet();
  _groups[1] = _barpToOmegaPi0States->jpclsTriplet0();
  _groups[2] = _barpToOmegaPi0States->jpclsTriplet1();
}

MOmegaPiFcn::~MOmegaPiFcn() {}

const char* MOmegaPiFcn::groupSuffix(int group) {
  static const char* suffixes[3] = {"S", "T0", "T1"};
  return suffixes[group];
}

std::vector<boost::shared_ptr<const JPCLS>> MOmegaPiFcn::groupCouplings(int group) const { return _groups[group]; }

double MOmegaPiFcn::Up() const { return 0.5 * std::log10(std::exp(1.)); }

void MOmegaPiFcn::setMnUsrParams(MnUserParameters& upar) const {
  for (int g = 0; g < 3; ++g) {
    for (size_t i = 0; i < _groups[g].size(); ++i) {
      const std::string name = _groups[g][i]->name() + groupSuffix(g);
      upar.Add(name + "mag", 0.5, 0.1, 0., 1.);
      if (i > 0) upar.Add(name + "phi", 0., 0.1, -pi, pi);
    }
  }
}

void MOmegaPiFcn::setFitParamVal(OmegaPiData::fitParamVal& theParamVal, const std::vector<double>& par) const {
  const size_t expected = _groups[0].size() + _groups[1].size() + _groups[2].size();
  const long n = 2 * static_cast<long>(expected) - 3;
  if (static_cast<long>(par.size()) != n) {
    LogAlert << "size of parameters wrong!!! par.size()=" << par.size()
             << "\tJPCLSOmegaSinglet.size()+JPCLSOmegaTriplet0.size()+JPCLSOmegaTriplet1.size()-3=" << n << endmsg;
    exit(1);
  }
  OmegaPiData::CouplingMap* maps[3] = {&theParamVal.omegaProdSinglet, &theParamVal.omegaProdTriplet0,
                                       &theParamVal.omegaProdTriplet1};
  size_t index = 0;
  for (int g = 0; g < 3; ++g) {
    for (size_t i = 0; i < _groups[g].size(); ++i) {
      const double magnitude = par[index++];
      const double phase = (i == 0) ? 0. : par[index++];
      (*maps[g])[_groups[g][i]] = std::make_pair(magnitude, phase);
    }
  }
}

double MOmegaPiFcn::operator()(const std::vector<double>& par) const {
  OmegaPiData::fitParamVal theParamVal;
  setFitParamVal(theParamVal, par);
  const double result = _omegaPiLhPtr->calcLogLh(theParamVal);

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
  return result;
}

}  // namespace Minuit2
}  // namespace ROOT
