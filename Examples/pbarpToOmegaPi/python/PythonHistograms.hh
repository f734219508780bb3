#ifndef OMEGAPI_PYTHONHISTOGRAMS_HH
#define OMEGAPI_PYTHONHISTOGRAMS_HH

// The histograms of the result file as Python objects that follow the
// plottable-histogram protocol of the scientific-Python ecosystem (values(),
// variances(), counts(), axes, kind), so that matplotlib, mplhep and hist
// draw them.

#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <pybind11/pybind11.h>

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

class FitParameterLayout;
class OmegaPiLh;

// One histogram of the result file: the bins 1..n of a TH1F.
struct HistogramData {
  std::string name, title;
  std::vector<double> edges, values, errors;
  double underflow = 0., overflow = 0., entries = 0.;
};

// The histograms OmegaPiHist writes for the couplings values, read from the
// file object before it is written: to file, or to a temporary folder that
// is removed again.  WriteError when file cannot be written.
std::vector<HistogramData> resultHistograms(const OmegaPiAnalysis& analysis, const FitParameterLayout& layout,
                                            const boost::shared_ptr<OmegaPiLh>& likelihood,
                                            const std::vector<double>& values,
                                            const std::vector<std::vector<double>>& covariance,
                                            const std::string& file);

// omegapi.Histogram and its axis type.
void bindHistograms(pybind11::module_& m);

#endif
