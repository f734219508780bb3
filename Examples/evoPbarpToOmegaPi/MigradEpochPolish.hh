// The local minimiser of evofit's global search: Migrad with the
// likelihood's exact gradient, continued without limits as in gradfit, from
// each distinct parent of an epoch that has stalled.  Its minima end the
// search when new epochs stop improving on them, and keep the restarts out
// of their basins (GEvolutionaryAlgorithm::setEpochPolish).
#ifndef MIGRADEPOCHPOLISH_HH
#define MIGRADEPOCHPOLISH_HH

#include <boost/shared_ptr.hpp>

#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "GEvolutionaryAlgorithm.hpp"

class OmegaPiLh;

class MigradEpochPolish : public Gem::GenEvA::GEpochPolish {
 public:
  explicit MigradEpochPolish(const boost::shared_ptr<OmegaPiLh>& likelihood);

  std::vector<Gem::GenEvA::polishedMinimum> polish(
      const std::vector<boost::shared_ptr<Gem::GenEvA::GIndividual> >& starts) override;
  // The distance of the couplings (FitParameterLayout::couplingDistance),
  // which takes the minimum's values as they are: phases beyond +-pi and
  // negative magnitudes from the fit without limits included.
  double distance(const Gem::GenEvA::GIndividual& individual,
                  const Gem::GenEvA::polishedMinimum& minimum) const override;

  // Migrad runs and likelihood calls so far.
  unsigned int runs() const { return runs_; }
  long long calls() const { return calls_; }
  double seconds() const { return seconds_; }

 private:
  ROOT::Minuit2::MOmegaPiFcn fcn_;
  unsigned int runs_ = 0;
  long long calls_ = 0;
  double seconds_ = 0.;
};

#endif
