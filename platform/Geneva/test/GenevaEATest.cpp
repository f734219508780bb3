// The evolution strategy: convergence on standard test functions, the
// three sorting modes and recombination schemes, the stop criteria, the
// information calls, and equality of serial and multi-threaded runs.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <sstream>

#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"
#include "GTestFunctionIndividual.hpp"

using namespace Gem::GenEvA;
using namespace GenevaTest;

namespace {

// Filled by position: callers give the first five members and leave the rest to their defaults, as
// {ROSENBROCK, 5, -2.048, 2.048, 2000} does for 95 children and 5 parents per iteration. A new
// member belongs at the end, with a default, or the existing initializers shift.
struct RunSettings {
  TestFunction function;
  std::size_t dim;
  double lower, upper;
  boost::uint32_t maxIterations;
  std::size_t popSize = 100, nParents = 5;
  recoScheme reco = VALUERECOMBINE;
  sortingMode sorting = MUPLUSNU;
  AdaptorSettings adaptor = AdaptorSettings();
};

// Holds copies of the numbers, so a result stays usable after the algorithm that produced it is
// gone, as in runSerial.
struct RunResult {
  double bestFitness;
  std::vector<double> bestValues;
  boost::uint32_t lastIteration;
};

// Takes the algorithm by reference so that one routine drives both the serial and the threaded
// class, and so that callers can set search options before and read the epochs after. Individuals
// are appended, so ea has to arrive with an empty population.
RunResult runEA(GEvolutionaryAlgorithm& ea, const RunSettings& s, boost::uint64_t seed) {
  // Seeding comes before the start individuals are built, so that any random draw made during
  // construction also belongs to the seeded stream and the whole run repeats.
  GRANDOMFACTORY->setSeed(seed);
  for (std::size_t i = 0; i < s.nParents; ++i)
    ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(
        new GTestFunctionIndividual(s.function, s.dim, s.lower, s.upper, s.adaptor)));
  ea.setPopulationSize(s.popSize, s.nParents);
  ea.setMaxIteration(s.maxIterations);
  // A run cut off by the clock would depend on the speed of the machine. Ten minutes is generous
  // enough to leave the stop to the iteration limit or the stall test.
  ea.setMaxTime(boost::posix_time::minutes(10));
  ea.setReportIteration(0);
  ea.setRecombinationMethod(s.reco);
  ea.setSortingScheme(s.sorting);
  ea.optimize(0);
  boost::shared_ptr<GTestFunctionIndividual> best = ea.getBestIndividual<GTestFunctionIndividual>();
  // Starts as true so that the check below passes just when getCurrentFitness has reported the
  // best individual's fitness as up to date. Braced initializers are evaluated left to right, so
  // the flag is set before the values are read.
  bool dirty = true;
  RunResult r{best->getCurrentFitness(dirty), best->values(), ea.getIteration()};
  EXPECT_FALSE(dirty);
  return r;
}

// A fresh algorithm per call means that no population or setting carries over between runs. The
// global random factory is shared, but runEA reseeds it.
RunResult runSerial(const RunSettings& s, boost::uint64_t seed) {
  GEvolutionaryAlgorithm ea;
  return runEA(ea, s, seed);
}

} // namespace

// The evofit settings (population 100, 5 parents, sigma 0.1, sigma-of-sigma
// 0.5, sigma range [0, 0.5], threshold 1, mutation probability 0.2) on
// standard functions with known minima, fixed seeds, stated budgets.
// Rosenbrock (n >= 4) also has a local minimum near 3.93 at (-1, 1, ..., 1):
// the tolerances tell the two apart.
struct ConvergenceCase {
  // Becomes the suffix of the generated test name, so it has to be unique among the cases and made
  // of letters, digits and underscores.
  const char* name;
  RunSettings settings;
  // The best fitness inside the box, not the unconstrained one. For quadraticOnBound6 each of the
  // 6 values ends at -1 and adds (-1 + 2)^2 = 1, hence 6.
  double minimum;
  double tolerance;
  boost::uint64_t seed;
};

// Carries no state beyond the parameter. Its tests are registered with the instantiation prefix,
// as StandardFunctions/Convergence, which keeps them apart from the plain TEST further down that
// uses the same suite name with another fixture class.
class Convergence : public ::testing::TestWithParam<ConvergenceCase> {};

TEST_P(Convergence, ReachesKnownMinimumWithinBudget) {
  const ConvergenceCase& c = GetParam();
  const RunResult r = runSerial(c.settings, c.seed);
  EXPECT_NEAR(r.bestFitness, c.minimum, c.tolerance) << c.name;
  // Iterations count from 0, so a budget of 300 ends at 299. Equality also shows that no other
  // criterion stopped the run early.
  EXPECT_EQ(r.lastIteration, c.settings.maxIterations - 1);
  // The limits themselves are allowed: the shifted quadratic has its constrained minimum exactly
  // on the lower one.
  for (double v : r.bestValues) {
    EXPECT_GE(v, c.settings.lower);
    EXPECT_LE(v, c.settings.upper);
  }
}

// Works on its own copy of the settings, so the shared constant passed in keeps its modes.
RunSettings withSorting(RunSettings s, sortingMode m, recoScheme r) {
  s.sorting = m;
  s.reco = r;
  return s;
}

// Shared by three cases that differ just in sorting and recombination; with the same seed and
// budget, each mode has to meet the same demand.
const RunSettings kSphere10{SPHERE, 10, -5., 5., 300};

// The lambda turns the case name into the test name, for example
// StandardFunctions/Convergence.ReachesKnownMinimumWithinBudget/sphere10. Cases written with a
// nested brace list run with the default modes, MUPLUSNU and VALUERECOMBINE.
INSTANTIATE_TEST_SUITE_P(
    StandardFunctions, Convergence,
    ::testing::Values(
        ConvergenceCase{"sphere10", kSphere10, 0., 1e-12, 11},
        ConvergenceCase{"sphere10_commaRandom", withSorting(kSphere10, MUCOMMANU, RANDOMRECOMBINE), 0., 1e-12, 11},
        ConvergenceCase{"sphere10_retainDefault", withSorting(kSphere10, MUNU1PRETAIN, DEFAULTRECOMBINE), 0., 1e-12, 11},
        ConvergenceCase{"rosenbrock5", {ROSENBROCK, 5, -2.048, 2.048, 2000}, 0., 5e-3, 1},
        ConvergenceCase{"rosenbrock10", {ROSENBROCK, 10, -2.048, 2.048, 4000}, 0., 5e-3, 1},
        ConvergenceCase{"quadraticOnBound6", {SHIFTEDQUADRATIC, 6, -1., 1., 300}, 6., 1e-10, 15}),
    [](const ::testing::TestParamInfo<ConvergenceCase>& i) { return std::string(i.param.name); });

// Rastrigin is multimodal (local minima at the integer points): an elitist
// strategy ends in some minimum.  With wider steps (sigma 2, maximum 3,
// sigma-of-sigma 0.2) and comma selection most seeds find the global one.
TEST(Convergence, RastriginFindsGlobalMinimumForMostSeeds) {
  RunSettings s{RASTRIGIN, 5, -5.12, 5.12, 1000};
  s.sorting = MUCOMMANU;
  s.reco = RANDOMRECOMBINE;
  s.adaptor.sigma = 2.;
  s.adaptor.sigmaSigma = 0.2;
  s.adaptor.maxSigma = 3.;
  int global = 0;
  for (boost::uint64_t seed = 1; seed <= 5; ++seed) {
    const RunResult r = runSerial(s, seed);
    // The lowest local minima besides the global one lie near 0.995, with one coordinate close to
    // 1 or -1, so 1e-8 separates them without doubt.
    if (r.bestFitness < 1e-8) ++global;
    // The bound admits up to two coordinates in a neighbouring basin, about 2 * 0.995 = 1.99, and
    // rejects three, about 2.98, or a single one near 2, about 3.98.
    EXPECT_LT(r.bestFitness, 2.5) << "seed " << seed;  // at worst a near-by local minimum
  }
  EXPECT_GE(global, 3);
}

// --- serial and multi-threaded runs agree ---

struct ModeCase {
  sortingMode sorting;
  recoScheme reco;
};

// As with Convergence, the instantiation prefix keeps these parameterized tests apart from the
// plain TEST of the same suite name.
class SerialVersusThreaded : public ::testing::TestWithParam<ModeCase> {};

// The sorting mode's value is the index into the array, so the names have to follow the order of
// that enum. The recombination part is fixed text: it has to be changed together with the cases
// below, and two cases with the same sorting mode would collide.
std::string modeName(const ::testing::TestParamInfo<ModeCase>& i) {
  static const char* const names[] = {"muPlusNu_value", "muCommaNu_random", "muNu1Retain_default"};
  return names[i.param.sorting];
}

TEST_P(SerialVersusThreaded, SameSeedGivesSameBestIndividual) {
  RunSettings s{ROSENBROCK, 6, -2.048, 2.048, 150};
  s.sorting = GetParam().sorting;
  s.reco = GetParam().reco;
  const RunResult serial = runSerial(s, 77);
  // The 95 children divide evenly over 1 thread but not over 3, 8 or 15, so uneven shares are
  // covered too.
  for (boost::uint8_t nThreads : {1, 3, 8, 15}) {
    GMultiThreadedEA mt;
    mt.setNThreads(nThreads);
    const RunResult threaded = runEA(mt, s, 77);
    // Compared without a tolerance: the thread count must not change a single draw or the order of
    // selection. The cast to int makes the message show a number, since boost::uint8_t prints as a
    // character.
    EXPECT_EQ(threaded.bestFitness, serial.bestFitness) << int(nThreads) << " threads";
    EXPECT_EQ(threaded.bestValues, serial.bestValues) << int(nThreads) << " threads";
  }
  // Another seed gives another run: the comparison above is not vacuous.
  EXPECT_NE(runSerial(s, 78).bestValues, serial.bestValues);
}

// Three pairings rather than all combinations: each sorting mode and each recombination scheme
// appears once.
INSTANTIATE_TEST_SUITE_P(AllModes, SerialVersusThreaded,
                         ::testing::Values(ModeCase{MUPLUSNU, VALUERECOMBINE}, ModeCase{MUCOMMANU, RANDOMRECOMBINE},
                                           ModeCase{MUNU1PRETAIN, DEFAULTRECOMBINE}),
                         modeName);

// The children's streams derive from a key the run draws from the factory:
// runs from the same start individuals differ unless the factory is reseeded.
TEST(SerialVersusThreaded, ConsecutiveRunsContinueTheFactoryStream) {
  // This seed fixes the start individuals; the later calls with 22 then govern the runs alone.
  GRANDOMFACTORY->setSeed(21);
  std::vector<boost::shared_ptr<GTestFunctionIndividual> > start;
  for (int i = 0; i < 5; ++i) start.emplace_back(new GTestFunctionIndividual(SPHERE, 4, -1., 1.));
  // Each run works on clones, so the start individuals are the same for all three runs and a
  // difference can come from the random stream alone.
  auto runFromStart = [&start] {
    GEvolutionaryAlgorithm ea;
    for (const auto& s : start) ea.push_back(s->clone<GTestFunctionIndividual>());
    ea.setPopulationSize(20, 5);  // as many parents as given: no draws before the run key
    ea.setMaxIteration(5);
    ea.optimize(0);
    return ea.getBestIndividual<GTestFunctionIndividual>()->values();
  };
  GRANDOMFACTORY->setSeed(22);
  const std::vector<double> first = runFromStart();
  // The second run goes on where the first left the factory and must differ. After reseeding with
  // 22 the third has to reproduce the first exactly.
  EXPECT_NE(runFromStart(), first);
  GRANDOMFACTORY->setSeed(22);
  EXPECT_EQ(runFromStart(), first);
}

TEST(GMultiThreadedEA, ExceptionInFitnessReachesTheCaller) {
  struct Failing : GTestFunctionIndividual {
    Failing() : GTestFunctionIndividual(SPHERE, 2, -1., 1.) {}
    Failing(const Failing& cp) : GTestFunctionIndividual(cp) {}
    // Without this override a clone would be a plain GTestFunctionIndividual, whose fitness does
    // not throw.
    GObject* clone_() const override { return new Failing(*this); }
    double fitnessCalculation() override { throw std::runtime_error("likelihood failed"); }
  };
  GMultiThreadedEA mt;
  mt.setNThreads(4);
  mt.push_back(boost::shared_ptr<Failing>(new Failing()));
  mt.setPopulationSize(10, 1);
  mt.setMaxIteration(3);
  // EXPECT_THROW sees just what arrives in the calling thread, so an exception raised in a worker
  // has to be carried over to it with its type intact.
  EXPECT_THROW(mt.optimize(0), std::runtime_error);
}

TEST(GMultiThreadedEA, ZeroThreadsMeansOnePerCore) {
  GMultiThreadedEA mt;
  // 256 does not fit into eight bits and wraps to 0, the value that asks for one thread per core;
  // 260 below wraps to 4 and is taken literally.
  mt.setNThreads(static_cast<boost::uint8_t>(256));
  EXPECT_EQ(mt.getNThreads(), 0);
  // The number of cores differs between machines, so the test demands no more than one thread.
  EXPECT_GE(mt.getNEffectiveThreads(), 1u);
  mt.setNThreads(static_cast<boost::uint8_t>(260));
  EXPECT_EQ(mt.getNEffectiveThreads(), 4u);
}

// --- information function, iterations, stop criteria ---

struct InfoRecord {
  infoMode mode;
  boost::uint32_t iteration;
  double best;
  // Addresses that serve as identities for comparing generations. They do not keep the individuals
  // alive, so they are not to be dereferenced later.
  std::vector<const GIndividual*> parents;
};

// Runs ea with a callback that stores one InfoRecord per information call. The callback writes to
// a vector local to this call, so each algorithm object is meant for one recording.
std::vector<InfoRecord> recordRun(GEvolutionaryAlgorithm& ea, const RunSettings& s, boost::uint32_t reportIteration,
                                  boost::uint32_t startIteration = 0) {
  GRANDOMFACTORY->setSeed(5);
  std::vector<InfoRecord> calls;
  for (std::size_t i = 0; i < s.nParents; ++i)
    ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(
        new GTestFunctionIndividual(s.function, s.dim, s.lower, s.upper, s.adaptor)));
  ea.setPopulationSize(s.popSize, s.nParents);
  ea.setMaxIteration(s.maxIterations);
  ea.setReportIteration(reportIteration);
  ea.setSortingScheme(s.sorting);
  ea.registerInfoFunction([&calls](const infoMode& im, GEvolutionaryAlgorithm* gbp) {
    InfoRecord r{im, gbp->getIteration(), gbp->getBestFitness(), {}};
    // The parents occupy the first getNParents() positions. Checking the dirty flag here requires
    // that they are evaluated at every information call, INFOINIT included.
    for (std::size_t p = 0; p < gbp->getNParents(); ++p) {
      boost::shared_ptr<GTestFunctionIndividual> ind = gbp->individual_cast<GTestFunctionIndividual>(p);
      bool dirty = true;
      ind->getCurrentFitness(dirty);
      EXPECT_FALSE(dirty);
      r.parents.push_back(ind.get());
    }
    calls.push_back(r);
  });
  ea.optimize(startIteration);
  return calls;
}

TEST(GEvolutionaryAlgorithm, InfoCallsInitEveryReportIterationAndEnd) {
  RunSettings s{SPHERE, 3, -1., 1., 10};
  GEvolutionaryAlgorithm ea;
  const std::vector<InfoRecord> calls = recordRun(ea, s, 3);
  std::vector<std::pair<infoMode, boost::uint32_t> > seen;
  for (const auto& c : calls) seen.push_back({c.mode, c.iteration});
  // Ten iterations run from 0 to 9 and every third is reported. Iteration 9 appears twice, once as
  // a regular report and once for the end of the run.
  const std::vector<std::pair<infoMode, boost::uint32_t> > expected{
      {INFOINIT, 0}, {INFOPROCESSING, 0}, {INFOPROCESSING, 3}, {INFOPROCESSING, 6}, {INFOPROCESSING, 9}, {INFOEND, 9}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(ea.getIteration(), 9u);
}

TEST(GEvolutionaryAlgorithm, IterationsAreNumberedFromTheStartIteration) {
  RunSettings s{SPHERE, 3, -1., 1., 4};
  GEvolutionaryAlgorithm ea;
  const std::vector<InfoRecord> calls = recordRun(ea, s, 1, 10);
  // One INFOINIT, four reports and one INFOEND, so indices 1 to 4 are the iterations 10 to 13. The
  // limit of 4 counts iterations done in this run, not the iteration number.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].iteration, 10u);
  EXPECT_EQ(calls[4].iteration, 13u);
  EXPECT_EQ(ea.getIteration(), 13u);
}

TEST(GEvolutionaryAlgorithm, ElitistModesNeverLoseTheBest) {
  for (sortingMode m : {MUPLUSNU, MUNU1PRETAIN}) {
    RunSettings s{RASTRIGIN, 4, -5.12, 5.12, 60};
    s.sorting = m;
    GEvolutionaryAlgorithm ea;
    const std::vector<InfoRecord> calls = recordRun(ea, s, 1);
    // Includes the step from the start parents to the first iteration and the closing INFOEND
    // record. Equal values pass, since an iteration may bring no improvement.
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i].best, calls[i - 1].best) << "mode " << m;
  }
}

TEST(GEvolutionaryAlgorithm, CommaSelectionReplacesAllParents) {
  RunSettings s{SPHERE, 3, -1., 1., 20};
  s.sorting = MUCOMMANU;
  GEvolutionaryAlgorithm ea;
  const std::vector<InfoRecord> calls = recordRun(ea, s, 1);
  // The last record is left out because INFOEND repeats the final iteration and would find its own
  // parents again. With 20 iterations there are 22 records, and i runs from 2 to 20.
  for (std::size_t i = 2; i + 1 < calls.size(); ++i)
    for (const GIndividual* p : calls[i].parents)
      EXPECT_EQ(std::count(calls[i - 1].parents.begin(), calls[i - 1].parents.end(), p), 0);
}

TEST(GEvolutionaryAlgorithm, StopsAtTheTimeLimit) {
  GRANDOMFACTORY->setSeed(3);
  GEvolutionaryAlgorithm ea;
  ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(
      new GTestFunctionIndividual(BUSYSPHERE, 2, -1., 1., AdaptorSettings(), 1.)));
  ea.setPopulationSize(11, 1);  // about 10 ms per iteration
  ea.setMaxIteration(0);        // no iteration limit
  ea.setMaxTime(boost::posix_time::milliseconds(200));
  const auto t0 = std::chrono::steady_clock::now();
  ea.optimize(0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // At about 10 ms per iteration the limit falls near iteration 20. The lower bound shows that the
  // run did not stop early; the wide upper one allows for a loaded machine.
  EXPECT_GE(seconds, 0.2);
  EXPECT_LT(seconds, 5.);
  EXPECT_GE(ea.getIteration(), 1u);  // at least one iteration however loaded the machine is
}

TEST(GEvolutionaryAlgorithm, StopsAtTheQualityThreshold) {
  GRANDOMFACTORY->setSeed(3);
  GEvolutionaryAlgorithm ea;
  ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(new GTestFunctionIndividual(SPHERE, 4, -5., 5.)));
  // A backstop, so that a run that misses the threshold still ends and then fails on the fitness
  // check.
  ea.setMaxIteration(100000);
  ea.setQualityThreshold(1e-4);
  ea.optimize(0);
  EXPECT_LE(ea.getBestFitness(), 1e-4);
  EXPECT_LT(ea.getIteration(), 100000u);
}

TEST(GEvolutionaryAlgorithm, MaximizationFindsTheMaximum) {
  // -|x|^2 on [-5,5]^4 has its maximum, 0, at the origin.
  GRANDOMFACTORY->setSeed(4);
  GEvolutionaryAlgorithm ea;
  ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(new GTestFunctionIndividual(NEGSPHERE, 4, -5., 5.)));
  // Without this the run would minimize and head for the corners of the box, where the value is -4
  // * 25 = -100.
  ea.setMaximize(true);
  ea.setMaxIteration(300);
  ea.optimize(0);
  EXPECT_NEAR(ea.getBestFitness(), 0., 1e-12);
}


TEST(GEvolutionaryAlgorithm, FillsThePopulationAndKeepsTheGivenIndividuals) {
  GRANDOMFACTORY->setSeed(6);
  GEvolutionaryAlgorithm ea;
  // Keeps its own references, so the given objects stay alive for the comparison whatever the
  // algorithm does with them.
  std::vector<boost::shared_ptr<GTestFunctionIndividual> > given;
  for (int i = 0; i < 3; ++i) {
    given.emplace_back(new GTestFunctionIndividual(SPHERE, 2, -1., 1.));
    ea.push_back(given.back());
  }
  ea.setPopulationSize(40, 5);
  ea.setMaxIteration(2);
  ea.optimize(0);
  EXPECT_EQ(ea.size(), 40u);
  // Compares pointers: the three objects themselves must still be in the population, once each,
  // whatever values they hold by then. The other 37 are added by the algorithm.
  for (const auto& g : given) EXPECT_EQ(std::count(ea.begin(), ea.end(), g), 1);
  // Parents are sorted, best first.
  for (std::size_t p = 1; p < 5; ++p) {
    bool dirty;
    EXPECT_LE(ea.at(p - 1)->getCurrentFitness(dirty), ea.at(p)->getCurrentFitness(dirty));
  }
}

TEST(GEvolutionaryAlgorithm, RefusesUnusableSettings) {
  GEvolutionaryAlgorithm ea;
  // Five parents out of five leave no room for children, and zero parents leave nothing to inherit
  // from. From here on, each step removes the previous obstacle before it adds the next, so the
  // order of the calls matters.
  EXPECT_THROW(ea.setPopulationSize(5, 5), geneva_error_condition);
  EXPECT_THROW(ea.setPopulationSize(5, 0), geneva_error_condition);
  EXPECT_THROW(ea.optimize(0), geneva_error_condition);  // empty population
  ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(new GTestFunctionIndividual(SPHERE, 2, -1., 1.)));
  ea.setPopulationSize(8, 5);
  ea.setSortingScheme(MUCOMMANU);  // 3 children cannot replace 5 parents
  EXPECT_THROW(ea.optimize(0), geneva_error_condition);
  ea.setSortingScheme(MUPLUSNU);
  ea.setMaxIteration(0);  // no stop criterion at all
  EXPECT_THROW(ea.optimize(0), geneva_error_condition);
  // One individual was added, so position 1 is out of range as long as the refused optimize calls
  // have not filled the population.
  EXPECT_THROW(ea.individual_cast<GTestFunctionIndividual>(1), geneva_error_condition);
}

// --- recombination: which parent each child inherits from ---

namespace {

// Records the parents' order before the first children are evaluated, and
// then which parent each child was loaded from (the parent's tag travels
// with its values).
class TaggedIndividual : public GTestFunctionIndividual {
 public:
  // All tagged individuals share the sphere function, so the tag is what tells their descendants
  // apart.
  TaggedIndividual(int tag) : GTestFunctionIndividual(SPHERE, 2, -1., 1.), tag_(tag) {}
  TaggedIndividual(const TaggedIndividual& cp) : GTestFunctionIndividual(cp), tag_(cp.tag_) {}
  int tag() const { return tag_; }

 protected:
  // Copies the tag along with the values when a child is overwritten from a parent. Without it the
  // child would keep its former tag and the probe would count the wrong parent.
  void load_(const GObject* cp) override {
    GTestFunctionIndividual::load_(cp);
    tag_ = selfAssignmentCheck<TaggedIndividual>(cp)->tag_;
  }
  GObject* clone_() const override { return new TaggedIndividual(*this); }

 private:
  int tag_;
};

// Relies on the parents arriving as the first evaluated batch and the first children as the
// second. The two vectors act as the state: both empty means parents, just childTags empty means
// children, and once both are filled further batches are evaluated without being recorded.
class ProbeEA : public GEvolutionaryAlgorithm {
 public:
  std::vector<int> parentTags, childTags;

 protected:
  void evaluate(const container& batch) override {
    GEvolutionaryAlgorithm::evaluate(batch);
    if (!parentTags.empty() && childTags.empty()) {
      for (const auto& c : batch) childTags.push_back(boost::dynamic_pointer_cast<TaggedIndividual>(c)->tag());
    } else if (parentTags.empty()) {
      // The batch is constant and its order belongs to the algorithm, so a copy is sorted. Lowest
      // fitness comes first, which makes the position in parentTags the parent's rank.
      std::vector<boost::shared_ptr<GIndividual> > parents(batch);
      std::stable_sort(parents.begin(), parents.end(), [](const auto& a, const auto& b) {
        bool d;
        return a->getCurrentFitness(d) < b->getCurrentFitness(d);
      });
      for (const auto& p : parents) parentTags.push_back(boost::dynamic_pointer_cast<TaggedIndividual>(p)->tag());
    }
  }
};

// Returns how many children each parent rank received, best rank first. A population of 1005 with
// 5 parents gives 1000 children, and one iteration suffices because the probe records the first
// children alone. If childRanks is given, the ranks are appended in child order.
std::vector<int> countsByRank(recoScheme scheme, std::vector<int>* childRanks = nullptr) {
  GRANDOMFACTORY->setSeed(9);
  ProbeEA ea;
  for (int t = 0; t < 5; ++t) ea.push_back(boost::shared_ptr<TaggedIndividual>(new TaggedIndividual(t)));
  ea.setPopulationSize(1005, 5);
  ea.setRecombinationMethod(scheme);
  ea.setMaxIteration(1);
  ea.optimize(0);
  std::vector<int> counts(5, 0);
  for (int tag : ea.childTags) {
    const int rank = std::find(ea.parentTags.begin(), ea.parentTags.end(), tag) - ea.parentTags.begin();
    // A tag that matches no parent gives rank 5, and at() then throws instead of writing past the
    // end.
    ++counts.at(rank);
    if (childRanks) childRanks->push_back(rank);
  }
  return counts;
}

} // namespace

TEST(Recombination, DefaultGivesEveryParentAnEqualShareInTurn) {
  std::vector<int> ranks;
  EXPECT_EQ(countsByRank(DEFAULTRECOMBINE, &ranks), std::vector<int>(5, 200));
  // Checks the turn as well as the shares: child 0 comes from rank 0, child 5 from rank 0 again,
  // child 7 from rank 2.
  for (std::size_t i = 0; i < ranks.size(); ++i) EXPECT_EQ(ranks[i], int(i % 5));
}

TEST(Recombination, RandomAndValueWeightedShares) {
  // 1000 children; expected shares 1/5 each (random) and (1/(r+1))/H5 (value).
  const std::vector<int> random = countsByRank(RANDOMRECOMBINE);
  const std::vector<int> value = countsByRank(VALUERECOMBINE);
  const double h5 = 1. + 1. / 2 + 1. / 3 + 1. / 4 + 1. / 5;
  for (int r = 0; r < 5; ++r) {
    // The tolerance is five binomial standard deviations. Rank 0 is expected to get 200 +/- 63
    // children at random and about 438 +/- 78 by value, so the bands do not overlap and a mix-up
    // of the schemes would show.
    const double pr = 0.2, pv = 1. / (r + 1) / h5;
    EXPECT_NEAR(random[r], 1000 * pr, 5 * std::sqrt(1000 * pr * (1 - pr))) << r;
    EXPECT_NEAR(value[r], 1000 * pv, 5 * std::sqrt(1000 * pv * (1 - pv))) << r;
  }
}

// --- the global search: stall test, restarts, niching ---

namespace {

// The distance used for niching. The reference casts throw std::bad_cast for any other type of
// individual, and both must have the same dimension because the loop runs over the first one's
// length.
double euclidean(const GIndividual& a, const GIndividual& b) {
  const std::vector<double> x = dynamic_cast<const GTestFunctionIndividual&>(a).values();
  const std::vector<double> y = dynamic_cast<const GTestFunctionIndividual&>(b).values();
  double sum = 0.;
  for (std::size_t i = 0; i < x.size(); ++i) sum += (x[i] - y[i]) * (x[i] - y[i]);
  return std::sqrt(sum);
}

// The defaults leave stall test, restarts and niching off. Tests fill it by position: generations,
// tolerance, restarts, radius.
struct SearchSettings {
  boost::uint32_t stallGenerations = 0;
  double stallTolerance = 0.;
  boost::uint32_t maxRestarts = 0;
  double nicheRadius = 0.;
};

// Has to be called before runEA, which starts the run itself and leaves these settings alone. A
// radius of 0 skips setNiching, so no distance function is installed.
void configureSearch(GEvolutionaryAlgorithm& ea, const SearchSettings& g) {
  ea.setStallTest(g.stallGenerations, g.stallTolerance);
  ea.setMaxRestarts(g.maxRestarts);
  if (g.nicheRadius > 0.) ea.setNiching(&euclidean, g.nicheRadius);
}

} // namespace

// A tolerance no improvement passes: every epoch stalls after exactly
// stallGenerations generations, restarts from fresh parents, and the run
// ends on the stall after the last restart with the best of all epochs at
// position 0.
TEST(GlobalSearch, EpochsStallRestartAndKeepTheBest) {
  GEvolutionaryAlgorithm ea;
  // Three restarts after the first epoch make four epochs of 5 generations each. Iteration numbers
  // run on across restarts: 0-4, 5-9, 10-14 and 15-19.
  configureSearch(ea, SearchSettings{5, 1e9, 3, 0.});
  const RunResult r = runEA(ea, RunSettings{RASTRIGIN, 4, -5.12, 5.12, 1000}, 3);
  ASSERT_EQ(ea.getEpochs().size(), 4u);
  EXPECT_TRUE(ea.endedOnStall());
  double bestOfEpochs = ea.getEpochs().front().bestFitness;
  for (std::size_t e = 0; e < 4; ++e) {
    const auto& epoch = ea.getEpochs()[e];
    EXPECT_EQ(epoch.firstIteration, 5u * e) << e;
    EXPECT_EQ(epoch.lastIteration, 5u * e + 4) << e;
    EXPECT_TRUE(epoch.stalled);
    bool dirty = true;
    EXPECT_EQ(epoch.best->getCurrentFitness(dirty), epoch.bestFitness);
    bestOfEpochs = std::min(bestOfEpochs, epoch.bestFitness);
    // Equal results in consecutive epochs would suggest that a restart had repeated the same
    // parents and draws.
    if (e > 0) EXPECT_NE(epoch.bestFitness, ea.getEpochs()[e - 1].bestFitness);
  }
  // Holds even if the last epoch ended worse than an earlier one, so the result has to be carried
  // across the restarts.
  EXPECT_EQ(r.bestFitness, bestOfEpochs);
  EXPECT_EQ(r.lastIteration, 19u);
}

// Without restarts a stall ends the run; an improving run ends at its limit
// with its epoch not stalled.
TEST(GlobalSearch, AStallWithoutRestartsEndsTheRun) {
  GEvolutionaryAlgorithm stalling;
  configureSearch(stalling, SearchSettings{7, 1e9, 0, 0.});
  const RunResult r = runEA(stalling, RunSettings{SPHERE, 3, -1., 1., 1000}, 1);
  // Seven generations without sufficient improvement are the iterations 0 to 6.
  EXPECT_EQ(r.lastIteration, 6u);
  EXPECT_TRUE(stalling.endedOnStall());
  GEvolutionaryAlgorithm improving;
  // A stall window of 50 generations cannot fill up in 30 iterations, so this run has to end at
  // its iteration limit.
  configureSearch(improving, SearchSettings{50, 0., 0, 0.});
  runEA(improving, RunSettings{SPHERE, 3, -1., 1., 30}, 1);
  ASSERT_EQ(improving.getEpochs().size(), 1u);
  EXPECT_FALSE(improving.endedOnStall());
  EXPECT_FALSE(improving.getEpochs().front().stalled);
}

// Clearing: at the end the parents lie at least the niche radius apart.
TEST(GlobalSearch, NichingKeepsTheParentsApart) {
  GEvolutionaryAlgorithm ea;
  configureSearch(ea, SearchSettings{0, 0., 0, 0.5});
  runEA(ea, RunSettings{RASTRIGIN, 2, -5.12, 5.12, 200}, 4);
  for (std::size_t i = 0; i < ea.getNParents(); ++i)
    for (std::size_t j = i + 1; j < ea.getNParents(); ++j) EXPECT_GE(euclidean(*ea.at(i), *ea.at(j)), 0.5) << i << j;
}

// The global search keeps serial and multi-threaded runs equal.
TEST(GlobalSearch, SerialAndThreadedRunsAgree) {
  const RunSettings s{RASTRIGIN, 5, -5.12, 5.12, 120};
  // Stall test, restarts and niching are all on, so their decisions too must not depend on the
  // number of threads.
  const SearchSettings g{10, 1e-3, 5, 0.3};
  GEvolutionaryAlgorithm serial;
  configureSearch(serial, g);
  const RunResult a = runEA(serial, s, 11);
  GMultiThreadedEA threaded;
  threaded.setNThreads(3);
  configureSearch(threaded, g);
  const RunResult b = runEA(threaded, s, 11);
  EXPECT_EQ(a.bestFitness, b.bestFitness);
  EXPECT_EQ(a.bestValues, b.bestValues);
  ASSERT_EQ(serial.getEpochs().size(), threaded.getEpochs().size());
  // Makes sure that at least one restart took place; otherwise the comparison would not cover
  // restarts.
  EXPECT_GT(serial.getEpochs().size(), 1u);
  for (std::size_t e = 0; e < serial.getEpochs().size(); ++e)
    EXPECT_EQ(serial.getEpochs()[e].bestFitness, threaded.getEpochs()[e].bestFitness) << e;
}

// On Rastrigin with the small steps of evofit's adaptor, the plain strategy
// settles in the first basin it finds; restarts with niching, on the same
// budget of iterations, end lower for every seed and at the global minimum
// for most.
TEST(GlobalSearch, RestartsAndNichingBeatThePlainStrategyOnRastrigin) {
  const RunSettings s{RASTRIGIN, 4, -5.12, 5.12, 600};
  int plainGlobal = 0, searchGlobal = 0;
  for (boost::uint64_t seed = 1; seed <= 5; ++seed) {
    GEvolutionaryAlgorithm plain;
    const RunResult p = runEA(plain, s, seed);
    GEvolutionaryAlgorithm search;
    // An epoch takes at least 20 generations to stall, so 600 iterations hold at most 30 epochs.
    // The 100 restarts are therefore not used up, and the iteration limit is the same for both
    // strategies.
    configureSearch(search, SearchSettings{20, 1e-3, 100, 0.5});
    const RunResult g = runEA(search, s, seed);
    // The small slack covers seeds where both reach the same minimum and differ just in the last
    // digits.
    EXPECT_LE(g.bestFitness, p.bestFitness + 1e-9) << "seed " << seed;
    plainGlobal += p.bestFitness < 1e-3;
    searchGlobal += g.bestFitness < 1e-3;
  }
  EXPECT_GE(searchGlobal, 3);
  EXPECT_GT(searchGlobal, plainGlobal);
}

TEST(GlobalSearch, RefusesUnusableSettings) {
  GEvolutionaryAlgorithm ea;
  EXPECT_THROW(ea.setStallTest(5, -1.), geneva_error_condition);
  // NaN compares false with every number, so a plain test for a negative tolerance would let it
  // through.
  EXPECT_THROW(ea.setStallTest(5, std::nan("")), geneva_error_condition);
  EXPECT_THROW(ea.setNiching(&euclidean, -0.1), geneva_error_condition);
  // The radius is valid here, which leaves the empty distance function as the reason to refuse.
  EXPECT_THROW(ea.setNiching(GEvolutionaryAlgorithm::distanceFunction(), 0.1), geneva_error_condition);
  // Restarts need the stall test.
  ea.setMaxRestarts(2);
  GRANDOMFACTORY->setSeed(1);
  ea.push_back(boost::shared_ptr<GTestFunctionIndividual>(new GTestFunctionIndividual(SPHERE, 2, -1., 1.)));
  // With an individual present, 8 children for 2 parents and an iteration limit, the rest of the
  // setup is usable and the refusal points to the restarts.
  ea.setPopulationSize(10, 2);
  ea.setMaxIteration(3);
  EXPECT_THROW(ea.optimize(0), geneva_error_condition);
}

// --- deferred breeding and reports (as a networked server runs them) ---

namespace {

// Breeds and evaluates every child as the serial strategy does, then spoils
// the child (it loads a parent) and keeps only its fitness, as a server
// holds a child that a client bred and evaluated: the selection must breed
// again exactly the children it reads.  Reports wait until the next
// generation's children are handed out.
class DeferredEA : public GEvolutionaryAlgorithm {
 public:
  DeferredEA() { setDeferredReports(true); }

 protected:
  void produceChildren() override {
    writeDeferredReport();
    const container kids = children();
    std::vector<double> fitness;
    for (std::size_t i = 0; i < kids.size(); ++i) fitness.push_back(breedChild(i).fitness());
    for (std::size_t i = 0; i < kids.size(); ++i) {
      kids[i]->load(parents().back().get());
      kids[i]->adoptFitness(fitness[i]);
    }
    deferBreeding();
  }
};

} // namespace

TEST(DeferredBreeding, GivesTheSerialRunInEverySortingModeAndWithNiching) {
  for (sortingMode mode : {MUPLUSNU, MUCOMMANU, MUNU1PRETAIN}) {
    for (double radius : {0., 0.5}) {
      RunSettings s{RASTRIGIN, 4, -5.12, 5.12, 60};
      s.sorting = mode;
      const SearchSettings g{10, 1e-3, 3, radius};
      GEvolutionaryAlgorithm serial;
      configureSearch(serial, g);
      const RunResult a = runEA(serial, s, 21);
      DeferredEA deferred;
      configureSearch(deferred, g);
      const RunResult b = runEA(deferred, s, 21);
      EXPECT_EQ(a.bestFitness, b.bestFitness) << mode << " " << radius;
      EXPECT_EQ(a.bestValues, b.bestValues) << mode << " " << radius;
      for (std::size_t p = 0; p < serial.getNParents(); ++p) {
        const auto x = serial.individual_cast<GTestFunctionIndividual>(p);
        const auto y = deferred.individual_cast<GTestFunctionIndividual>(p);
        EXPECT_EQ(x->values(), y->values()) << mode << " " << radius << " parent " << p;
        // A parent's fitness belongs to its values.
        bool dirty = true;
        EXPECT_EQ(y->getCurrentFitness(dirty), evaluateFunction(RASTRIGIN, y->values(), 0.)) << p;
        EXPECT_FALSE(dirty);
      }
    }
  }
}

TEST(DeferredBreeding, DeferredReportsSeeTheIterationTheyReport) {
  RunSettings s{SPHERE, 3, -1., 1., 10};
  GEvolutionaryAlgorithm immediate;
  const std::vector<InfoRecord> a = recordRun(immediate, s, 3);
  DeferredEA deferred;
  const std::vector<InfoRecord> b = recordRun(deferred, s, 3);
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].mode, b[i].mode) << i;
    EXPECT_EQ(a[i].iteration, b[i].iteration) << i;
    EXPECT_EQ(a[i].best, b[i].best) << i;
  }
}

// --- the end of the global search and its polish ---

namespace {

// A local minimiser of Rastrigin: its local minima lie next to the integer
// points, so the minimum of a start is taken as its rounded point.  The
// distance to a minimum is that of the first coordinate alone.
class RoundingPolish : public GEpochPolish {
 public:
  std::vector<std::vector<double> > starts;
  std::vector<polishedMinimum> polish(const std::vector<boost::shared_ptr<GIndividual> >& from) override {
    std::vector<polishedMinimum> minima;
    for (const auto& s : from) {
      polishedMinimum m;
      m.values = dynamic_cast<const GTestFunctionIndividual&>(*s).values();
      starts.push_back(m.values);
      for (double& v : m.values) v = std::round(v);
      m.fitness = evaluateFunction(RASTRIGIN, m.values, 0.);
      minima.push_back(m);
    }
    return minima;
  }
  double distance(const GIndividual& individual, const polishedMinimum& m) const override {
    return std::fabs(dynamic_cast<const GTestFunctionIndividual&>(individual).values()[0] - m.values[0]);
  }
};

// Records the fresh parents of every restart (their evaluation comes as a
// batch of the parents alone).
class RestartProbeEA : public GEvolutionaryAlgorithm {
 public:
  // The epoch that has just ended, and the values of a fresh parent.
  std::vector<std::pair<std::size_t, std::vector<double> > > freshParents;

 protected:
  void evaluate(const container& batch) override {
    GEvolutionaryAlgorithm::evaluate(batch);
    if (batch.size() != getNParents() || getIteration() == 0) return;
    for (const auto& p : batch)
      freshParents.push_back({getEpoch(), dynamic_cast<const GTestFunctionIndividual&>(*p).values()});
  }
};

} // namespace

// A tolerance that no later epoch passes: the search ends after the first
// epoch and stallEpochs more, long before maxRestarts, and says so.
TEST(GlobalSearch, EpochsWithoutANewBestEndTheSearch) {
  GEvolutionaryAlgorithm ea;
  configureSearch(ea, SearchSettings{5, 1e9, 100, 0.});
  ea.setStallEpochs(3);
  runEA(ea, RunSettings{RASTRIGIN, 4, -5.12, 5.12, 10000}, 3);
  ASSERT_EQ(ea.getEpochs().size(), 4u);
  EXPECT_TRUE(ea.searchEndedOnEpochs());
  EXPECT_TRUE(ea.getEpochs()[0].newBest);
  for (std::size_t e = 1; e < 4; ++e) EXPECT_FALSE(ea.getEpochs()[e].newBest) << e;
  // A tolerance of 0: every strictly better epoch counts, and the run ends
  // three epochs after the last of them.
  GEvolutionaryAlgorithm exact;
  configureSearch(exact, SearchSettings{5, 0., 100, 0.});
  exact.setStallEpochs(3);
  runEA(exact, RunSettings{RASTRIGIN, 4, -5.12, 5.12, 10000}, 3);
  const auto& epochs = exact.getEpochs();
  ASSERT_GE(epochs.size(), 4u);
  EXPECT_TRUE(exact.searchEndedOnEpochs());
  for (std::size_t e = epochs.size() - 3; e < epochs.size(); ++e) EXPECT_FALSE(epochs[e].newBest) << e;
  EXPECT_TRUE(epochs[epochs.size() - 4].newBest);
}

// At each stall the distinct parents are polished (those near a minimum
// already found are not), the minima count for the new best, and no fresh
// parent of a restart lies within the niche radius of a minimum found.
TEST(GlobalSearch, PolishedMinimaEndTheSearchAndSteerTheRestarts) {
  RestartProbeEA ea;
  configureSearch(ea, SearchSettings{8, 1e-6, 100, 1.5});
  ea.setStallEpochs(2);
  boost::shared_ptr<RoundingPolish> polish(new RoundingPolish);
  ea.setEpochPolish(polish);
  runEA(ea, RunSettings{RASTRIGIN, 2, -5.12, 5.12, 10000}, 7);
  ASSERT_FALSE(ea.getPolishedMinima().empty());
  EXPECT_TRUE(ea.searchEndedOnEpochs());
  std::size_t polished = 0;
  for (const auto& e : ea.getEpochs()) polished += e.polishedStarts;
  EXPECT_EQ(polished, ea.getPolishedMinima().size());
  EXPECT_EQ(polished, polish->starts.size());
  // Distinct starts within an epoch: at least the niche radius apart.
  for (std::size_t i = 0; i < polish->starts.size(); ++i)
    for (std::size_t j = i + 1; j < polish->starts.size(); ++j)
      if (ea.getPolishedMinima()[i].epoch == ea.getPolishedMinima()[j].epoch)
        EXPECT_GE(std::hypot(polish->starts[i][0] - polish->starts[j][0], polish->starts[i][1] - polish->starts[j][1]),
                  1.5);
  // Every fresh parent keeps the radius from the minima found up to its
  // restart, while they leave room for it (a hundred draws find it).
  ASSERT_FALSE(ea.freshParents.empty());
  for (const auto& fresh : ea.freshParents) {
    std::set<double> centres;
    for (const auto& m : ea.getPolishedMinima())
      if (m.epoch <= fresh.first) centres.insert(m.values[0]);
    if (2. * 1.5 * centres.size() > 0.8 * 10.24) continue;
    for (double c : centres) EXPECT_GE(std::fabs(fresh.second[0] - c), 1.5) << "after epoch " << fresh.first;
  }
}
