/*
 * Saves a finished fit as a JSON report and a file of histograms under one common stem. The two
 * writes are independent, so a failed report does not keep the histograms from being tried. Names
 * of failed files gather in one list, which decides both the return value and the single closing
 * error.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"

#include <vector>

std::string outputStem(unsigned int jMax, unsigned int pbarMom) {
  return "./OmegaPi0Fit_jmax" + std::to_string(jMax) + "_mom" + std::to_string(pbarMom);
}

bool writeFitResults(const FitParameterLayout& layout, const FitReport& report,
                     const boost::shared_ptr<OmegaPiLh>& likelihood, const OmegaPiData::fitParamVal& params,
                     const std::vector<std::string>& notWrittenBefore) {
  const std::string stem = outputStem(report.jmax, report.pbarmom);
  // Starts from the earlier failures, so one name in notWrittenBefore makes the result false even
  // when both files below are written.
  std::vector<std::string> notWritten = notWrittenBefore;
  if (writeFitJson(stem + ".json", layout, report)) {
    LogInfo << "fit result written to " << stem << ".json" << endmsg;
  } else {
    notWritten.push_back(stem + ".json");
  }
  {
    // The inner block destroys the histogram object before the outcome is judged.
    OmegaPiHist histograms(likelihood, params);
    // The wave projections, the fit fractions and the fit over the full
    // phase space, as every result file holds them.
    addResultHistograms(histograms, layout, *likelihood, params, report);
    if (histograms.writeAndClose()) {
      LogInfo << "histograms written to " << stem << ".root" << endmsg;
    } else {
      notWritten.push_back(stem + ".root");
    }
  }
  if (notWritten.empty()) return true;
  LogError << unwrittenFilesText(notWritten) << endmsg;
  return false;
}

void addResultHistograms(OmegaPiHist& histograms, const FitParameterLayout& layout, const OmegaPiLh& likelihood,
                         const OmegaPiData::fitParamVal& params, const FitReport& report) {
  histograms.addWaveProjections(likelihood, params);
  histograms.addFitFractions(report.fractions, waveSetTitle(layout.waveSet(), report.jmax));
  // Drawn from the report's values, whereas the wave projections use params; the two must describe
  // the same minimum for the histograms to agree.
  histograms.addTrueProjections(layout, report.values, report.covariance, &likelihood);
}
