#ifndef OMEGAPI_GRADFITWAVESCAN_HH
#define OMEGAPI_GRADFITWAVESCAN_HH

// Which waves does the fit need?  The jmax scan fits every jmax of a range
// (as wave sets on the analysis of the largest: the couplings of higher spin
// left out) and compares each with the one below it; the significance of a
// wave compares the fits with and without it.  Both report the likelihood
// ratio t = 2 ln(L1 / L0) with its toy p-value (toys from the smaller
// model's fit) beside the asymptotic boundary mixture, and the scan AIC and
// BIC.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveFits.hh"
#include "Utils/JsonWriter.hh"

#include <string>
#include <vector>

// The couplings up to spin j of the user's wave set.
WaveSetRequest wavesUpToSpin(const pbarpToOmegaPi0States& states, const WaveSetRequest& user, unsigned int j);

// How one model compares with the next smaller one.
struct LrComparison {
  double statistic = 0.;        // t = 2 ln(L1 / L0)
  unsigned int magnitudes = 0;  // added magnitudes (0 under the null: on the boundary)
  unsigned int phases = 0;      // added phases
  double mixturePValue = 1.;    // sum_i binom(m, i) 2^-m chi2_{phases + i}
  double wilksPValue = 1.;      // chi2 with the added parameters
  LrToyResult toys;             // toys == 0: none asked for
};

struct JmaxScanRow {
  unsigned int jmax = 0;
  std::vector<std::string> couplings;  // fitted
  WaveSetFit fit;
  double aic = 0., bic = 0.;  // 2k - 2 ln L, k ln N - 2 ln L
  bool hasComparison = false;  // not for the first jmax
  LrComparison comparison;     // against the row before
};

struct JmaxScan {
  std::vector<JmaxScanRow> rows;
  size_t nData = 0;
  unsigned int starts = 0;
  double alpha = 0.05;  // of the likelihood-ratio steps
  // The jmax each criterion prefers: the smallest AIC, the smallest BIC,
  // and the largest jmax whose step over the one below is significant at
  // alpha (by the toys where there are toys, by the boundary mixture and by
  // Wilks' chi2).
  unsigned int byAic = 0, byBic = 0, byLrToys = 0, byLrMixture = 0, byLrWilks = 0;
  double seconds = 0.;
};

JmaxScan scanJmax(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user, unsigned int from,
                  unsigned int to, unsigned int nStarts, uint64_t seed, unsigned int lrToys, bool parallel);
void logJmaxScan(const JmaxScan& scan);
jsonio::Json jmaxScanJson(const JmaxScan& scan);

// The significance of one wave (a coupling name or a J^PC) within the user's
// wave set.
struct WaveSignificance {
  std::string wave;
  std::vector<std::string> couplings;  // the couplings the wave stands for
  WaveSetFit without, with;
  LrComparison comparison;
  double seconds = 0.;
};

WaveSignificance waveSignificance(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user,
                                  const std::string& wave, unsigned int nStarts, uint64_t seed, unsigned int lrToys,
                                  bool parallel);
void logWaveSignificance(const WaveSignificance& s);
jsonio::Json waveSignificanceJson(const WaveSignificance& s);

// The comparison of two fitted layouts (the toys drawn from the smaller's
// fit).
LrComparison compareFits(const boost::shared_ptr<OmegaPiLh>& likelihood, const FitParameterLayout& smaller,
                         const WaveSetFit& smallerFit, const FitParameterLayout& larger, const WaveSetFit& largerFit,
                         unsigned int lrToys, uint64_t seed, const std::string& label);

#endif
