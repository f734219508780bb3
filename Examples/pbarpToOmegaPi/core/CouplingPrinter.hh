#ifndef OMEGAPI_COUPLINGPRINTER_HH
#define OMEGAPI_COUPLINGPRINTER_HH

// The couplings of a parameter record as both fit programs print them while
// they fit: per group its heading, then every coupling of the group in the
// layout's order with its magnitude and phase.  Where the lines go and how a
// coupling's line looks is the writer's.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <ostream>
#include <string>

class CouplingLines {
public:
  virtual ~CouplingLines() = default;
  virtual void heading(const char* text) = 0;
  virtual void coupling(const std::string& name, double magnitude, double phase) = 0;
  // After the last group.
  virtual void end() = 0;
};

// A coupling the record lacks is printed with magnitude 0 and phase 0.
void printCouplings(const FitParameterLayout& layout, const OmegaPiData::fitParamVal& values, CouplingLines& lines);

// One line per heading and per coupling ("<name>\t\t mag:<r>\t phi:<phi>"),
// then an empty line; every line is flushed.
class StreamCouplingLines : public CouplingLines {
public:
  explicit StreamCouplingLines(std::ostream& os) : _os(os) {}
  void heading(const char* text) override;
  void coupling(const std::string& name, double magnitude, double phase) override;
  void end() override;

private:
  std::ostream& _os;
};

#endif
