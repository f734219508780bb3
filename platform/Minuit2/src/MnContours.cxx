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
// held at (x, y); each fit starts from the minimum's state.
class Profile2 {
public:
   Profile2(const FCNBase& fcn, const FunctionMinimum& min, unsigned int px, unsigned int py, const MnStrategy& s)
      : fFCN(fcn), fState(min.UserState()), fPx(px), fPy(py), fStrategy(s)
   {
      fState.Fix(px);
      fState.Fix(py);
   }

   double operator()(const Point& p)
   {
      MnUserParameterState st = fState;
      st.SetValue(fPx, p.x);
      st.SetValue(fPy, p.y);
      if (st.VariableParameters() == 0) {
         ++fNFcn;
         return fFCN(st.Params());
      }
      MnMigrad migrad(fFCN, st, fStrategy);
      const FunctionMinimum m = migrad(0, 0.05);
      fNFcn += static_cast<unsigned int>(m.NFcn());
      return m.Fval();
   }

   unsigned int NFcn() const { return fNFcn; }

private:
   const FCNBase& fFCN;
   MnUserParameterState fState;
   unsigned int fPx, fPy;
   MnStrategy fStrategy;
   unsigned int fNFcn = 0;
};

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
   Profile2 profile(fFCN, fMinimum, px, py, fStrategy);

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

   // the point on the ray p + a*d (scaled d) where the profile crosses aim
   auto crossing = [&](const Point& p, double du, double dv, Point& out) {
      const double dx = du * sx, dy = dv * sy;
      auto at = [&](double a) { return Point{p.x + a * dx, p.y + a * dy}; };
      double amax = LimitStep(parx, p.x, dx, std::numeric_limits<double>::infinity());
      amax = LimitStep(pary, p.y, dy, amax);
      double a0 = 0., g0 = profile(p) - aim;
      if (!std::isfinite(g0)) return false;
      if (g0 > 0.) return false; // the gap's midpoint lies outside: no outward crossing
      double a1 = std::min(0.5, amax), g1 = 0.;
      for (int k = 0;; ++k) {
         g1 = profile(at(a1)) - aim;
         if (!std::isfinite(g1)) return false;
         if (g1 >= 0.) break;
         if (a1 >= amax) { // the contour is cut by a limit here
            out = at(amax);
            return true;
         }
         if (k == 8) return false;
         a0 = a1;
         g0 = g1;
         a1 = std::min(2. * a1, amax);
      }
      // Illinois regula falsi on the bracket [a0, a1]
      int side = 0;
      for (int it = 0; it < 40; ++it) {
         const double a = a1 - g1 * (a1 - a0) / (g1 - g0);
         const double g = profile(at(a)) - aim;
         if (std::fabs(g) < 1.e-3 * up || std::fabs(a1 - a0) < 1.e-7) {
            out = at(a);
            return true;
         }
         if (g > 0.) {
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
      if (widestLength > 0. && crossing(mid, dv / widestLength, -du / widestLength, found)) {
         pts.insert(pts.begin() + widest + 1, found);
         gapFailed.insert(gapFailed.begin() + widest + 1, false);
      } else {
         gapFailed[widest] = true;
      }
   }
   nfcn += profile.NFcn();
   const bool complete = pts.size() >= npoints;
   if (!complete) MnPrint::Warn("MnContours", "could not find every point of the contour");

   std::vector<std::pair<double, double>> points;
   for (const Point& p : pts) points.emplace_back(p.x, p.y);
   return ContoursError(px, py, std::move(points), ex, ey, nfcn, complete);
}

} // namespace Minuit2
} // namespace ROOT
