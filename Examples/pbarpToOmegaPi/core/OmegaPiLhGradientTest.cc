// The analytic gradient of the likelihood against finite differences of the
// literal sums, and value and gradient on any number of threads.
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/MathUtils.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace omegapi_test;

namespace {

// Raises the log level so that the "current LH" line of each evaluation is not printed. Level and
// thread count live in process-wide singletons, so TearDown resets both, and a test may change
// them without affecting the next one.
class QuietLog : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override {
    ThreadPool::instance().setThreads(1);
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }
};

// The likelihood together with the states it was built on, because a FitParameterLayout has to be
// made from the same states.
struct LhSetup {
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> lh;
};

LhSetup makeSetup(size_t nData, size_t nMc, unsigned int jmax, unsigned long seed, double pbarMom = 600.) {
  LhSetup s;
  // jmax goes into the states and into the events, and the two have to agree.
  s.states = omegaPiStates(jmax);
  s.lh.reset(new OmegaPiLh(phaseSpaceEvents(nData, nMc, jmax, seed, pbarMom), s.states));
  return s;
}

// Random magnitudes and phases; every third free phase within 1e-3 of +pi or
// -pi, so that the finite differences step across the branch of the phase.
std::vector<double> randomPoint(const FitParameterLayout& layout, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0., 1.);
  std::vector<double> par(layout.size());
  int phases = 0;
  for (size_t i = 0; i < par.size(); ++i) {
    const FitParameter& p = layout.parameters()[i];
    if (!p.isPhase) {
      // Between 0.05 and 1, away from zero, where the likelihood would no longer depend on the
      // phase of the coupling.
      par[i] = 0.05 + 0.95 * u(rng);
    } else if (++phases % 3 == 0) {
      // The count is 3, 6, 9 and so on here, so its parity alternates the sign: the third phase
      // lies just below +pi, the sixth just above -pi. The distance is at most 1e-3 and the
      // difference steps reach 4e-3, so they do cross the branch.
      par[i] = (phases % 2 ? 1. : -1.) * (math::pi - 1e-3 * u(rng));
    } else {
      par[i] = math::pi * (2. * u(rng) - 1.);
    }
  }
  return par;
}

// Eighth-order central difference of the literal likelihood.
double literalDerivative(const OmegaPiLh& lh, const FitParameterLayout& layout, std::vector<double> par, size_t i,
                         double h) {
  // The usual coefficients 4/5, -1/5, 4/105 and -1/280, multiplied by their common denominator
  // 840. Check with f(x) = x: up - down is 2kh, the sum is 2h(672 - 336 + 96 - 12) = 840h, and the
  // division below gives 1.
  static const double weights[4] = {672., -168., 32., -3.};
  const double x = par[i];
  double sum = 0.;
  for (int k = 1; k <= 4; ++k) {
    // Always stepped from the saved x, not from the last position, so that rounding does not build
    // up. par is a copy, so the caller's point stays unchanged.
    par[i] = x + k * h;
    const double up = lh.calcLogLhLiteral(layout.toFitParamVal(par));
    par[i] = x - k * h;
    const double down = lh.calcLogLhLiteral(layout.toFitParamVal(par));
    sum += weights[k - 1] * (up - down);
  }
  return sum / (840. * h);
}

struct GradientCase {
  unsigned int jmax;
  double pbarMom;
};

class GradientTest : public QuietLog, public testing::WithParamInterface<GradientCase> {};

TEST_P(GradientTest, EqualsFiniteDifferencesOfTheLiteralLikelihood) {
  const GradientCase gc = GetParam();
  // Small samples: the literal sums are slow, and the derivative does not
  // care about statistics.
  LhSetup s = makeSetup(60, 90, gc.jmax, 40 + gc.jmax, gc.pbarMom);
  const FitParameterLayout layout(*s.states);
  // The momentum enters the seed so that the two cases with jmax 3 get different points: 300 + 600
  // = 900 and 300 + 1940 = 2240.
  std::mt19937_64 rng(100 * gc.jmax + static_cast<unsigned>(gc.pbarMom));
  for (int point = 0; point < 2; ++point) {
    std::vector<double> par = randomPoint(layout, rng);
    // With this magnitude at 0 the derivative in its phase has to vanish, and the differences in
    // the magnitude itself step to negative values, down to -0.004.
    if (point == 1) par[layout.couplings().back().magnitudeIndex] = 0.;  // a coupling switched off
    std::vector<double> gradient;
    const double value = s.lh->calcLogLhAndGradient(layout, par, gradient);
    // Relative tolerance, because the two ways of summing round differently.
    EXPECT_NEAR(value, s.lh->calcLogLhLiteral(layout.toFitParamVal(par)), 1e-10 * std::fabs(value));
    ASSERT_EQ(gradient.size(), layout.size());
    for (size_t i = 0; i < par.size(); ++i) {
      const double fd = literalDerivative(*s.lh, layout, par, i, 1e-3);
      // Relative to the derivative, with a floor for those near zero: a derivative of 50 may be
      // off by 5e-5, one of 0 by 1e-9.
      EXPECT_NEAR(gradient[i], fd, 1e-6 * std::max(std::fabs(fd), 1e-3))
          << layout.parameters()[i].name << " at point " << point;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JmaxAndMomentum, GradientTest,
                         testing::Values(GradientCase{1, 600.}, GradientCase{2, 1940.}, GradientCase{3, 600.},
                                         GradientCase{3, 1940.}, GradientCase{4, 600.}, GradientCase{5, 1940.}),
                         [](const testing::TestParamInfo<GradientCase>& info) {
                           return "jmax" + std::to_string(info.param.jmax) + "_mom" +
                                  std::to_string(static_cast<int>(info.param.pbarMom));
                         });

using GradientKernelTest = QuietLog;

// Exact equality, so both passes have to form and add the event terms in the same way. A change to
// the summation in only one of them can fail here even if it is numerically harmless.
TEST_F(GradientKernelTest, ValueOfTheGradientPassIsTheValueToTheLastBit) {
  LhSetup s = makeSetup(2100, 300, 4, 9);
  const FitParameterLayout layout(*s.states);
  std::mt19937_64 rng(4);
  for (int point = 0; point < 3; ++point) {
    const std::vector<double> par = randomPoint(layout, rng);
    std::vector<double> gradient;
    const double withGradient = s.lh->calcLogLhAndGradient(layout, par, gradient);
    EXPECT_EQ(withGradient, s.lh->calcLogLh(layout.toFitParamVal(par)));
  }
}

TEST_F(GradientKernelTest, RangesAddUpAndPortableKernelAgrees) {
  LhSetup s = makeSetup(333, 50, 3, 5);
  std::mt19937_64 rng(3);
  CouplingVector c, whole, part;
  // Fatal on failure, since everything below works with the couplings filled in here.
  ASSERT_TRUE(s.lh->basis()->couplings(randomParams(*s.states, rng), c));
  const OmegaPiAmplitudeBasis& basis = *s.lh->basis();
  const double sum = basis.dataLog10SumAndGradient(c, 0, 333, whole);
  EXPECT_NEAR(sum, basis.dataLog10Sum(c, 0, 333), 1e-12 * std::fabs(sum));
  // Ranges that start and end inside the storage chunks.
  CouplingVector added = whole;
  // The copy of whole only provides the right group sizes; its contents are cleared before the
  // parts are added.
  for (auto& g : added.group) std::fill(g.begin(), g.end(), 0.);
  double sumOfParts = 0.;
  // Three adjoining half-open ranges, [0, 7), [7, 100) and [100, 333), which together cover each
  // event once.
  const size_t bounds[] = {0, 7, 100, 333};
  for (int r = 0; r < 3; ++r) {
    sumOfParts += basis.dataLog10SumAndGradient(c, bounds[r], bounds[r + 1], part);
    for (int g = 0; g < 3; ++g)
      for (size_t k = 0; k < part.group[g].size(); ++k) added.group[g][k] += part.group[g][k];
  }
  EXPECT_NEAR(sumOfParts, sum, 1e-10 * std::fabs(sum));
  // A static switch that acts on every basis in the process. It is turned off right after the one
  // call, before any expectation, so that later evaluations run on the default kernel.
  OmegaPiAmplitudeBasis::usePortableKernel(true);
  CouplingVector portable;
  basis.dataLog10SumAndGradient(c, 0, 333, portable);
  OmegaPiAmplitudeBasis::usePortableKernel(false);
  for (int g = 0; g < 3; ++g)
    for (size_t k = 0; k < whole.group[g].size(); ++k) {
      // The tolerance scales with the modulus of the complex element, so a real or imaginary part
      // that happens to be tiny is not held to its own size.
      const double scale = std::abs(whole.group[g][k]);
      EXPECT_NEAR(std::abs(added.group[g][k] - whole.group[g][k]), 0., 1e-10 * scale) << g << " " << k;
      EXPECT_NEAR(std::abs(portable.group[g][k] - whole.group[g][k]), 0., 1e-10 * scale) << g << " " << k;
    }
}

TEST_F(GradientKernelTest, OneLogLinePerGradientEvaluation) {
  LhSetup s = makeSetup(20, 20, 1, 3);
  const FitParameterLayout layout(*s.states);
  std::mt19937_64 rng(6);
  const std::vector<double> par = randomPoint(layout, rng);
  // SetUp has silenced INFO, so the level is lowered for the captured call. Doing this after the
  // set-up keeps other messages out of the expected text.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  double value = 0.;
  std::vector<double> gradient;
  const std::string out = capturedStdout([&] { value = s.lh->calcLogLhAndGradient(layout, par, gradient); });
  std::ostringstream expected;
  // Formatted by a default stream, so the line has to show the value with the default six
  // significant digits.
  expected << "INFO: current LH = " << value << "\n";
  EXPECT_EQ(out, expected.str());
}

// Stricter than ==, which would accept +0 for -0.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Value, gradient and the set-up itself on 1, 2, 3, 8 and 15 threads.  The
// samples span several tasks of the data sum (taskEvents) and of the MC
// sums (4096), with a last task that ends inside a storage chunk.
TEST_F(GradientKernelTest, ValueAndGradientAreTheSameOnAnyNumberOfThreads) {
  // The data fill five whole tasks and 13 events of a sixth. The 9000 MC events make two tasks of
  // 4096 and a remainder of 808.
  const size_t nData = 5 * OmegaPiAmplitudeBasis::taskEvents + 13, nMc = 9000;
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(3);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(21);
  const std::vector<double> par = randomPoint(layout, rng);

  double value1 = 0., valueAndGradient1 = 0.;
  std::vector<double> gradient1;
  // 1 has to stay first: that pass stores the reference the others are compared with.
  for (unsigned int threads : {1u, 2u, 3u, 8u, 15u}) {
    ThreadPool::instance().setThreads(threads);
    // Built anew for each thread count, after setThreads, so that the precomputation is covered as
    // well as the evaluation. The fixed seed 77 gives the same events each time.
    const OmegaPiLh lh(phaseSpaceEvents(nData, nMc, 3, 77), states);
    const double value = lh.calcLogLh(layout.toFitParamVal(par));
    std::vector<double> gradient;
    const double valueAndGradient = lh.calcLogLhAndGradient(layout, par, gradient);
    if (threads == 1) {
      value1 = value;
      valueAndGradient1 = valueAndGradient;
      gradient1 = gradient;
      continue;
    }
    EXPECT_TRUE(sameBits(value, value1)) << threads << " threads";
    EXPECT_TRUE(sameBits(valueAndGradient, valueAndGradient1)) << threads << " threads";
    ASSERT_EQ(gradient.size(), gradient1.size());
    for (size_t i = 0; i < gradient.size(); ++i)
      EXPECT_TRUE(sameBits(gradient[i], gradient1[i])) << threads << " threads, " << layout.parameters()[i].name;
  }
}

// Evaluation threads of an outer level (as in evofit) calling at once: with
// a SerialScope each evaluation stays on its own thread, without one they
// take turns on the pool; either way the values are the serial ones.
TEST_F(GradientKernelTest, CallersOnSeveralThreadsGetTheSerialValues) {
  LhSetup s = makeSetup(3 * OmegaPiAmplitudeBasis::taskEvents + 5, 200, 2, 31);
  const FitParameterLayout layout(*s.states);
  std::mt19937_64 rng(5);
  std::vector<std::vector<double>> points;
  std::vector<double> expected;
  std::vector<std::vector<double>> expectedGradients(6);
  for (int i = 0; i < 6; ++i) {
    points.push_back(randomPoint(layout, rng));
    // The expected results are computed before the pool is set to four threads and before any
    // caller runs.
    expected.push_back(s.lh->calcLogLhAndGradient(layout, points.back(), expectedGradients[i]));
  }
  ThreadPool::instance().setThreads(4);
  // Sized before the threads start: each caller writes only its own element, so no lock is needed
  // and nothing is reallocated meanwhile.
  std::vector<double> got(points.size());
  std::vector<std::vector<double>> gradients(points.size());
  std::vector<std::thread> callers;
  for (size_t t = 0; t < points.size(); ++t)
    callers.emplace_back([&, t] {
      // Callers with odd t hold a SerialScope, the others a null pointer, so both ways of
      // evaluating run side by side. The scope lasts until the lambda ends and therefore covers
      // the calcLogLh check too.
      std::unique_ptr<ThreadPool::SerialScope> serial(t % 2 ? new ThreadPool::SerialScope : nullptr);
      // The same gradient vector is passed in three times; a pass that added to the old contents
      // instead of replacing them would fail the comparison below.
      for (int repeat = 0; repeat < 3; ++repeat) got[t] = s.lh->calcLogLhAndGradient(layout, points[t], gradients[t]);
      EXPECT_TRUE(sameBits(s.lh->calcLogLh(layout.toFitParamVal(points[t])), got[t]));
    });
  // All callers have to be finished before the results are read and before the objects they
  // capture by reference go away.
  for (std::thread& c : callers) c.join();
  for (size_t t = 0; t < points.size(); ++t) {
    EXPECT_TRUE(sameBits(got[t], expected[t])) << t;
    EXPECT_EQ(gradients[t], expectedGradients[t]) << t;
  }
}

}  // namespace
