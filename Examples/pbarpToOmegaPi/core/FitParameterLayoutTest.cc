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
