// MINOS and Migrad with a user gradient against real Minuit2 (iminuit
// 2.11.2): the tables are written by iminuit_reference.py --table minos and
// --table gradient.

#include "ReferenceTables.h"
#include "TestFunctions.h"
#include "TestGradients.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MinosError.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnStrategy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

// ---------------------------------------------------------------- MINOS

/// The problems for MINOS alone, as MINOS_PROBLEMS in iminuit_reference.py.
const std::vector<Problem>& MinosProblems()
{
   // The list is a function-local static, so it is built on the first call and the references that
   // MinosProblem returns stay valid until the program ends.
   static const std::vector<Problem> problems = {
      {"poisson3", [](const std::vector<double>& p) { return p[0] - 3. * std::log(p[0]); },
       {{"lam", 2., 0.1, 0., kNoLimit}}, 0.5},
      {"on_off",
       [](const std::vector<double>& p) {
          // The first term is smallest at p[0] + p[1] = 4 and the second at 2 * p[1] = 6, so the
          // minimum is s = 1, b = 3. Holding s at its limit 0 moves b to 10/3 and raises the
          // function by about 0.10, less than the error definition 0.5, so the lower side of s
          // meets the limit before any crossing.
          return (p[0] + p[1] - 4. * std::log(p[0] + p[1])) + (2. * p[1] - 6. * std::log(2. * p[1]));
       },
       {{"s", 1., 0.1, 0., kNoLimit}, {"b", 2., 0.1, 0., kNoLimit}}, 0.5},
      {"box", [](const std::vector<double>& p) { return (p[0] - 0.3) * (p[0] - 0.3); }, {{"x", 0.5, 0.1, 0., 1.}}, 1.},
      {"quartic", [](const std::vector<double>& p) { return p[0] * p[0] + 3. * std::pow(p[0], 4); },
       {{"x", 0.3, 0.1, -0.8, 0.8}}, 1.},
      {"pinned", [](const std::vector<double>& p) { return (p[0] - 2.) * (p[0] - 2.); },
       {{"x", 0.5, 0.1, -kNoLimit, 1.}}, 1.},
      {"dip",
       [](const std::vector<double>& p) {
          // A narrow well of depth 3 sits at x = 1 on top of the parabola. From the start at 0, d
          // is -10 and the well vanishes, so the fit settles at 0 with value near 0. The parabola
          // alone would cross 1 at x = 1, but there the function is 1 - 3 = -2, so the upper side
          // can run into a new minimum.
          const double d = (p[0] - 1.) / 0.1;
          return p[0] * p[0] - 3. * std::exp(-d * d);
       },
       {{"x", 0., 0.1}}, 1.},
   };
   return problems;
}

// The local list is searched first, so a name present in both places resolves to the MINOS problem
// and the shared reference problems serve as the fallback.
const Problem& MinosProblem(const std::string& name)
{
   for (const auto& p : MinosProblems())
      if (p.name == name) return p;
   return ReferenceProblem(name);
}

// One table line: the outcome of MINOS for one parameter of one problem at a given strategy, call
// limit and Up factor.
struct MinosRow {
   std::string name, par;
   unsigned int strategy = 1;
   unsigned int ncall = 0; // call limit of the inner fits (0: default)
   double upFactor = 1.;   // Up of the function given to MINOS over the minimum's
   double value = 0., error = 0.;
   int nfcn = 0;
   double lower = 0., upper = 0.;
   // These flags have no default values; ReadMinosTable sets them from the table.
   bool valid, atLowerLimit, atUpperLimit, atLowerMaxFcn, atUpperMaxFcn, lowerNewMin, upperNewMin, lowerValid,
      upperValid;
};

std::vector<MinosRow> ReadMinosTable()
{
   std::vector<MinosRow> rows;
   for (const auto& line : TableLines("iminuit_minos_reference.txt")) {
      std::istringstream is(line);
      MinosRow r;
      // The nine flags close the line as integers, in the order of the assignments below. Changing
      // that order means changing the table's columns with it.
      int f[9];
      is >> r.name >> r.strategy >> r.par >> r.ncall >> r.upFactor >> r.value >> r.error >> r.nfcn >> r.lower >>
         r.upper;
      for (int& b : f) is >> b;
      r.valid = f[0];
      r.atLowerLimit = f[1];
      r.atUpperLimit = f[2];
      r.atLowerMaxFcn = f[3];
      r.atUpperMaxFcn = f[4];
      r.lowerNewMin = f[5];
      r.upperNewMin = f[6];
      r.lowerValid = f[7];
      r.upperValid = f[8];
      // The stream is tested after the last column, so a line that is too short or holds a
      // malformed number adds no row.
      if (is) rows.push_back(r);
   }
   return rows;
}

// GoogleTest finds this overload by argument-dependent lookup when it prints a test's parameter,
// which is why it has to stay in the same namespace as MinosRow.
void PrintTo(const MinosRow& r, std::ostream* os)
{
   *os << r.name << " strategy " << r.strategy << " " << r.par << " ncall " << r.ncall << " up x" << r.upFactor;
}

class IminuitMinosComparison : public ::testing::TestWithParam<MinosRow> {};

TEST_P(IminuitMinosComparison, SameErrorsAndFlagsAsMinuit2)
{
   const MinosRow& ref = GetParam();
   const Problem& problem = MinosProblem(ref.name);
   // The fit gets its own function object, so that the call counter of the one given to MINOS
   // further down holds MINOS calls alone.
   FunctionFcn fitFcn(problem.f, problem.errorDef);
   const FunctionMinimum min = MnMigrad(fitFcn, UserParameters(problem), MnStrategy(ref.strategy))(0, 0.1);
   // MINOS starts from this minimum, so the test stops here if the fit failed.
   ASSERT_TRUE(min.IsValid());
   const unsigned int par = min.UserState().Index(ref.par);
   // Scaling the error definition moves the level that MINOS looks for without repeating the fit:
   // 0.5 with a factor of 4 asks for the crossing 2 above the minimum.
   FunctionFcn fcn(problem.f, problem.errorDef * ref.upFactor);
   const MinosError me = MnMinos(fcn, min, ref.strategy).Minos(par, ref.ncall);

   std::printf("MINOS %-20s s%u %-5s ncall %2u up x%g  lower ours %.7g iminuit %.7g  upper ours %.7g iminuit %.7g  "
               "nfcn ours %u iminuit %d  valid %d/%d\n",
               ref.name.c_str(), ref.strategy, ref.par.c_str(), ref.ncall, ref.upFactor, me.Lower(), ref.lower,
               me.Upper(), ref.upper, me.NFcn(), ref.nfcn, me.IsValid(), ref.valid);

   EXPECT_EQ(me.NFcn(), static_cast<unsigned int>(fcn.Calls())); // every inner call counted
   EXPECT_EQ(me.IsValid(), ref.valid);
   EXPECT_EQ(me.LowerValid(), ref.lowerValid);
   EXPECT_EQ(me.UpperValid(), ref.upperValid);
   EXPECT_EQ(me.AtLowerLimit(), ref.atLowerLimit);
   EXPECT_EQ(me.AtUpperLimit(), ref.atUpperLimit);
   EXPECT_EQ(me.AtLowerMaxFcn(), ref.atLowerMaxFcn);
   EXPECT_EQ(me.AtUpperMaxFcn(), ref.atUpperMaxFcn);
   EXPECT_EQ(me.LowerNewMin(), ref.lowerNewMin);
   EXPECT_EQ(me.UpperNewMin(), ref.upperNewMin);

   // A side at a limit is the distance of the minimum to the limit: it
   // compares like the parameter value. A side without a crossing reports
   // the parabolic error, which compares like the errors of the fit.
   auto tolerance = [&](bool valid, bool atLimit, double value) {
      // Near a limit the allowance is a tenth of the parabolic error. Elsewhere it is relative: a
      // lower error of -1.5 may differ by 0.03 if valid and by 0.075 if not. The absolute value is
      // needed because lower errors are negative.
      if (atLimit) return 0.1 * ref.error;
      return (valid ? 0.02 : 0.05) * std::fabs(value);
   };
   // Where the first step was cut at a limit, Minuit2 of this vintage
   // reports (1 + a) full parabolic errors, a point beyond the crossing
   // (and beyond the limit); we report (1 + a) cut steps, the crossing.
   const MinuitParameter& p = min.UserState().Parameter(par);
   double lower = ref.lower, upper = ref.upper;
   // The reference is rescaled when a full parabolic error would overshoot the limit. With value
   // 0.8, limit 0 and error 1, a reported -0.9 becomes -0.9 * 0.8 = -0.72. Sides flagged as at the
   // limit are left alone, since they already hold a distance to it.
   if (ref.lowerValid && !ref.atLowerLimit && p.HasLowerLimit() && ref.value - p.LowerLimit() < ref.error)
      lower *= (ref.value - p.LowerLimit()) / ref.error;
   if (ref.upperValid && !ref.atUpperLimit && p.HasUpperLimit() && p.UpperLimit() - ref.value < ref.error)
      upper *= (p.UpperLimit() - ref.value) / ref.error;
   EXPECT_NEAR(me.Lower(), lower, tolerance(ref.lowerValid, ref.atLowerLimit, lower));
   EXPECT_NEAR(me.Upper(), upper, tolerance(ref.upperValid, ref.atUpperLimit, upper));
   EXPECT_NEAR(me.NFcn(), ref.nfcn, 0.25 * ref.nfcn);
   // Exact equality is intended: MINOS has to carry the fitted value through unchanged.
   EXPECT_EQ(me.Min(), min.UserState().Value(par));
}

// GoogleTest needs unique names made of letters, digits and underscores. Default settings are left
// out, giving for example on_off_strategy1_s, and the Up factor is cut to an integer because a
// decimal point is not allowed.
std::string MinosRowName(const ::testing::TestParamInfo<MinosRow>& info)
{
   const MinosRow& r = info.param;
   std::string name = r.name + "_strategy" + std::to_string(r.strategy) + "_" + r.par;
   if (r.ncall) name += "_ncall" + std::to_string(r.ncall);
   if (r.upFactor != 1.) name += "_up" + std::to_string(static_cast<int>(r.upFactor)) + "x";
   return name;
}

// The table is read while tests are being registered, before any test body runs, and yields one
// test per row.
INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitMinosComparison, ::testing::ValuesIn(ReadMinosTable()), MinosRowName);

// ---------------------------------------------------------------- user gradient

struct GradientRow {
   std::string name;
   unsigned int strategy = 1;
   bool valid = false;
   double fval = 0., edm = 0.;
   int nfcn = 0, ngrad = 0;
   bool accurate, posdef, madePosDef, hesseFailed, aboveMaxEdm, callLimit;
   // Both lists have one entry per parameter, while hesseErrors below stays empty for a fit that
   // is not valid.
   std::vector<double> values, errors;
   int hesseNfcn = 0;                // a HESSE after a valid fit
   std::vector<double> hesseErrors;
};

std::vector<GradientRow> ReadGradientTable()
{
   std::vector<GradientRow> rows;
   for (const auto& line : TableLines("iminuit_gradient_reference.txt")) {
      std::istringstream is(line);
      GradientRow r;
      int valid = 0;
      unsigned int npar = 0;
      is >> r.name >> r.strategy >> valid >> r.fval >> r.edm >> r.nfcn >> r.ngrad;
      r.valid = valid;
      // The covariance flags lie between the gradient count and the parameter count, so this call
      // cannot be moved: the extractions around it depend on the stream position.
      ReadCovarianceFlags(is, r);
      is >> npar;
      r.values = ReadNumbers(is, npar);
      r.errors = ReadNumbers(is, npar);
      is >> r.hesseNfcn;
      // The table has HESSE errors for valid fits alone. Trying to read them for another row would
      // put the stream in a failed state and lose the row at the check below.
      if (r.valid) {
         r.hesseErrors.resize(npar);
         for (auto& e : r.hesseErrors) is >> e;
      }
      if (is) rows.push_back(r);
   }
   return rows;
}

void PrintTo(const GradientRow& r, std::ostream* os) { *os << r.name << " strategy " << r.strategy; }

class IminuitGradientComparison : public ::testing::TestWithParam<GradientRow> {};

TEST_P(IminuitGradientComparison, SameResultAsMinuit2WithTheSameGradient)
{
   const GradientRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   GradientFcn fcn(problem.f, ReferenceGradient(ref.name), problem.errorDef);
   MnMigrad migrad(fcn, UserParameters(problem), MnStrategy(ref.strategy));
   // Without this, Migrad could fall back on numerical derivatives and the call counts below would
   // compare different algorithms.
   ASSERT_TRUE(migrad.UseAnalyticalGradient());
   const FunctionMinimum min = migrad(0, 0.1);

   std::printf("GRADIENT %-22s strategy %u  fmin ours %.10g iminuit %.10g  nfcn ours %d iminuit %d  ngrad ours %d "
               "iminuit %d  valid %d/%d\n",
               ref.name.c_str(), ref.strategy, min.Fval(), ref.fval, min.NFcn(), ref.nfcn, fcn.GradientCalls(),
               ref.ngrad, min.IsValid(), ref.valid);

   EXPECT_EQ(min.NFcn(), fcn.Calls()); // function calls only
   EXPECT_EQ(min.IsValid(), ref.valid);
   EXPECT_EQ(min.HasAccurateCovar(), ref.accurate);
   EXPECT_EQ(min.HasPosDefCovar(), ref.posdef);
   EXPECT_EQ(min.HasMadePosDefCovar(), ref.madePosDef);
   EXPECT_EQ(min.HesseFailed(), ref.hesseFailed);
   EXPECT_EQ(min.IsAboveMaxEdm(), ref.aboveMaxEdm);
   EXPECT_EQ(min.HasReachedCallLimit(), ref.callLimit);
   EXPECT_NEAR(min.NFcn(), ref.nfcn, 0.25 * ref.nfcn);
   // The floor of one call matters for short fits: 2 reference gradients allow a difference of 1,
   // where a quarter would allow just 0.5, while 20 allow 5.
   EXPECT_NEAR(fcn.GradientCalls(), ref.ngrad, std::max(1., 0.25 * ref.ngrad));
   // An invalid fit is compared by flags and counts alone. Its row also has no HESSE errors, so
   // the last loop must not be reached.
   if (!ref.valid) return;
   // Two converged fits lie within their edm of the minimum; where the
   // paths drift apart in the last bits (Wood, strategy 2) that is the bound.
   EXPECT_NEAR(min.Fval(), ref.fval, std::max({1e-6 * std::fabs(ref.fval), 1e-8, min.Edm() + ref.edm}));
   const MnUserParameters& par = min.UserParameters();
   // The loops index the reference vectors by parameter number, so a size mismatch has to end the
   // test.
   ASSERT_EQ(par.Size(), ref.values.size());
   for (unsigned int i = 0; i < par.Size(); ++i) {
      // Values are judged on the scale of the statistical error, a tenth of it, whereas the errors
      // themselves must agree to 5 percent.
      EXPECT_NEAR(par.Value(i), ref.values[i], 0.1 * ref.errors[i]) << par.GetName(i);
      EXPECT_NEAR(par.Error(i), ref.errors[i], 0.05 * ref.errors[i]) << par.GetName(i);
   }

   // HESSE afterwards: numerical, never calling the gradient
   FunctionMinimum afterHesse = min;
   // The counters keep running from Migrad, so the cost of HESSE is the difference from these
   // snapshots.
   const int callsBefore = fcn.Calls(), gradientsBefore = fcn.GradientCalls();
   // HESSE updates the minimum it is given in place, hence the copy: min and the parameters
   // referenced by par keep the Migrad result.
   MnHesse(ref.strategy)(fcn, afterHesse);
   const int hesseCalls = fcn.Calls() - callsBefore;
   std::printf("GRADIENT-HESSE %-16s strategy %u  nfcn ours %d iminuit %d\n", ref.name.c_str(), ref.strategy,
               hesseCalls, ref.hesseNfcn);
   EXPECT_EQ(fcn.GradientCalls(), gradientsBefore);
   EXPECT_NEAR(hesseCalls, ref.hesseNfcn, 0.25 * ref.hesseNfcn);
   for (unsigned int i = 0; i < par.Size(); ++i)
      EXPECT_NEAR(afterHesse.UserState().Error(i), ref.hesseErrors[i], 0.05 * ref.hesseErrors[i]) << par.GetName(i);
}

std::string GradientRowName(const ::testing::TestParamInfo<GradientRow>& info)
{
   return info.param.name + "_strategy" + std::to_string(info.param.strategy);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitGradientComparison, ::testing::ValuesIn(ReadGradientTable()),
                         GradientRowName);

} // namespace
