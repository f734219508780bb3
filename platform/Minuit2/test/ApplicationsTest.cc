// The minimisers beside Migrad (Simplex, MnMinimize, MnScan), global
// correlations, eigenvalues, the packed covariance, the machine precision,
// the iteration history and per-object print levels: against real Minuit2
// (iminuit 2.11.2, table written by iminuit_reference.py --table
// applications) where iminuit exposes them, else by their defining property.

#include "ReferenceTables.h"
#include "TestFunctions.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnApplication.h"
#include "Minuit2/MnEigen.h"
#include "Minuit2/MnGlobalCorrelationCoeff.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinimize.h"
#include "Minuit2/MnPrint.h"
#include "Minuit2/MnScan.h"
#include "Minuit2/MnSimplex.h"
#include "Minuit2/MnUserCovariance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

// Checks the minimisers and the classes around a fit result, partly against reference rows and
// partly by properties that must hold exactly. Rows are read once per kind, before the tests run,
// and feed three parameterised suites, which look up the problem by the row's name and fit it
// afresh. What numbers holds depends on the kind: calls and function value for simplex; eps,
// calls, function value and validity for precision; one coefficient per parameter for globalcc.
// The remaining tests build small functions or matrices whose answers can be worked out by hand.
struct AppRow {
   std::string kind, name;
   std::vector<double> numbers;
};

// Parses the whole table on every call and keeps the rows whose first word equals kind. A kind
// that matches nothing gives an empty vector, and so a suite without cases.
std::vector<AppRow> ReadRows(const std::string& kind)
{
   std::vector<AppRow> rows;
   for (const auto& line : TableLines("iminuit_applications_reference.txt")) {
      std::istringstream is(line);
      AppRow r;
      is >> r.kind >> r.name;
      if (r.kind != kind) continue;
      // The line itself sets how many numbers a row has: reading stops at its end or at the first
      // word that is no number. A short row is not noticed here, while the simplex and precision
      // tests index numbers directly.
      double v;
      while (is >> v) r.numbers.push_back(v);
      rows.push_back(r);
   }
   return rows;
}

// GoogleTest needs unique test names within a suite, and one problem may have several rows, so the
// row's index is appended.
std::string RowName(const ::testing::TestParamInfo<AppRow>& info)
{
   return info.param.name + "_" + std::to_string(info.index);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of AppRow;
// failures then show kind and name instead of raw bytes.
void PrintTo(const AppRow& r, std::ostream* os) { *os << r.kind << " " << r.name; }

// ---------------------------------------------------------------- Simplex

class SimplexThenMigrad : public ::testing::TestWithParam<AppRow> {};

TEST_P(SimplexThenMigrad, EndsAtIminuitsMinimum)
{
   const AppRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   const MnUserParameters start = UserParameters(problem);
   const double f0 = fcn(start.Params());

   MnSimplex simplex(fcn, start);
   const FunctionMinimum rough = simplex();
   EXPECT_LT(rough.Fval(), f0);
   // Both counts are the minimiser's own, so the direct call that gave f0 does not enter the
   // comparison.
   EXPECT_EQ(simplex.NumOfCalls(), static_cast<unsigned int>(rough.NFcn()));
   EXPECT_FALSE(rough.HasAccurateCovar()); // its errors are the simplex's extent only
   for (unsigned int i = 0; i < start.Params().size(); ++i) EXPECT_GT(rough.UserState().Error(i), 0.);

   // The second fit starts from the simplex's values and takes its first steps from the simplex's
   // errors, which is why these had to be positive.
   MnMigrad migrad(fcn, rough.UserState());
   const FunctionMinimum min = migrad();
   ASSERT_TRUE(min.IsValid());
   const double fref = ref.numbers[1];
   // Two fits may stop at slightly different points near the minimum, so the tolerance scales with
   // errorDef; the second term covers rounding of large values. With errorDef 1 and fref 1000 it
   // is 0.002 + 0.000001.
   EXPECT_NEAR(min.Fval(), fref, 2e-3 * problem.errorDef + 1e-9 * std::fabs(fref));
   std::printf("simplex+migrad %-22s fval ours %.9g iminuit %.9g  calls ours %u iminuit %.0f\n", ref.name.c_str(),
               min.Fval(), fref, simplex.NumOfCalls() + migrad.NumOfCalls(), ref.numbers[0]);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, SimplexThenMigrad, ::testing::ValuesIn(ReadRows("simplex")), RowName);

TEST(MnSimplex, FindsTheMinimumOfAFunctionWithAKink)
{
   // |x - 1| + 2 |y + 0.5|: no derivative at the minimum, where the simplex still works
   FunctionFcn fcn([](const std::vector<double>& p) { return std::fabs(p[0] - 1.) + 2. * std::fabs(p[1] + 0.5); },
                   1.);
   MnUserParameters par;
   par.Add("x", 0., 0.3);
   par.Add("y", 0., 0.3);
   // Zero leaves the call limit at its default; 0.01 is tighter than Minuit2's usual tolerance of
   // 0.1. From the start, where f = 1 + 2 * 0.5 = 2, the value falls linearly to 0.
   const FunctionMinimum min = MnSimplex(fcn, par)(0, 0.01);
   EXPECT_TRUE(min.IsValid());
   EXPECT_NEAR(min.UserState().Value(0), 1., 1e-3);
   EXPECT_NEAR(min.UserState().Value(1), -0.5, 1e-3);
}

TEST(MnMinimize, IsMigradWhereMigradSucceeds)
{
   const Problem& problem = ReferenceProblem("rosenbrock");
   // Two function objects keep the call counters apart, so any extra call made by MnMinimize would
   // show.
   FunctionFcn a(problem.f, problem.errorDef), b(problem.f, problem.errorDef);
   const FunctionMinimum m1 = MnMigrad(a, UserParameters(problem))();
   const FunctionMinimum m2 = MnMinimize(b, UserParameters(problem))();
   ASSERT_TRUE(m1.IsValid());
   // Exact equality is meant: both runs must take the same steps, not merely reach the same
   // minimum.
   EXPECT_EQ(m2.Fval(), m1.Fval());
   EXPECT_EQ(m2.NFcn(), m1.NFcn());
   EXPECT_EQ(b.Calls(), a.Calls());
}

TEST(MnMinimize, FallsBackToSimplexWhereMigradFails)
{
   // a cusp at the minimum: Migrad's parabola never fits it
   auto cusp = [](const std::vector<double>& p) {
      return std::sqrt(std::fabs(p[0] - 1.)) + std::sqrt(std::fabs(p[1] - 2.));
   };
   FunctionFcn a(cusp, 1.), b(cusp, 1.);
   MnUserParameters par;
   par.Add("x", 3., 0.5);
   par.Add("y", -1., 0.5);
   const FunctionMinimum migradOnly = MnMigrad(a, par)();
   MnMinimize minimize(b, par);
   const FunctionMinimum min = minimize();
   // Without a failing Migrad the fallback would not be entered, and the checks below would say
   // nothing about it.
   ASSERT_FALSE(migradOnly.IsValid());
   EXPECT_LE(min.Fval(), migradOnly.Fval());
   // A value below 0.01 puts both parameters within 1e-4 of the cusp, since the square root of the
   // distance is what counts.
   EXPECT_LT(min.Fval(), 1e-2);
   // The count has to add up all stages; that of the last minimiser alone would fall short of
   // b.Calls().
   EXPECT_EQ(minimize.NumOfCalls(), static_cast<unsigned int>(b.Calls()));
   EXPECT_GT(b.Calls(), a.Calls()); // Simplex and the second Migrad came after
}

// ---------------------------------------------------------------- MnScan as a minimiser

TEST(MnScan, OperatorKeepsTheLowestPointOfEveryScan)
{
   // The minimum lies on the scan grid, at -1 + 34 * 0.05 = 0.7 and -1 + 14 * 0.05 = -0.3, so only
   // rounding separates it from the result. There is no x-y term, so one pass over the parameters
   // is enough.
   FunctionFcn fcn([](const std::vector<double>& p) { return (p[0] - 0.7) * (p[0] - 0.7) + 4. * (p[1] + 0.3) * (p[1] + 0.3); },
                   1.);
   MnUserParameters par;
   par.Add("x", 0., 0.5);
   par.Add("y", 0., 0.5);
   MnScan scan(fcn, MnUserParameterState(par));
   const FunctionMinimum min = scan();
   // 41 points from -1 to 1 in steps of 0.05 along x, then y from there
   EXPECT_NEAR(min.UserState().Value(0), 0.7, 1e-12);
   EXPECT_NEAR(min.UserState().Value(1), -0.3, 1e-12);
   EXPECT_EQ(fcn.Calls(), 1 + 2 * 41);
   EXPECT_EQ(min.NFcn(), fcn.Calls());
   EXPECT_EQ(scan.State().Value(0), min.UserState().Value(0)); // the next run continues from there
   EXPECT_DOUBLE_EQ(min.UserState().Error(0), 0.5);           // errors as they were
   const FunctionMinimum polished = MnMigrad(fcn, scan.State())();
   EXPECT_TRUE(polished.IsValid());
}

// ---------------------------------------------------------------- global correlations

class GlobalCorrelations : public ::testing::TestWithParam<AppRow> {};

TEST_P(GlobalCorrelations, SameAsIminuitsGlobalcc)
{
   const AppRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(problem), MnStrategy(1))(0, 0.1);
   // Hesse recomputes the second derivatives at the minimum, so the coefficients come from that
   // matrix and not from Migrad's running approximation.
   const MnUserParameterState st = MnHesse(MnStrategy(1))(fcn, min.UserState());
   const MnGlobalCorrelationCoeff gcc = st.GlobalCC();
   ASSERT_TRUE(gcc.IsValid());
   // Must stop the test on a mismatch, because the loop indexes both vectors by the reference's
   // size.
   ASSERT_EQ(gcc.GlobalCC().size(), ref.numbers.size());
   for (std::size_t i = 0; i < ref.numbers.size(); ++i)
      // a small coefficient is the root of a difference of two numbers near 1:
      // both are rounding, of the size sqrt(eps) times the matrix's condition
      EXPECT_NEAR(gcc.GlobalCC()[i], ref.numbers[i], 1e-4 * ref.numbers[i] + 1e-3) << "parameter " << i;
}

INSTANTIATE_TEST_SUITE_P(Minuit2, GlobalCorrelations, ::testing::ValuesIn(ReadRows("globalcc")), RowName);

TEST(MnGlobalCorrelationCoeff, TwoParametersGiveTheirCorrelation)
{
   MnUserCovariance cov(2);
   cov(0, 0) = 4.;
   cov(1, 1) = 9.;
   // Correlation -0.6 with errors 2 and 3 gives -3.6. The determinant is 36 - 12.96 = 23.04, the
   // inverse's first diagonal element 9 / 23.04 = 0.390625, and sqrt(1 - 1 / (4 * 0.390625)) =
   // 0.6: the sign is lost.
   cov(0, 1) = -0.6 * 2. * 3.;
   const MnGlobalCorrelationCoeff gcc(cov);
   ASSERT_TRUE(gcc.IsValid());
   EXPECT_NEAR(gcc.GlobalCC()[0], 0.6, 1e-12);
   EXPECT_NEAR(gcc.GlobalCC()[1], 0.6, 1e-12);
   MnUserCovariance singular(2);
   // The determinant is 1 - 1 = 0, so there is no inverse to take coefficients from.
   singular(0, 0) = singular(1, 1) = singular(0, 1) = 1.;
   EXPECT_FALSE(MnGlobalCorrelationCoeff(singular).IsValid());
   EXPECT_FALSE(MnUserParameterState(MnUserParameters()).GlobalCC().IsValid()); // no covariance
}

// ---------------------------------------------------------------- covariance, eigenvalues

TEST(MnUserCovariance, StoresThePackedUpperTriangleAsMinuit2)
{
   MnUserCovariance c(3);
   // The value 10 i + j spells out its own indices, so a misplaced element can be recognised in
   // the packed data.
   for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int j = i; j < 3; ++j) c(i, j) = 10. * i + j;
   // element (i, j), i <= j, at i + j (j + 1) / 2: (0,0) (0,1) (1,1) (0,2) (1,2) (2,2)
   EXPECT_EQ(c.Data(), (std::vector<double>{0., 1., 11., 2., 12., 22.}));
   EXPECT_EQ(c(2, 1), c(1, 2));
   const MnUserCovariance d(c.Data(), 3);
   EXPECT_EQ(d(0, 2), 2.);
   // Three rows need 3 * 4 / 2 = 6 packed elements; five must be refused.
   EXPECT_THROW(MnUserCovariance(std::vector<double>(5), 3), std::invalid_argument);
   // Row and column 1 go together, taking 1, 11 and 12 with them; the rest closes up in packed
   // order.
   const MnUserCovariance w = c.WithoutRow(1);
   EXPECT_EQ(w.Data(), (std::vector<double>{0., 2., 22.}));
}

TEST(MnEigen, EigenvaluesOfACovarianceAscending)
{
   // [[2, 1], [1, 2]]: 1 and 3; their product the determinant, their sum the trace
   MnUserCovariance c(2);
   c(0, 0) = c(1, 1) = 2.;
   c(0, 1) = 1.;
   const std::vector<double> ev = MnEigen()(c);
   ASSERT_EQ(ev.size(), 2u);
   EXPECT_NEAR(ev[0], 1., 1e-12);
   EXPECT_NEAR(ev[1], 3., 1e-12);

   const Problem& problem = ReferenceProblem("correlated_quadratic");
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(problem), MnStrategy(2))();
   const MnUserCovariance& cov = min.UserCovariance();
   const std::vector<double> e4 = MnEigen()(cov);
   double trace = 0., sum = 0.;
   for (unsigned int i = 0; i < cov.Nrow(); ++i) trace += cov(i, i);
   for (double v : e4) sum += v;
   // The sum of the eigenvalues equals the trace for any symmetric matrix, so no reference numbers
   // are needed here.
   EXPECT_NEAR(sum, trace, 1e-10 * trace);
   for (std::size_t i = 0; i + 1 < e4.size(); ++i) EXPECT_LE(e4[i], e4[i + 1]);
   // The order was checked just above, so a positive first value means that all are positive, as a
   // positive definite covariance requires.
   EXPECT_GT(e4.front(), 0.);
}

// ---------------------------------------------------------------- precision

class MigradWithPrecision : public ::testing::TestWithParam<AppRow> {};

TEST_P(MigradWithPrecision, SameCallsAsIminuitWithThatPrecision)
{
   const AppRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   MnMigrad migrad(fcn, UserParameters(problem), MnStrategy(1));
   // Has to come before the run, since the precision enters the fit's numerical steps.
   migrad.SetPrecision(ref.numbers[0]);
   EXPECT_EQ(migrad.Precision().Eps(), ref.numbers[0]);
   const FunctionMinimum min = migrad(0, 0.1);
   std::printf("precision %-16s %g  calls ours %d iminuit %.0f  fval ours %.9g iminuit %.9g\n", ref.name.c_str(),
               ref.numbers[0], min.NFcn(), ref.numbers[1], min.Fval(), ref.numbers[2]);
   // The call count is compared exactly: a different step or an extra iteration can show here even
   // when the minimum agrees.
   EXPECT_EQ(min.NFcn(), static_cast<int>(ref.numbers[1]));
   EXPECT_NEAR(min.Fval(), ref.numbers[2], 1e-9 * std::fabs(ref.numbers[2]) + 1e-12);
   EXPECT_EQ(min.IsValid(), ref.numbers[3] != 0.);
   EXPECT_EQ(min.UserState().Precision().Eps(), ref.numbers[0]); // the result keeps it
}

INSTANTIATE_TEST_SUITE_P(Minuit2, MigradWithPrecision, ::testing::ValuesIn(ReadRows("precision")), RowName);

// ---------------------------------------------------------------- history, print levels

TEST(FunctionMinimum, StatesAreTheIterationHistory)
{
   const Problem& problem = ReferenceProblem("rosenbrock");
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = MnMigrad(fcn, UserParameters(problem))();
   const std::vector<MinimumState>& states = min.States();
   // Also guards front() and back() below, which need a non-empty history.
   ASSERT_GT(states.size(), 10u);
   EXPECT_EQ(states.front().X, min.Seed().X);
   EXPECT_EQ(states.back().X, min.State().X);
   EXPECT_EQ(states.back().Fval, min.Fval());
   for (std::size_t i = 1; i < states.size(); ++i) {
      // NFcn is a running total up to that state, not the calls of one iteration.
      EXPECT_GE(states[i].NFcn, states[i - 1].NFcn);
      EXPECT_LE(states[i].Fval, states[i - 1].Fval + 1e-12); // Migrad only accepts descents
   }
}

TEST(MnApplication, PrintLevelOfOneObjectLeavesTheGlobalOne)
{
   const Problem& problem = ReferenceProblem("rosenbrock");
   FunctionFcn fcn(problem.f, problem.errorDef);
   // Returns the previous level, which the last line puts back so that other tests in the process
   // are unaffected. The checks between are EXPECTs, which do not leave the test early when they
   // fail.
   const int global = MnPrint::SetGlobalLevel(0);
   MnMigrad loud(fcn, UserParameters(problem));
   loud.SetPrintLevel(2);
   MnApplication& app = loud; // through the common base
   ::testing::internal::CaptureStderr();
   app();
   const std::string printed = ::testing::internal::GetCapturedStderr();
   EXPECT_NE(printed.find("FCN ="), std::string::npos) << printed.substr(0, 200);
   EXPECT_EQ(MnPrint::GlobalLevel(), 0);

   ::testing::internal::CaptureStderr();
   // This object has no level of its own and follows the global 0, so it must stay silent even
   // after the loud run.
   MnMigrad(fcn, UserParameters(problem))();
   EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

   // Level 1 lets warnings through but not infos, although the global level is still 0.
   MnPrint own("Mine", 1);
   ::testing::internal::CaptureStderr();
   own.Warn("told");
   own.Info("not told");
   EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning in <Mine>: told\n");
   MnPrint::SetGlobalLevel(global);
}

} // namespace
