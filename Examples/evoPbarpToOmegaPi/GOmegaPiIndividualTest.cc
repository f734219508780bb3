// The fit individual: its parameter layout and bounds, the adaptor, copies
// and loads, the mapping onto the fit-parameter record, the library's
// self-tests, and equal results of serial and multi-threaded runs.
#include "Examples/evoPbarpToOmegaPi/testing/EvoOmegaPiTestSupport.hh"
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Utils/MathUtils.hh"

#include "GDoubleGaussAdaptor.hpp"
#include "GEvolutionaryAlgorithm.hpp"
#include "GMultiThreadedEA.hpp"
#include "GRandomFactory.hpp"

#include <gtest/gtest.h>

using namespace Gem::GenEvA;
using evofit_test::trimmedStates;

namespace {

// Each test gets its own fixture object and so its own event list; the individuals built in one
// test all work on that one list, which makes their fitness values comparable with each other.
class IndividualTest : public testing::Test {
protected:
  // Seeding comes before any individual is built, because the constructors draw the starting
  // values; with the seed fixed, a test sees the same values whether it runs alone or after
  // others.
  void SetUp() override {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    GRANDOMFACTORY->setSeed(3);
    events = omegapi_test::phaseSpaceEvents(30, 90, 3, 17);
  }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }

  // Builds a likelihood from the event list on every call, so two calls give individuals with
  // separate likelihoods; sharing needs a clone or the constructor that takes a likelihood.
  boost::shared_ptr<GOmegaPiIndividual> individual(boost::shared_ptr<const pbarpToOmegaPi0States> states) {
    return boost::shared_ptr<GOmegaPiIndividual>(new GOmegaPiIndividual(events, states));
  }

  boost::shared_ptr<const OmegaPiEventList> events;
};

// The letters follow from the counts: the first coupling of a group gives m, each further one mp.
// With 2, 1 and 2 couplings the groups give mmp, m and mmp, joined to mmpmmmp.
struct LayoutCase {
  const char* name;
  size_t nS, nT0, nT1;
  // 'm' magnitude, 'p' phase, in the order of the collection.
  const char* kinds;
};

class LayoutTest : public IndividualTest, public testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, CollectionFollowsTheLayoutAndTheRecordFollowsTheCollection) {
  const LayoutCase& c = GetParam();
  auto states = trimmedStates(3, c.nS, c.nT0, c.nT1);
  ASSERT_EQ(states->jpclsSinglet().size(), c.nS);
  ASSERT_EQ(states->jpclsTriplet0().size(), c.nT0);
  ASSERT_EQ(states->jpclsTriplet1().size(), c.nT1);
  auto ind = individual(states);
  ASSERT_EQ(ind->size(), 1u);
  auto gbdc = ind->pc_at<GBoundedDoubleCollection>(0);
  const std::string kinds = c.kinds;
  ASSERT_EQ(gbdc->size(), kinds.size());
  // Two numbers per coupling, less the fixed phase of the first coupling in each of the three
  // groups: 2, 1 and 2 couplings give 2 * 5 - 3 = 7.
  EXPECT_EQ(gbdc->size(), 2 * (c.nS + c.nT0 + c.nT1) - 3);
  const FitParameterLayout layout(*states);
  for (size_t i = 0; i < kinds.size(); ++i) {
    const bool phase = kinds[i] == 'p';
    EXPECT_EQ(gbdc->at(i)->getLowerBoundary(), phase ? -3.141592653589793 : 0.) << i;
    EXPECT_EQ(gbdc->at(i)->getUpperBoundary(), phase ? 3.141592653589793 : 1.) << i;
    EXPECT_EQ(layout.parameters()[i].isPhase, phase) << i;
  }
  // Distinct values show which one lands where.
  std::vector<double> values;
  // The values run from 0.01 to at most 0.11, inside the bounds of magnitudes and phases alike, so
  // setParameterValues accepts them in any slot.
  for (size_t i = 0; i < kinds.size(); ++i) values.push_back(0.01 * static_cast<double>(i + 1));
  ind->setParameterValues(values);
  OmegaPiData::fitParamVal record;
  ASSERT_TRUE(ind->getFitParams(record));
  // k walks through the collection in step with the record: a group's first coupling takes one
  // value and has phase 0, each further one takes two. For 2, 1 and 2 couplings the singlet group
  // reads 0.01, then 0.02 and 0.03, and the triplet M = 0 group reads 0.04.
  size_t k = 0;
  for (CouplingGroup g : allCouplingGroups) {
    const auto& list = layout.groupCouplings(g);
    ASSERT_EQ(record.group(g).size(), list.size());
    for (size_t r = 0; r < list.size(); ++r) {
      const std::pair<double, double> value = record.group(g).at(list[r]);
      EXPECT_EQ(value.first, values[k++]);
      EXPECT_EQ(value.second, r == 0 ? 0. : values[k++]);
    }
  }
  EXPECT_EQ(k, values.size());
}

INSTANTIATE_TEST_SUITE_P(GroupSizes, LayoutTest,
                         testing::Values(LayoutCase{"OneOneOne", 1, 1, 1, "mmm"},
                                         LayoutCase{"TwoOneTwo", 2, 1, 2, "mmpmmmp"},
                                         LayoutCase{"ThreeTwoTwo", 3, 2, 2, "mmpmpmmpmmp"}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST_F(IndividualTest, AdaptorHasTheSettingsOfTheFit) {
  auto ind = individual(omegapi_test::omegaPiStates(2));
  auto adaptor = ind->pc_at<GBoundedDoubleCollection>(0)->adaptor_cast<GDoubleGaussAdaptor>();
  EXPECT_EQ(adaptor->getSigma(), 0.1);
  EXPECT_EQ(adaptor->getSigmaAdaptionRate(), 0.5);
  EXPECT_EQ(adaptor->getSigmaRange(), std::make_pair(0.0, 0.5));
  EXPECT_EQ(adaptor->getAdaptionThreshold(), 1u);
  EXPECT_EQ(adaptor->getAdaptionCounter(), 0u);
  EXPECT_EQ(adaptor->getMutationProbability(), 0.2);
}

TEST_F(IndividualTest, ValuesStayWithinTheirBoundsOverManyMutations) {
  auto ind = individual(omegapi_test::omegaPiStates(3));
  auto gbdc = ind->pc_at<GBoundedDoubleCollection>(0);
  std::vector<double> lowest(gbdc->size(), 1e9), highest(gbdc->size(), -1e9);
  for (int m = 0; m < 3000; ++m) {
    ind->mutate();
    for (size_t i = 0; i < gbdc->size(); ++i) {
      const double v = gbdc->at(i)->value();
      ASSERT_GE(v, gbdc->at(i)->getLowerBoundary()) << i;
      ASSERT_LE(v, gbdc->at(i)->getUpperBoundary()) << i;
      lowest[i] = std::min(lowest[i], v);
      highest[i] = std::max(highest[i], v);
    }
  }
  // The mutations do explore the range (the values are not stuck).
  for (size_t i = 0; i < gbdc->size(); ++i) EXPECT_GT(highest[i] - lowest[i], 0.1) << i;
}

TEST_F(IndividualTest, CopySharesEventsCouplingsAndBasisButNotTheLikelihood) {
  auto ind = individual(omegapi_test::omegaPiStates(2));
  const double fitness = ind->fitness();
  boost::shared_ptr<GOmegaPiIndividual> copy = ind->clone<GOmegaPiIndividual>();
  // Pointers are compared, not contents: equal addresses show that the data is shared, different
  // ones that each individual has its own likelihood.
  EXPECT_NE(copy->omegaPiLhPtr(), ind->omegaPiLhPtr());
  EXPECT_EQ(copy->omegaPiLhPtr()->getEventList(), ind->omegaPiLhPtr()->getEventList());
  EXPECT_EQ(copy->omegaPiLhPtr()->basis(), ind->omegaPiLhPtr()->basis());
  EXPECT_EQ(copy->omegaPi0States(), ind->omegaPi0States());
  EXPECT_EQ(copy->omegaPiLhPtr()->omegaPi0States(), ind->omegaPi0States());
  // A clean copy could answer with the fitness it was cloned with; the dirty flag forces an
  // evaluation by the copy's own likelihood.
  copy->setDirtyFlag();
  EXPECT_EQ(copy->fitness(), fitness);

  // Further parents share the basis too, with values of their own.
  GOmegaPiIndividual sibling(ind->getOmegaPiLhPtr());
  EXPECT_EQ(sibling.omegaPiLhPtr()->basis(), ind->omegaPiLhPtr()->basis());
  EXPECT_NE(sibling.parameterValues(), ind->parameterValues());
}

TEST_F(IndividualTest, LoadTakesTheValuesAndKeepsTheOwnLikelihood) {
  auto source = individual(omegapi_test::omegaPiStates(2));
  auto target = individual(omegapi_test::omegaPiStates(2));
  source->mutate();
  const double sourceFitness = source->fitness();
  // Holding the pointer keeps the first likelihood alive, so a replacement could not reappear at
  // the same address and pass the comparison after the load.
  const boost::shared_ptr<OmegaPiLh> ownLh = target->omegaPiLhPtr();
  EXPECT_NE(target->fitness(), sourceFitness);
  target->load(source.get());
  EXPECT_EQ(target->omegaPiLhPtr(), ownLh);
  EXPECT_EQ(target->parameterValues(), source->parameterValues());
  // Without the flag the comparison could be met by a fitness taken over in the load; this way the
  // target's own likelihood computes it from the loaded values.
  target->setDirtyFlag();
  EXPECT_EQ(target->fitness(), sourceFitness);
  EXPECT_THROW(target->load(target.get()), geneva_error_condition);
}

TEST_F(IndividualTest, FitnessIsTheLikelihoodOfTheRecord) {
  auto ind = individual(omegapi_test::omegaPiStates(3));
  OmegaPiData::fitParamVal record;
  ind->getFitParams(record);
  EXPECT_EQ(ind->fitness(), ind->omegaPiLhPtr()->calcLogLh(record));
}

TEST_F(IndividualTest, PrintingAnEmptyRecordShowsZeros) {
  auto ind = individual(trimmedStates(1, 2, 1, 1));
  OmegaPiData::fitParamVal empty;
  const std::string text = capturedStdout([&] { ind->printFitParams(empty); });
  EXPECT_EQ(text,
            "***fit parameter singlet states*** \n"
            "J1P1C-1L0S1\t\t mag:0\t phi:0\n"
            "J1P1C-1L2S1\t\t mag:0\t phi:0\n"
            "***fit parameter triplet m=0 states*** \n"
            "J1P-1C-1L1S1\t\t mag:0\t phi:0\n"
            "***fit parameter triplet m=1 states*** \n"
            "J1P-1C-1L1S1\t\t mag:0\t phi:0\n"
            "\n");
  // The record is passed by reference, and printing adds the entries it lacks: the two singlet
  // couplings are in it afterwards.
  EXPECT_EQ(empty.omegaProdSinglet.size(), 2u);
}

TEST_F(IndividualTest, RelationshipsAndTheLibrarySelfTests) {
  auto ind = individual(omegapi_test::omegaPiStates(2));
  boost::shared_ptr<GOmegaPiIndividual> copy = ind->clone<GOmegaPiIndividual>();
  // An empty result means that the expectation holds, so EXPECT_FALSE is the passing case here;
  // the equality check after modify_GUnitTests has to return a text instead.
  EXPECT_FALSE(ind->checkRelationshipWith(*copy, Gem::Util::CE_EQUALITY, 0., "test", "copy", true));
  EXPECT_TRUE(copy->modify_GUnitTests());
  EXPECT_FALSE(ind->checkRelationshipWith(*copy, Gem::Util::CE_INEQUALITY, 0., "test", "copy", true));
  const boost::optional<std::string> d =
      ind->checkRelationshipWith(*copy, Gem::Util::CE_EQUALITY, 0., "test", "copy", true);
  ASSERT_TRUE(d);
  EXPECT_NE(d->find("GOmegaPiIndividual"), std::string::npos) << *d;
  EXPECT_NO_THROW(ind->specificTestsNoFailureExpected_GUnitTests());
  EXPECT_NO_THROW(ind->specificTestsFailuresExpected_GUnitTests());
}

TEST_F(IndividualTest, AnEmptyGroupEndsTheProgramAtTheFirstEvaluation) {
  // The random factory runs threads: the child must start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Two singlet couplings give three parameters and one triplet |M| = 1 coupling gives one, four
  // in all. The count expected for three couplings is 2 * 3 - 3 = 3, but the empty group has no
  // first coupling whose phase is left out, and the mismatch ends the program.
  auto ind = individual(trimmedStates(1, 2, 0, 1));
  // A death test matches only what the child writes to standard error, so dup2 sends its standard
  // output there as well.
  EXPECT_EXIT(
      {
        dup2(2, 1);
        ind->fitness();
      },
      testing::ExitedWithCode(1), "size of parameters wrong!!! par.size\\(\\)=4\t.*-3=3");
}

// The children's random streams do not depend on the thread that breeds
// them, so runs with one seed agree bit for bit in both modes.
TEST_F(IndividualTest, SerialAndThreadedRunsWithOneSeedGiveTheSameBest) {
  auto states = omegapi_test::omegaPiStates(2);
  auto run = [&](int threads) {
    GRANDOMFACTORY->setSeed(42);
    boost::shared_ptr<GEvolutionaryAlgorithm> ea = evofit_test::evolution(threads);
    boost::shared_ptr<GOmegaPiIndividual> first(new GOmegaPiIndividual(events, states));
    ea->push_back(first);
    ea->push_back(boost::shared_ptr<GOmegaPiIndividual>(new GOmegaPiIndividual(first->getOmegaPiLhPtr())));
    ea->setPopulationSize(12, 2);
    ea->setMaxIteration(8);
    ea->optimize(0);
    // The flag is static and would outlast the run, so it is cleared before the next run or test.
    GOmegaPiIndividual::setSerialLikelihood(false);
    auto best = ea->getBestIndividual<GOmegaPiIndividual>();
    return std::make_pair(best->fitness(), best->parameterValues());
  };
  const auto serial = run(0);
  for (int threads : {1, 3}) {
    const auto threaded = run(threads);
    EXPECT_EQ(threaded.first, serial.first) << threads;
    EXPECT_EQ(threaded.second, serial.second) << threads;
  }
}

}  // namespace
