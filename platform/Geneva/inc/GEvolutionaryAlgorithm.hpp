// The evolution strategy: mu parents, nu children, selection by one of
// three sorting modes, self-adaptive Gaussian mutation carried by the
// individuals.  Serial evaluation; GMultiThreadedEA spreads the children's
// work over threads.
//
// One iteration:
//   1. breeding, child by child: the child picks a parent by the
//      recombination scheme, loads its values and mutates;
//   2. evaluation of the children;
//   3. selection: the best individuals become the parents, sorted best first.
// Each child breeds with a private random stream whose key depends only on
// (run key, iteration, child position), the run key being drawn from the
// random factory when the run starts.  The numbers a child uses thus never
// depend on which thread breeds it or when, and serial and multi-threaded
// runs agree bit for bit for a given factory seed.  (Random numbers drawn
// inside fitnessCalculation() are not covered by this guarantee.)
//
// A global search on a multimodal function (all off by default, when the
// run is the plain strategy above):
//   - stall test: an epoch stalls when its best fitness has not improved by
//     more than a tolerance for a number of generations;
//   - restarts: at a stall the parents are replaced by fresh individuals,
//     copies of the individuals given with push_back (so with their start
//     step sizes) at values drawn anywhere within the bounds, and a new epoch
//     begins; the best of every epoch is kept, and the best of all of them is
//     among the parents at the end.  After the last restart a stall ends the
//     run, and so does a number of epochs in a row that bring no new best
//     of the run by more than the tolerance (setStallEpochs);
//   - a polish (GEpochPolish, e.g. a gradient minimiser): at each stall the
//     epoch's distinct parents are taken to their local minima, which count
//     for the new best, and no restart draws a parent within the niche
//     radius of a minimum already found;
//   - niching by clearing: of individuals closer than a radius (by a distance
//     the caller supplies) to a better one, only the better one becomes a
//     parent while enough distinct ones are there, so that the parents hold
//     several basins instead of copies of one.
// Restarts draw from private streams keyed by (run key, epoch, parent), and
// the stall test, clearing and the polish run on the calling thread: the
// guarantee above holds for them too.
#ifndef GEVOLUTIONARYALGORITHM_HPP_
#define GEVOLUTIONARYALGORITHM_HPP_

#include <chrono>
#include <functional>
#include <limits>
#include <vector>

#include <boost/cstdint.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

#include "GEnums.hpp"
#include "GIndividual.hpp"
#include "GRandom.hpp"

namespace Gem {
namespace GenEvA {

/// A local minimum found from individuals of the run (e.g. by a gradient
/// minimiser): its fitness and the parameter values where it lies.
struct polishedMinimum {
  double fitness = 0.;
  std::vector<double> values;
  std::size_t epoch = 0;  ///< the epoch whose parents it was polished from
};

/// What the global search asks of a local minimiser: minima from the
/// distinct parents of a stalled epoch, and how far an individual lies from
/// a minimum (in the units of the niche radius).
class GEpochPolish {
 public:
  virtual ~GEpochPolish() {}
  virtual std::vector<polishedMinimum> polish(const std::vector<boost::shared_ptr<GIndividual> >& starts) = 0;
  virtual double distance(const GIndividual& individual, const polishedMinimum& minimum) const = 0;
};

class GEvolutionaryAlgorithm : private boost::noncopyable {
 public:
  typedef std::function<void(const infoMode&, GEvolutionaryAlgorithm*)> infoFunction;
  typedef std::vector<boost::shared_ptr<GIndividual> > container;
  typedef container::const_iterator const_iterator;
  typedef std::function<double(const GIndividual&, const GIndividual&)> distanceFunction;

  /// One epoch of a run: from its (re)start to its stall or the end of the run.
  struct epochRecord {
    boost::uint32_t firstIteration = 0;
    boost::uint32_t lastIteration = 0;
    double bestFitness = 0.;
    bool stalled = false;                  // it ended on the stall test
    boost::shared_ptr<GIndividual> best;  // a copy of its best individual
    std::size_t polishedStarts = 0;        // distinct parents polished at its stall
    double bestPolished = std::numeric_limits<double>::quiet_NaN();  // the best of their minima (NaN: none)
    bool newBest = false;                  // it improved the run's best by more than the tolerance
  };

  GEvolutionaryAlgorithm();
  virtual ~GEvolutionaryAlgorithm();

  // --- the population (the algorithm holds the individuals themselves) ---
  void push_back(const boost::shared_ptr<GIndividual>& individual);
  std::size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  boost::shared_ptr<GIndividual> at(const std::size_t& pos) const;
  boost::shared_ptr<GIndividual> operator[](const std::size_t& pos) const { return members_[pos]; }
  const_iterator begin() const { return members_.begin(); }
  const_iterator end() const { return members_.end(); }

  /// The individual at pos as a T; throws if out of range or not a T.
  template <typename T>
  boost::shared_ptr<T> individual_cast(const std::size_t& pos) const {
    boost::shared_ptr<T> p = boost::dynamic_pointer_cast<T>(at(pos));
    if (!p) throw geneva_error_condition("GEvolutionaryAlgorithm::individual_cast(): individual has a different type");
    return p;
  }
  /// The best parent (position 0 after a run), as a T.
  template <typename T>
  boost::shared_ptr<T> getBestIndividual() const { return individual_cast<T>(0); }
  /// Fitness of the best parent.
  double getBestFitness() const;

  // --- settings ---
  /// Population of popSize individuals, the first nParents of them parents.
  /// The run fills the population up to popSize with copies of the
  /// individuals given with push_back.  Throws unless 0 < nParents < popSize.
  void setPopulationSize(const std::size_t& popSize, const std::size_t& nParents);
  std::size_t getPopulationSize() const { return popSize_; }
  std::size_t getNParents() const { return nParents_; }
  std::size_t getNChildren() const { return popSize_ - nParents_; }

  /// Number of iterations of a run (0: no limit).
  void setMaxIteration(const boost::uint32_t& maxIteration) { maxIteration_ = maxIteration; }
  boost::uint32_t getMaxIteration() const { return maxIteration_; }
  /// Wall-clock limit of a run, checked after each iteration (0: no limit).
  void setMaxTime(const boost::posix_time::time_duration& maxTime);
  boost::posix_time::time_duration getMaxTime() const { return maxTime_; }
  /// Stop once the best fitness is at least as good as threshold.
  void setQualityThreshold(const double& threshold);
  void resetQualityThreshold() { hasQualityThreshold_ = false; }

  /// The stall test: an epoch stalls when its best fitness has not improved
  /// by more than tolerance (>= 0) for generations iterations (0: no test).
  /// Without restarts a stall ends the run.
  void setStallTest(const boost::uint32_t& generations, const double& tolerance);
  boost::uint32_t getStallGenerations() const { return stallGenerations_; }
  double getStallTolerance() const { return stallTolerance_; }
  /// Restarts at a stall, at most maxRestarts of them (0: none).
  void setMaxRestarts(const boost::uint32_t& maxRestarts) { maxRestarts_ = maxRestarts; }
  boost::uint32_t getMaxRestarts() const { return maxRestarts_; }
  /// The run ends when stallEpochs epochs in a row (each ended by the stall
  /// test) bring no new best of the run by more than the stall tolerance,
  /// their polished minima included (0: only maxRestarts ends the restarts).
  void setStallEpochs(const boost::uint32_t& stallEpochs) { stallEpochs_ = stallEpochs; }
  boost::uint32_t getStallEpochs() const { return stallEpochs_; }
  /// At each stall the epoch's distinct parents (the niche radius apart,
  /// or not equal without niching) are polished to minima; a restart draws
  /// no parent within the niche radius of a minimum already found.
  void setEpochPolish(const boost::shared_ptr<GEpochPolish>& polish) { polish_ = polish; }
  /// Every minimum polished during the run, in the order found.
  const std::vector<polishedMinimum>& getPolishedMinima() const { return minima_; }
  /// Niching by clearing with this distance and radius (radius 0: none).
  /// The distance must be symmetric and safe to call on any two members.
  void setNiching(const distanceFunction& distance, const double& radius);
  double getNicheRadius() const { return nicheRadius_; }

  /// INFOPROCESSING is sent after every iteration whose number is a
  /// multiple of reportIteration (0: never).
  void setReportIteration(const boost::uint32_t& reportIteration) { reportIteration_ = reportIteration; }
  boost::uint32_t getReportIteration() const { return reportIteration_; }

  void setRecombinationMethod(const recoScheme& scheme) { recombinationMethod_ = scheme; }
  recoScheme getRecombinationMethod() const { return recombinationMethod_; }
  void setSortingScheme(const sortingMode& mode) { sortingMode_ = mode; }
  sortingMode getSortingScheme() const { return sortingMode_; }

  /// Direction of optimisation; the default minimises.
  void setMaximize(const bool& maximize) { maximize_ = maximize; }
  bool getMaximize() const { return maximize_; }

  /// Called with INFOINIT before the first iteration, INFOPROCESSING at
  /// report iterations and INFOEND after the last one.
  void registerInfoFunction(const infoFunction& f) { infoFunction_ = f; }

  // --- running ---
  /// Runs the optimisation, numbering iterations from startIteration.
  /// Returns when the iteration limit, the time limit or the quality
  /// threshold is reached.  Throws if none is set.
  void optimize(const boost::uint32_t& startIteration = 0);
  /// The current iteration (the last one, after a run).
  boost::uint32_t getIteration() const { return iteration_; }
  boost::uint32_t getStartIteration() const { return startIteration_; }
  /// The current epoch (0 before the first restart) and, after a run, every
  /// epoch of it in order.
  std::size_t getEpoch() const { return epochs_.empty() ? 0 : epochs_.size() - 1; }
  const std::vector<epochRecord>& getEpochs() const { return epochs_; }
  /// Whether the run ended on the stall test (not at a limit).
  bool endedOnStall() const { return endedOnStall_; }
  /// Whether the run ended because stallEpochs epochs in a row brought no new best.
  bool searchEndedOnEpochs() const { return endedOnStall_ && searchIsDone(); }

 protected:
  /// Brings every individual of the batch up to date (fitness computed).
  /// The batch arrives mutated; the default evaluates on the calling thread.
  virtual void evaluate(const container& batch);
  /// Creates the children of one iteration from the parents: breedChild()
  /// for every child, then evaluate().  A remote variant may replace it to
  /// let clients mutate and evaluate (GIndividual::process()).
  virtual void produceChildren();
  /// Called at the start and at the end of a run (also if it throws).
  virtual void init() {}
  virtual void finalize() {}
  /// Where a fitness may be another process's claim: called after each
  /// selection, with the chosen parents in place, when parentsNeedConfirmation().
  /// Returns false when it corrected a parent's fitness (or others of the
  /// generation), and the selection is then made again from the population
  /// as it was before it.
  virtual bool parentsNeedConfirmation() const { return false; }
  virtual bool confirmParents() { return true; }

  /// Child number child (0-based among the children) loads a parent chosen
  /// by the recombination scheme and mutates, all with its own random
  /// stream.  Reads only the parents, so different children may breed
  /// concurrently.  Returns the child.
  GIndividual& breedChild(std::size_t child);
  std::size_t childCount() const;
  container children() const;
  container parents() const;

  /// Where child number child comes from: the parent that breedChild()
  /// loads, the key of the child's random stream and how many numbers the
  /// choice of the parent took from it.  Loading that parent and mutating
  /// with a stream of that key that skips those numbers (GRandom::skip)
  /// gives the child breedChild() makes, on any machine.
  struct childOrigin {
    std::size_t parent = 0;
    boost::uint64_t streamKey = 0;
    boost::uint64_t draws = 0;
  };
  childOrigin originOfChild(std::size_t child) const;

  /// Leaves the children of this iteration unbred until the selection reads
  /// them: a child then is bred exactly as breedChild() breeds it (same
  /// parent, same stream) and keeps the fitness it has been given meanwhile
  /// (adoptFitness()).  The selection breeds only the children it reads (the
  /// new parents and the candidates niching compares); the others are left
  /// outdated (dirty) and are overwritten by the next iteration.  For a
  /// variant whose children are evaluated elsewhere from their origins.
  void deferBreeding();
  /// Breeds child number child now if its breeding was deferred (until the
  /// selection has ended; the selection may have moved it meanwhile).
  void breedDeferredChild(std::size_t child);
  /// The same for the child that is this individual (nothing for any other).
  void breedDeferredIndividual(const GIndividual* individual);

  /// With deferred reports an iteration's INFOPROCESSING call waits until
  /// writeDeferredReport() (e.g. while remote clients work on the next
  /// iteration), and comes at the latest before the parents change by a
  /// restart and before INFOEND.  The call sees the population and the
  /// iteration number of the iteration it reports.
  void setDeferredReports(bool deferred) { deferReports_ = deferred; }
  void writeDeferredReport();

 private:
  void checkSettings() const;
  void fillPopulation();
  void select();
  // The member at position m (before the selection moves anything) bred.
  void ensureBred(std::size_t m);
  // After the selection: the children it did not read are left outdated.
  void leaveUnbredOutdated();
  // The selection as the new order of the member positions.
  std::vector<std::size_t> selectionOrder();
  void clearNiches(std::vector<std::size_t>::iterator first, std::vector<std::size_t>::iterator last);
  void selectConfirmedParents();
  bool halt() const;
  // Stall bookkeeping after a selection; true when the epoch has stalled.
  bool epochStalled();
  void closeEpoch(bool stalled);
  // Polishes the distinct parents of the stalled epoch.
  void polishEpoch(epochRecord& e);
  // Whether the closed epoch brought a new best; the count of epochs in a row without one.
  void judgeEpoch(epochRecord& e);
  bool searchIsDone() const;
  container distinctParents() const;
  bool nearFoundMinimum(const GIndividual& individual) const;
  void restart();
  void beginEpoch();
  void bringBestEverToTheParents();
  void inform(const infoMode& im);
  void report();
  std::size_t chooseParent(std::size_t child, Gem::Util::GRandom& random) const;
  bool better(const boost::shared_ptr<GIndividual>& a, const boost::shared_ptr<GIndividual>& b) const;
  void sortRange(container::iterator first, container::iterator last);

  container members_;
  std::size_t popSize_;
  std::size_t nParents_;
  boost::uint32_t maxIteration_;
  boost::posix_time::time_duration maxTime_;
  bool hasQualityThreshold_;
  double qualityThreshold_;
  boost::uint32_t reportIteration_;
  recoScheme recombinationMethod_;
  sortingMode sortingMode_;
  bool maximize_;
  infoFunction infoFunction_;

  boost::uint32_t iteration_;
  boost::uint32_t startIteration_;
  std::chrono::steady_clock::time_point startTime_;
  std::vector<double> valueThresholds_;  // cumulative parent weights for VALUERECOMBINE
  boost::uint64_t runKey_;               // base of the children's random streams

  boost::uint32_t stallGenerations_;
  double stallTolerance_;
  boost::uint32_t maxRestarts_;
  distanceFunction distance_;
  double nicheRadius_;
  container prototypes_;  // copies of the given individuals, for restarts
  std::vector<epochRecord> epochs_;
  double epochReference_;  // the epoch's best at its last significant improvement
  boost::uint32_t stalledGenerations_;
  bool endedOnStall_;
  std::vector<char> deferredBreeding_;  // by child number: bred when the selection reads it
  container deferredChildren_;          // the children by number, wherever the selection puts them
  container deferredParents_;           // the parents they are bred from
  boost::uint32_t stallEpochs_ = 0;
  boost::shared_ptr<GEpochPolish> polish_;
  std::vector<polishedMinimum> minima_;
  double bestOfEpochs_ = 0.;  // the run's best at the last new best (NaN before the first epoch ends)
  boost::uint32_t epochsWithoutNewBest_ = 0;
  bool deferReports_ = false;
  bool reportPending_ = false;
  boost::uint32_t pendingReportIteration_ = 0;
};

} // namespace GenEvA
} // namespace Gem

#endif
