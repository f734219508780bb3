/*
 * Ties each switch for weighted samples to the string in the caller's EventWeightArguments that
 * takes its value, and words the help for the same switches. Nothing is opened or converted here:
 * even the background scale stays text.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWeightSwitches.hh"


#include "ErrLogger/ErrLogger.hh"

std::string eventWeightSwitchesHelp() {
  return "-dataweights <file>: one weight per data event (one number a line, in event order), e.g. sWeights or "
         "sideband-subtraction weights; the errors are then the sandwich covariance\n"
         "-background <file>: a background event file whose events join the data with the weights of "
         "-backgroundweights <file> (one a line) or of -backgroundscale <x> (every event, e.g. -0.4)\n"
         "-mcweights <file>: one weight per MC event (an MC sample drawn from another distribution, or "
         "reweighted)\n";
}

// The result points into args, so args must outlive it. Names are compared whole, so -background
// cannot catch -backgroundscale.
std::string* eventWeightSwitch(const std::string& arg, EventWeightArguments& args) {
  if (arg == "-dataweights") return &args.dataWeights;
  if (arg == "-background") return &args.background;
  if (arg == "-backgroundweights") return &args.backgroundWeights;
  if (arg == "-backgroundscale") return &args.backgroundScale;
  if (arg == "-mcweights") return &args.mcWeights;
  return nullptr;
}
