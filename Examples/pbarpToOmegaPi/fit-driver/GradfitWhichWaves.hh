#ifndef OMEGAPI_GRADFITWHICHWAVES_HH
#define OMEGAPI_GRADFITWHICHWAVES_HH

// gradfit's choice of waves before its fit: the jmax scan (-scanjmax), the
// wave selection (-select) or the significance of a wave (-significance),
// each logged and kept for the JSON result; the fit then goes on with the
// wave set they chose (the jmax BIC prefers, the set the selection chose, or
// the user's set, with the wave, for a significance).

#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Utils/JsonWriter.hh"

#include <boost/shared_ptr.hpp>

struct WhichWaves {
  WaveSetRequest fitted;
  jsonio::Json json;  // null when nothing was asked
};

// parallel: the fits may run side by side on the thread pool (not where
// the likelihood is spread over MPI processes).
WhichWaves whichWaves(const GradfitRunConfig& config, const boost::shared_ptr<OmegaPiLh>& likelihood, bool parallel);

#endif
