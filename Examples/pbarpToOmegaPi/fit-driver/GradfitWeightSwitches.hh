#ifndef OMEGAPI_GRADFITWEIGHTSWITCHES_HH
#define OMEGAPI_GRADFITWEIGHTSWITCHES_HH

// gradfit's switches of weighted samples: -dataweights FILE, -background
// FILE with -backgroundweights FILE or -backgroundscale X, -mcweights FILE.

#include <string>

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"

// The lines of the help text.
std::string eventWeightSwitchesHelp();
// Where the value of switch arg goes, or null when it is none of them.
std::string* eventWeightSwitch(const std::string& arg, EventWeightArguments& args);

#endif
