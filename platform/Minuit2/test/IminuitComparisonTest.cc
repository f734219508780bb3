// Our Migrad against real Minuit2 (iminuit 2.11.2): the same problems with
// the same settings must give the same validity, minimum, parameters,
// errors and, taking the same path, the same number of calls. The reference
// table is written by iminuit_reference.py.

#include "ReferenceTables.h"
#include "TestFunctions.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

// One line of the reference table. The rows serve directly as test parameters, so each becomes a
// test case of its own.
struct ReferenceRow {
   std::string name;
   unsigned int strategy = 1;
   bool valid = false;
   double fval = 0., edm = 0.;
   int nfcn = 0;
   bool accurate = false, posdef = false, madePosDef = false, hesseFailed = false, aboveMaxEdm = false,
        callLimit = false;
   std::vector<double> values, errors;
};

// GoogleTest finds this by argument-dependent lookup and prints it for the parameter in place of
// raw bytes, so it must stay in the namespace of the type.
void PrintTo(const ReferenceRow& r, std::ostream* os) { *os << r.name << " strategy " << r.strategy; }

// The columns are name, strategy, valid, fval, edm, nfcn, the covariance flags, npar, then npar
// values and npar errors. The order of the reads below is the file format.
std::vector<ReferenceRow> ReadReferenceTable()
{
   std::vector<ReferenceRow> rows;
   for (const auto& line : TableLines("iminuit_reference.txt")) {
      std::istringstream is(line);
      ReferenceRow r;
      int valid = 0;
      unsigned int npar = 0;
      is >> r.name >> r.strategy >> valid >> r.fval >> r.edm >> r.nfcn;
      r.valid = valid;
      // Consumes the columns between nfcn and npar. It also serves HesseRow, so both structs must
      // keep the flag names it fills in.
      ReadCovarianceFlags(is, r);
      is >> npar;
      r.values = ReadNumbers(is, npar);
      r.errors = ReadNumbers(is, npar);
      // A short or malformed line leaves the stream failed and is skipped;
      // CoversEveryProblemAndStrategy then reports the missing combination.
      if (is) rows.push_back(r);
   }
   return rows;
}

const std::vector<ReferenceRow>& ReferenceTable()
{
   // Read on first use and then shared by the test instantiation and the coverage test.
   static const std::vector<ReferenceRow> rows = ReadReferenceTable();
   return rows;
}

FunctionMinimum RunOurMigrad(const Problem& p, unsigned int strategy)
{
   FunctionFcn fcn(p.f, p.errorDef);
   MnMigrad migrad(fcn, UserParameters(p), MnStrategy(strategy));
   // 0 leaves the call limit at Migrad's default; 0.1 is the tolerance.
   return migrad(0, 0.1);
}

class IminuitComparison : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(IminuitComparison, SameResultAsMinuit2)
{
   const ReferenceRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   const FunctionMinimum min = RunOurMigrad(problem, ref.strategy);

   // Printed before the checks, so the figures of both sides are also there for a failing case.
   std::printf("COMPARE %-22s strategy %u  fmin ours %.10g iminuit %.10g  nfcn ours %d iminuit %d  valid %d/%d\n",
               ref.name.c_str(), ref.strategy, min.Fval(), ref.fval, min.NFcn(), ref.nfcn, min.IsValid(), ref.valid);

   EXPECT_EQ(min.IsValid(), ref.valid);
   EXPECT_EQ(min.HasAccurateCovar(), ref.accurate);
   EXPECT_EQ(min.HasPosDefCovar(), ref.posdef);
   EXPECT_EQ(min.HasMadePosDefCovar(), ref.madePosDef);
   EXPECT_EQ(min.HesseFailed(), ref.hesseFailed);
   EXPECT_EQ(min.IsAboveMaxEdm(), ref.aboveMaxEdm);
   EXPECT_EQ(min.HasReachedCallLimit(), ref.callLimit);

   // Every probe as Minuit2 makes it: a different count means a different path.
   EXPECT_EQ(min.NFcn(), ref.nfcn);
   // An invalid result (e.g. stopped by the call limit on the way) is a
   // point of the path, not a minimum: only its flags and cost compare.
   if (!ref.valid) return;
   // Relative for large minima and absolute near zero: fval 100 allows 1e-4, fval 0 allows 1e-8.
   EXPECT_NEAR(min.Fval(), ref.fval, std::max(1e-6 * std::fabs(ref.fval), 1e-8));

   const MnUserParameters& par = min.UserParameters();
   // Fatal, because the loop indexes the reference vectors by our parameter count.
   ASSERT_EQ(par.Size(), ref.values.size());
   for (unsigned int i = 0; i < par.Size(); ++i) {
      // The tolerances scale with the reference error: with an error of 0.5, the value may differ
      // by 0.05 and the error by 0.025.
      EXPECT_NEAR(par.Value(i), ref.values[i], 0.1 * ref.errors[i]) << par.GetName(i);
      EXPECT_NEAR(par.Error(i), ref.errors[i], 0.05 * ref.errors[i]) << par.GetName(i);
   }
}

// GoogleTest accepts only letters, digits and underscores here and needs unique names, so name and
// strategy together must identify a row.
std::string RowName(const ::testing::TestParamInfo<ReferenceRow>& info)
{
   return info.param.name + "_strategy" + std::to_string(info.param.strategy);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitComparison, ::testing::ValuesIn(ReferenceTable()), RowName);

// A plain test, so it still runs if the table is empty and the parameterised suite has no cases.
TEST(IminuitComparisonTable, CoversEveryProblemAndStrategy)
{
   for (const auto& p : ReferenceProblems())
      for (unsigned int s = 0; s < 3; ++s) {
         bool found = false;
         for (const auto& r : ReferenceTable()) found = found || (r.name == p.name && r.strategy == s);
         EXPECT_TRUE(found) << p.name << " strategy " << s;
      }
}

// ---------------------------------------------------------------- Hesse

// hesse() after Migrad, optionally with call limits for both
struct HesseRow {
   std::string name;
   // A limit of 0 means that none is set for that step.
   unsigned int strategy = 1, migradNcall = 0, hesseNcall = 0;
   bool valid = false, accurate = false, posdef = false, madePosDef = false, hesseFailed = false,
        aboveMaxEdm = false, callLimit = false;
   int nfcn = 0;
   double edm = 0.;
   std::vector<double> values, errors, correlations;
};

// Leaves out the call limits; HesseRowName puts them into the test name.
void PrintTo(const HesseRow& r, std::ostream* os) { *os << r.name << " strategy " << r.strategy; }

std::vector<HesseRow> ReadHesseTable()
{
   std::vector<HesseRow> rows;
   for (const auto& line : TableLines("iminuit_hesse_reference.txt")) {
      std::istringstream is(line);
      HesseRow r;
      int valid = 0;
      unsigned int npar = 0;
      is >> r.name >> r.strategy >> r.migradNcall >> r.hesseNcall >> valid;
      r.valid = valid;
      // Here the flags follow valid directly and nfcn and edm come after them, unlike in the first
      // table.
      ReadCovarianceFlags(is, r);
      is >> r.nfcn >> r.edm >> npar;
      r.values = ReadNumbers(is, npar);
      r.errors = ReadNumbers(is, npar);
      // One number for each pair: 4 parameters have 6 correlations, 1 parameter has none.
      r.correlations = ReadNumbers(is, npar * (npar - 1) / 2);
      if (is) rows.push_back(r);
   }
   return rows;
}

const std::vector<HesseRow>& HesseTable()
{
   static const std::vector<HesseRow> rows = ReadHesseTable();
   return rows;
}

/// Correlations of the free parameters, upper triangle row by row.
std::vector<double> Correlations(const MnUserParameterState& st)
{
   std::vector<double> out;
   const MnUserCovariance& c = st.Covariance();
   const unsigned int n = st.VariableParameters();
   // Without a covariance the pairs are still counted and filled with 0, so the length matches the
   // reference and the matrix is never read. Example: variances 4 and 1 with covariance 1 give 1 /
   // sqrt(4) = 0.5.
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = i + 1; j < n; ++j)
         out.push_back(st.HasCovariance() ? c(i, j) / std::sqrt(c(i, i) * c(j, j)) : 0.);
   return out;
}

class IminuitHesseComparison : public ::testing::TestWithParam<HesseRow> {};

TEST_P(IminuitHesseComparison, SameErrorsAndFlagsAsMinuit2)
{
   const HesseRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   FunctionMinimum min = MnMigrad(fcn, UserParameters(problem), MnStrategy(ref.strategy))(ref.migradNcall, 0.1);
   // Updates min in place, so everything checked below describes the state after Hesse, with the
   // calls of both steps in NFcn.
   MnHesse(MnStrategy(ref.strategy))(fcn, min, ref.hesseNcall);

   EXPECT_EQ(min.IsValid(), ref.valid);
   EXPECT_EQ(min.HasAccurateCovar(), ref.accurate);
   EXPECT_EQ(min.HasPosDefCovar(), ref.posdef);
   EXPECT_EQ(min.HasMadePosDefCovar(), ref.madePosDef);
   EXPECT_EQ(min.HesseFailed(), ref.hesseFailed);
   EXPECT_EQ(min.IsAboveMaxEdm(), ref.aboveMaxEdm);
   EXPECT_EQ(min.HasReachedCallLimit(), ref.callLimit);
   EXPECT_EQ(min.NFcn(), ref.nfcn);
   // Compares the reported count with the one kept by the function itself, so a call that is
   // missed or counted twice shows up even if the reference happens to agree.
   EXPECT_EQ(min.NFcn(), fcn.Calls());
   // the same path to the last bits except where a parabola of the line
   // search rounds otherwise: the edm to the accuracy of the errors
   EXPECT_NEAR(min.Edm(), ref.edm, 0.01 * ref.edm + 1e-12);

   // the same verdict on the user state, and iminuit's accurate / forced
   // flags as its covariance status
   const MnUserParameterState& st = min.UserState();
   EXPECT_EQ(st.HasAccurateCovar(), ref.accurate);
   EXPECT_EQ(st.IsAccurate(), ref.accurate);
   EXPECT_EQ(st.HasPosDefCovar(), ref.posdef);
   EXPECT_EQ(st.HasMadePosDefCovar(), ref.madePosDef);
   EXPECT_EQ(st.HesseFailed(), ref.hesseFailed);
   // Compared as truth values: status 3 must appear exactly when the reference is accurate, and
   // must not appear otherwise.
   EXPECT_EQ(st.CovarianceStatus() == 3, ref.accurate);
   EXPECT_EQ(st.CovarianceStatus() == 2, ref.madePosDef);

   ASSERT_EQ(st.Params().size(), ref.values.size());
   double maxErr = 0., maxCorr = 0.;
   for (unsigned int i = 0; i < ref.values.size(); ++i) {
      // A millionth of the error, where errors below 1e-3 count as 1e-3, so the tolerance never
      // falls under 1e-9.
      EXPECT_NEAR(st.Value(i), ref.values[i], 1e-6 * std::max(ref.errors[i], 1e-3)) << i;
      // A reference error of 0 allows no ratio, so our error itself is then the deviation.
      const double dev = ref.errors[i] != 0. ? std::fabs(st.Error(i) / ref.errors[i] - 1.) : std::fabs(st.Error(i));
      maxErr = std::max(maxErr, dev);
      EXPECT_LE(dev, 0.01) << "error of parameter " << i << ": " << st.Error(i) << " vs " << ref.errors[i];
   }
   const std::vector<double> corr = Correlations(st);
   ASSERT_EQ(corr.size(), ref.correlations.size());
   for (unsigned int k = 0; k < corr.size(); ++k) {
      // relative to the correlation, or to 1 - |rho| where that is smaller
      // (the part of a near-unit correlation that carries the information)
      const double r = ref.correlations[k];
      // r = 0.3 allows a difference of 0.003, r = 0.98 only 0.0002 because 1 - |r| is 0.02, and r
      // = 0 allows 1e-5 through the floor.
      const double scale = std::max(std::min(std::fabs(r), 1. - std::fabs(r)), 1e-3);
      const double dev = std::fabs(corr[k] - r) / scale;
      maxCorr = std::max(maxCorr, dev);
      EXPECT_LE(dev, 0.01) << "correlation " << k << ": " << corr[k] << " vs " << r;
   }
   // Shows how close the largest deviations come to the 0.01 limit, also when the test passes.
   std::printf("HESSE %-22s strategy %u  nfcn ours %d iminuit %d  max rel. dev. errors %.2e correlations %.2e\n",
               ref.name.c_str(), ref.strategy, min.NFcn(), ref.nfcn, maxErr, maxCorr);
}

// The limits are appended only when set, which keeps rows of the same problem and strategy apart
// when they differ in their limits.
std::string HesseRowName(const ::testing::TestParamInfo<HesseRow>& info)
{
   const HesseRow& r = info.param;
   std::string name = r.name + "_strategy" + std::to_string(r.strategy);
   if (r.migradNcall) name += "_migradcalls" + std::to_string(r.migradNcall);
   if (r.hesseNcall) name += "_hessecalls" + std::to_string(r.hesseNcall);
   return name;
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitHesseComparison, ::testing::ValuesIn(HesseTable()), HesseRowName);

// ---------------------------------------------------------------- retry

// Migrad at strategy 1, then a new Migrad from its user state (covariance
// included), the retry of a fit that stopped invalid
struct RetryRow {
   std::string name;
   // Applies to the second Migrad only; the first always runs at strategy 1.
   unsigned int strategy2 = 2;
   // Calls of each run on its own, not a running total.
   int nfcn1 = 0, nfcn2 = 0;
   bool valid = false;
   double fval = 0.;
   std::vector<double> values, errors;
};

void PrintTo(const RetryRow& r, std::ostream* os) { *os << r.name << " then strategy " << r.strategy2; }

std::vector<RetryRow> ReadRetryTable()
{
   std::vector<RetryRow> rows;
   std::ifstream in(std::string(MINUIT2_TEST_DIR) + "/iminuit_retry_reference.txt");
   std::string line;
   while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream is(line);
      RetryRow r;
      int valid = 0;
      unsigned int npar = 0;
      is >> r.name >> r.strategy2 >> r.nfcn1 >> r.nfcn2 >> valid >> r.fval >> npar;
      r.valid = valid;
      // A line that breaks off before npar leaves it at 0, so nothing is resized and the failed
      // stream keeps the row out.
      r.values.resize(npar);
      r.errors.resize(npar);
      for (auto& v : r.values) is >> v;
      for (auto& e : r.errors) is >> e;
      if (is) rows.push_back(r);
   }
   return rows;
}

const std::vector<RetryRow>& RetryTable()
{
   static const std::vector<RetryRow> rows = ReadRetryTable();
   return rows;
}

class IminuitRetryComparison : public ::testing::TestWithParam<RetryRow> {};

TEST_P(IminuitRetryComparison, SecondMigradFromTheUserStateAsMinuit2)
{
   const RetryRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   // One function object serves both runs, so its call counter runs on from the first to the
   // second.
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum first = MnMigrad(fcn, UserParameters(problem), MnStrategy(1))(0, 0.1);
   // Fatal, because after a different first path the second run would start from another state and
   // its comparison would mean nothing.
   ASSERT_EQ(fcn.Calls(), ref.nfcn1);
   // The user state carries the covariance, so the seed takes its matrix from there, and at
   // strategy 2 the Hessian normally computed for the seed is skipped.
   const FunctionMinimum second = MnMigrad(fcn, first.UserState(), MnStrategy(ref.strategy2))(0, 0.1);
   EXPECT_EQ(fcn.Calls() - ref.nfcn1, ref.nfcn2);
   EXPECT_EQ(second.IsValid(), ref.valid);
   EXPECT_NEAR(second.Fval(), ref.fval, std::max(1e-6 * std::fabs(ref.fval), 1e-8));
   const MnUserParameters& par = second.UserParameters();
   ASSERT_EQ(par.Size(), ref.values.size());
   for (unsigned int i = 0; i < par.Size(); ++i) {
      // The 1e-12 leaves room for rounding when the reference error is 0.
      EXPECT_NEAR(par.Value(i), ref.values[i], 0.01 * ref.errors[i] + 1e-12) << par.GetName(i);
      EXPECT_NEAR(par.Error(i), ref.errors[i], 0.01 * ref.errors[i]) << par.GetName(i);
   }
}

std::string RetryRowName(const ::testing::TestParamInfo<RetryRow>& info)
{
   return info.param.name + "_then_strategy" + std::to_string(info.param.strategy2);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitRetryComparison, ::testing::ValuesIn(RetryTable()), RetryRowName);

// ---------------------------------------------------------------- probes

TEST(IminuitProbes, MigradAndHesseEvaluateAtMinuitsPointsBitForBit)
{
   // Every point, to the last bit, at which Minuit2 evaluates the correlated
   // quadratic in Migrad and the Hesse after it (strategy 1). Hesse's mixed
   // terms step the working point out and back, which does not always bring
   // it back exactly; later probes inherit that.
   std::vector<std::vector<double>> ref;
   std::ifstream in(std::string(MINUIT2_TEST_DIR) + "/iminuit_probes.txt");
   std::string line;
   while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream is(line);
      // Each line holds the coordinates of one call followed by the function value. They are
      // compared for equality, so the file needs enough digits to restore each double exactly.
      std::vector<double> v;
      double x;
      while (is >> x) v.push_back(x);
      ref.push_back(v);
   }
   // Stops with a clear message when the file is absent or has no data lines.
   ASSERT_FALSE(ref.empty());

   const Problem& problem = ReferenceProblem("correlated_quadratic");
   std::vector<std::vector<double>> ours;
   FunctionFcn fcn(
      [&](const std::vector<double>& x) {
         const double f = problem.f(x);
         ours.push_back(x);
         // The value goes behind the coordinates to give the same layout as a reference line.
         ours.back().push_back(f);
         return f;
      },
      problem.errorDef);
   FunctionMinimum min = MnMigrad(fcn, UserParameters(problem), MnStrategy(1))(0, 0.1);
   MnHesse(MnStrategy(1))(fcn, min);

   // Checked first, so that the loop can index both lists with the same k.
   ASSERT_EQ(ours.size(), ref.size());
   // Stops at the first difference, since later points are derived from the earlier ones. Calls
   // are numbered from 1.
   for (size_t k = 0; k < ref.size(); ++k) ASSERT_EQ(ours[k], ref[k]) << "call " << k + 1;
}

} // namespace

// ------------------------------------------------- Hesse of a user state

namespace {

// Gathered from several lines of the file: one per function call and a closing one with the flags
// and errors.
struct HesseStateReference {
   std::string name;
   std::vector<std::vector<double>> probes; // x_1..x_n f per call
   int nfcn = 0;
   bool accurate = false, madePosDef = false, hesseFailed = false;
   std::vector<double> errors;
};

std::vector<HesseStateReference> HesseStateTable()
{
   std::vector<HesseStateReference> table;
   std::ifstream in(std::string(MINUIT2_TEST_DIR) + "/iminuit_hessestate_reference.txt");
   std::string line;
   while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream is(line);
      std::string name, kind;
      is >> name >> kind;
      // A new name opens a new entry, so the lines of one problem must be adjacent; a name that
      // came back later would start a second entry and a duplicate test name.
      if (table.empty() || table.back().name != name) {
         HesseStateReference r;
         r.name = name;
         table.push_back(r);
      }
      // Taken only after the push_back above, which may move the elements of table.
      HesseStateReference& r = table.back();
      std::vector<double> v;
      double x;
      // Probe lines must be in call order, because the test compares them by position. Any other
      // kind is read as the summary line.
      if (kind == "probe") {
         while (is >> x) v.push_back(x);
         r.probes.push_back(v);
      } else {
         int accurate, madePosDef, hesseFailed;
         is >> r.nfcn >> accurate >> madePosDef >> hesseFailed;
         r.accurate = accurate;
         r.madePosDef = madePosDef;
         r.hesseFailed = hesseFailed;
         while (is >> x) r.errors.push_back(x);
      }
   }
   return table;
}

std::string HesseStateName(const ::testing::TestParamInfo<HesseStateReference>& info) { return info.param.name; }

class IminuitHesseOfState : public ::testing::TestWithParam<HesseStateReference> {};

} // namespace

TEST_P(IminuitHesseOfState, SeedMinimumAndHesseEvaluateAtIminuitsPoints)
{
   // iminuit's hesse() on parameters no Migrad has seen: a seed minimum whose
   // state has no derivatives, so the Hesse steps start at their floor.
   const HesseStateReference& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   std::vector<std::vector<double>> ours;
   // The recorder is in place before SeedMinimum runs, so the calls made for the seed are compared
   // along with those of Hesse.
   FunctionFcn fcn(
      [&](const std::vector<double>& x) {
         const double f = problem.f(x);
         ours.push_back(x);
         ours.back().push_back(f);
         return f;
      },
      problem.errorDef);
   const MnUserParameterState state(UserParameters(problem));
   // For an errorDef of 1 the goal is 0.0002. It only decides whether the seed minimum is marked
   // valid or above the maximum edm.
   FunctionMinimum min = SeedMinimum(fcn, state, MnStrategy(1), 0.002 * 0.1 * problem.errorDef);
   MnHesse(MnStrategy(1))(fcn, min);

   ASSERT_EQ(ours.size(), ref.probes.size());
   for (size_t k = 0; k < ref.probes.size(); ++k) ASSERT_EQ(ours[k], ref.probes[k]) << "call " << k + 1;
   EXPECT_EQ(min.NFcn(), ref.nfcn);
   EXPECT_EQ(min.HasAccurateCovar(), ref.accurate);
   EXPECT_EQ(min.HasMadePosDefCovar(), ref.madePosDef);
   // At x = 0 the floor of the steps is 2.8e-14 and no sag appears: Hesse
   // fails, and what iminuit then shows as errors are the seed's.
   EXPECT_EQ(min.HesseFailed(), ref.hesseFailed);
   if (ref.hesseFailed) return;
   const std::vector<double> errors = min.UserParameters().Errors();
   ASSERT_EQ(errors.size(), ref.errors.size());
   // Much tighter than in the Migrad comparisons: the function values are already known to be
   // identical, so only the arithmetic on them can differ.
   for (size_t i = 0; i < errors.size(); ++i) EXPECT_NEAR(errors[i], ref.errors[i], 1e-9 * ref.errors[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitHesseOfState, ::testing::ValuesIn(HesseStateTable()), HesseStateName);
