/*
 * Prints the couplings group by group, with the layout deciding which couplings appear and in what
 * order, and the parameter record supplying only the values. The walk hands headings and values to
 * a CouplingLines writer and ends with one call to end; the stream writer turns them into text.
 */
#include "Examples/pbarpToOmegaPi/core/CouplingPrinter.hh"

#include <utility>

void printCouplings(const FitParameterLayout& layout, const OmegaPiData::fitParamVal& values, CouplingLines& lines) {
  // Indexed by the value of CouplingGroup, so the order must follow that enum.
  static const char* headings[3] = {"***fit parameter singlet states*** ", "***fit parameter triplet m=0 states*** ",
                                    "***fit parameter triplet m=1 states*** "};
  for (CouplingGroup g : allCouplingGroups) {
    lines.heading(headings[static_cast<int>(g)]);
    const OmegaPiData::CouplingMap& map = values.group(g);
    for (const boost::shared_ptr<const JPCLS>& state : layout.groupCouplings(g)) {
      const auto it = map.find(state);
      const std::pair<double, double> value = it == map.end() ? std::make_pair(0., 0.) : it->second;
      lines.coupling(state->name(), value.first, value.second);
    }
  }
  lines.end();
}

void StreamCouplingLines::heading(const char* text) { _os << text << std::endl; }

void StreamCouplingLines::coupling(const std::string& name, double magnitude, double phase) {
  _os << name << "\t" << "\t mag:" << magnitude << "\t phi:" << phase << std::endl;
}

void StreamCouplingLines::end() { _os << std::endl; }
