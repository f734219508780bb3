// Wave sets: the names a user may give, the layout of the couplings they
// leave free, the likelihood of a set against that of a smaller jmax, and the
// toy samples drawn from a fitted model.
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiToySample.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

using namespace omegapi_test;

namespace {

// The level belongs to the ErrLogger singleton and so outlasts a test: SetUp silences the INFO
// lines, and TearDown sets INFO again, whatever the level was before.
class WaveSetTest : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

// Names in the layout's own order, so a comparison with a list checks the order of the couplings
// as well as the choice.
std::vector<std::string> fittedNames(const FitParameterLayout& layout) {
  std::vector<std::string> names;
  for (const FitCoupling& c : layout.couplings()) names.push_back(c.name);
  return names;
}

TEST_F(WaveSetTest, NamesSelectCouplingsJpcAndStatesInEveryGroup) {
  const auto states = omegaPiStates(2);
  // jmax 2: singlet J1P1C-1L0S1, J1P1C-1L2S1; triplet M = 0 J1P-1C-1L1S1;
  // triplet |M| = 1 J1P-1C-1L1S1, J2P-1C-1L1S1, J2P-1C-1L3S1.
  struct Case {
    WaveSetRequest request;
    std::vector<std::string> fitted;
  };
  // With an empty wave list the exclusions are taken from all six couplings: in the fourth case
  // "1--" removes J1P-1C-1L1S1 from both triplet groups and the full name removes one singlet,
  // which leaves three. In the last case the exclusion acts on the four couplings that the wave
  // list chose.
  const std::vector<Case> cases = {
      {{{"2--"}, {}}, {"J2P-1C-1L1S1T1", "J2P-1C-1L3S1T1"}},
      {{{"J1P-1C-1L1S1"}, {}}, {"J1P-1C-1L1S1T0", "J1P-1C-1L1S1T1"}},
      {{{"J1P-1C-1L1S1T0", "1+-"}, {}}, {"J1P1C-1L0S1S", "J1P1C-1L2S1S", "J1P-1C-1L1S1T0"}},
      {{{}, {"1--", "J1P1C-1L2S1S"}}, {"J1P1C-1L0S1S", "J2P-1C-1L1S1T1", "J2P-1C-1L3S1T1"}},
      {{{"1+-", "2--"}, {"J2P-1C-1L3S1T1"}}, {"J1P1C-1L0S1S", "J1P1C-1L2S1S", "J2P-1C-1L1S1T1"}},
  };
  for (const Case& c : cases) {
    std::vector<bool> fitted;
    std::string error;
    // The flags themselves are not compared here. The layout is built from the same request, and
    // its names show which couplings were taken.
    ASSERT_TRUE(resolveWaveSet(*states, c.request, fitted, error)) << error;
    EXPECT_EQ(fittedNames(FitParameterLayout(*states, c.request)), c.fitted) << waveSetText(c.request);
  }
}

TEST_F(WaveSetTest, UnknownNameOrEmptySetIsRefusedWithTheValidNames) {
  const auto states = omegaPiStates(2);
  std::vector<bool> fitted;
  std::string error;
  // Spin 3 does not exist at jmax 2. One unknown name refuses the whole request, although "2--"
  // beside it is valid.
  EXPECT_FALSE(resolveWaveSet(*states, {{"3+-", "2--"}, {}}, fitted, error));
  EXPECT_NE(error.find("3+-"), std::string::npos) << error;
  // The text has to offer the three forms of a name: a J^PC, a JPCLS name without suffix and a
  // full coupling name.
  for (const std::string& name : {"1+-", "2--", "J1P1C-1L0S1", "J2P-1C-1L3S1T1"})
    EXPECT_NE(error.find(name), std::string::npos) << name << " missing in: " << error;
  // These names are valid, but together they cover the six couplings of jmax 2, so the refusal has
  // another reason and another text.
  EXPECT_FALSE(resolveWaveSet(*states, {{}, {"1+-", "1--", "2--"}}, fitted, error));
  EXPECT_NE(error.find("leaves no coupling"), std::string::npos) << error;
}

TEST_F(WaveSetTest, NamesComeFromAListOrAFile) {
  std::vector<std::string> names;
  std::string error;
  // No file has this name, so the argument is read as the list itself.
  ASSERT_TRUE(readWaveNames("1--,3+-", names, error));
  EXPECT_EQ(names, (std::vector<std::string>{"1--", "3+-"}));
  ScopedTempDir dir("waveNames");
  const std::string file = dir.path() + "/waves.txt";
  // The temporary stream is closed at the end of this statement, so the text is on disk before it
  // is read. The trailing comma and the empty line must not yield empty names.
  std::ofstream(file) << "# the waves of the sparse truth\n1-- J3P1C-1L4S1S  # a small one\n\n2++,\n";
  // The vector still holds the two names of the first call; the expected three show that a call
  // replaces the content and does not append.
  ASSERT_TRUE(readWaveNames(file, names, error)) << error;
  EXPECT_EQ(names, (std::vector<std::string>{"1--", "J3P1C-1L4S1S", "2++"}));
  EXPECT_FALSE(readWaveNames(" , ", names, error));
}

TEST_F(WaveSetTest, LayoutFixesThePhaseOfTheFirstFittedCouplingOfEachGroup) {
  const auto states = omegaPiStates(3);
  // The first singlet and first triplet |M| = 1 couplings are left out.
  const FitParameterLayout layout(*states, {{}, {"J1P1C-1L0S1S", "J1P-1C-1L1S1T1"}});
  const FitParameterLayout all(*states);
  EXPECT_EQ(layout.couplings().size(), all.couplings().size() - 2);
  // Two parameters per coupling, less one fixed phase for each of the three groups, which all keep
  // at least one coupling.
  EXPECT_EQ(layout.size(), 2 * layout.couplings().size() - 3);
  EXPECT_EQ(layout.excludedCouplings(), (std::vector<std::string>{"J1P1C-1L0S1S", "J1P-1C-1L1S1T1"}));
  int fixedPhases = 0;
  for (const FitCoupling& c : layout.couplings()) {
    if (c.phaseIndex >= 0) continue;
    ++fixedPhases;
    // The index counts in the group's full state list, not among the fitted couplings: where the
    // first coupling is left out the fixed phase moves to index 1, while triplet M = 0 keeps it at
    // index 0.
    EXPECT_EQ(c.coupling, c.name == "J1P1C-1L2S1S" || c.name == "J2P-1C-1L1S1T1" ? 1u : 0u) << c.name;
  }
  EXPECT_EQ(fixedPhases, 3);
  std::vector<double> par(layout.size(), 0.4);
  const CouplingVector c = layout.toCouplings(par);
  // Couplings left out keep their place with the value 0. The first fitted singlet has magnitude
  // 0.4 and phase 0, hence exactly 0.4 + 0i, though every parameter is 0.4.
  EXPECT_EQ(c.group[0][0], std::complex<double>(0., 0.));
  EXPECT_EQ(c.group[2][0], std::complex<double>(0., 0.));
  EXPECT_EQ(c.group[0][1], std::complex<double>(0.4, 0.));
  EXPECT_EQ(layout.toVector(layout.toFitParamVal(par)), par);
  // The record holds only the fitted couplings.
  EXPECT_EQ(layout.toFitParamVal(par).omegaProdSinglet.size(), states->jpclsSinglet().size() - 1);
}

TEST_F(WaveSetTest, GroupLeftOutEntirelyDeclaresNothing) {
  const auto states = omegaPiStates(2);
  const FitParameterLayout layout(*states, {{"1+-", "2--"}, {}});
  // Two singlet and two triplet |M| = 1 couplings give 8 parameters, less 2 fixed phases: 6. The
  // empty group has no phase to subtract.
  EXPECT_EQ(layout.size(), 2u * 4u - 2u);  // singlet and triplet |M| = 1, no triplet M = 0
  const CouplingVector c = layout.toCouplings(std::vector<double>(layout.size(), 0.3));
  // The group still has its one entry, since the amplitude basis takes the couplings by position
  // in the state lists.
  EXPECT_EQ(c.group[1].size(), 1u);
  EXPECT_EQ(c.group[1][0], std::complex<double>(0., 0.));
}

TEST_F(WaveSetTest, SetUpToSpinOfALargerJmaxIsTheLikelihoodOfThatJmax) {
  // The same events prepared at jmax 4 and at jmax 2: the couplings of spin
  // above 2 left out of the jmax 4 fit give the jmax 2 likelihood.
  const auto events4 = phaseSpaceEvents(700, 900, 4, 11);
  const auto events2 = phaseSpaceEvents(700, 900, 2, 11);
  const auto states4 = omegaPiStates(4), states2 = omegaPiStates(2);
  const OmegaPiLh lh4(events4, states4), lh2(events2, states2);
  const FitParameterLayout small(*states2), upTo2(*states4, {{}, {"3--", "3+-", "4--"}});
  // One parameter vector is used with both layouts below, which is meaningful only if they have
  // the same couplings in the same order.
  ASSERT_EQ(fittedNames(small), fittedNames(upTo2));
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 4; ++trial) {
    const std::vector<double> par = small.toVector(randomParams(*states2, rng));
    const double a = lh2.calcLogLh(small.toCouplings(par)), b = lh4.calcLogLh(upTo2.toCouplings(par));
    EXPECT_NEAR(a, b, 1e-10 * std::fabs(a)) << trial;
  }
}

TEST_F(WaveSetTest, ToySampleIsTheLikelihoodOfThoseMcEventsAsData) {
  const auto states = omegaPiStates(3);
  EventList data, mc;
  fillPhaseSpace(data, 600, 600., 31);
  fillPhaseSpace(mc, 2500, 600., 32);
  const FourVectorTable dataTable = tableOf(data), mcTable = tableOf(mc);
  const boost::shared_ptr<const OmegaPiEventList> records(new OmegaPiEventList(data, mc, 3, 600));
  EventList none, noneMc;
  // This list is built from empty samples and gets its angles from the amplitude basis, so the
  // basis has to be constructed before setLeanSamples is called.
  boost::shared_ptr<OmegaPiEventList> lean(new OmegaPiEventList(none, noneMc, 3, 600));
  std::vector<float> dataAngles, mcAngles;
  const boost::shared_ptr<const OmegaPiAmplitudeBasis> basis(
      new OmegaPiAmplitudeBasis(*lean, dataTable, mcTable, *states, dataAngles, mcAngles));
  lean->setLeanSamples(dataAngles, mcAngles);
  const OmegaPiLh recordLh(records, states);

  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(8);
  const OmegaPiData::fitParamVal truth = randomParams(*states, rng);
  const OmegaPiToySampler sampler(*states, *basis);
  const OmegaPiToySampler::Model model = sampler.model(layout.toCouplings(layout.toVector(truth)));
  const std::vector<size_t> events = sampler.draw(model, 400, 77);
  EXPECT_EQ(events, sampler.draw(model, 400, 77));
  EXPECT_NE(events, sampler.draw(model, 400, 78));
  // The drawn numbers are indices into the MC sample, and an index drawn twice counts as two
  // events.
  const OmegaPiLh toy(lean, states, sampler.toyBasis(events));
  for (int trial = 0; trial < 3; ++trial) {
    const OmegaPiData::fitParamVal p = randomParams(*states, rng);
    // The same likelihood summed event by event from the full records, with the toy events in the
    // place of the data and the whole MC sample as normalisation.
    double dataSum = 0., mcSum = 0.;
    for (size_t e : events) dataSum += std::log10(recordLh.calcEvtIntensity(records->getMcVecs()[e], p));
    for (const auto& r : records->getMcVecs()) mcSum += recordLh.calcEvtIntensity(r, p);
    const double literal = OmegaPiLh::combine(events.size(), records->nMc(), dataSum, mcSum);
    EXPECT_NEAR(toy.calcLogLh(layout.toCouplings(layout.toVector(p))), literal, 1e-9 * std::fabs(literal));
  }
  // Drawn in proportion to the intensity: the mean intensity of the toy
  // events is <I^2> / <I> of the MC sample, not <I>.
  double sumI = 0., sumI2 = 0., toyMean = 0.;
  // Event i is drawn with probability I_i / sum I, so the expected mean is sum I^2 / sum I. For
  // two events of intensity 1 and 3 that is 10 / 4 = 2.5, where the plain mean is 2. The 3%
  // tolerance leaves room for the spread of 20000 draws.
  for (const auto& r : records->getMcVecs()) {
    const double i = recordLh.calcEvtIntensity(r, truth);
    sumI += i;
    sumI2 += i * i;
  }
  const std::vector<size_t> many = sampler.draw(model, 20000, 3);
  for (size_t e : many) toyMean += recordLh.calcEvtIntensity(records->getMcVecs()[e], truth) / many.size();
  EXPECT_NEAR(toyMean, sumI2 / sumI, 0.03 * sumI2 / sumI);
}

}  // namespace
