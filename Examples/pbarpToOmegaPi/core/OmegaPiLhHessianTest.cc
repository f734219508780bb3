// The exact Hessian of the likelihood against central differences of its
// exact gradient, its gradient and value against the gradient pass, and the
// same bits on any number of threads.
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/MathUtils.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace omegapi_test;

namespace {

// Keeps the many evaluations of the difference quotients from printing a line each, and leaves the
// singletons on one thread and at INFO.
class QuietLog : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override {
    ThreadPool::instance().setThreads(1);
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }
};

// Random magnitudes (one of them 0: a coupling switched off, where the
// phase has no curvature) and phases, one near the branch at pi.
std::vector<double> randomPoint(const FitParameterLayout& layout, std::mt19937_64& rng, bool oneOff) {
  std::uniform_real_distribution<double> u(0., 1.);
  std::vector<double> par(layout.size());
  for (size_t i = 0; i < par.size(); ++i)
    par[i] = layout.parameters()[i].isPhase ? math::pi * (2. * u(rng) - 1.) : 0.05 + 0.95 * u(rng);
  const FitCoupling& last = layout.couplings().back();
  // A negative index means that this coupling has no free phase. The phase is 1e-4 below pi and
  // the outer difference step is 2e-4, so the differences cross the branch.
  if (last.phaseIndex >= 0) par[static_cast<size_t>(last.phaseIndex)] = math::pi - 1e-4;
  // Uses the second coupling, so the layout needs at least two.
  if (oneOff) par[layout.couplings()[1].magnitudeIndex] = 0.;
  return par;
}

struct HessianCase {
  unsigned int jmax;
  double pbarMom;
  bool oneOff;
};

class HessianTest : public QuietLog, public testing::WithParamInterface<HessianCase> {};

TEST_P(HessianTest, EqualsCentralDifferencesOfTheExactGradient) {
  const HessianCase hc = GetParam();
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(hc.jmax);
  const OmegaPiLh lh(phaseSpaceEvents(700, 900, hc.jmax, 50 + hc.jmax, hc.pbarMom), states);
  const FitParameterLayout layout(*states);
  // oneOff shifts the seed, so the two cases with jmax 3 at 600 differ in the whole point, not
  // only in the magnitude set to 0.
  std::mt19937_64 rng(7 * hc.jmax + (hc.oneOff ? 1 : 0));
  const std::vector<double> par = randomPoint(layout, rng, hc.oneOff);
  const size_t n = layout.size();

  double value = 0.;
  std::vector<double> gradient, hessian;
  lh.calcLogLhGradientAndHessian(layout, par, value, gradient, hessian);
  ASSERT_EQ(hessian.size(), n * n);
  std::vector<double> reference;
  const double referenceValue = lh.calcLogLhAndGradient(layout, par, reference);
  // Not compared bit by bit: the Hessian pass adds the events of a task in another order than the
  // gradient pass.
  EXPECT_NEAR(value, referenceValue, 1e-12 * std::fabs(referenceValue));
  double scale = 0.;
  for (size_t i = 0; i < n; ++i) {
    EXPECT_NEAR(gradient[i], reference[i], 1e-9 * (std::fabs(reference[i]) + 1.)) << layout.parameters()[i].name;
    // The largest diagonal element sets one absolute tolerance for the whole matrix. Many elements
    // may be close to zero, where a relative tolerance would only measure the rounding of the
    // differences.
    scale = std::max(scale, std::fabs(hessian[i * n + i]));
  }
  // Fourth-order central differences of the exact gradient, column by column.
  const double h = 1e-4;
  // Column j comes from four gradient evaluations with only parameter j moved, each starting from
  // a fresh copy of par.
  for (size_t j = 0; j < n; ++j) {
    std::vector<double> g[4];
    const double steps[4] = {2. * h, h, -h, -2. * h};
    for (int s = 0; s < 4; ++s) {
      std::vector<double> x = par;
      x[j] += steps[s];
      lh.calcLogLhAndGradient(layout, x, g[s]);
    }
    for (size_t i = 0; i < n; ++i) {
      // Check with a gradient a*x: the bracket is (-2 + 8 + 8 - 2)*h*a = 12*h*a, so the quotient
      // is a. The cubic terms cancel as well, which leaves an error of order h^4.
      const double fd = (-g[0][i] + 8. * g[1][i] - 8. * g[2][i] + g[3][i]) / (12. * h);
      EXPECT_NEAR(hessian[i * n + j], fd, 1e-7 * scale)
          << layout.parameters()[i].name << ", " << layout.parameters()[j].name;
      // Symmetry has to be exact, without a tolerance: both halves must hold the same numbers.
      EXPECT_EQ(hessian[i * n + j], hessian[j * n + i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JmaxAndMomentum, HessianTest,
                         testing::Values(HessianCase{1, 600., false}, HessianCase{3, 600., false},
                                         HessianCase{3, 600., true}, HessianCase{3, 1940., false},
                                         HessianCase{5, 1940., true}),
                         [](const testing::TestParamInfo<HessianCase>& info) {
                           // The suffix is needed: without it the two cases with jmax 3 at 600
                           // would share a name, and GoogleTest requires unique ones.
                           return "jmax" + std::to_string(info.param.jmax) + "_mom" +
                                  std::to_string(static_cast<int>(info.param.pbarMom)) +
                                  (info.param.oneOff ? "_oneOff" : "");
                         });

using HessianPassTest = QuietLog;

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Samples over several tasks of the data sum, the last one ending inside a
// storage chunk.
TEST_F(HessianPassTest, SameBitsOnAnyNumberOfThreadsAndOneLogLine) {
  const size_t nData = 5 * OmegaPiAmplitudeBasis::taskEvents + 13;
  const boost::shared_ptr<const pbarpToOmegaPi0States> states = omegaPiStates(3);
  const FitParameterLayout layout(*states);
  std::mt19937_64 rng(21);
  const std::vector<double> par = randomPoint(layout, rng, false);
  // Built once, before the loop, so only the evaluation runs on different thread counts here, not
  // the precomputation.
  const OmegaPiLh lh(phaseSpaceEvents(nData, 3000, 3, 77), states);
  double value1 = 0.;
  std::vector<double> gradient1, hessian1;
  // The single-threaded pass has to come first, as it provides the reference.
  for (unsigned int threads : {1u, 2u, 3u, 8u}) {
    ThreadPool::instance().setThreads(threads);
    double value = 0.;
    std::vector<double> gradient, hessian;
    lh.calcLogLhGradientAndHessian(layout, par, value, gradient, hessian);
    if (threads == 1) {
      value1 = value;
      gradient1 = gradient;
      hessian1 = hessian;
      continue;
    }
    EXPECT_TRUE(sameBits(value, value1)) << threads << " threads";
    for (size_t i = 0; i < gradient.size(); ++i) EXPECT_TRUE(sameBits(gradient[i], gradient1[i])) << threads;
    for (size_t i = 0; i < hessian.size(); ++i) EXPECT_TRUE(sameBits(hessian[i], hessian1[i])) << threads;
  }
  // INFO is switched on only now, so the passes above stay silent and the capture holds the output
  // of one call.
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  double value = 0.;
  std::vector<double> gradient, hessian;
  const std::string out =
      capturedStdout([&] { lh.calcLogLhGradientAndHessian(layout, par, value, gradient, hessian); });
  std::ostringstream expected;
  // One line for value, gradient and Hessian together, as the three come from a single evaluation.
  expected << "INFO: current LH = " << value << "\n";
  EXPECT_EQ(out, expected.str());
}

}  // namespace
