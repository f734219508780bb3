#ifndef EVOOMEGAPI_GOMEGAPIINDIVIDUAL_HH
#define EVOOMEGAPI_GOMEGAPIINDIVIDUAL_HH

// The candidate solution that evofit breeds: a Geneva parameter set holding
// one bounded collection with the magnitudes and phases of the omega pi0
// couplings, in the order of FitParameterLayout (per group singlet, triplet
// M = 0, triplet |M| = 1: a magnitude in [0, 1] per coupling, followed by its
// phase in [-pi, pi] except for the first coupling of a group).  The fitness
// is the negative log-likelihood; smaller is better.
//
// Every individual has its own OmegaPiLh; copies share the event kinematics,
// the couplings and the precomputed amplitude basis of their source, so
// breeding costs no per-event work.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"

#include "GBoundedDoubleCollection.hpp"
#include "GParameterSet.hpp"

#include <boost/serialization/export.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace Gem {
namespace GenEvA {

class GOmegaPiIndividual : public GParameterSet {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int);

public:
  // waves: the wave set fitted (every coupling by default); a name that is
  // no wave of the states ends the process with an ALERT.
  GOmegaPiIndividual(boost::shared_ptr<const OmegaPiEventList> theEvtList,
                     boost::shared_ptr<const pbarpToOmegaPi0States> theStates,
                     const WaveSetRequest& waves = WaveSetRequest());
  // A new individual (fresh starting values) whose likelihood shares the
  // events, couplings and amplitude basis of sharedLh: the further parents
  // of a run cost no per-event work.
  explicit GOmegaPiIndividual(boost::shared_ptr<OmegaPiLh> sharedLh, const WaveSetRequest& waves = WaveSetRequest());
  // A new likelihood sharing the source's events, couplings and basis.
  GOmegaPiIndividual(const GOmegaPiIndividual& cp);
  // Empty pointers; only for reading an individual from an archive.
  GOmegaPiIndividual();
  ~GOmegaPiIndividual() override;

  boost::shared_ptr<OmegaPiLh> omegaPiLhPtr() const { return _omegaPiLhPtr; }
  boost::shared_ptr<OmegaPiLh> getOmegaPiLhPtr() { return _omegaPiLhPtr; }
  boost::shared_ptr<const pbarpToOmegaPi0States> omegaPi0States() const { return _barpToOmegaPi0States; }

  // The current parameter values, in the order of the layout.
  std::vector<double> parameterValues() const;
  // Sets the parameter values (the layout's order); throws
  // geneva_error_condition for a wrong count or a value outside its bounds.
  void setParameterValues(const std::vector<double>& values);

  // How far apart two individuals are as couplings
  // (FitParameterLayout::couplingDistance): the distance of the niching of
  // the evolutionary algorithm.  Throws geneva_error_condition unless both
  // are GOmegaPiIndividuals of the same couplings.
  static double couplingDistance(const GIndividual& a, const GIndividual& b);

  // Fills the record from the current values through the layout; a
  // parameter count that does not fit the couplings is fatal (ALERT, exit
  // status 1), as for every evaluation.
  bool getFitParams(OmegaPiData::fitParamVal& fitParmVal);
  // The record on standard output, group by group (printCouplings).
  void printFitParams(OmegaPiData::fitParamVal& fitParmVal);
  // The same lines into os.
  void printFitParams(OmegaPiData::fitParamVal& fitParmVal, std::ostream& os);

  boost::optional<std::string> checkRelationshipWith(const GObject& cp, const Gem::Util::expectation& e,
                                                     const double& limit, const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override;

  // The library's self-test slots (defined with the tests, in testing/).
  bool modify_GUnitTests() override;
  void specificTestsNoFailureExpected_GUnitTests() override;
  void specificTestsFailuresExpected_GUnitTests() override;

  // When set, every evaluation runs its likelihood on its own thread only
  // (the evaluation threads of GMultiThreadedEA are the parallel level).
  static void setSerialLikelihood(bool serial);
  // Whether archives of individuals written from now on carry their
  // likelihood in the compact form (the data basis rows and the MC sums, see
  // OmegaPiArchives.hh) instead of the full event kinematics; either form is
  // read.
  static void setCompactArchives(bool compact);
  static bool serialLikelihood();
  // Likelihood evaluations of all individuals of the process so far, the
  // time spent in them, and when the first one started (seconds after the
  // program started; 0 before any).
  static unsigned long long evaluationCount();
  static double evaluationSeconds();
  static double firstEvaluationSeconds();

  // The own part that a networked evaluation moves is the GParameterSet
  // base (fitness state, the collection with its adaptor): the likelihood,
  // events and couplings are the same for all individuals of a run and
  // travel once per client in the full archive; a copy of that individual
  // shares its amplitude basis, so loading an own part costs no per-event
  // work.  Reading also checks that the parameters fit the couplings
  // (count, bounds, values); it throws otherwise, and the individual is then
  // to be discarded.
  void ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode) override;

protected:
  void load_(const GObject* cp) override;
  GObject* clone_() const override;
  double fitnessCalculation() override;

private:
  void makeLayout();
  // The collection of the layout's parameters, each within its bounds.
  void buildParameters();
  // One bounded collection with the layout's count and bounds.
  bool parametersFitLayout() const;

  boost::shared_ptr<OmegaPiLh> _omegaPiLhPtr;
  boost::shared_ptr<const pbarpToOmegaPi0States> _barpToOmegaPi0States;
  // The wave set, archived with the individual so that a client lays out
  // the same parameters.
  WaveSetRequest _waves;
  // Derived from the couplings and the wave set; shared by the copies, not
  // archived.
  boost::shared_ptr<const FitParameterLayout> _layout;

  static std::atomic<bool> _serialLikelihood;
  static std::atomic<unsigned long long> _evaluations;
  static std::atomic<long long> _evaluationNanoseconds;
  static std::atomic<long long> _firstEvaluationNanoseconds;
};

template <typename Archive>
void GOmegaPiIndividual::serialize(Archive& ar, const unsigned int) {
  using boost::serialization::make_nvp;
  if constexpr (Archive::is_saving::value) {
    ar& make_nvp("GParameterSet", boost::serialization::base_object<GParameterSet>(*this));
    ar& make_nvp("_omegaPiLhPtr", _omegaPiLhPtr);
    ar& make_nvp("_barpToOmegaPi0States", _barpToOmegaPi0States);
    ar& make_nvp("_waves", _waves.waves);
    ar& make_nvp("_exclude", _waves.exclude);
  } else {
    // A count field of a malformed archive may ask for more memory than
    // there is: that is a malformed archive too.
    try {
      ar& make_nvp("GParameterSet", boost::serialization::base_object<GParameterSet>(*this));
      ar& make_nvp("_omegaPiLhPtr", _omegaPiLhPtr);
      ar& make_nvp("_barpToOmegaPi0States", _barpToOmegaPi0States);
      ar& make_nvp("_waves", _waves.waves);
      ar& make_nvp("_exclude", _waves.exclude);
    } catch (const std::bad_alloc&) {
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "archive asks for more memory than there is");
    } catch (const std::length_error&) {
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "archive with a count beyond any container");
    }
    if (!_omegaPiLhPtr || !_barpToOmegaPi0States || _omegaPiLhPtr->omegaPi0States() != _barpToOmegaPi0States)
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "individual without its likelihood and couplings");
    std::vector<bool> fitted;
    std::string error;
    if (!resolveWaveSet(*_barpToOmegaPi0States, _waves, fitted, error))
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "individual with a wave set its couplings do not have");
    makeLayout();
    if (!parametersFitLayout())
      throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception,
                                              "individual whose parameters do not fit its couplings");
  }
}

}  // namespace GenEvA
}  // namespace Gem

BOOST_CLASS_EXPORT_KEY2(Gem::GenEvA::GOmegaPiIndividual, "Gem::GenEvA::GOmegaPiIndividual")

#endif
