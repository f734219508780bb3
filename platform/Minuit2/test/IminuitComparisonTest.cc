// Our Migrad against real Minuit2 (iminuit 2.11.2): the same problems with
// the same settings must give the same validity, minimum, parameters,
// errors and, taking the same path, the same number of calls. The reference
// table is written by iminuit_reference.py.

#include "TestFunctions.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnStrategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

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

void PrintTo(const ReferenceRow& r, std::ostream* os) { *os << r.name << " strategy " << r.strategy; }

std::vector<ReferenceRow> ReadReferenceTable()
{
   std::vector<ReferenceRow> rows;
   std::ifstream in(std::string(MINUIT2_TEST_DIR) + "/iminuit_reference.txt");
   std::string line;
   while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream is(line);
      ReferenceRow r;
      int flags[7];
      unsigned int npar = 0;
      is >> r.name >> r.strategy >> flags[0] >> r.fval >> r.edm >> r.nfcn >> flags[1] >> flags[2] >> flags[3] >>
         flags[4] >> flags[5] >> flags[6] >> npar;
      r.valid = flags[0];
      r.accurate = flags[1];
      r.posdef = flags[2];
      r.madePosDef = flags[3];
      r.hesseFailed = flags[4];
      r.aboveMaxEdm = flags[5];
      r.callLimit = flags[6];
      r.values.resize(npar);
      r.errors.resize(npar);
      for (auto& v : r.values) is >> v;
      for (auto& e : r.errors) is >> e;
      if (is) rows.push_back(r);
   }
   return rows;
}

const std::vector<ReferenceRow>& ReferenceTable()
{
   static const std::vector<ReferenceRow> rows = ReadReferenceTable();
   return rows;
}

FunctionMinimum RunOurMigrad(const Problem& p, unsigned int strategy)
{
   FunctionFcn fcn(p.f, p.errorDef);
   MnMigrad migrad(fcn, UserParameters(p), MnStrategy(strategy));
   return migrad(0, 0.1);
}

class IminuitComparison : public ::testing::TestWithParam<ReferenceRow> {};

TEST_P(IminuitComparison, SameResultAsMinuit2)
{
   const ReferenceRow& ref = GetParam();
   const Problem& problem = ReferenceProblem(ref.name);
   const FunctionMinimum min = RunOurMigrad(problem, ref.strategy);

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
   EXPECT_NEAR(min.Fval(), ref.fval, std::max(1e-6 * std::fabs(ref.fval), 1e-8));

   const MnUserParameters& par = min.UserParameters();
   ASSERT_EQ(par.Size(), ref.values.size());
   for (unsigned int i = 0; i < par.Size(); ++i) {
      EXPECT_NEAR(par.Value(i), ref.values[i], 0.1 * ref.errors[i]) << par.GetName(i);
      EXPECT_NEAR(par.Error(i), ref.errors[i], 0.05 * ref.errors[i]) << par.GetName(i);
   }
}

std::string RowName(const ::testing::TestParamInfo<ReferenceRow>& info)
{
   return info.param.name + "_strategy" + std::to_string(info.param.strategy);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitComparison, ::testing::ValuesIn(ReferenceTable()), RowName);

TEST(IminuitComparisonTable, CoversEveryProblemAndStrategy)
{
   for (const auto& p : ReferenceProblems())
      for (unsigned int s = 0; s < 3; ++s) {
         bool found = false;
         for (const auto& r : ReferenceTable()) found = found || (r.name == p.name && r.strategy == s);
         EXPECT_TRUE(found) << p.name << " strategy " << s;
      }
}

} // namespace
