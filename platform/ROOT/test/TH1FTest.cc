// Behaviour of TH1F as ROOT defines it: binning, fills and their statistics,
// Sumw2, Divide, Scale, Integral, Clone, titles.
#include "TDirectory.h"
#include "TError.h"
#include "TH1F.h"
#include "TMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// The error handler is a plain function with no user data, so it reaches the running test's vector
// through this pointer. It is null outside a test, and messages arriving then are dropped.
std::vector<std::string>* gMessages = nullptr;

// Ignores the level and the abort flag. The stored form "location: text" is what the tests compare
// against.
void CollectMessages(Int_t level, Bool_t, const char* location, const char* msg)
{
   if (gMessages) gMessages->push_back(std::string(location) + ": " + msg);
}

// Histograms stay in memory; diagnostics are collected instead of printed.
class RootIoTH1F : public ::testing::Test {
protected:
   void SetUp() override
   {
      // Must precede the test body: a histogram attaches to the current directory when it is
      // constructed.
      gDirectory = TDirectory::MemoryDirectory();
      gMessages = &messages;
      previous = SetErrorHandler(CollectMessages);
   }
   void TearDown() override
   {
      // The old handler goes back in first, then the pointer is cleared, both while the vector
      // still exists.
      SetErrorHandler(previous);
      gMessages = nullptr;
   }
   std::vector<std::string> messages;
   ErrorHandlerFunc_t previous = nullptr;
};

// A coordinate and the cell it must land in. With 4 bins, cell 0 is underflow and cell 5 is
// overflow.
struct FindBinCase {
   double x;
   int bin;
};

// Bins include their lower edge and exclude their upper one: 1 belongs to bin 2, and the axis end
// 4 is already overflow. NaN is neither below nor above anything, yet must have a fixed cell, the
// overflow.
TEST_F(RootIoTH1F, FindBinSendsOutOfRangeAndNanToTheFlowBins)
{
   TH1F h("h", "t", 4, 0, 4);
   const double nan = std::numeric_limits<double>::quiet_NaN();
   const double inf = std::numeric_limits<double>::infinity();
   for (const FindBinCase& c : std::vector<FindBinCase>{
           {-0.001, 0}, {0, 1}, {0.999, 1}, {1, 2}, {3.999, 4}, {4, 5}, {7, 5}, {nan, 5}, {-inf, 0}, {inf, 5}})
      EXPECT_EQ(h.FindBin(c.x), c.bin) << "x = " << c.x;
   EXPECT_DOUBLE_EQ(h.GetBinCenter(1), 0.5);
   EXPECT_DOUBLE_EQ(h.GetBinLowEdge(4), 3);
   // Four regular bins plus the two flow cells.
   EXPECT_EQ(h.GetNcells(), 6);
}

// The return value is the bin for a regular fill and -1 for a flow fill, although the flow fill
// still changes its cell and the entry count.
TEST_F(RootIoTH1F, FillKeepsEntriesAndSumsOfTheRegularBins)
{
   TH1F h("h", "t", 4, 0, 4);
   EXPECT_EQ(h.Fill(0.5), 1);
   EXPECT_EQ(h.Fill(1.5, 2), 2);  // first non-unit weight: Sumw2 starts here
   EXPECT_EQ(h.Fill(-1, 3), -1);  // underflow
   EXPECT_EQ(h.Fill(4, 1), -1);   // overflow
   EXPECT_EQ(h.Fill(std::numeric_limits<double>::quiet_NaN()), -1);

   EXPECT_EQ(h.GetEntries(), 5);
   EXPECT_EQ(h.GetBinContent(0), 3);
   EXPECT_EQ(h.GetBinContent(1), 1);
   EXPECT_EQ(h.GetBinContent(2), 2);
   // The fill at 4 and the NaN fill, weight 1 each.
   EXPECT_EQ(h.GetBinContent(5), 2);
   // An assertion, because the loop below reads through the array.
   ASSERT_EQ(h.GetSumw2N(), 6);
   // bin 1 had one unit fill before Sumw2 started: its w^2 is carried over
   const std::vector<double> sumw2{9, 1, 4, 0, 0, 2};
   // Underflow holds 3^2 = 9, bin 2 holds 2^2 = 4, and overflow holds 1 + 1 = 2.
   for (int i = 0; i < 6; ++i)
      EXPECT_EQ((*h.GetSumw2())[i], sumw2[i]) << "cell " << i;
   // The error is the root of the cell's sum of w^2: sqrt(9) = 3.
   EXPECT_DOUBLE_EQ(h.GetBinError(0), 3);
   EXPECT_DOUBLE_EQ(h.GetBinError(2), 2);

   Double_t s[TH1::kNstat];
   h.GetStats(s);
   EXPECT_DOUBLE_EQ(s[0], 3);     // sum w: under/overflow excluded
   EXPECT_DOUBLE_EQ(s[1], 5);     // sum w^2
   // 1 * 0.5 + 2 * 1.5 = 3.5. Here the fills happen to sit on bin centres.
   EXPECT_DOUBLE_EQ(s[2], 3.5);   // sum w x (true x, not the bin centre)
   // 1 * 0.25 + 2 * 2.25 = 4.75.
   EXPECT_DOUBLE_EQ(s[3], 4.75);  // sum w x^2
   EXPECT_DOUBLE_EQ(h.GetMean(), 3.5 / 3);
   // Root of the mean square minus the squared mean, with sum w = 3 as the divisor for both.
   EXPECT_DOUBLE_EQ(h.GetStdDev(), std::sqrt(4.75 / 3 - (3.5 / 3) * (3.5 / 3)));
   EXPECT_DOUBLE_EQ(h.GetSumOfWeights(), 3);
}

// Cell contents are floats while sums of squares are doubles, so the two expected values are built
// in different precisions.
TEST_F(RootIoTH1F, ContentsAccumulateInSinglePrecision)
{
   TH1F h("h", "t", 1, 0, 1);
   float expected = 0;
   double sumw2 = 0;
   for (int i = 0; i < 10; ++i) {
      h.Fill(0.5, 0.1);
      // Mirrors the cell step by step: the weight is rounded to float, then the running sum is
      // rounded again. Summing in double and converting once at the end could give another value.
      expected += float(0.1);
      sumw2 += 0.1 * 0.1;
   }
   EXPECT_EQ(h.GetBinContent(1), double(expected));
   // Shows that the rounding is visible and that the exact comparison above has something to
   // detect.
   EXPECT_NE(h.GetBinContent(1), 1.0);
   EXPECT_EQ((*h.GetSumw2())[1], sumw2);
}

TEST_F(RootIoTH1F, UnitFillsKeepNoSumw2AndErrorsAreSqrtOfContents)
{
   TH1F h("h", "t", 2, 0, 2);
   for (int i = 0; i < 9; ++i)
      h.Fill(0.5);
   // An explicit weight of 1 counts as a unit fill and does not start Sumw2.
   h.Fill(1.5, 1.0);
   EXPECT_EQ(h.GetSumw2N(), 0);
   EXPECT_DOUBLE_EQ(h.GetBinError(1), 3);
   // Without Sumw2 the error comes from the absolute content, so -4 gives 2 and not NaN.
   h.SetBinContent(2, -4);
   EXPECT_DOUBLE_EQ(h.GetBinError(2), 2);
}

TEST_F(RootIoTH1F, Sumw2AfterUnitFillsStartsFromTheContentsAndIsCreatedOnce)
{
   TH1F h("h", "t", 2, 0, 2);
   h.Fill(0.5);
   h.Fill(0.5);
   h.Sumw2();
   // Two unit fills: the content 2 is also their sum of w^2.
   EXPECT_EQ((*h.GetSumw2())[1], 2);
   EXPECT_TRUE(messages.empty());
   h.Fill(0.5, 3);
   h.Sumw2();
   // 2 + 3^2 = 11. The repeated call leaves the array as it was and reports once.
   EXPECT_EQ((*h.GetSumw2())[1], 11);
   ASSERT_EQ(messages.size(), 1u);
   EXPECT_EQ(messages[0], "TH1F::Sumw2: Sum of squares of weights structure already created");
   h.Sumw2(kFALSE);
   EXPECT_EQ(h.GetSumw2N(), 0);

   // With nothing filled the array is still created, holding zeros.
   TH1F empty("empty", "t", 2, 0, 2);
   empty.Sumw2();
   EXPECT_EQ((*empty.GetSumw2())[1], 0);
}

// numerator / denominator contents of cells 0..3 (0 = underflow)
struct DivideCase {
   const char* name;
   // Which operand gets Sumw2 before the division.
   bool numeratorSumw2, denominatorSumw2;
   // True as soon as one operand has Sumw2.
   bool resultHasSumw2;
   std::vector<double> sumw2;  // expected sum w^2 of cells 0..3
};

// In cells 0 and 1, 4 / 2 = 2 with sigma^2 = (4 * 4 + 2 * 16) / 16 = 3. The flow cells are divided
// like the regular ones.
TEST_F(RootIoTH1F, DivideCellByCellWithRootsErrorPropagation)
{
   // numerator (4, 4, 0, 6), denominator (2, 2, 5, 0) from unit fills;
   // sigma^2(a/b) = (sigma_a^2 b^2 + sigma_b^2 a^2) / b^4 with sigma^2 = content
   for (const DivideCase& c : std::vector<DivideCase>{
           {"both", true, true, true, {3, 3, 0, 0}},
           {"denominator only", false, true, true, {3, 3, 0, 0}},
           {"numerator only", true, false, true, {3, 3, 0, 0}},
           {"neither", false, false, false, {}},
        }) {
      SCOPED_TRACE(c.name);
      TH1F num("num", "t", 2, 0, 2);
      TH1F den("den", "t", 2, 0, 2);
      for (int i = 0; i < 4; ++i) {
         num.Fill(-1);
         num.Fill(0.5);
      }
      for (int i = 0; i < 6; ++i)
         num.Fill(2.5);
      for (int i = 0; i < 2; ++i) {
         den.Fill(-1);
         den.Fill(0.5);
      }
      for (int i = 0; i < 5; ++i)
         den.Fill(1.5);
      if (c.numeratorSumw2) num.Sumw2();
      if (c.denominatorSumw2) den.Sumw2();

      ASSERT_TRUE(num.Divide(&den));
      // Cell 3 is 6 / 0, which yields content 0 and error 0 instead of infinity.
      const std::vector<double> contents{2, 2, 0, 0};
      for (int i = 0; i < 4; ++i)
         EXPECT_EQ(num.GetBinContent(i), contents[i]) << "cell " << i;
      ASSERT_EQ(num.GetSumw2N() != 0, c.resultHasSumw2);
      // The "neither" row has an empty list, so the missing array is not read.
      for (size_t i = 0; i < c.sumw2.size(); ++i)
         EXPECT_DOUBLE_EQ((*num.GetSumw2())[i], c.sumw2[i]) << "cell " << i;
      // statistics recomputed from the bins (centre 0.5, content 2)
      EXPECT_DOUBLE_EQ(num.GetMean(), 0.5);
      // With Sumw2 the entries become (sum w)^2 / sum w^2 = 2^2 / 3. Without it they are 2, the
      // content of the one filled regular bin.
      EXPECT_DOUBLE_EQ(num.GetEntries(), c.resultHasSumw2 ? 4.0 / 3.0 : 2.0);
   }
}

// Non-unit weights make sum w^2 differ from the content (9 against 3, 8 against 4), so an error
// computed from contents would fail here.
TEST_F(RootIoTH1F, DivideUsesTheWeightedErrorsOfBothHistograms)
{
   TH1F num("num", "t", 1, 0, 1);
   TH1F den("den", "t", 1, 0, 1);
   num.Fill(0.5, 3);  // 3 +- 3
   den.Fill(0.5, 2);
   den.Fill(0.5, 2);  // 4 +- sqrt(8)
   ASSERT_TRUE(num.Divide(&den));
   EXPECT_DOUBLE_EQ(num.GetBinContent(1), 0.75);
   EXPECT_DOUBLE_EQ(num.GetBinError(1), std::sqrt((9 * 16 + 8 * 9) / 256.0));
}

// A refused division returns false, leaves the numerator untouched and reports one message per
// call.
TEST_F(RootIoTH1F, DivideRefusesOtherBinningsAndNull)
{
   TH1F num("num", "t", 2, 0, 2);
   TH1F den("den", "t", 3, 0, 2);
   num.Fill(0.5);
   EXPECT_FALSE(num.Divide(&den));
   EXPECT_FALSE(num.Divide(nullptr));
   EXPECT_EQ(num.GetBinContent(1), 1);
   ASSERT_EQ(messages.size(), 2u);
   EXPECT_EQ(messages[0], "TH1F::Divide: Attempt to divide histograms with different number of bins");
}

// Contents and the sums of w, wx and wx^2 scale by the factor, sums of w^2 by its square: s[1]
// goes from 3 to 3 * 0.25 = 0.75.
TEST_F(RootIoTH1F, ScaleCreatesSumw2AndScalesTheSumsButNotTheEntries)
{
   TH1F h("h", "t", 2, 0, 2);
   h.Fill(0.5);
   h.Fill(1.5);
   h.Fill(1.5);
   h.Fill(5);
   h.SetMaximum(10);
   h.Scale(0.5);
   EXPECT_EQ(h.GetBinContent(2), 1);
   EXPECT_EQ(h.GetBinContent(3), 0.5);
   ASSERT_EQ(h.GetSumw2N(), 4);
   EXPECT_DOUBLE_EQ((*h.GetSumw2())[2], 0.5);  // 0.25 * 2
   EXPECT_EQ(h.GetEntries(), 4);
   Double_t s[TH1::kNstat];
   h.GetStats(s);
   EXPECT_DOUBLE_EQ(s[0], 1.5);
   EXPECT_DOUBLE_EQ(s[1], 0.75);
   EXPECT_DOUBLE_EQ(s[2], 0.5 * 3.5);
   EXPECT_DOUBLE_EQ(s[3], 0.5 * 4.75);
   // Scale drops the maximum of 10 set above, since it no longer fits the contents.
   EXPECT_EQ(h.GetMaximumStored(), -1111);

   TH1F plain("plain", "t", 2, 0, 2);
   plain.Fill(0.5);
   // The option keeps Scale from creating Sumw2.
   plain.Scale(3, "nosw2");
   EXPECT_EQ(plain.GetSumw2N(), 0);
   EXPECT_EQ(plain.GetBinContent(1), 3);
}

// SetBinContent counts one entry per call but supplies no x, so the mean must come from bin
// centres: (2 + 3) / 6.
TEST_F(RootIoTH1F, ScaleAfterSetBinContentRecomputesTheSumsFromTheBins)
{
   TH1F h("h", "t", 2, 0, 2);
   h.SetBinContent(1, 4);
   h.SetBinContent(2, 2);
   EXPECT_EQ(h.GetEntries(), 2);
   EXPECT_DOUBLE_EQ(h.GetMean(), (4 * 0.5 + 2 * 1.5) / 6);
   h.Scale(2);
   Double_t s[TH1::kNstat];
   h.GetStats(s);
   // Twice the total content of 6.
   EXPECT_DOUBLE_EQ(s[0], 12);
   EXPECT_DOUBLE_EQ(s[2], 2 * (4 * 0.5 + 2 * 1.5));
}

// Bins are 0.5 wide, so 0.2 falls in bin 1 and 1.9 in bin 4. Without a range the flow cells are
// left out; an explicit 0 to 5 takes them in: 5 + 2 + 3 + 7 = 17.
TEST_F(RootIoTH1F, IntegralSumsTheRegularBins)
{
   TH1F h("h", "t", 4, 0, 2);
   h.Fill(-1, 5);
   h.Fill(0.2, 2);
   h.Fill(1.9, 3);
   h.Fill(9, 7);
   EXPECT_DOUBLE_EQ(h.Integral(), 5);
   EXPECT_DOUBLE_EQ(h.Integral(""), 5);
   // Each content times its bin width: 5 * 0.5.
   EXPECT_DOUBLE_EQ(h.Integral("width"), 2.5);
   EXPECT_DOUBLE_EQ(h.Integral(0, 5), 17);
   EXPECT_DOUBLE_EQ(h.Integral(2, 4), 3);
}

TEST_F(RootIoTH1F, CloneIsAnIndependentCopyUnderTheGivenName)
{
   TH1F h("h", "title;x", 3, -1, 1);
   h.Fill(0.1, 2);
   // An empty name keeps the original's name. The test owns both clones and deletes them at its
   // end.
   std::unique_ptr<TH1F> same(static_cast<TH1F*>(h.Clone("")));
   std::unique_ptr<TH1F> other(static_cast<TH1F*>(h.Clone("other")));
   EXPECT_STREQ(same->GetName(), "h");
   EXPECT_STREQ(other->GetName(), "other");
   EXPECT_STREQ(other->GetTitle(), "title");
   EXPECT_STREQ(other->GetXaxis()->GetTitle(), "x");
   EXPECT_EQ(other->GetEntries(), 1);
   // Three bins and two flow cells; the fill of weight 2 had started Sumw2 before cloning.
   EXPECT_EQ(other->GetSumw2N(), 5);
   EXPECT_DOUBLE_EQ(other->GetMean(), 0.1);
   // Changes the clone alone: 0.1 lies in bin 2, which goes to 3 there and stays 2 in the
   // original.
   other->Fill(0.1);
   EXPECT_EQ(h.GetBinContent(2), 2);
   EXPECT_EQ(other->GetBinContent(2), 3);
   EXPECT_EQ(other->GetDirectory(), TDirectory::MemoryDirectory());
}

// The string passed to SetTitle and the four titles it must split into.
struct TitleCase {
   const char* given;
   const char* title;
   const char* x;
   const char* y;
   const char* z;
};

// "#;" stands for a literal semicolon, so "a#;b;x#;1" splits once, into "a;b" and "x;1". After the
// third separator the rest stays whole: "z;w" goes to the z axis.
TEST_F(RootIoTH1F, SetTitleSplitsAxisTitlesAtSemicolons)
{
   for (const TitleCase& c : std::vector<TitleCase>{
           {"cos(#Theta) #omega heli data", "cos(#Theta) #omega heli data", "", "", ""},
           {"t;x", "t", "x", "", ""},
           {"t;x;y;z", "t", "x", "y", "z"},
           {"a#;b;x#;1", "a;b", "x;1", "", ""},
           {"t;x;y;z;w", "t", "x", "y", "z;w"},
        }) {
      TH1F h("h", "", 1, 0, 1);
      h.SetTitle(c.given);
      EXPECT_STREQ(h.GetTitle(), c.title) << c.given;
      EXPECT_STREQ(h.GetXaxis()->GetTitle(), c.x) << c.given;
      EXPECT_STREQ(h.GetYaxis()->GetTitle(), c.y) << c.given;
      EXPECT_STREQ(h.GetZaxis()->GetTitle(), c.z) << c.given;
   }
}

TEST_F(RootIoTH1F, AccessorsAndDegenerateBinning)
{
   TH1F h("h", "t", 101, -TMath::Pi(), TMath::Pi());
   EXPECT_EQ(h.GetNbinsX(), 101);
   // Compared exactly: the axis must keep its limits without rounding.
   EXPECT_EQ(h.GetXaxis()->GetXmin(), -TMath::Pi());
   EXPECT_EQ(h.GetXaxis()->GetXmax(), TMath::Pi());
   // With no fills the sum of weights is 0, and the result must be 0 rather than NaN.
   EXPECT_EQ(h.GetMean(), 0);
   EXPECT_EQ(h.GetStdDev(), 0);
   h.SetBinError(3, 0.5);
   EXPECT_EQ(h.GetBinError(3), 0.5);
   // Cell 102 is the overflow of 101 bins. An index beyond it must read the same value.
   EXPECT_EQ(h.GetBinContent(1000), h.GetBinContent(102));

   // A bin count of 0 is raised to 1 with a message, so the histogram stays usable.
   TH1F none("none", "t", 0, 0, 1);
   EXPECT_EQ(none.GetNbinsX(), 1);
   EXPECT_EQ(messages.back(), "TH1::TH1: nbins is <=0 - set to nbins = 1");
}

}  // namespace
