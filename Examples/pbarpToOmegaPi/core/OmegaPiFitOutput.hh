#ifndef OMEGAPI_OMEGAPIFITOUTPUT_HH
#define OMEGAPI_OMEGAPIFITOUTPUT_HH

// The files of a fit result, the same for both programs:
// <stem>.json (the report) and <stem>.root (the histograms of OmegaPiHist),
// with the stem "./OmegaPi0Fit_jmax<j>_mom<p>".

#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

class FitParameterLayout;
class OmegaPiHist;
class OmegaPiLh;
struct FitReport;

// "./OmegaPi0Fit_jmax<jMax>_mom<pbarMom>": the result files' names without
// their extension.
std::string outputStem(unsigned int jMax, unsigned int pbarMom);

// Writes the report as JSON and the histograms of the likelihood at params
// (with the wave projections, the report's fit fractions and the fit over
// the full phase space), and logs each file written.  False, after a
// closing ERROR naming the files that could not be written, when one of
// them failed; an older file of that name is then left as it was.  Files of
// the run that could not be written before (notWrittenBefore) are named in
// that ERROR too, and make it false.
bool writeFitResults(const FitParameterLayout& layout, const FitReport& report,
                     const boost::shared_ptr<OmegaPiLh>& likelihood, const OmegaPiData::fitParamVal& params,
                     const std::vector<std::string>& notWrittenBefore = {});

// What the result file holds beside OmegaPiHist's own histograms of params:
// the wave projections, the report's fit fractions and the fit over the
// full phase space at the report's values with the band of its covariance.
void addResultHistograms(OmegaPiHist& histograms, const FitParameterLayout& layout, const OmegaPiLh& likelihood,
                         const OmegaPiData::fitParamVal& params, const FitReport& report);

#endif
