// The likelihood of weighted events against a direct sum over the weighted
// events, its gradient and Hessian against finite differences, the score
// matrix of the sandwich against finite-difference scores per event, and the
// errors of bad weights.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "TFile.h"
#include "TH1F.h"
#include "Utils/MathUtils.hh"
#include "Utils/ThreadPool.hh"
#include "Utils/testing/ScopedTempDir.hh"

using namespace omegapi_test;

namespace {

// Phase-space samples (sizes off the chunks and tasks) with weights: data
// weights in [-0.6, 1.4] (a third negative, as sideband subtraction gives)
// and MC weights in [0.5, 1.5].
// With sideband, the data weights are 1 and -0.5 (the weights of few values
// the kernels sum through running products).
boost::shared_ptr<OmegaPiEventList> weightedEvents(size_t nData, size_t nMc, unsigned int jmax, bool dataWeights,
                                                   bool mcWeights, unsigned long seed, bool sideband = false) {
  // The two samples get different seeds, so the MC events are not a copy of the first data events.
  EventList data, mc;
  fillPhaseSpace(data, nData, 600., seed);
  fillPhaseSpace(mc, nMc, 600., seed + 1000003);
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(data, mc, jmax, 600));
  // One generator serves both weight vectors, data weights first. The MC weights of a given seed
  // therefore depend on whether data weights were drawn before them.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0., 1.);
  std::vector<double> dw, mw;
  // With u = 0.5, event 3 gets -0.3 and event 4 gets 0.9. The mean weight is about 0.5 here and
  // about 0.55 for the sideband (0.7 * 1 - 0.3 * 0.5), so the sum stays well above zero for the
  // sample sizes used below.
  if (dataWeights)
    for (size_t i = 0; i < nData; ++i)
      dw.push_back(sideband ? (u(rng) < 0.3 ? -0.5 : 1.) : i % 3 == 0 ? -0.6 * u(rng) : 0.4 + u(rng));
  if (mcWeights)
    for (size_t j = 0; j < nMc; ++j) mw.push_back(0.5 + u(rng));
  // A vector left empty stands for a sample without weights; directSums reads it as a weight of 1
  // per event.
  events->setWeights(dw, mw);
  return events;
}

// Draws a reproducible parameter point: phases in [-pi, pi) and the other parameters in [0.1,
// 0.6). The lower bound matters because the derivative with respect to a phase is proportional to
// its magnitude, and a magnitude of 0 would make that part of the gradient checks trivial.
std::vector<double> pointOf(const FitParameterLayout& layout, unsigned long seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0., 1.);
  std::vector<double> par(layout.size());
  for (size_t i = 0; i < par.size(); ++i)
    par[i] = layout.parameters()[i].isPhase ? math::pi * (2. * u(rng) - 1.) : 0.1 + 0.5 * u(rng);
  return par;
}

// The weighted likelihood summed directly over the records: the literal
// intensities, decimal logarithms, the formula written out.
struct DirectSums {
  // The sum of w_i f_i over the data events, whereas eventTerms holds the f_i without their
  // weights.
  double value;
  std::vector<double> eventTerms;  // f_i of every data event
};
// Takes the events and the basis from the likelihood under test, but evaluates the intensity
// record by record, so neither the summation kernels nor the thread pool's division of the work
// enters the reference.
DirectSums directSums(const OmegaPiLh& lh, const FitParameterLayout& layout, const std::vector<double>& par) {
  const OmegaPiEventList& events = *lh.getEventList();
  const CouplingVector c = layout.toCouplings(par);
  const OmegaPiAmplitudeBasis& basis = *lh.basis();
  double mcSum = 0., mcWeights = 0.;
  for (size_t j = 0; j < events.getMcVecs().size(); ++j) {
    const double w = events.mcWeights().empty() ? 1. : events.mcWeights()[j];
    mcSum += w * basis.intensity(events.getMcVecs()[j], c);
    mcWeights += w;
  }
  // The weighted mean intensity of the MC sample. Intensities 2 and 4 with weights 1 and 0.5 give
  // 4 / 1.5 = 2.67. Dividing by the number of events instead would disagree with the likelihood as
  // soon as the MC weights do not average to 1.
  const double m = mcSum / mcWeights;
  DirectSums d{0., {}};
  for (size_t i = 0; i < events.getDataVecs().size(); ++i) {
    const double w = events.dataWeights().empty() ? 1. : events.dataWeights()[i];
    // The quadratic term is 0 at m = 1 and fixes the overall scale, which the two logarithms leave
    // free because it cancels between them. For m = 1 and an intensity of 10 the term is 0 + 0 - 1
    // = -1.
    const double f =
        std::log10(m) + 0.5 * (m - 1.) * (m - 1.) - std::log10(basis.intensity(events.getDataVecs()[i], c));
    // Stored before weighting, because the score matrix test differentiates these terms and
    // applies the squared weights itself.
    d.eventTerms.push_back(f);
    d.value += w * f;
  }
  return d;
}

// Fixture of the tests below. The thread count, the kernel choice and the log level are
// process-wide, so a test may change them freely but they have to be put back before the next one
// runs.
class WeightedLh : public testing::Test {
 protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  // Runs after a failed ASSERT as well, so a test that stops halfway does not hand its thread
  // count or the portable kernel on to the next test.
  void TearDown() override {
    ThreadPool::instance().setThreads(1);
    OmegaPiAmplitudeBasis::usePortableKernel(false);
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }
};

// The flags are passed on to weightedEvents; sideband has an effect only together with data.
struct WeightCase {
  bool data, mc, sideband;
};

class WeightedLhCases : public WeightedLh, public testing::WithParamInterface<WeightCase> {};

// Compares the value on both kernels and the literal path with the direct sum, then builds up in
// two steps: the gradient is checked against differences of the direct sum, and the Hessian
// against differences of that gradient.
TEST_P(WeightedLhCases, ValueGradientAndHessianAreTheWeightedSums) {
  const WeightCase wc = GetParam();
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(2);
  const OmegaPiLh lh(weightedEvents(1037, 1501, 2, wc.data, wc.mc, 11, wc.sideband), states);
  // Has to hold for MC weights alone too, which is the second of the cases below.
  EXPECT_TRUE(lh.weighted());
  const FitParameterLayout layout(*states);
  const std::vector<double> par = pointOf(layout, 5);
  const double direct = directSums(lh, layout, par).value;
  // The loop ends with the portable kernel switched on, so the gradient and Hessian checks after
  // it run with that setting until TearDown.
  for (bool portable : {false, true}) {
    OmegaPiAmplitudeBasis::usePortableKernel(portable);
    EXPECT_NEAR(lh.calcLogLh(layout.toCouplings(par)), direct, 1e-12 * std::fabs(direct)) << portable;
    std::vector<double> gradient;
    EXPECT_NEAR(lh.calcLogLhAndGradient(layout, par, gradient), direct, 1e-12 * std::fabs(direct)) << portable;
  }
  EXPECT_NEAR(lh.calcLogLhLiteral(layout.toFitParamVal(par)), direct, 1e-12 * std::fabs(direct));

  // Gradient against central differences of the direct sum, Hessian
  // against central differences of the gradient.
  double value = 0.;
  std::vector<double> gradient, hessian, fast;
  // This pass returns its own value and gradient beside the Hessian, so both are compared again
  // with the direct sum and with the gradient-only pass.
  lh.calcLogLhGradientAndHessian(layout, par, value, gradient, hessian);
  lh.calcLogLhAndGradient(layout, par, fast);
  EXPECT_NEAR(value, direct, 1e-12 * std::fabs(direct));
  const size_t n = layout.size();
  // A central difference has an error of order h^2, about 1e-10 here, while the rounding error
  // grows as 1/h. A much smaller step would lose the digits that the tolerances below ask for.
  const double h = 1e-5;
  for (size_t i = 0; i < n; ++i) {
    std::vector<double> up = par, down = par;
    up[i] += h;
    down[i] -= h;
    const double numeric = (directSums(lh, layout, up).value - directSums(lh, layout, down).value) / (2. * h);
    // The added 1 turns the relative tolerance into an absolute one near zero, where a derivative
    // that vanishes could not meet a purely relative bound.
    EXPECT_NEAR(gradient[i], numeric, 1e-6 * (std::fabs(numeric) + 1.)) << layout.parameters()[i].name;
    EXPECT_NEAR(fast[i], gradient[i], 1e-10 * (std::fabs(gradient[i]) + 1.)) << layout.parameters()[i].name;
    std::vector<double> gu, gd;
    lh.calcLogLhAndGradient(layout, up, gu);
    lh.calcLogLhAndGradient(layout, down, gd);
    for (size_t j = 0; j < n; ++j) {
      // Moving parameter i and reading gradient component j gives the element in row j, column i.
      // The loops visit both (i, j) and (j, i), so a Hessian filled on one side of the diagonal
      // would fail.
      const double second = (gu[j] - gd[j]) / (2. * h);
      EXPECT_NEAR(hessian[j * n + i], second, 1e-5 * (std::fabs(second) + 1.))
          << layout.parameters()[i].name << " " << layout.parameters()[j].name;
    }
  }
}

// The case without any weights is left out because the test expects weighted() to be true.
INSTANTIATE_TEST_SUITE_P(Weights, WeightedLhCases,
                         testing::Values(WeightCase{true, false, false}, WeightCase{false, true, false},
                                         WeightCase{true, true, false}, WeightCase{true, false, true},
                                         WeightCase{true, true, true}));

// Compares with EXPECT_EQ rather than a tolerance: the sums must be added in an order that does
// not depend on how many threads share the work, since floating-point addition is not associative.
TEST_F(WeightedLh, SameBitsOnAnyNumberOfThreads) {
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(2);
  for (bool sideband : {false, true}) {
    const OmegaPiLh lh(weightedEvents(3001, 800, 2, true, true, 3, sideband), states);
    const FitParameterLayout layout(*states);
    const std::vector<double> par = pointOf(layout, 9);
    std::vector<double> reference[3];
    // The value pass and the Hessian pass each get a reference of their own, because they may
    // round differently from one another.
    double referenceValue[2] = {0., 0.};
    // One thread has to come first: that round fills the references and skips the comparisons.
    for (unsigned int threads : {1u, 3u, 8u}) {
      ThreadPool::instance().setThreads(threads);
      std::vector<double> gradient, hessianGradient, hessian, score;
      const double value = lh.calcLogLhAndGradient(layout, par, gradient);
      double hessianValue = 0.;
      lh.calcLogLhGradientAndHessian(layout, par, hessianValue, hessianGradient, hessian);
      lh.calcWeightedScoreMatrix(layout, par, score);
      if (threads == 1) {
        referenceValue[0] = value;
        referenceValue[1] = hessianValue;
        reference[0] = gradient;
        reference[1] = hessian;
        reference[2] = score;
        continue;
      }
      EXPECT_EQ(value, referenceValue[0]);
      EXPECT_EQ(hessianValue, referenceValue[1]);
      EXPECT_EQ(gradient, reference[0]);
      EXPECT_EQ(hessian, reference[1]);
      EXPECT_EQ(score, reference[2]);
    }
  }
}

// Both lists are built from the same seed and hold the same events, so a difference can come only
// from setting the weights. The value and gradient are compared to rounding, the value and matrix
// of the Hessian pass to the last bit.
TEST_F(WeightedLh, WeightsOfOneGiveTheUnweightedLikelihood) {
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(2);
  const boost::shared_ptr<OmegaPiEventList> plain = weightedEvents(777, 900, 2, false, false, 21);
  const boost::shared_ptr<OmegaPiEventList> ones = weightedEvents(777, 900, 2, false, false, 21);
  ones->setWeights(std::vector<double>(777, 1.), std::vector<double>(900, 1.));
  const OmegaPiLh unweighted(plain, states), weighted(ones, states);
  EXPECT_FALSE(unweighted.weighted());
  const FitParameterLayout layout(*states);
  const std::vector<double> par = pointOf(layout, 2);
  std::vector<double> g1, g2;
  const double v1 = unweighted.calcLogLhAndGradient(layout, par, g1);
  const double v2 = weighted.calcLogLhAndGradient(layout, par, g2);
  EXPECT_NEAR(v2, v1, 1e-13 * std::fabs(v1));
  for (size_t i = 0; i < g1.size(); ++i) EXPECT_NEAR(g2[i], g1[i], 1e-11 * (std::fabs(g1[i]) + 1.));
  // The Hessian pass multiplies by the weights: with weights of 1 exactly the
  // unweighted sums.
  double h1v = 0., h2v = 0.;
  std::vector<double> h1g, h2g, h1, h2;
  unweighted.calcLogLhGradientAndHessian(layout, par, h1v, h1g, h1);
  weighted.calcLogLhGradientAndHessian(layout, par, h2v, h2g, h2);
  EXPECT_EQ(h1v, h2v);
  EXPECT_EQ(h1, h2);
}

// D = sum w^2 g_i g_i^T with g_i central differences of each event's term.
TEST_F(WeightedLh, ScoreMatrixIsTheWeightedSumOfOuterProductsOfEventScores) {
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(2);
  const OmegaPiLh lh(weightedEvents(533, 1200, 2, true, true, 31), states);
  const FitParameterLayout layout(*states);
  const std::vector<double> par = pointOf(layout, 4);
  const size_t n = layout.size();
  const std::vector<double>& w = lh.getEventList()->dataWeights();
  const size_t nData = w.size();
  // Indexed as scores[event][parameter]; one pair of direct sums fills a whole column.
  std::vector<std::vector<double>> scores(nData, std::vector<double>(n));
  const double h = 1e-5;
  for (size_t k = 0; k < n; ++k) {
    std::vector<double> up = par, down = par;
    up[k] += h;
    down[k] -= h;
    const DirectSums a = directSums(lh, layout, up), b = directSums(lh, layout, down);
    // The mean MC intensity is part of each term, so this derivative contains the normalisation's
    // gradient as well as that of the event's own intensity. This is the k - v_i from which
    // calcWeightedScoreMatrix builds its sums.
    for (size_t i = 0; i < nData; ++i) scores[i][k] = (a.eventTerms[i] - b.eventTerms[i]) / (2. * h);
  }
  std::vector<double> score;
  lh.calcWeightedScoreMatrix(layout, par, score);
  // Stops the test before the loops index a matrix of the wrong size.
  ASSERT_EQ(score.size(), n * n);
  for (size_t k = 0; k < n; ++k)
    for (size_t l = 0; l < n; ++l) {
      double reference = 0.;
      // The weight enters squared, so a negative one adds to the spread: w = -0.5 contributes with
      // a factor of 0.25, not -0.5.
      for (size_t i = 0; i < nData; ++i) reference += w[i] * w[i] * scores[i][k] * scores[i][l];
      EXPECT_NEAR(score[k * n + l], reference, 1e-6 * (std::fabs(reference) + 1.)) << k << " " << l;
    }
}

TEST_F(WeightedLh, NamesNegativeWeightsWhereTheIntensityVanishes) {
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(1);
  const OmegaPiLh lh(weightedEvents(300, 400, 1, true, false, 41), states);
  const FitParameterLayout layout(*states);
  const std::vector<double> par = pointOf(layout, 1);
  // No event is below a floor of 0; every negative weight is below a floor
  // above the largest relative intensity.
  EXPECT_TRUE(lh.negativeWeightsAtVanishingIntensity(layout, par, 0.).empty());
  // The floor is relative to the mean MC intensity, and 1e30 lies far above any ratio this sample
  // reaches, so the sign of the weight alone decides.
  const std::vector<OmegaPiLh::NegativeWeightEvent> all = lh.negativeWeightsAtVanishingIntensity(layout, par, 1e30);
  size_t negative = 0;
  // Strictly below zero, as in the search itself; a weight of -0.0 counts in neither.
  for (double w : lh.getEventList()->dataWeights()) negative += w < 0. ? 1 : 0;
  ASSERT_EQ(all.size(), negative);
  for (const OmegaPiLh::NegativeWeightEvent& e : all) {
    EXPECT_LT(e.weight, 0.);
    // The index must be the position in the data sample, not in the list of events found.
    EXPECT_EQ(e.weight, lh.getEventList()->dataWeights()[e.index]);
  }
}

// The ALERT goes to standard output: into the death test's stderr.
template <class F>
void alerting(F f) {
  // EXPECT_EXIT matches its pattern against stderr alone. The redirection happens in the death
  // test's child process, so the output of the test program itself is not changed.
  dup2(2, 1);
  f();
}

// Bad weights end the run with an ALERT naming the fault.
struct BadWeightsCase {
  // Becomes part of the file name and the suffix of the test name, so it has to be unique and made
  // of letters, digits or underscores.
  const char* name;
  const char* text;
  size_t nEvents;
  // A regular expression that has to match somewhere in the output, not the complete message.
  const char* message;
};

class BadWeights : public WeightedLh, public testing::WithParamInterface<BadWeightsCase> {};

TEST_P(BadWeights, EndTheRunWithAnAlert) {
  const BadWeightsCase bc = GetParam();
  // The process number keeps test programs running at the same time from overwriting each other's
  // files.
  const std::string file = testing::TempDir() + "/weights-" + bc.name + "-" + std::to_string(getpid()) + ".txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(file) << bc.text;
  EXPECT_EXIT(alerting([&] { readEventWeights(file, bc.nEvents, "data"); }), testing::ExitedWithCode(1), bc.message);
  std::remove(file.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, BadWeights,
                         testing::Values(BadWeightsCase{"fewer", "1\n0.5\n", 3, "holds 2 weights for 3 events"},
                                         BadWeightsCase{"more", "1\n0.5\n2\n-1\n", 3, "holds 4 weights for 3 events"},
                                         BadWeightsCase{"nan", "1\nnan\n2\n", 3, "the weight of event 1 is nan"},
                                         BadWeightsCase{"inf", "1\n2\n-inf\n", 3, "the weight of event 2 is -inf"},
                                         BadWeightsCase{"text", "1\n0.5 0.5\n2\n", 3, "line 2 .*not one number"},
                                         BadWeightsCase{"empty", "", 2, "holds 0 weights for 2 events"}),
                         [](const testing::TestParamInfo<BadWeightsCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WeightedLh, AFileThatCannotBeReadOrWeightsThatAddUpToNothingEndTheRun) {
  EXPECT_EXIT(alerting([] { readEventWeights("/nonexistent/weights.txt", 3, "MC"); }), testing::ExitedWithCode(1),
              "cannot read the MC weights file /nonexistent/weights.txt");
  // These weights are exact in binary, so their sum is exactly 0 and not a small rounding
  // remainder.
  EXPECT_EXIT(alerting([] {
                checkEventWeights({1., -0.5, -0.5}, 3, "the data weights", true);
              }),
              testing::ExitedWithCode(1), "the data weights: the weights add up to 0");
  EXPECT_EXIT(alerting([] {
                checkEventWeights({-1., 0.5}, 2, "the data weights", true);
              }),
              testing::ExitedWithCode(1), "add up to -0.5");
  // Blank lines (the last newline, a trailing empty line) carry no event.
  const std::string file = testing::TempDir() + "/weights-good-" + std::to_string(getpid()) + ".txt";
  // Five lines, two of them empty, give three weights. The blanks around -0.25 and the exponent
  // form must be accepted too.
  std::ofstream(file) << "1\n -0.25 \n\n2e-1\n\n";
  EXPECT_EQ(readEventWeights(file, 3, "data"), (std::vector<double>{1., -0.25, 0.2}));
  std::remove(file.c_str());
}

// Four data events and two background events share one weight vector, data first. The background
// weights come either from a file or from a common scale, and exactly one of the two must be
// given.
TEST_F(WeightedLh, BackgroundWeightsFollowTheDataWeights) {
  EventWeightInputs inputs;
  inputs.backgroundFile = "background.dat";
  inputs.hasBackgroundScale = true;
  inputs.backgroundScale = -0.5;
  // The arguments after the inputs are the numbers of data, background and MC events.
  const SampleWeights w = sampleWeights(inputs, 4, 2, 10);
  EXPECT_EQ(w.data, (std::vector<double>{1., 1., 1., 1., -0.5, -0.5}));
  EXPECT_TRUE(w.mc.empty());
  EXPECT_EQ(w.summary.nData, 4u);
  EXPECT_EQ(w.summary.nBackground, 2u);
  EXPECT_EQ(w.summary.dataSum, 4.);
  EXPECT_EQ(w.summary.backgroundSum, -1.);
  EXPECT_EQ(w.summary.subtracted(), 1.);
  // Four weights of 1 and two of -0.5: 4 * 1 + 2 * 0.25 = 4.5.
  EXPECT_EQ(w.summary.sumSquares, 4.5);
  // Neither or both sources of the background weights: an ALERT.
  inputs.backgroundWeightsFile = "bw.txt";
  EXPECT_EXIT(alerting([&] { sampleWeights(inputs, 4, 2, 10); }), testing::ExitedWithCode(1),
              "one of -backgroundweights FILE and");
  inputs.backgroundWeightsFile.clear();
  // The scale still holds -0.5 here; the flag alone says whether one was given.
  inputs.hasBackgroundScale = false;
  EXPECT_EXIT(alerting([&] { sampleWeights(inputs, 4, 2, 10); }), testing::ExitedWithCode(1),
              "one of -backgroundweights FILE and");
  // A background that outweighs the data.
  inputs.hasBackgroundScale = true;
  // The total becomes 4 - 2 * 3 = -2, and a sum that is not positive ends the run.
  inputs.backgroundScale = -3.;
  EXPECT_EXIT(alerting([&] { sampleWeights(inputs, 4, 2, 10); }), testing::ExitedWithCode(1), "add up to -2");
}

}  // namespace

namespace {

// The data histograms of a weighted sample: per bin the sum of the weights,
// errors sqrt(sum w^2), and beside them the events of positive weight and
// the weight the negative ones subtract.
TEST_F(WeightedLh, DataHistogramsHoldTheWeightsWithErrorsOfTheirSquares) {
  ScopedWorkingDir dir("OmegaPiLhWeightedTest");
  const boost::shared_ptr<OmegaPiEventList> events = weightedEvents(501, 300, 1, true, true, 51);
  // The braces are needed: with parentheses the line would declare a function taking a parameter
  // named events.
  OmegaPiHist hist{boost::shared_ptr<const OmegaPiEventList>(events)};
  // A name that is not found, or an object of another type, gives a null pointer, which the ASSERT
  // below catches before it is used.
  auto h = [&](const char* name) { return dynamic_cast<const TH1F*>(hist.file()->FindObject(name)); };
  const TH1F* data = h("_cosOmegaHeliDataHist");
  const TH1F* before = h("_cosOmegaHeliDataUnsubtractedHist");
  const TH1F* subtracted = h("_cosOmegaHeliSubtractedHist");
  const TH1F* mc = h("_cosOmegaHeliMcHist");
  ASSERT_TRUE(data && before && subtracted && mc);
  const int nb = data->GetNbinsX();
  // Maps a cosine in [-1, 1] to ROOT's bin numbers, which start at 1. With 10 bins, x = 0.25 gives
  // floor(6.25) = 6 and so bin 7; x = 1 gives 10, which is clamped to 9 and lands in bin 10
  // instead of the overflow.
  auto binOf = [nb](double x) {
    return std::min(nb - 1, std::max(0, static_cast<int>(std::floor((x + 1.) * nb / 2.)))) + 1;
  };
  // Two extra entries let the vectors be indexed by ROOT's bin number, with 0 and nb + 1 for
  // underflow and overflow. The negative weights are summed by magnitude, so their histogram is
  // expected to be positive.
  std::vector<double> sumw(nb + 2, 0.), sumw2(nb + 2, 0.), positive(nb + 2, 0.), negative(nb + 2, 0.),
      mcSumw(nb + 2, 0.);
  const std::vector<double>& w = events->dataWeights();
  for (size_t i = 0; i < w.size(); ++i) {
    const double x = events->getDataVecs()[i].omegaHeliCm4Vec.CosTheta();
    const int bin = binOf(x);
    sumw[bin] += w[i];
    // Weights of opposite sign cancel in the content but not in the error: 1 and -0.6 give a
    // content of 0.4 with an error of sqrt(1.36) = 1.17.
    sumw2[bin] += w[i] * w[i];
    (w[i] > 0. ? positive[bin] : negative[bin]) += std::fabs(w[i]);
  }
  for (size_t j = 0; j < events->mcWeights().size(); ++j) {
    const double x = events->getMcVecs()[j].omegaHeliCm4Vec.CosTheta();
    mcSumw[binOf(x)] += events->mcWeights()[j];
  }
  for (int bin = 1; bin <= nb; ++bin) {
    // A TH1F stores its contents in single precision, about seven digits, hence the wider
    // tolerance than in the likelihood tests.
    EXPECT_NEAR(data->GetBinContent(bin), sumw[bin], 1e-5 * (std::fabs(sumw[bin]) + 1.)) << bin;
    EXPECT_NEAR(data->GetBinError(bin), std::sqrt(sumw2[bin]), 1e-5 * (std::sqrt(sumw2[bin]) + 1.)) << bin;
    EXPECT_NEAR(before->GetBinContent(bin), positive[bin], 1e-5 * (positive[bin] + 1.)) << bin;
    EXPECT_NEAR(subtracted->GetBinContent(bin), negative[bin], 1e-5 * (negative[bin] + 1.)) << bin;
    EXPECT_NEAR(mc->GetBinContent(bin), mcSumw[bin], 1e-5 * (mcSumw[bin] + 1.)) << bin;
  }
}

}  // namespace

namespace {

// A run without weights takes the unweighted sums: value, gradient and
// Hessian of a fixed sample keep the bits they had before weights existed
// (recorded with the program of that time), on the widest and the portable
// kernel.
TEST_F(WeightedLh, UnweightedRunsKeepTheirBits) {
  ThreadPool::instance().setThreads(3);
  auto states = omegaPiStates(3);
  const OmegaPiLh lh(phaseSpaceEvents(2345, 3456, 3, 77), states);
  const FitParameterLayout layout(*states);
  std::vector<double> par;
  // The point follows from the index instead of a random generator. Index 8 gives -0.9 + 0.3 =
  // -0.6 for a phase and 0.2 + 0.15 = 0.35 otherwise. Changing this formula, the sample or its
  // seed invalidates the recorded numbers below.
  for (size_t i = 0; i < layout.size(); ++i)
    par.push_back(layout.parameters()[i].isPhase ? 0.3 * double(i % 7) - 0.9 : 0.2 + 0.05 * double(i % 5));
  for (bool portable : {false, true}) {
    OmegaPiAmplitudeBasis::usePortableKernel(portable);
    std::vector<double> g, g2, h;
    double v2 = 0.;
    const double v = lh.calcLogLh(layout.toCouplings(par));
    const double v1 = lh.calcLogLhAndGradient(layout, par, g);
    lh.calcLogLhGradientAndHessian(layout, par, v2, g2, h);
    // Condenses the matrix into one number to compare. The elements are added in storage order, so
    // the sum is itself reproducible to the bit.
    double hsum = 0.;
    for (double x : h) hsum += x;
    // Hexadecimal literals state a double exactly, with no decimal rounding. The value is about
    // 522.4, and both value paths must reach it on either kernel.
    EXPECT_EQ(v, 0x1.05383eaf9b258p+9) << portable;
    EXPECT_EQ(v1, 0x1.05383eaf9b258p+9) << portable;
    EXPECT_EQ(g.front(), 0x1.dca64510354eep+9) << portable;
    EXPECT_EQ(g.back(), 0x1.7d1c3dac5a15p+2) << portable;
    // The Hessian pass sums ln I in vector lanes (OmegaPiBasisHessianKernel.cc),
    // in another order than the value pass: its value agrees to rounding.
    EXPECT_NEAR(v2, 0x1.05383eaf9b259p+9, 1e-12 * 0x1.05383eaf9b259p+9) << portable;
    EXPECT_EQ(hsum, 0x1.2868fc2eb5fd8p+18) << portable;
  }
}

}  // namespace
