// The checked MINOS ends on a function whose profile is known in closed
// form: a "magnitude" r that enters only as r^2 (its negative is the same
// point, as a coupling with its phase shifted by pi), a partner y pulled
// towards r, and a "phase" that means nothing at r = 0.
//
//   F(r, y, phi) = Up ((r^2 - 1) / w)^2 + (y - r)^2 + r^2 (phi - 0.3)^2
//
// The profile in r (y = r, phi = 0.3) rises by Up ((r^2 - 1) / w)^2: by
// Up / w^2 at r = 0, by Up at r^2 = 1 - w (lower end) and r^2 = 1 + w
// (upper end).  For w > 1 the rise at 0 stays below Up: the lower end is 0,
// where MINOS itself runs on to the mirror image -sqrt(1 + w).
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitMinosEnds.hh"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnStrategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

class MirrorFcn : public ROOT::Minuit2::FCNBase {
public:
  explicit MirrorFcn(double w) : _w(w) {}
  double operator()(const std::vector<double>& p) const override {
    const double r = p[0], y = p[1], phi = p[2];
    const double a = (r * r - 1.) / _w;
    return _up * a * a + (y - r) * (y - r) + r * r * (phi - 0.3) * (phi - 0.3);
  }
  double Up() const override { return _up; }

private:
  double _w;
  double _up = 0.5 * std::log10(std::exp(1.));
};

ROOT::Minuit2::MnUserParameters startParameters() {
  ROOT::Minuit2::MnUserParameters upar;
  upar.Add("r", 0.9, 0.1);
  upar.Add("y", 0.8, 0.1);
  upar.Add("phi", 0.2, 0.1);
  return upar;
}

struct Case {
  double w;
  double lower, upper;  // the true ends of r
  bool reachesZero;
};

class MinosEnds : public ::testing::TestWithParam<Case> {};

TEST_P(MinosEnds, EndsAreWhereTheRefittedProfileRisesByUpAndNeverPastZero) {
  const Case c = GetParam();
  const MirrorFcn fcn(c.w);
  const ROOT::Minuit2::MnUserParameters upar = startParameters();
  const ROOT::Minuit2::FunctionMinimum min = ROOT::Minuit2::MnMigrad(fcn, upar, ROOT::Minuit2::MnStrategy(1))(0, 0.1);
  ASSERT_TRUE(min.IsValid());
  const std::vector<double> at = min.UserParameters().Params();
  const ROOT::Minuit2::MinosError e = ROOT::Minuit2::MnMinos(fcn, min, 1).Minos(0);
  const double inf = std::numeric_limits<double>::infinity();
  const double up = fcn.Up();
  for (int side : {-1, 1}) {
    SCOPED_TRACE(side < 0 ? "lower" : "upper");
    const MinosEnd end =
        checkMinosEnd(fcn, min.UserParameters(), at, min.Fval(), 0, {2}, side < 0 ? e.Lower() : e.Upper(),
                      (side < 0 ? e.LowerState() : e.UpperState()).Params(), side < 0 ? 0. : inf, false);
    const double x = at[0] + end.distance;
    EXPECT_NEAR(x, side < 0 ? c.lower : c.upper, 2e-3);
    EXPECT_GE(x, 0.);  // never into the mirror image
    if (side < 0 && c.reachesZero) {
      EXPECT_TRUE(end.atLimit);
      EXPECT_EQ(x, 0.);
      EXPECT_NEAR(end.rise, up / (c.w * c.w), 1e-3 * up);  // the refitted rise at 0 is kept
      EXPECT_EQ(minosEndFlag(end, "lower", true, up), "lower end reaches zero");
    } else {
      EXPECT_FALSE(end.atLimit);
      EXPECT_TRUE(end.atUp);
      EXPECT_NEAR(end.rise, up, minosEndTolerance * up);
      EXPECT_EQ(minosEndFlag(end, "lower", true, up), "");
    }
  }
  if (c.reachesZero) {
    // what MINOS alone gives: the mirror of the upper end
    EXPECT_NEAR(at[0] + e.Lower(), -c.upper, 2e-2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, MinosEnds,
    ::testing::Values(Case{0.5, std::sqrt(0.5), std::sqrt(1.5), false}, Case{0.9, std::sqrt(0.1), std::sqrt(1.9), false},
                      Case{2., 0., std::sqrt(3.), true}),
    [](const ::testing::TestParamInfo<Case>& i) { return "w" + std::to_string(static_cast<int>(10 * i.param.w)); });

// An end handed over short of Up is refitted, found wanting, flagged, and
// searched again; one far outside is brought back as well.
TEST(MinosEnds, AnEndShortOfUpIsSearchedAgainAndItsRiseKept) {
  const MirrorFcn fcn(0.5);
  const ROOT::Minuit2::FunctionMinimum min =
      ROOT::Minuit2::MnMigrad(fcn, startParameters(), ROOT::Minuit2::MnStrategy(1))(0, 0.1);
  const std::vector<double> at = min.UserParameters().Params();
  const double inf = std::numeric_limits<double>::infinity();
  const double upper = std::sqrt(1.5) - at[0];
  for (double given : {0.9 * upper, 1.5 * upper}) {
    const MinosEnd end = checkMinosEnd(fcn, min.UserParameters(), at, min.Fval(), 0, {2}, given, {}, inf, false);
    EXPECT_TRUE(end.searched);
    EXPECT_TRUE(end.atUp);
    EXPECT_NEAR(end.distance, upper, 2e-3);
  }
  // the flag words of an end that no search could repair
  MinosEnd shortEnd;
  shortEnd.rise = 0.95 * fcn.Up();
  EXPECT_EQ(minosEndFlag(shortEnd, "upper", false, fcn.Up()), "upper end not at Up (rise 0.95 Up)");
}

}  // namespace
