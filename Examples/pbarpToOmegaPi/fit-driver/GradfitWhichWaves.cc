#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWhichWaves.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveScan.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveSelection.hh"

WhichWaves whichWaves(const GradfitRunConfig& config, const boost::shared_ptr<OmegaPiLh>& likelihood, bool parallel) {
  WhichWaves which;
  which.fitted = config.waves;
  if (config.scanFrom > 0) {
    const JmaxScan scan = scanJmax(likelihood, config.waves, config.scanFrom, config.scanTo, config.nStarts,
                                   config.seed, config.lrToys, parallel);
    logJmaxScan(scan);
    which.json["jmaxScan"] = jmaxScanJson(scan);
    which.fitted = wavesUpToSpin(*likelihood->omegaPi0States(), config.waves, scan.byBic);
    LogInfo << "the fit goes on with jmax " << scan.byBic << ", the choice of BIC" << endmsg;
  } else if (config.select) {
    const WaveSelection selection =
        selectWaves(likelihood, config.waves, config.selectPoints, config.nStarts, config.seed, parallel,
                    config.selectPaths, config.selectPolish);
    logWaveSelection(selection);
    which.json["selection"] = waveSelectionJson(selection);
    which.fitted = selectedWaveSet(selection);
    LogInfo << "the fit goes on with the " << which.fitted.waves.size() << " couplings BIC chose" << endmsg;
  } else if (!config.significance.empty()) {
    const WaveSignificance s = waveSignificance(likelihood, config.waves, config.significance, config.nStarts,
                                                config.seed, config.lrToys, parallel);
    logWaveSignificance(s);
    which.json["significance"] = waveSignificanceJson(s);
  }
  return which;
}
