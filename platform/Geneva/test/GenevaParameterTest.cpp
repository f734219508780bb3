// Parameter objects and individuals: bounds under mutation, the adaptor's
// sigma rules, copy/clone/load semantics, comparison, the dirty flag,
// the unit-test hooks, and archiving in the three archive kinds.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "GBoundedDouble.hpp"
#include "GBoundedDoubleCollection.hpp"
#include "GDoubleGaussAdaptor.hpp"
#include "GEnums.hpp"
#include "GRandomFactory.hpp"
#include "GTestFunctionIndividual.hpp"

using namespace Gem::GenEvA;
using namespace GenevaTest;
using Gem::Util::CE_EQUALITY;
using Gem::Util::CE_FP_SIMILARITY;
using Gem::Util::CE_INEQUALITY;

// Checks parameter objects and individuals from the single bounded value up to the archived
// individual. Tests that draw random numbers first seed the shared random factory, so their
// statistical limits are judged on a repeatable stream. Values sit in a collection that also
// carries the Gauss adaptor, and an individual holds that collection plus its cached fitness.
// Mutation passes down this chain and marks the fitness outdated, while copy, load, comparison and
// archiving must carry the whole chain. Exporting the class name here lets the archive tests
// restore the derived type through a base pointer.
BOOST_CLASS_EXPORT_GUID(GenevaTest::GTestFunctionIndividual, "GenevaTest::GTestFunctionIndividual")

namespace {

// Counts its evaluations, to observe the dirty flag.
class CountingIndividual : public GTestFunctionIndividual {
 public:
  CountingIndividual() : GTestFunctionIndividual(SPHERE, 4, -1., 1.), evaluations(0) {}
  // The base part is copied but the counter restarts at zero, so a copy or clone reports only the
  // evaluations it ran itself.
  CountingIndividual(const CountingIndividual& cp) : GTestFunctionIndividual(cp), evaluations(0) {}
  int evaluations;

 protected:
  // Without this override a clone would be a plain GTestFunctionIndividual and lose the counter.
  GObject* clone_() const override { return new CountingIndividual(*this); }
  double fitnessCalculation() override {
    ++evaluations;
    return GTestFunctionIndividual::fitnessCalculation();
  }
};

} // namespace

TEST(GBoundedDouble, FoldMirrorsIntoTheBounds) {
  struct Case { double x, lower, upper, expected; };
  // Values outside are reflected at the bounds until they fit. For 3.5 in [-1, 1], reflection at 1
  // gives -1.5 and reflection at -1 gives -0.5. For 2.25 in [0, 1] two reflections give -0.25 and
  // then 0.25. The range [2, 2] has no width, so any input must end at 2.
  const Case cases[] = {
      {0.5, 0., 1., 0.5}, {1.2, 0., 1., 0.8}, {-0.3, 0., 1., 0.3}, {2.25, 0., 1., 0.25},
      {-1.75, 0., 1., 0.25}, {3.5, -1., 1., -0.5}, {7., 2., 2., 2.}, {1., 0., 1., 1.}};
  for (const Case& c : cases)
    EXPECT_NEAR(GBoundedDouble::fold(c.x, c.lower, c.upper), c.expected, 1e-12) << c.x;
}

TEST(GBoundedDouble, ConstructionAndAssignmentRespectBounds) {
  GRANDOMFACTORY->setSeed(1);
  for (int i = 0; i < 1000; ++i) {
    // With only bounds given, the start value is drawn at random, hence the many repetitions.
    GBoundedDouble d(-M_PI, M_PI);
    EXPECT_GE(d.value(), -M_PI);
    EXPECT_LE(d.value(), M_PI);
  }
  GBoundedDouble d(0.5, 0., 1.);
  EXPECT_THROW(d.setValue(1.5), geneva_error_condition);
  // A refused assignment must leave the old value in place.
  EXPECT_EQ(d.value(), 0.5);
  EXPECT_THROW(GBoundedDouble(2., 1.), geneva_error_condition);
  EXPECT_THROW(GBoundedDouble(2., 0., 1.), geneva_error_condition);
  // The current value 0.5 would fall outside [0.6, 1], so the new bounds are refused.
  EXPECT_THROW(d.setBoundaries(0.6, 1.), geneva_error_condition);
  EXPECT_THROW(d.mutate(), geneva_error_condition);  // no adaptor
}

TEST(GBoundedDoubleCollection, ValuesNeverLeaveTheirBoundsOverManyMutations) {
  GRANDOMFACTORY->setSeed(2);
  // Narrow and wide ranges, sigma far larger than the ranges, and the
  // evofit adaptor, which adapts sigma every round.
  GBoundedDoubleCollection c;
  // The arguments are the start sigma, the strength of its adaption, and the lower and upper limit
  // of sigma.
  boost::shared_ptr<GDoubleGaussAdaptor> a(new GDoubleGaussAdaptor(3., 0.8, 0., 50.));
  a->setMutationProbability(0.7);
  c.addAdaptor(a);
  // The range around 1e-9 is tiny against sigma, so a step may overshoot it by many widths and
  // must still be folded back. The range [5, 5] allows a single value.
  const double bounds[][2] = {{0., 1.}, {-M_PI, M_PI}, {1e-9, 2e-9}, {-100., 100.}, {5., 5.}};
  for (const auto& b : bounds) c.push_back(boost::shared_ptr<GBoundedDouble>(new GBoundedDouble(b[0], b[1])));
  for (int i = 0; i < 100000; ++i) {
    c.mutate();
    for (std::size_t k = 0; k < c.size(); ++k) {
      // ASSERT ends the test at the first violation; EXPECT could print up to a million failures
      // here.
      ASSERT_GE(c.at(k)->value(), bounds[k][0]) << i;
      ASSERT_LE(c.at(k)->value(), bounds[k][1]) << i;
    }
  }
}

TEST(GBoundedDoubleCollection, MutationStepsAreGaussianWithTheAdaptorSigma) {
  // Far from the bounds, with adaption off and probability 1, every value
  // moves by N(0, sigma).
  GRANDOMFACTORY->setSeed(3);
  GBoundedDoubleCollection c;
  boost::shared_ptr<GDoubleGaussAdaptor> a(new GDoubleGaussAdaptor(0.01, 0.5, 0., 0.5));
  // A threshold of 0 switches sigma adaption off, which keeps the step width constant for the
  // statistics below.
  a->setAdaptionThreshold(0);
  c.addAdaptor(a);
  // After 20000 steps of width 0.01 the typical drift is 0.01 * sqrt(20000), about 1.4, so the
  // bounds at 1000 stay out of reach and no folding distorts the steps.
  for (int i = 0; i < 10; ++i) c.push_back(boost::shared_ptr<GBoundedDouble>(new GBoundedDouble(0., -1e3, 1e3)));
  double s = 0., ss = 0.;
  const int rounds = 20000;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<double> before = c.values();
    c.mutate();
    const std::vector<double> after = c.values();
    for (std::size_t k = 0; k < before.size(); ++k) {
      const double d = after[k] - before[k];
      s += d;
      ss += d * d;
    }
  }
  const double n = rounds * 10.;
  // The limit is five standard errors of the mean: with n = 200000 that is about 0.00011.
  EXPECT_NEAR(s / n, 0., 5 * 0.01 / std::sqrt(n));
  // The mean step is expected to be zero, so the root of the mean square serves as sigma without
  // subtracting the mean.
  EXPECT_NEAR(std::sqrt(ss / n), 0.01, 0.0002);
  EXPECT_EQ(c.adaptor_cast<GDoubleGaussAdaptor>()->getSigma(), 0.01);  // no adaption
}

TEST(GBoundedDoubleCollection, MutationProbabilityAndAtLeastOneChange) {
  GRANDOMFACTORY->setSeed(4);
  GBoundedDoubleCollection c;
  boost::shared_ptr<GDoubleGaussAdaptor> a(new GDoubleGaussAdaptor(0.1, 0.5, 0., 0.5));
  a->setMutationProbability(0.2);
  c.addAdaptor(a);
  for (int i = 0; i < 7; ++i) c.push_back(boost::shared_ptr<GBoundedDouble>(new GBoundedDouble(0., 1.)));
  int changed = 0;
  const int rounds = 20000;
  for (int r = 0; r < rounds; ++r) {
    const std::vector<double> before = c.values();
    c.mutate();
    const std::vector<double> after = c.values();
    int n = 0;
    for (std::size_t k = 0; k < 7; ++k) n += before[k] != after[k];
    ASSERT_GE(n, 1) << r;
    changed += n;
  }
  // Expected changes per round: 7 * 0.2 plus one forced change when none was drawn.
  const double expected = 7 * 0.2 + std::pow(0.8, 7);
  // One round has a standard deviation of about 0.84, so 0.03 is roughly five standard errors over
  // 20000 rounds.
  EXPECT_NEAR(changed / double(rounds), expected, 0.03);
}

TEST(GDoubleGaussAdaptor, SigmaAdaptsWithinItsRange) {
  GRANDOMFACTORY->setSeed(5);
  GDoubleGaussAdaptor a(0.1, 0.5, 0.01, 0.5);
  // Both start values lie outside the sigma range on the far side, so the first round replaces
  // them.
  double lowest = 1., highest = 0.;
  double x = 0.;
  for (int i = 0; i < 10000; ++i) {
    a.mutate(x);
    lowest = std::min(lowest, a.getSigma());
    highest = std::max(highest, a.getSigma());
  }
  // Exact equality holds only if sigma is set to the limit itself when adaption would carry it
  // past.
  EXPECT_EQ(lowest, 0.01);
  EXPECT_EQ(highest, 0.5);
  // Threshold 3: sigma changes only every third round.
  GDoubleGaussAdaptor b(0.1, 0.5, 0.0, 0.5);
  b.setAdaptionThreshold(3);
  std::vector<double> sigmas;
  for (int i = 0; i < 6; ++i) {
    b.mutate(x);
    sigmas.push_back(b.getSigma());
  }
  // Sigma is read after each mutation, so index 2 holds the result of the third round and index 5
  // that of the sixth, the two rounds that adapt.
  EXPECT_EQ(sigmas[0], 0.1);
  EXPECT_EQ(sigmas[1], 0.1);
  EXPECT_NE(sigmas[2], 0.1);
  EXPECT_EQ(sigmas[3], sigmas[2]);
  EXPECT_EQ(sigmas[4], sigmas[2]);
  EXPECT_NE(sigmas[5], sigmas[2]);
  // A lower sigma limit above the upper one is refused.
  EXPECT_THROW(GDoubleGaussAdaptor(0.1, 0.5, 0.5, 0.1), geneva_error_condition);
  EXPECT_THROW(a.setMutationProbability(1.5), geneva_error_condition);
}

TEST(GParameterSet, DirtyFlagTracksMutationAndLoad) {
  GRANDOMFACTORY->setSeed(6);
  CountingIndividual ind;
  bool dirty = false;
  // Asking for the current fitness must not trigger an evaluation; the count of 1 further down
  // confirms it.
  ind.getCurrentFitness(dirty);
  EXPECT_TRUE(dirty);
  const double f = ind.fitness();
  // The second call has to come from the cached value, or the counter would reach 2.
  EXPECT_EQ(ind.fitness(), f);
  EXPECT_EQ(ind.evaluations, 1);
  EXPECT_EQ(ind.getCurrentFitness(dirty), f);
  EXPECT_FALSE(dirty);
  ind.mutate();
  EXPECT_EQ(ind.getCurrentFitness(dirty), f);  // the old value, marked outdated
  EXPECT_TRUE(dirty);
  CountingIndividual other;
  // The source must be evaluated before the load, because its dirty state is taken over too.
  other.fitness();
  ind.load(&other);  // values and fitness come along
  EXPECT_EQ(ind.getCurrentFitness(dirty), other.fitness());
  EXPECT_FALSE(dirty);
  EXPECT_EQ(ind.values(), other.values());
}

TEST(GParameterSet, CopyCloneAndLoadSemantics) {
  GRANDOMFACTORY->setSeed(7);
  GTestFunctionIndividual a(ROSENBROCK, 5, -2., 2.);
  a.fitness();
  // Copy and clone are equal, deep copies.
  GTestFunctionIndividual copy(a);
  boost::shared_ptr<GTestFunctionIndividual> clone = a.clone<GTestFunctionIndividual>();
  EXPECT_TRUE(copy.isEqualTo(a));
  EXPECT_TRUE(clone->isEqualTo(a));
  // These compare addresses: equal pointers would mean that the copy shares its collection or
  // adaptor with the original.
  EXPECT_NE(copy.pc_at<GBoundedDoubleCollection>(0), a.pc_at<GBoundedDoubleCollection>(0));
  EXPECT_NE(copy.pc_at<GBoundedDoubleCollection>(0)->getAdaptor(), a.pc_at<GBoundedDoubleCollection>(0)->getAdaptor());
  // Mutating the copy leaves the original alone.
  const std::vector<double> original = a.values();
  copy.mutate();
  EXPECT_EQ(a.values(), original);
  EXPECT_TRUE(copy.isNotEqualTo(a));
  EXPECT_FALSE(copy.isEqualTo(a));
  // Loading keeps the target's own objects and makes it equal to the source.
  const GBoundedDoubleCollection* collection = copy.pc_at<GBoundedDoubleCollection>(0).get();
  const GBoundedDouble* first = copy.pc_at<GBoundedDoubleCollection>(0)->at(0).get();
  copy.load(clone.get());
  EXPECT_TRUE(copy.isEqualTo(*clone));
  EXPECT_EQ(copy.pc_at<GBoundedDoubleCollection>(0).get(), collection);
  EXPECT_EQ(copy.pc_at<GBoundedDoubleCollection>(0)->at(0).get(), first);
  // Loading an individual of another size adopts its layout.
  GTestFunctionIndividual small(ROSENBROCK, 2, -2., 2.);
  small.load(&a);
  EXPECT_EQ(small.values(), a.values());
  // Similarity within a limit.
  GTestFunctionIndividual near(a);
  // The nudge goes towards zero, since a step outwards from a value close to -2 or 2 could cross
  // the bound and make setValue throw. Its size of 1e-9 lies between the two limits tested below.
  near.pc_at<GBoundedDoubleCollection>(0)->at(0)->setValue(a.values()[0] + (a.values()[0] > 0 ? -1e-9 : 1e-9));
  EXPECT_FALSE(near.isEqualTo(a));
  EXPECT_TRUE(near.isSimilarTo(a, 1e-6));
  EXPECT_FALSE(near.isSimilarTo(a, 1e-12));
  // Refused: self-load, other types, access beyond the end.
  EXPECT_THROW(a.load(&a), geneva_error_condition);
  GBoundedDouble d(0., 1.);
  EXPECT_THROW(a.load(&d), geneva_error_condition);
  // The individual holds one collection, so index 1 is past the end; the next check uses a valid
  // index with the wrong type.
  EXPECT_THROW(a.pc_at<GBoundedDoubleCollection>(1), geneva_error_condition);
  EXPECT_THROW(a.pc_at<GBoundedDouble>(0), geneva_error_condition);
}

TEST(GParameterSet, ComparisonReportsTheDifferingMember) {
  GRANDOMFACTORY->setSeed(8);
  GTestFunctionIndividual a(SPHERE, 3, -1., 1.);
  GTestFunctionIndividual b(a);
  // Only the sigma of the nested adaptor differs, so the comparison has to descend through the
  // collection to find it.
  b.pc_at<GBoundedDoubleCollection>(0)->adaptor_cast<GDoubleGaussAdaptor>()->setSigma(0.3);
  const boost::optional<std::string> m = a.checkRelationshipWith(b, CE_EQUALITY, 0., "test", "b", true);
  ASSERT_TRUE(m);
  EXPECT_NE(m->find("sigma_"), std::string::npos) << *m;
  // An empty result means that the expectation is met: one differing member is enough for
  // inequality.
  EXPECT_FALSE(a.checkRelationshipWith(b, CE_INEQUALITY, 0., "test", "b", true));
}

TEST(ExpectationChecks, EvaluateDiscrepanciesCombinesMemberResults) {
  using Gem::Util::POD::evaluateDiscrepancies;
  const boost::optional<std::string> met, notMet(std::string("differs"));
  struct Case { std::vector<boost::optional<std::string> > d; Gem::Util::expectation e; bool expectMessage; };
  // Each entry is one member's result, and an empty one means that the member met the expectation.
  // Equality and similarity need all members to agree, whereas inequality needs just one to
  // differ. With no members nothing can differ, so inequality fails.
  const Case cases[] = {
      {{met, met}, CE_EQUALITY, false}, {{met, notMet}, CE_EQUALITY, true},
      {{met, met}, CE_FP_SIMILARITY, false}, {{notMet}, CE_FP_SIMILARITY, true},
      {{notMet, met}, CE_INEQUALITY, false},  // one member differs: unequal
      {{notMet, notMet}, CE_INEQUALITY, true}, {{}, CE_INEQUALITY, true}};
  for (const Case& c : cases)
    EXPECT_EQ(static_cast<bool>(evaluateDiscrepancies("X", "caller", c.d, c.e)), c.expectMessage) << c.e;
}

TEST(GParameterSet, UnitTestHooksPass) {
  GRANDOMFACTORY->setSeed(9);
  GTestFunctionIndividual a(SPHERE, 7, 0., 1.);
  EXPECT_NO_THROW(a.specificTestsNoFailureExpected_GUnitTests());
  EXPECT_NO_THROW(a.specificTestsFailuresExpected_GUnitTests());
  // This snapshot is taken before the modifying hook, to prove that its return value of true
  // matches a real change.
  GTestFunctionIndividual before(a);
  EXPECT_TRUE(a.modify_GUnitTests());
  EXPECT_TRUE(a.isNotEqualTo(before));
  GBoundedDouble d(0.2, 0., 1.);
  EXPECT_NO_THROW(d.specificTestsNoFailureExpected_GUnitTests());
  EXPECT_NO_THROW(d.specificTestsFailuresExpected_GUnitTests());
}

TEST(GIndividual, ProcessStopsAtTheFirstImprovement) {
  GRANDOMFACTORY->setSeed(10);
  CountingIndividual ind;
  const double start = ind.fitness();
  ind.setProcessingCycles(50);
  const bool improved = ind.process();
  // One evaluation comes from the first fitness call above and at most one from each of the 50
  // cycles.
  EXPECT_LE(ind.evaluations, 51);
  // An improvement within 50 cycles is not guaranteed, so the comparison depends on the result;
  // smaller fitness is better.
  if (improved) {
    EXPECT_LT(ind.fitness(), start);
  }
  EXPECT_GE(ind.evaluations, 2);
}

// --- archives ---

class Archives : public ::testing::TestWithParam<serializationMode> {};

std::string archiveName(const ::testing::TestParamInfo<serializationMode>& i) {
  // Indexed by the enum's integer value, so the order must follow the enum: text 0, xml 1, binary
  // 2.
  static const char* const names[] = {"text", "xml", "binary"};
  return names[i.param];
}

// Writes and reads through the base pointer, so the archive itself must record which derived class
// to create.
template <typename OArchive, typename IArchive>
boost::shared_ptr<GIndividual> roundTrip(const boost::shared_ptr<GIndividual>& in) {
  std::stringstream ss;
  {
    // The output archive lives in its own block because its destructor completes the stream; an
    // XML archive writes its closing tags there. Reading before that would meet an unfinished
    // document.
    OArchive oa(ss);
    // The name is required by the XML archive, and the reading side uses the same one.
    oa << boost::serialization::make_nvp("individual", in);
  }
  boost::shared_ptr<GIndividual> out;
  IArchive ia(ss);
  ia >> boost::serialization::make_nvp("individual", out);
  return out;
}

TEST_P(Archives, IndividualSurvivesThroughABasePointer) {
  GRANDOMFACTORY->setSeed(12);
  boost::shared_ptr<GTestFunctionIndividual> ind(new GTestFunctionIndividual(RASTRIGIN, 6, -5.12, 5.12));
  // Mutation comes before evaluation, so that the archived fitness is up to date and the dirty
  // flag can be checked as false after loading.
  ind->mutate();
  ind->fitness();
  boost::shared_ptr<GIndividual> out;
  // The archive types are template arguments, so the runtime parameter has to be mapped to them
  // case by case.
  switch (GetParam()) {
    case TEXTSERIALIZATION:
      out = roundTrip<boost::archive::text_oarchive, boost::archive::text_iarchive>(ind);
      break;
    case XMLSERIALIZATION:
      out = roundTrip<boost::archive::xml_oarchive, boost::archive::xml_iarchive>(ind);
      break;
    case BINARYSERIALIZATION:
      out = roundTrip<boost::archive::binary_oarchive, boost::archive::binary_iarchive>(ind);
      break;
  }
  boost::shared_ptr<GTestFunctionIndividual> back = boost::dynamic_pointer_cast<GTestFunctionIndividual>(out);
  // The lines below dereference the pointer, so a failed cast has to end the test here.
  ASSERT_TRUE(back);
  // Text archives write doubles with enough digits to read them back exactly.
  EXPECT_TRUE(back->isEqualTo(*ind)) << *back->checkRelationshipWith(*ind, CE_EQUALITY, 0., "test", "ind", true);
  EXPECT_EQ(back->sigma(), ind->sigma());
  bool dirty = true;
  back->getCurrentFitness(dirty);
  EXPECT_FALSE(dirty);
  back->mutate();  // the adaptor came along
  EXPECT_TRUE(back->isNotEqualTo(*ind));
}

INSTANTIATE_TEST_SUITE_P(AllKinds, Archives,
                         ::testing::Values(TEXTSERIALIZATION, XMLSERIALIZATION, BINARYSERIALIZATION),
                         archiveName);

TEST(GEnums, StreamAsIntegersAndRejectUnknownValues) {
  std::ostringstream os;
  os << XMLSERIALIZATION << " " << VALUERECOMBINE << " " << MUNU1PRETAIN << " " << INFOEND;
  EXPECT_EQ(os.str(), "1 2 2 2");
  std::istringstream is("2 1 0 3");
  // The first three targets start with values other than those expected, so a read that did
  // nothing would be noticed.
  serializationMode m = TEXTSERIALIZATION;
  recoScheme r = DEFAULTRECOMBINE;
  sortingMode s = MUNU1PRETAIN;
  sortingMode bad = MUPLUSNU;
  is >> m >> r >> s;
  EXPECT_EQ(m, BINARYSERIALIZATION);
  EXPECT_EQ(r, RANDOMRECOMBINE);
  EXPECT_EQ(s, MUPLUSNU);
  is >> bad;
  // The input 3 lies beyond the last sortingMode value, 2. The stream goes into the fail state and
  // the target keeps its former value.
  EXPECT_TRUE(is.fail());
  EXPECT_EQ(bad, MUPLUSNU);
}
