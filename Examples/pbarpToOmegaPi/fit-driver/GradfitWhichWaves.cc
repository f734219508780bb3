#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWhichWaves.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveScan.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveSelection.hh"

namespace {

// With weighted data events (sWeights, sideband or background weights) the
// likelihood is a weighted sum: its ratios are not distributed as those of
// a sample of independent events, so none of the p-values, AIC or BIC below
// means what it says, and the toys (unweighted events drawn from the fit) do
// not have the data's weights either.  Said beside every table; no
// correction is made.
const char* const weightedCaveat =
    "the data events are weighted: the likelihood-ratio statistics, their toy, boundary-mixture and Wilks "
    "p-values, AIC and BIC are those of the weighted likelihood, not of an unweighted sample of that size "
    "(the toys are unweighted), so read them as a rough guide only; no correction is made";

bool weightedData(const OmegaPiLh& likelihood) { return !likelihood.getEventList()->dataWeights().empty(); }

void markWeighted(jsonio::Json& section) {
  section["weighted"] = true;
  section["weightedCaveat"] = weightedCaveat;
}

}  // namespace

WhichWaves whichWaves(const GradfitRunConfig& config, const boost::shared_ptr<OmegaPiLh>& likelihood, bool parallel) {
  WhichWaves which;
  which.fitted = config.waves;
  const bool weighted = weightedData(*likelihood);
  const bool asked = config.scanFrom > 0 || config.select || !config.significance.empty();
  if (weighted && asked) {
    LogWarn << "which waves: " << weightedCaveat << endmsg;
  }
  if (config.scanFrom > 0) {
    const JmaxScan scan = scanJmax(likelihood, config.waves, config.scanFrom, config.scanTo, config.nStarts,
                                   config.seed, config.lrToys, parallel);
    logJmaxScan(scan);
    which.json["jmaxScan"] = jmaxScanJson(scan);
    if (weighted) markWeighted(which.json["jmaxScan"]);
    which.fitted = wavesUpToSpin(*likelihood->omegaPi0States(), config.waves, scan.byBic);
    LogInfo << "the fit goes on with jmax " << scan.byBic << ", the choice of BIC" << endmsg;
  } else if (config.select) {
    const WaveSelection selection =
        selectWaves(likelihood, config.waves, config.selectPoints, config.nStarts, config.seed, parallel,
                    config.selectPaths, config.selectPolish);
    logWaveSelection(selection);
    which.json["selection"] = waveSelectionJson(selection);
    if (weighted) markWeighted(which.json["selection"]);
    which.fitted = selectedWaveSet(selection);
    LogInfo << "the fit goes on with the " << which.fitted.waves.size() << " couplings BIC chose" << endmsg;
  } else if (!config.significance.empty()) {
    const WaveSignificance s = waveSignificance(likelihood, config.waves, config.significance, config.nStarts,
                                                config.seed, config.lrToys, parallel);
    logWaveSignificance(s);
    which.json["significance"] = waveSignificanceJson(s);
    if (weighted) markWeighted(which.json["significance"]);
  }
  if (weighted && asked) {
    LogWarn << "which waves (weighted data): the table above is of the weighted likelihood; its p-values, AIC and "
            << "BIC are a rough guide only" << endmsg;
  }
  return which;
}
