// The parameter layout's two forms of a parameter vector: the couplings the
// minimisers evaluate and the record of the literal sums and the reports,
// the one size check, and the coupling printer.
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/core/CouplingPrinter.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include <gtest/gtest.h>

#include <sstream>

using namespace omegapi_test;

namespace {

class LayoutFormsTest : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

TEST_F(LayoutFormsTest, CouplingsAreThoseOfTheRecordToTheLastBit) {
  for (unsigned int jmax = 1; jmax <= 5; ++jmax) {
    const auto events = phaseSpaceEvents(120, 150, jmax, 5 * jmax);
    const auto states = omegaPiStates(jmax);
    const OmegaPiLh lh(events, states);
    const FitParameterLayout layout(*states);
    std::mt19937_64 rng(jmax);
    for (int trial = 0; trial < 3; ++trial) {
      const std::vector<double> par = layout.toVector(randomParams(*states, rng));
      const OmegaPiData::fitParamVal record = layout.toFitParamVal(par);
      CouplingVector throughRecord;
      ASSERT_TRUE(lh.basis()->couplings(record, throughRecord));
      const CouplingVector direct = layout.toCouplings(par);
      for (int g = 0; g < 3; ++g) EXPECT_EQ(direct.group[g], throughRecord.group[g]) << "jmax " << jmax;
      EXPECT_EQ(lh.calcLogLh(direct), lh.calcLogLh(record)) << "jmax " << jmax;
    }
  }
}

TEST_F(LayoutFormsTest, RecordIsOrderedAsTheLayout) {
  // The printer walks the layout; the record's maps iterate in their own
  // order, which is the same, so both show the couplings alike.
  for (unsigned int jmax = 1; jmax <= 6; ++jmax) {
    const auto states = omegaPiStates(jmax);
    const FitParameterLayout layout(*states);
    const OmegaPiData::fitParamVal record = layout.toFitParamVal(std::vector<double>(layout.size(), 0.5));
    for (CouplingGroup g : allCouplingGroups) {
      std::vector<boost::shared_ptr<const JPCLS>> inMapOrder;
      for (const auto& entry : record.group(g)) inMapOrder.push_back(entry.first);
      EXPECT_EQ(inMapOrder, layout.groupCouplings(g)) << "jmax " << jmax << " group " << static_cast<int>(g);
    }
  }
}

struct SizeCase {
  const char* name;
  unsigned int jmax;
  size_t size;
  const char* message;
};

class SizeCheckTest : public LayoutFormsTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeCheckTest, BothFormsEndTheRun) {
  const SizeCase& c = GetParam();
  const FitParameterLayout layout(*omegaPiStates(c.jmax));
  const std::vector<double> par(c.size, 0.5);
  EXPECT_ALERT_EXIT(layout.toCouplings(par), c.message);
  EXPECT_ALERT_EXIT(layout.toFitParamVal(par), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeCheckTest,
    testing::Values(SizeCase{"TooFew", 1, 4, "ALERT: /FitParameterLayout.cc:[0-9]+: size of parameters wrong!!! "
                                             "par.size\\(\\)=4\t.*-3=5"},
                    SizeCase{"TooMany", 1, 6, "par.size\\(\\)=6\t.*-3=5"},
                    // jmax 0 reaches omega pi0 through no state at all.
                    SizeCase{"NoCouplings", 0, 0, "par.size\\(\\)=0\t.*-3=-3"}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(LayoutFormsTest, PrinterShowsEveryCouplingOfTheLayout) {
  const auto states = omegaPiStates(1);
  const FitParameterLayout layout(*states);
  OmegaPiData::fitParamVal record = layout.toFitParamVal({0.1, 0.2, 0.3, 0.4, 0.5});
  record.omegaProdTriplet0.clear();
  std::ostringstream os;
  StreamCouplingLines lines(os);
  printCouplings(layout, record, lines);
  EXPECT_EQ(os.str(),
            "***fit parameter singlet states*** \n"
            "J1P1C-1L0S1\t\t mag:0.1\t phi:0\n"
            "J1P1C-1L2S1\t\t mag:0.2\t phi:0.3\n"
            "***fit parameter triplet m=0 states*** \n"
            "J1P-1C-1L1S1\t\t mag:0\t phi:0\n"
            "***fit parameter triplet m=1 states*** \n"
            "J1P-1C-1L1S1\t\t mag:0.5\t phi:0\n"
            "\n");
}

}  // namespace

namespace {

// The distance of two parameter vectors as couplings is 0 between vectors of
// the same canonical values and the same likelihood (a phase moved by 2 pi,
// a magnitude's sign traded for a phase shift of pi, a group's common phase
// turned), and the Euclidean distance of the couplings otherwise.
TEST_F(LayoutFormsTest, CouplingDistanceIgnoresWhatChangesNoIntensity) {
  const auto events = phaseSpaceEvents(120, 150, 2, 7);
  const auto states = omegaPiStates(2);
  const OmegaPiLh lh(events, states);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(3);
  const std::vector<double> par = layout.toVector(randomParams(*states, rng));
  const double pi = 3.141592653589793;
  const FitCoupling& second = layout.couplings()[1];  // a free phase of the singlet group
  ASSERT_GE(second.phaseIndex, 0);
  std::vector<double> wrapped = par, flipped = par, turned = par;
  wrapped[second.phaseIndex] += 2. * pi;
  flipped[second.magnitudeIndex] = -flipped[second.magnitudeIndex];
  flipped[second.phaseIndex] += pi;
  // The whole singlet group times -1: its first magnitude negative, every
  // other phase of the group moved by pi.
  for (const FitCoupling& c : layout.couplings()) {
    if (c.group != layout.couplings().front().group) continue;
    if (c.phaseIndex < 0)
      turned[c.magnitudeIndex] = -turned[c.magnitudeIndex];
    else
      turned[c.phaseIndex] += pi;
  }
  for (const std::vector<double>* same : {&wrapped, &flipped, &turned}) {
    EXPECT_NEAR(layout.couplingDistance(par, *same), 0., 1e-12);
    EXPECT_NEAR(lh.calcLogLh(layout.toCouplings(*same)), lh.calcLogLh(layout.toCouplings(par)), 1e-9);
  }
  // A change of one magnitude by 0.1 is a distance of 0.1; of a phase by
  // dphi, 2 r sin(dphi / 2).
  std::vector<double> moved = par, rotated = par;
  moved[second.magnitudeIndex] += 0.1;
  EXPECT_NEAR(layout.couplingDistance(par, moved), 0.1, 1e-12);
  rotated[second.phaseIndex] += 0.5;
  EXPECT_NEAR(layout.couplingDistance(par, rotated), 2. * std::fabs(par[second.magnitudeIndex]) * std::sin(0.25),
              1e-12);
  EXPECT_EQ(layout.couplingDistance(par, rotated), layout.couplingDistance(rotated, par));
}

}  // namespace
