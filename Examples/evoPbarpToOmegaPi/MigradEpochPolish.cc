/*
 * Runs a Migrad fit from each given individual and returns the minima, as fitness and parameter
 * values, in the order of the starts. Fits and distances use the same fcn_, so both see one
 * parameter layout. The counts of runs and calls and the time spent add up over successive calls
 * of polish().
 */
#include "Examples/evoPbarpToOmegaPi/MigradEpochPolish.hh"

#include <chrono>

#include "ErrLogger/ErrLogger.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiGradientFcn.hh"

using Gem::GenEvA::GIndividual;
using Gem::GenEvA::GOmegaPiIndividual;
using Gem::GenEvA::polishedMinimum;

MigradEpochPolish::MigradEpochPolish(const boost::shared_ptr<OmegaPiLh>& likelihood) : fcn_(likelihood) {}

std::vector<polishedMinimum> MigradEpochPolish::polish(const std::vector<boost::shared_ptr<GIndividual> >& starts) {
  const auto begin = std::chrono::steady_clock::now();
  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(fcn_);
  // The evaluation threads of a multi-threaded run are idle meanwhile: the
  // likelihood takes the threads itself (with the same result to the bit).
  const bool serial = GOmegaPiIndividual::serialLikelihood();
  // The setting is shared by all individuals, so the earlier value is kept and put back after the
  // last fit.
  GOmegaPiIndividual::setSerialLikelihood(false);
  std::vector<polishedMinimum> minima;
  for (const boost::shared_ptr<GIndividual>& start : starts) {
    const GOmegaPiIndividual& individual = dynamic_cast<const GOmegaPiIndividual&>(*start);
    const std::vector<double> values = individual.parameterValues();
    ROOT::Minuit2::MnUserParameters upar;
    // fcn_ has to define the parameters first, since SetValue by index only changes existing ones.
    fcn_.setMnUsrParams(upar);
    for (unsigned int i = 0; i < values.size(); ++i) upar.SetValue(i, values[i]);
    GradfitStart fit = migradWithRetry(gradientFcn, upar, ++runs_);
    // The result is read only after this step, whose calls are counted separately.
    continueWithoutLimits(fcn_, fit, &gradientFcn);
    calls_ += fit.calls + fit.continuedCalls;
    polishedMinimum m;
    m.fitness = fit.resultFval();
    m.values = fit.resultValues();
    minima.push_back(m);
  }
  GOmegaPiIndividual::setSerialLikelihood(serial);
  seconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  return minima;
}

// The cast throws std::bad_cast for an individual of another type.
double MigradEpochPolish::distance(const GIndividual& individual, const polishedMinimum& minimum) const {
  const GOmegaPiIndividual& x = dynamic_cast<const GOmegaPiIndividual&>(individual);
  return fcn_.layout().couplingDistance(x.parameterValues(), minimum.values);
}
