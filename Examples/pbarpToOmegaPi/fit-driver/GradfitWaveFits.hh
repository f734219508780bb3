#ifndef OMEGAPI_GRADFITWAVEFITS_HH
#define OMEGAPI_GRADFITWAVEFITS_HH

// The fits that compare wave sets (the jmax scan, the significance of a
// wave, the wave selection): the best of several Migrad starts of one wave
// set on a likelihood, values carried from one wave set to another, and the
// toy p-value of a likelihood ratio.  These fits run by the dozen, so they
// write no evaluation lines, take the exact gradient, and run side by side
// on the thread pool (each fit's likelihood then on its own thread) unless
// the likelihood is spread over MPI processes.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/MnUserParameters.h"
#include "log4cpp/Priority.hh"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

// While one exists, the log shows warnings and worse only: the "current LH"
// line of every evaluation of every fit would drown the table.
class QuietFits {
public:
  QuietFits();
  ~QuietFits();
  QuietFits(const QuietFits&) = delete;
  QuietFits& operator=(const QuietFits&) = delete;

private:
  log4cpp::Priority::Value _saved;
};

// The result of one wave set's fit: the best start.
struct WaveSetFit {
  bool valid = false;
  double fmin = 0.;  // the likelihood (decimal logarithms)
  std::vector<double> values;  // in the layout's order, magnitudes >= 0, phases in (-pi, pi]
  unsigned int freeParameters = 0;
  unsigned int starts = 0, validStarts = 0;
  int calls = 0;
  // Every start's result, best first (valid ones before the others).
  std::vector<double> startMinima;
  std::vector<std::vector<double>> startValues;
};

// The start points of a wave set: with warm, first those values (clamped into
// the parameter limits), then the layout's fixed start point, then random
// points within the limits drawn with the seed, nStarts in all.
std::vector<ROOT::Minuit2::MnUserParameters> waveSetStartPoints(const FitParameterLayout& layout,
                                                                unsigned int nStarts, uint64_t seed,
                                                                const std::vector<std::vector<double>>& warm = {});

// Migrad with the exact gradient from every start point, each continued
// without limits; the best valid one (the best one when none is valid).
// parallel: the starts side by side on the thread pool.
WaveSetFit fitWaveSet(const ROOT::Minuit2::MOmegaPiFcn& fcn,
                      const std::vector<ROOT::Minuit2::MnUserParameters>& startPoints, bool parallel);

// The values of one layout's fit as parameters of another layout on the same
// states: the same couplings, each group turned so that its first fitted
// coupling of the target is real and positive; couplings the source left out
// start at newMagnitude with phase 0.
std::vector<double> valuesOnLayout(const FitParameterLayout& from, const std::vector<double>& values,
                                   const FitParameterLayout& to, double newMagnitude);

// The likelihood-ratio statistic 2 ln(L1 / L0) of two minima of the decimal
// log-likelihood (never below 0: the larger model contains the smaller).
double lrStatistic(double fminSmaller, double fminLarger);

// The asymptotic p-value of a likelihood ratio t when the larger model adds
// magnitudes each bounded by 0 under the null (and phases free): the mixture
// sum_i binom(m, i) 2^-m chi2_{phases + i} of Chernoff and Self-Liang.
double boundaryMixturePValue(double t, unsigned int magnitudes, unsigned int phases);
// Wilks' chi2 with the difference of free parameters, for comparison.
double chi2PValue(double t, unsigned int dof);

// The new magnitudes and phases of a larger layout over a smaller one.
void addedParameters(const FitParameterLayout& smaller, const FitParameterLayout& larger, unsigned int& magnitudes,
                     unsigned int& phases);

// The toy p-value of a likelihood ratio: toys of the data's size drawn from
// the smaller model's fit (OmegaPiToySample.hh), each fitted with both
// layouts (the smaller from the truth, the larger from the smaller's fit and
// from the truth, each with the new couplings small); p = (1 + #{t_toy >=
// observed}) / (1 + toys).  On the thread pool, one toy per thread, with a
// progress bar on a terminal; under MPI spread over the processes.
struct LrToyResult {
  unsigned int toys = 0;
  unsigned int failed = 0;   // toys whose fits were not valid (kept in the count)
  unsigned int atLeast = 0;  // toys with t >= observed
  double pValue = 0.;
  std::vector<double> statistics;  // per toy, in toy order
  double seconds = 0.;
};
// The toy fits of lrToyPValue for the toys (indices) of its job (the text
// lrToyPValue makes): per toy t and whether a fit was invalid (1) or not.
// The same in every process of an MPI run (OmegaPiDistributedJobs.hh): a
// toy depends on the job and its index only.
std::vector<double> lrToyJobs(const std::string& input, const boost::shared_ptr<OmegaPiLh>& likelihood,
                              const std::vector<size_t>& toys);
LrToyResult lrToyPValue(const boost::shared_ptr<OmegaPiLh>& likelihood, const FitParameterLayout& smaller,
                        const std::vector<double>& smallerValues, const FitParameterLayout& larger, double observed,
                        unsigned int nToys, uint64_t seed, const std::string& label);

#endif
