#include "Minuit2/MnContours.h"

#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnPrint.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace ROOT {
namespace Minuit2 {

namespace {

struct Point {
   double x, y;
};

// The function minimised over every parameter but px and py, which are
// held at (x, y). Each fit starts from the refitted state of the nearest
// point already profiled (in units of the MINOS widths), so that a new
// point close to an old one costs a short Migrad.
class Profile2 {
public:
   Profile2(const FCNBase& fcn, const FunctionMinimum& min, unsigned int px, unsigned int py, const MnStrategy& s,
            double sx, double sy)
      : fFCN(fcn), fPx(px), fPy(py), fStrategy(s), fSx(sx), fSy(sy)
   {
      MnUserParameterState st = min.UserState();
      st.Fix(px);
      st.Fix(py);
      fVisited.push_back({{st.Value(px), st.Value(py)}, st});
   }

   double operator()(const Point& p)
   {
      MnUserParameterState st = Nearest(p);
      st.SetValue(fPx, p.x);
      st.SetValue(fPy, p.y);
      if (st.VariableParameters() == 0) {
         ++fNFcn;
         return fFCN(st.Params());
      }
      MnMigrad migrad(fFCN, st, fStrategy);
      const FunctionMinimum m = migrad(0, 0.05);
      fNFcn += static_cast<unsigned int>(m.NFcn());
      if (m.IsValid()) fVisited.push_back({p, m.UserState()});
      return m.Fval();
   }

   unsigned int NFcn() const { return fNFcn; }

private:
   struct Visit {
      Point p;
      MnUserParameterState state;
   };

   const MnUserParameterState& Nearest(const Point& p) const
   {
      const Visit* best = &fVisited.front();
      double bestDistance = std::numeric_limits<double>::infinity();
      for (const Visit& v : fVisited) {
         const double d = std::hypot((v.p.x - p.x) / fSx, (v.p.y - p.y) / fSy);
         if (d < bestDistance) {
            bestDistance = d;
            best = &v;
         }
      }
      return best->state;
   }

   const FCNBase& fFCN;
   unsigned int fPx, fPy;
   MnStrategy fStrategy;
   double fSx, fSy;
   std::vector<Visit> fVisited;
   unsigned int fNFcn = 0;
};

// Whether segments ab and cd cross at a point inside both.
bool SegmentsCross(const Point& a, const Point& b, const Point& c, const Point& d)
{
   auto side = [](const Point& o, const Point& u, const Point& v) {
      return (u.x - o.x) * (v.y - o.y) - (u.y - o.y) * (v.x - o.x);
   };
   const double d1 = side(a, b, c), d2 = side(a, b, d), d3 = side(c, d, a), d4 = side(c, d, b);
   return ((d1 > 0. && d2 < 0.) || (d1 < 0. && d2 > 0.)) && ((d3 > 0. && d4 < 0.) || (d3 < 0. && d4 > 0.));
}

// Whether two sides of the closed polygon that do not share a corner cross.
bool SelfCrossing(const std::vector<Point>& pts)
{
   const std::size_t n = pts.size();
   for (std::size_t i = 0; i < n; ++i)
      for (std::size_t j = i + 2; j < n; ++j) {
         if (i == 0 && j == n - 1) continue; // neighbours through the closing side
         if (SegmentsCross(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])) return true;
      }
   return false;
}

// The largest a in [0, amax] that keeps p + a*d inside the limits of one
// parameter (coordinate c of the direction).
double LimitStep(const MinuitParameter& par, double p, double d, double amax)
{
   if (d > 0. && par.HasUpperLimit()) amax = std::min(amax, (par.UpperLimit() - p) / d);
   if (d < 0. && par.HasLowerLimit()) amax = std::min(amax, (par.LowerLimit() - p) / d);
   return std::max(0., amax);
}

} // namespace

MnContours::MnContours(const FCNBase& fcn, const FunctionMinimum& min, unsigned int stra)
   : MnContours(fcn, min, MnStrategy(stra))
{
}

MnContours::MnContours(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra)
   : fFCN(fcn), fMinimum(min), fStrategy(stra)
{
}

std::vector<std::pair<double, double>> MnContours::operator()(unsigned int px, unsigned int py,
                                                              unsigned int npoints) const
{
   return Contour(px, py, npoints).Points();
}

ContoursError MnContours::Contour(unsigned int px, unsigned int py, unsigned int npoints) const
{
   const MnUserParameterState& start = fMinimum.UserState();
   if (px == py || px >= start.MinuitParameters().size() || py >= start.MinuitParameters().size())
      throw std::invalid_argument("MnContours needs two different parameters");
   if (start.Parameter(px).IsFixed() || start.Parameter(py).IsFixed())
      throw std::invalid_argument("MnContours needs two free parameters");

   const MnMinos minos(fFCN, fMinimum, fStrategy);
   const MinosError ex = minos.Minos(px);
   const MinosError ey = minos.Minos(py);
   unsigned int nfcn = ex.NFcn() + ey.NFcn();
   if (!ex.IsValid() || !ey.IsValid()) {
      MnPrint::Warn("MnContours", "no contour without valid MINOS errors of both parameters");
      return ContoursError(px, py, {}, ex, ey, nfcn, false);
   }

   const double up = fFCN.Up();
   const double aim = fMinimum.Fval() + up;
   const double x0 = ex.Min(), y0 = ey.Min();
   // scaled coordinates: the MINOS interval of each parameter has width 2
   const double sx = 0.5 * (ex.Upper() - ex.Lower()), sy = 0.5 * (ey.Upper() - ey.Lower());
   const MinuitParameter& parx = start.Parameter(px);
   const MinuitParameter& pary = start.Parameter(py);
   Profile2 profile(fFCN, fMinimum, px, py, fStrategy, sx, sy);

   // The four extremes: each parameter at its MINOS crossing, the other at
   // its profile minimum there (MINOS's states hold it at a nearby point).
   auto conditional = [&](unsigned int fixed, double value, unsigned int other) {
      MnUserParameterState st = start;
      st.Fix(fixed);
      st.SetValue(fixed, value);
      MnMigrad migrad(fFCN, st, fStrategy);
      const FunctionMinimum m = migrad(0, 0.05);
      nfcn += static_cast<unsigned int>(m.NFcn());
      return m.UserState().Value(other);
   };
   std::vector<Point> pts = {{x0 + ex.Lower(), conditional(px, x0 + ex.Lower(), py)},
                             {conditional(py, y0 + ey.Lower(), px), y0 + ey.Lower()},
                             {x0 + ex.Upper(), conditional(px, x0 + ex.Upper(), py)},
                             {conditional(py, y0 + ey.Upper(), px), y0 + ey.Upper()}};
   std::vector<bool> gapFailed(pts.size(), false); // gap i lies between point i and i+1

   // Illinois regula falsi for the crossing of aim on the segment a in
   // [a0, a1] of the ray `at`, with g0 and g1 of opposite signs.
   auto refine = [&](const auto& at, double a0, double g0, double a1, double g1, Point& out) {
      int side = 0;
      for (int it = 0; it < 40; ++it) {
         const double a = a1 - g1 * (a1 - a0) / (g1 - g0);
         const double g = profile(at(a)) - aim;
         if (!std::isfinite(g)) return false;
         if (std::fabs(g) < 1.e-3 * up || std::fabs(a1 - a0) < 1.e-7) {
            out = at(a);
            return true;
         }
         if ((g > 0.) == (g1 > 0.)) {
            a1 = a;
            g1 = g;
            if (side == 1) g0 *= 0.5;
            side = 1;
         } else {
            a0 = a;
            g0 = g;
            if (side == -1) g1 *= 0.5;
            side = -1;
         }
      }
      return false;
   };

   // The first outward step from p along (du, dv): where the profile would
   // reach aim if it grew as the square of the scaled distance from the
   // minimum (a little beyond, to bracket the crossing at once).
   auto FirstStep = [&](const Point& p, double du, double dv, double rise) {
      const double u = (p.x - x0) / sx, v = (p.y - y0) / sy;
      const double r2 = u * u + v * v, b = u * du + v * dv;
      if (!(rise > 0.) || r2 <= 0.) return 0.5;
      const double target2 = r2 * up / rise;
      const double disc = b * b - (r2 - target2);
      if (disc < 0.) return 0.5;
      const double a = -b + std::sqrt(disc);
      return a > 0. ? std::clamp(1.1 * a, 1.e-3, 0.5) : 0.5;
   };

   // The crossing of aim on the line through p along the outward normal
   // (du, dv) of a gap (scaled units). From inside, outwards until the
   // profile passes aim or the line meets a limit; where the concave side
   // of a contour leaves p outside, inwards until it comes back inside,
   // in steps that start short and grow, so as not to pass through a thin
   // contour.
   auto crossing = [&](const Point& p, double du, double dv, double gapLength, Point& out) {
      const double g0 = profile(p) - aim;
      if (!std::isfinite(g0)) return false;
      if (g0 > 0.) {
         const double dx = -du * sx, dy = -dv * sy;
         auto at = [&](double a) { return Point{p.x + a * dx, p.y + a * dy}; };
         const double maxStep = std::min(0.25, 0.25 * gapLength);
         double a0 = 0., ga = g0, step = gapLength / 32.;
         for (int k = 0; k < 24; ++k) {
            const double a1 = a0 + step;
            const double g1 = profile(at(a1)) - aim;
            if (!std::isfinite(g1)) return false;
            if (g1 <= 0.) return refine(at, a0, ga, a1, g1, out);
            a0 = a1;
            ga = g1;
            step = std::min(1.5 * step, maxStep);
         }
         return false;
      }
      const double dx = du * sx, dy = dv * sy;
      auto at = [&](double a) { return Point{p.x + a * dx, p.y + a * dy}; };
      double amax = LimitStep(parx, p.x, dx, std::numeric_limits<double>::infinity());
      amax = LimitStep(pary, p.y, dy, amax);
      double a0 = 0., ga = g0, a1 = std::min(FirstStep(p, du, dv, g0 + up), amax);
      for (int k = 0;; ++k) {
         const double g1 = profile(at(a1)) - aim;
         if (!std::isfinite(g1)) return false;
         if (g1 >= 0.) return refine(at, a0, ga, a1, g1, out);
         if (a1 >= amax) { // the contour is cut by a limit here
            out = at(amax);
            return true;
         }
         if (k == 8) return false;
         a0 = a1;
         ga = g1;
         a1 = std::min(2. * a1, amax);
      }
   };

   bool anyGapFailed = false;
   while (pts.size() < npoints) {
      int widest = -1;
      double widestLength = 0.;
      for (std::size_t i = 0; i < pts.size(); ++i) {
         if (gapFailed[i]) continue;
         const Point& a = pts[i];
         const Point& b = pts[(i + 1) % pts.size()];
         const double length = std::hypot((b.x - a.x) / sx, (b.y - a.y) / sy);
         if (length > widestLength) {
            widestLength = length;
            widest = static_cast<int>(i);
         }
      }
      if (widest < 0) break;
      const Point& a = pts[widest];
      const Point& b = pts[(widest + 1) % pts.size()];
      const double du = (b.x - a.x) / sx, dv = (b.y - a.y) / sy;
      const Point mid{0.5 * (a.x + b.x), 0.5 * (a.y + b.y)};
      // outward normal of a gap of a counter-clockwise polygon
      Point found{};
      if (widestLength > 0. && crossing(mid, dv / widestLength, -du / widestLength, widestLength, found)) {
         pts.insert(pts.begin() + widest + 1, found);
         gapFailed.insert(gapFailed.begin() + widest + 1, false);
      } else {
         gapFailed[widest] = true;
         anyGapFailed = true;
      }
   }
   nfcn += profile.NFcn();
   // a gap that could not be refined leaves a chord where the contour may bend away
   const bool complete = pts.size() >= npoints && !anyGapFailed;
   if (!complete) MnPrint::Warn("MnContours", "could not find every point of the contour");
   const bool crossed = SelfCrossing(pts);
   if (crossed) MnPrint::Warn("MnContours", "the contour's points cross themselves");

   std::vector<std::pair<double, double>> points;
   for (const Point& p : pts) points.emplace_back(p.x, p.y);
   return ContoursError(px, py, std::move(points), ex, ey, nfcn, complete && !crossed);
}

} // namespace Minuit2
} // namespace ROOT
