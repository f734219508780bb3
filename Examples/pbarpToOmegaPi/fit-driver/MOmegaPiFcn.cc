#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/CouplingPrinter.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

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
// The locations the dump's lines name, one per kind of line.
struct DumpLocations {
  std::string value, heading, name, values, end;
};
const DumpLocations& dumpLocations() {
  static const DumpLocations locations{ErrLogger::location(__FILE__, __LINE__),   // the value
                                       ErrLogger::location(__FILE__, __LINE__),   // a group's heading
                                       ErrLogger::location(__FILE__, __LINE__),   // a coupling's name
                                       ErrLogger::location(__FILE__, __LINE__),   // its values
                                       ErrLogger::location(__FILE__, __LINE__)};  // the end
  return locations;
}

// The DEBUG dump of the couplings: a message for the name of each coupling
// and one for its values, each a message of the logger.
class DebugCouplingLines : public CouplingLines {
public:
  void heading(const char* text) override;
  void coupling(const std::string& name, double magnitude, double phase) override;
  void end() override;
};

// The same lines appended to a text as the logger lays them out.
class TextCouplingLines : public CouplingLines {
public:
  explicit TextCouplingLines(std::string& text) : _text(text) {}
  void heading(const char* text) override;
  void coupling(const std::string& name, double magnitude, double phase) override;
  void end() override;

private:
  std::string& _text;
};

// "DEBUG: " and the location, as the layout "%p: %m%n" begins a line.
void beginDebugLine(std::string& text, const std::string& location) {
  text += "DEBUG: ";
  text += location;
}

// A double as an ostream with its default format writes it (%g with six
// significant digits in the classic locale), without a stream or a locale.
void appendNumber(std::string& text, double x) {
  char buffer[32];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 6);
  text.append(buffer, r.ptr);
}
}  // namespace

// The layout is built from the argument, so the argument must still hold the pointer after
// _omegaPiLhPtr is set: copy it there, do not move it.
MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh)
    : _omegaPiLhPtr(omegaPiLh), _layout(statesOf(omegaPiLh)) {}

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const WaveSetRequest& waves)
    : _omegaPiLhPtr(omegaPiLh), _layout(statesOf(omegaPiLh), waves) {}

MOmegaPiFcn::MOmegaPiFcn(boost::shared_ptr<OmegaPiLh> omegaPiLh, const FitParameterLayout& layout)
    : _omegaPiLhPtr(omegaPiLh), _layout((statesOf(omegaPiLh), layout)) {}

MOmegaPiFcn::~MOmegaPiFcn() {}

// About 0.217, since log10(e) is about 0.434.
double MOmegaPiFcn::Up() const { return 0.5 * std::log10(std::exp(1.)); }

void MOmegaPiFcn::setMnUsrParams(MnUserParameters& upar) const {
  // Parameters are added in layout order, so Minuit's parameter i is par[i] in every call below.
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

double MOmegaPiFcn::valueGradientAndHessian(const std::vector<double>& par, std::vector<double>& gradient,
                                            std::vector<double>& hessian) const {
  double result = 0.;
  _omegaPiLhPtr->calcLogLhGradientAndHessian(_layout, par, result, gradient, hessian);
  logEvaluation(result, par);
  return result;
}

std::vector<double> MOmegaPiFcn::Gradient(const std::vector<double>& par) const {
  std::vector<double> gradient;
  // The vector goes in empty; calcLogLhAndGradient gives it its size.
  valueAndGradient(par, gradient);
  return gradient;
}

void MOmegaPiFcn::logEvaluation(double result, const std::vector<double>& par) const {
  if (!ErrLogger::instance()->logger().isPriorityEnabled(log4cpp::Priority::DEBUG)) return;
  ErrLogger::instance()->writeLaidOut(debugDump(result, par));
}

std::string MOmegaPiFcn::debugDump(double result, const std::vector<double>& par) const {
  std::string text;
  text.reserve(64 * (4 + 2 * _layout.couplings().size()));
  beginDebugLine(text, dumpLocations().value);
  text += "logLh= ";
  appendNumber(text, result);
  text += '\n';
  TextCouplingLines lines(text);
  printCouplings(_layout, _layout.toFitParamVal(par), lines);
  return text;
}

void MOmegaPiFcn::logDebugDumpLineByLine(double result, const std::vector<double>& par) const {
  PWA_LOG_STREAM(log4cpp::Priority::DEBUG) << dumpLocations().value << "logLh= " << result << endmsg;
  DebugCouplingLines lines;
  printCouplings(_layout, _layout.toFitParamVal(par), lines);
}

namespace {
void DebugCouplingLines::heading(const char* text) {
  PWA_LOG_STREAM(log4cpp::Priority::DEBUG) << dumpLocations().heading << text << endmsg;
}
void DebugCouplingLines::coupling(const std::string& name, double magnitude, double phase) {
  PWA_LOG_STREAM(log4cpp::Priority::DEBUG) << dumpLocations().name << name << endmsg;
  PWA_LOG_STREAM(log4cpp::Priority::DEBUG) << dumpLocations().values << "\t mag:" << magnitude << "\t phi:" << phase
                                           << endmsg;
}
void DebugCouplingLines::end() { PWA_LOG_STREAM(log4cpp::Priority::DEBUG) << dumpLocations().end << "" << endmsg; }

void TextCouplingLines::heading(const char* text) {
  beginDebugLine(_text, dumpLocations().heading);
  _text += text;
  _text += '\n';
}
void TextCouplingLines::coupling(const std::string& name, double magnitude, double phase) {
  beginDebugLine(_text, dumpLocations().name);
  _text += name;
  _text += '\n';
  beginDebugLine(_text, dumpLocations().values);
  _text += "\t mag:";
  appendNumber(_text, magnitude);
  _text += "\t phi:";
  appendNumber(_text, phase);
  _text += '\n';
}
void TextCouplingLines::end() {
  beginDebugLine(_text, dumpLocations().end);
  _text += '\n';
}
}  // namespace

}  // namespace Minuit2
}  // namespace ROOT
