// Scans, profiles and contours against real Minuit2 (iminuit 2.11.2): the
// table is written by iminuit_reference.py --table scan.

#include "ReferenceTables.h"
#include "TestFunctions.h"

#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnContours.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnScan.h"
#include "Minuit2/MnStrategy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using namespace ROOT::Minuit2;
using namespace minuit2test;

namespace {

const Problem& ScanProblem(const std::string& name)
{
   // signal s over background b with s at its limit (MINOS_PROBLEMS of the script)
   static const Problem onOff{
      "on_off",
      [](const std::vector<double>& p) {
         return (p[0] + p[1] - 4. * std::log(p[0] + p[1])) + (2. * p[1] - 6. * std::log(2. * p[1]));
      },
      {{"s", 1., 0.1, 0., kNoLimit}, {"b", 2., 0.1, 0., kNoLimit}},
      0.5};
   // a banana-shaped valley: its contour has a concave side
   static const Problem banana{
      "banana",
      [](const std::vector<double>& p) {
         const double bend = (p[1] - p[0] * p[0]) / 0.2;
         return p[0] * p[0] + bend * bend;
      },
      {{"x", 0.3, 0.1}, {"y", 0.3, 0.1}},
      1.};
   // a Poisson count with a constrained efficiency and a measured
   // background, signal and background bounded
   static const Problem countWithNuisance{
      "count_with_nuisance",
      [](const std::vector<double>& p) {
         const double mu = p[0] * p[2] + p[1];
         return mu - 10. * std::log(mu) + (p[2] - 1.) * (p[2] - 1.) / (2. * 0.01) +
                (2. * p[1] - 6. * std::log(2. * p[1]));
      },
      {{"s", 5., 0.5, 0., 100.}, {"b", 3., 0.3, 0.01, 100.}, {"eff", 1., 0.1}},
      0.5};
   for (const Problem* p : {&onOff, &banana, &countWithNuisance})
      if (name == p->name) return *p;
   return ReferenceProblem(name);
}

// The scan, profile and contour tests share these settings, so they start from minima found in the
// same way.
FunctionMinimum Fit(const Problem& problem, const FCNBase& fcn)
{
   return MnMigrad(fcn, UserParameters(problem), MnStrategy(1))(0, 0.1);
}

struct ScanRow {
   std::string kind, name, par, pary;
   unsigned int size = 0, nfcn = 0;
   double low = 0., high = 0., upFactor = 1.;
   std::vector<double> x, f;
   std::vector<int> valid;
   double xLower = 0., xUpper = 0., yLower = 0., yUpper = 0.;
   std::vector<std::pair<double, double>> points;
};

std::vector<ScanRow> ReadScanTable(const std::string& kind)
{
   std::vector<ScanRow> rows;
   for (const auto& line : TableLines("iminuit_scan_reference.txt")) {
      std::istringstream is(line);
      ScanRow r;
      is >> r.kind >> r.name >> r.par;
      if (r.kind != kind) continue;
      if (kind == "contour") {
         is >> r.pary >> r.upFactor >> r.xLower >> r.xUpper >> r.yLower >> r.yUpper >> r.nfcn >> r.size;
         for (unsigned int i = 0; i < r.size; ++i) {
            double x, y;
            is >> x >> y;
            r.points.emplace_back(x, y);
         }
      } else {
         is >> r.size >> r.low >> r.high;
         r.x = ReadNumbers(is, r.size);
         r.f = ReadNumbers(is, r.size);
         if (kind == "profile")
            for (double v : ReadNumbers(is, r.size)) r.valid.push_back(static_cast<int>(v));
      }
      if (is) rows.push_back(r);
   }
   return rows;
}

void PrintTo(const ScanRow& r, std::ostream* os) { *os << r.kind << " " << r.name << " " << r.par << r.pary; }

std::string RowName(const ::testing::TestParamInfo<ScanRow>& info)
{
   // The running index keeps names unique when the same parameters appear again with another range
   // or level; a contour of s and b at index 3 becomes on_off_sb_3.
   return info.param.name + "_" + info.param.par + info.param.pary + "_" + std::to_string(info.index);
}

// ---------------------------------------------------------------- scan and profile

class IminuitScan : public ::testing::TestWithParam<ScanRow> {};

TEST_P(IminuitScan, SamePointsAndValuesAsIminuitProfile)
{
   const ScanRow& ref = GetParam();
   const Problem& problem = ScanProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = Fit(problem, fcn);
   ASSERT_TRUE(min.IsValid());
   const unsigned int par = min.UserState().Index(ref.par);
   // A scan moves one parameter and leaves the others at the fitted values, without refitting
   // them.
   const auto scan = MnScan(fcn, min).Scan(par, ref.size, ref.low, ref.high);
   ASSERT_EQ(scan.size(), ref.size);
   for (unsigned int i = 0; i < ref.size; ++i) {
      // The positions are plain grid arithmetic from the table's range, so they have to agree to
      // rounding; the function values below get a much wider allowance.
      EXPECT_NEAR(scan[i].first, ref.x[i], 1e-12 * (1. + std::fabs(ref.x[i]))) << "point " << i;
      // the other parameters sit at our minimum, not iminuit's
      EXPECT_NEAR(scan[i].second, ref.f[i], 2e-3 * problem.errorDef + 1e-6 * std::fabs(ref.f[i])) << "point " << i;
   }
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitScan, ::testing::ValuesIn(ReadScanTable("scan")), RowName);

class IminuitProfile : public ::testing::TestWithParam<ScanRow> {};

TEST_P(IminuitProfile, SameProfileAsIminuitMnprofile)
{
   const ScanRow& ref = GetParam();
   const Problem& problem = ScanProblem(ref.name);
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = Fit(problem, fcn);
   ASSERT_TRUE(min.IsValid());
   const unsigned int par = min.UserState().Index(ref.par);
   // Unlike a scan, a profile minimises over the other parameters at each grid point, so a point
   // carries its own validity flag and parameter state.
   const auto profile = MnScan(fcn, min).Profile(par, ref.size, ref.low, ref.high);
   ASSERT_EQ(profile.size(), ref.size);
   for (unsigned int i = 0; i < ref.size; ++i) {
      const MnProfilePoint& p = profile[i];
      std::printf("profile %-22s %-5s x %10.6f  f ours %.9g iminuit %.9g  valid %d/%d\n", ref.name.c_str(),
                  ref.par.c_str(), p.x, p.fval, ref.f[i], p.valid, ref.valid[i]);
      EXPECT_NEAR(p.x, ref.x[i], 1e-12 * (1. + std::fabs(ref.x[i])));
      EXPECT_EQ(p.valid, ref.valid[i] != 0);
      // both Migrads stop within their EDM goal of the profile's minimum
      EXPECT_NEAR(p.fval, ref.f[i], 2e-3 * problem.errorDef + 1e-9 * std::fabs(ref.f[i]));
      // The refit must leave the scanned parameter fixed at exactly the requested position; if it
      // were free, the value would no longer belong to the profile at x.
      EXPECT_EQ(p.state.Value(par), p.x);
      EXPECT_TRUE(p.state.Parameter(par).IsFixed());
      // A constrained minimum cannot lie below the overall one, apart from the small amount by
      // which the first fit may have stopped short.
      EXPECT_GE(p.fval, min.Fval() - 1e-3 * problem.errorDef); // nowhere below the minimum
   }
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitProfile, ::testing::ValuesIn(ReadScanTable("profile")), RowName);

// ---------------------------------------------------------------- contours

using Polygon = std::vector<std::pair<double, double>>;

// Whether two sides of the closed polygon that share no corner cross.
bool CrossesItself(const Polygon& p)
{
   auto side = [](const std::pair<double, double>& o, const std::pair<double, double>& u,
                  const std::pair<double, double>& v) {
      return (u.first - o.first) * (v.second - o.second) - (u.second - o.second) * (v.first - o.first);
   };
   const std::size_t n = p.size();
   for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 2; j < n; ++j) {
         if (i == 0 && j == n - 1) continue;
         const auto &a = p[i], &b = p[(i + 1) % n], &c = p[j], &d = p[(j + 1) % n];
         if (side(a, b, c) * side(a, b, d) < 0. && side(c, d, a) * side(c, d, b) < 0.) return true;
      }
   return false;
}

double PolygonArea(const Polygon& p)
{
   double a = 0.;
   for (std::size_t i = 0; i < p.size(); ++i) {
      const auto& u = p[i];
      const auto& v = p[(i + 1) % p.size()];
      a += u.first * v.second - v.first * u.second;
   }
   return 0.5 * a;
}

// the function minimised over all but px and py, held at (x, y)
double ProfileAt(const FCNBase& fcn, const FunctionMinimum& min, unsigned int px, unsigned int py, double x,
                 double y)
{
   // Working on a copy leaves the fitted minimum untouched for the next point, and the remaining
   // parameters start from their fitted values.
   MnUserParameterState st = min.UserState();
   st.Fix(px);
   st.Fix(py);
   st.SetValue(px, x);
   st.SetValue(py, y);
   // With two free parameters nothing is left to minimise after fixing both, so the function is
   // evaluated directly instead of starting Migrad with no variables.
   if (st.VariableParameters() == 0) return fcn(st.Params());
   // The tolerance is ten times tighter than in Fit, because this value serves as the yardstick
   // for contour points checked to 0.002 of Up.
   return MnMigrad(fcn, st, MnStrategy(1))(0, 0.01).Fval();
}

bool OnLimit(const MinuitParameter& p, double v)
{
   // Each limit is read after checking that it exists, so a parameter without limits gives false.
   // The small tolerance absorbs rounding in the coordinates.
   return (p.HasLowerLimit() && std::fabs(v - p.LowerLimit()) < 1e-9) ||
          (p.HasUpperLimit() && std::fabs(v - p.UpperLimit()) < 1e-9);
}

class IminuitContour : public ::testing::TestWithParam<ScanRow> {};

TEST_P(IminuitContour, SameContourAsIminuitMncontour)
{
   const ScanRow& ref = GetParam();
   const Problem& problem = ScanProblem(ref.name);
   FunctionFcn fitFcn(problem.f, problem.errorDef);
   const FunctionMinimum min = Fit(problem, fitFcn);
   ASSERT_TRUE(min.IsValid());
   const unsigned int px = min.UserState().Index(ref.par), py = min.UserState().Index(ref.pary);
   FunctionFcn fcn(problem.f, problem.errorDef * ref.upFactor);
   const ContoursError ce = MnContours(fcn, min, 1).Contour(px, py, ref.size);
   const double up = fcn.Up(), aim = min.Fval() + up;

   ASSERT_TRUE(ce.IsValid());
   ASSERT_EQ(ce().size(), ref.size);
   EXPECT_EQ(ce.NFcn(), static_cast<unsigned int>(fcn.Calls()));
   EXPECT_NEAR(ce.XMinos().first, ref.xLower, 0.02 * std::fabs(ref.xLower));
   EXPECT_NEAR(ce.XMinos().second, ref.xUpper, 0.02 * std::fabs(ref.xUpper));
   EXPECT_NEAR(ce.YMinos().first, ref.yLower, 0.02 * std::fabs(ref.yLower));
   EXPECT_NEAR(ce.YMinos().second, ref.yUpper, 0.02 * std::fabs(ref.yUpper));

   const MinuitParameter& parx = min.UserState().Parameter(px);
   const MinuitParameter& pary = min.UserState().Parameter(py);
   // our points and iminuit's lie on the same level of the profile
   for (const auto& [x, y] : ce()) {
      const double f = ProfileAt(fitFcn, min, px, py, x, y);
      if (OnLimit(parx, x) || OnLimit(pary, y))
         EXPECT_LE(f, aim + 2e-3 * up) << "(" << x << ", " << y << ") on a limit";
      else
         EXPECT_NEAR(f, aim, 2e-3 * up) << "ours (" << x << ", " << y << ")";
   }
   // Where the contour meets a limit, Minuit2 of this vintage joins the
   // limit point to the next crossing by points inside the contour; ours
   // follow the limit. There its points need only lie inside ours.
   bool touchesLimit = false;
   for (const auto& [x, y] : ce()) touchesLimit = touchesLimit || OnLimit(parx, x) || OnLimit(pary, y);
   for (const auto& [x, y] : ref.points) {
      if (OnLimit(parx, x) || OnLimit(pary, y)) continue;
      const double f = ProfileAt(fitFcn, min, px, py, x, y);
      if (touchesLimit)
         EXPECT_LE(f, aim + 0.03 * up) << "iminuit (" << x << ", " << y << ")";
      else
         EXPECT_NEAR(f, aim, 0.03 * up) << "iminuit (" << x << ", " << y << ")";
   }
   const double areaOurs = PolygonArea(ce()), areaIminuit = std::fabs(PolygonArea(ref.points));
   const bool iminuitCrosses = CrossesItself(ref.points);
   std::printf("contour %-22s %s-%s up %g  %zu points  area ours %.6g iminuit %.6g%s  nfcn ours %u iminuit %u%s\n",
               ref.name.c_str(), ref.par.c_str(), ref.pary.c_str(), up, ce().size(), areaOurs, areaIminuit,
               iminuitCrosses ? " (its points cross)" : "", ce.NFcn(), ref.nfcn,
               touchesLimit ? "  (at a limit)" : "");
   EXPECT_GT(areaOurs, 0.); // counter-clockwise
   EXPECT_FALSE(CrossesItself(ce()));
   EXPECT_LE(ce.NFcn(), 1.3 * ref.nfcn);
   if (iminuitCrosses)
      ; // its area means nothing: the exact cases below check ours
   else if (touchesLimit)
      EXPECT_GE(areaOurs, 0.96 * areaIminuit);
   else
      EXPECT_NEAR(areaOurs, areaIminuit, 0.04 * areaIminuit);
}

INSTANTIATE_TEST_SUITE_P(Minuit2, IminuitContour, ::testing::ValuesIn(ReadScanTable("contour")), RowName);

// ---------------------------------------------------------------- exact cases

TEST(MnContours, EllipseOfAQuadraticIsExact)
{
   // f = x^T A x / 1 with A's inverse the covariance: the contour at Up is
   // the ellipse x^T A x = Up, whatever the other parameter does
   const Problem& problem = ReferenceProblem("correlated_quadratic");
   FunctionFcn fcn(problem.f, 1.);
   const FunctionMinimum min = Fit(problem, fcn);
   const auto points = MnContours(fcn, min).Contour(0, 1, 24);
   ASSERT_TRUE(points.IsValid());
   // profile of a quadratic over c, d: the Schur complement of A's (c, d) block
   const double a = 4.0, b = 1.8, d = 2.0;
   const double c13 = 0.6, c14 = 0.2, c23 = 0.9, c24 = 0.3, c33 = 1.5, c34 = 0.7, c44 = 1.0;
   // Determinant of the (c, d) block: 1.5 * 1.0 - 0.7 * 0.7 = 1.01. It is the divisor in the
   // inverse used by q.
   const double det = c33 * c44 - c34 * c34;
   auto q = [&](double u1, double u2, double v1, double v2) { // u^T C^-1 v for C the (c,d) block
      return (u1 * (c44 * v1 - c34 * v2) + u2 * (-c34 * v1 + c33 * v2)) / det;
   };
   // Minimising over c and d lowers the curvature in a and b. For s11, q is (0.6 * 0.46 - 0.2 *
   // 0.12) / 1.01, about 0.25, so 4.0 drops to about 3.75. Using A's own entries would describe a
   // slice, not the profile.
   const double s11 = a - q(c13, c14, c13, c14), s12 = b - q(c13, c14, c23, c24), s22 = d - q(c23, c24, c23, c24);
   for (const auto& [x, y] : points()) {
      // Distances are taken from the minimum at (1, -2); the quadratic form then has to equal Up,
      // which is 1 here.
      const double dx = x - 1., dy = y + 2.;
      EXPECT_NEAR(s11 * dx * dx + 2. * s12 * dx * dy + s22 * dy * dy, 1., 2e-3);
   }
}

TEST(MnContours, BananaKeepsItsConcaveSide)
{
   // x^2 + ((y - x^2)/0.2)^2 = 1: y = x^2 +- 0.2 sqrt(1 - x^2), area 0.2 pi;
   // the upper arc is concave seen from outside
   const Problem& problem = ScanProblem("banana");
   FunctionFcn fcn(problem.f, 1.);
   const FunctionMinimum min = Fit(problem, fcn);
   const ContoursError ce = MnContours(fcn, min).Contour(0, 1, 24);
   ASSERT_TRUE(ce.IsValid());
   unsigned int upper = 0;
   for (const auto& [x, y] : ce()) {
      const double lower = x * x - 0.2 * std::sqrt(std::max(0., 1. - x * x));
      const double top = x * x + 0.2 * std::sqrt(std::max(0., 1. - x * x));
      EXPECT_LT(std::min(std::fabs(y - lower), std::fabs(y - top)), 5e-3) << "(" << x << ", " << y << ")";
      if (std::fabs(x) < 0.9 && std::fabs(y - top) < 5e-3) ++upper;
   }
   EXPECT_GE(upper, 5u); // the upper arc is sampled, not closed by a chord
   EXPECT_FALSE(CrossesItself(ce()));
   EXPECT_NEAR(PolygonArea(ce()), 0.2 * M_PI, 0.03 * 0.2 * M_PI);
}

TEST(MnScan, DefaultRangeIsTwoErrorsCutAtTheLimits)
{
   const Problem& problem = ReferenceProblem("pushed_against_limit");
   FunctionFcn fcn(problem.f, problem.errorDef);
   const FunctionMinimum min = Fit(problem, fcn);
   const MnScan scan(fcn, min);
   const MinuitParameter& x = min.UserState().Parameter(0); // near its upper limit 1.5
   // Equal bounds ask for the default range of two errors either side of the value.
   const auto points = scan.Points(0, 5, 0., 0.);
   ASSERT_EQ(points.size(), 5u);
   EXPECT_DOUBLE_EQ(points.front(), x.Value() - 2. * x.Error());
   // The upper end is cut to the limit itself, so exact equality is expected, while the lower end
   // above stays at the full two errors.
   EXPECT_EQ(points.back(), std::min(1.5, x.Value() + 2. * x.Error()));
   // A single point goes to the middle of the range, (0 + 2) / 2 = 1, and a request for no points
   // gives an empty list.
   EXPECT_EQ(scan.Points(0, 1, 0., 2.), std::vector<double>{1.});
   EXPECT_TRUE(scan.Points(0, 0, 0., 2.).empty());
}

} // namespace
