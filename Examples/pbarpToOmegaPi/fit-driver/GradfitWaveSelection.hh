#ifndef OMEGAPI_GRADFITWAVESELECTION_HH
#define OMEGAPI_GRADFITWAVESELECTION_HH

// Regularised wave selection.  The likelihood is minimised with a LASSO-type
// penalty on the couplings' intensity shares,
//
//   f(x) + lambda sum_k sqrt(F_k),   F_k = g_k |c_k|^2 / sum_l g_l |c_l|^2,
//
// with g_k the phase-space integral of coupling k (OmegaPiFitFractions.hh:
// over the full phase space the couplings do not interfere), so that
// couplings of different normalisation are penalised alike.  sqrt(F_k) is
// proportional to |c_k|: the penalty is an L1 norm of the normalised
// couplings and drives the shares of the waves the data do not need to 0.
// Along a path of growing lambda, each minimum warm-started from the one
// before with the exact gradient of both terms, the set of couplings whose
// share stays above a threshold shrinks.  Each set met on the path is fitted
// again without the penalty, and the set of the smallest BIC is chosen (the
// smallest AIC is reported beside it).

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWaveFits.hh"
#include "Minuit2/FCNGradientBase.h"
#include "Utils/JsonWriter.hh"

#include <string>
#include <vector>

// The likelihood plus lambda sum_k sqrt(F_k), with its exact gradient (the
// penalty's part exact for magnitudes != 0; the shares do not depend on the
// phases).
class PenalisedFcn : public ROOT::Minuit2::FCNGradientBase {
public:
  PenalisedFcn(const ROOT::Minuit2::MOmegaPiFcn& fcn, double lambda);
  double operator()(const std::vector<double>& par) const override;
  std::vector<double> Gradient(const std::vector<double>& par) const override;
  bool CheckGradient() const override { return false; }
  double Up() const override { return _fcn.Up(); }

  double penalty(const std::vector<double>& par) const;
  // The shares F_k, per fitted coupling of the layout.
  std::vector<double> fractions(const std::vector<double>& par) const;

private:
  // a = sum_k sqrt(g_k) |r_k|, s = sum_k g_k r_k^2.
  void sums(const std::vector<double>& par, double& a, double& s) const;
  const ROOT::Minuit2::MOmegaPiFcn& _fcn;
  double _lambda;
  std::vector<double> _integral;
};

struct SelectionPoint {
  double lambda = 0.;
  bool valid = false;
  double fmin = 0.;     // the likelihood at the penalised minimum
  double penalty = 0.;  // lambda sum_k sqrt(F_k) there
  std::vector<double> fractions;  // F_k, per coupling of the user's wave set
  size_t set = 0;                 // index into WaveSelection::sets
  unsigned int path = 0;          // which of the paths
};

struct SelectedSet {
  std::vector<bool> fitted;  // per coupling of the user's wave set
  std::vector<std::string> couplings;
  WaveSetFit refit;          // without the penalty
  double aic = 0., bic = 0.;
  bool fromPath = true;                   // false: one step from a choice (the polish)
  double lambdaFrom = 0., lambdaTo = 0.;  // the path points that gave it (NaN off the path)
};

struct WaveSelection {
  std::vector<std::string> couplings;  // the user's wave set
  double threshold = 1e-3;             // share below which a coupling counts as absent
  std::vector<SelectionPoint> path;
  std::vector<SelectedSet> sets;
  size_t byBic = 0, byAic = 0;  // into sets
  size_t nData = 0;
  unsigned int polishRounds = 0;  // rounds of the polish that ran
  double pathSeconds = 0.;        // the path and its refits
  double seconds = 0.;            // with the polish
};

// The penalties lambda, log-spaced from 0.01 sqrt(N) to N / 4 in units of
// the likelihood (decimal logarithms) for N data events.
std::vector<double> selectionPenalties(size_t nData, unsigned int points);

// polishRounds: after the choice, up to this many rounds of the sets one
// step from it (one coupling removed, added or swapped for another), fitted
// without the penalty; a round that finds a smaller BIC moves the choice
// there.  The path can miss the best set where the likelihood has
// near-degenerate solutions; this finds it when it is a few steps away.
// paths: where the unpenalised starts end in distinct minima (couplings
// further apart than 0.1, couplingDistance), a path from each of the best
// ones: near-degenerate solutions of the likelihood can lead the path onto
// different branches, and the sets of every path are compared.
WaveSelection selectWaves(const boost::shared_ptr<OmegaPiLh>& likelihood, const WaveSetRequest& user,
                          unsigned int points, unsigned int nStarts, uint64_t seed, bool parallel,
                          unsigned int paths = 1, unsigned int polishRounds = 0);
void logWaveSelection(const WaveSelection& selection);
jsonio::Json waveSelectionJson(const WaveSelection& selection);
// The chosen set as a wave set of the user's: its couplings by name.
WaveSetRequest selectedWaveSet(const WaveSelection& selection);

#endif
