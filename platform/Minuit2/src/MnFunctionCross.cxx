#include "Minuit2/MnFunctionCross.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnMigrad.h"
#include "Minuit2/MnPrint.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace ROOT {
namespace Minuit2 {

namespace {

/// y = a x^2 + b x + c through three points, with the abscissae centred
/// on their mean for accuracy.
struct Parabola {
   double a, b, c;
};

Parabola ParabolaThrough(const double x[3], const double y[3])
{
   const double m = (x[0] + x[1] + x[2]) / 3.;
   const double x0 = x[0] - m, x1 = x[1] - m, x2 = x[2] - m;
   const double c0 = y[0] / ((x0 - x1) * (x0 - x2));
   const double c1 = y[1] / ((x1 - x0) * (x1 - x2));
   const double c2 = y[2] / ((x2 - x0) * (x2 - x1));
   Parabola p;
   p.a = c0 + c1 + c2;
   p.b = -(c0 * (x1 + x2) + c1 * (x0 + x2) + c2 * (x0 + x1));
   p.c = c0 * x1 * x2 + c1 * x0 * x2 + c2 * x0 * x1;
   p.c += m * (m * p.a - p.b);
   p.b -= 2. * m * p.a;
   return p;
}

/// Where the parabola rises through aim: the root of a x^2 + b x + c = aim
/// at which the slope 2 a x + b is positive, and that slope; none when the
/// parabola does not reach aim (discriminant below eps, or NaN).
struct Crossing {
   double a, slope;
};

std::optional<Crossing> RisingCrossing(const Parabola& pb, double aim, double eps)
{
   const double disc = pb.b * pb.b - 4. * pb.a * (pb.c - aim);
   if (!(disc >= eps)) return std::nullopt;
   const double sq = std::sqrt(disc);
   const double x1 = (-pb.b + sq) / (2. * pb.a), x2 = (-pb.b - sq) / (2. * pb.a);
   const double s1 = pb.b + 2. * pb.a * x1, s2 = pb.b + 2. * pb.a * x2;
   if (s2 > 0.) return Crossing{x2, s2};
   return Crossing{x1, s1};
}

/// Tolerance on the crossing parameter: absolute below 1, relative above.
double ParameterTolerance(double tlr, double aopt) { return std::fabs(aopt) > 1. ? tlr * std::fabs(aopt) : tlr; }

/// The three points of the scan against the target value aim: the one
/// closest to it (the third point unless another is strictly closer), the
/// one farthest from it, that largest distance, and how many lie below aim.
struct AimSurvey {
   unsigned int closest, farthest, below;
   double largestDistance;
};

AimSurvey SurveyAim(const double f[3], double aim)
{
   AimSurvey s{2, 0, 0, 0.};
   double closestDistance = std::fabs(f[2] - aim);
   for (unsigned int i = 0; i < 3; ++i) {
      const double e = std::fabs(f[i] - aim);
      if (e < closestDistance) {
         closestDistance = e;
         s.closest = i;
      }
      if (e > s.largestDistance) {
         s.largestDistance = e;
         s.farthest = i;
      }
      if (f[i] < aim) ++s.below;
   }
   return s;
}

/// Of three points around aim: the highest one below aim (left), the lowest
/// one above (right), and the remaining one, which the next point replaces;
/// -1 where there is none (the points do not bracket aim, or a NaN).
struct Bracket {
   int left, right, out;
};

Bracket BracketAim(const double f[3], double aim)
{
   Bracket b{-1, -1, -1};
   for (int i = 0; i < 3; ++i) {
      if (f[i] > aim) {
         if (b.right < 0)
            b.right = i;
         else if (f[i] > f[b.right])
            b.out = i;
         else {
            b.out = b.right;
            b.right = i;
         }
      } else {
         if (b.left < 0)
            b.left = i;
         else if (f[i] < f[b.left])
            b.out = i;
         else {
            b.out = b.left;
            b.left = i;
         }
      }
   }
   return b;
}

} // namespace

MnCross MnFunctionCross::operator()(const std::vector<unsigned int>& par, const std::vector<double>& pmid,
                                    const std::vector<double>& pdir, double toler, unsigned int maxcalls) const
{
   if (par.size() != 1 || pmid.size() != 1 || pdir.size() != 1)
      throw std::invalid_argument("MnFunctionCross scans exactly one parameter");

   const unsigned int ipar = par[0];
   const double zmid = pmid[0], zdir = pdir[0];
   const double up = fFCN.Up();
   const double eps = fState.Precision().Eps();
   const double mgrTlr = 0.5 * toler; // tolerance of the inner fits
   const double tlr = 0.01;
   const double tlf = tlr * up;
   const unsigned int maxitr = 15;
   const double aim = fFval + up;

   // cap of the crossing parameter at the parameter's limit
   double aulim = 100.;
   bool limset = false;
   const MinuitParameter& p = fState.Parameter(ipar);
   const bool upwards = zdir > 0. && p.HasUpperLimit();
   if (upwards || (zdir < 0. && p.HasLowerLimit())) {
      const double zlim = upwards ? p.UpperLimit() : p.LowerLimit();
      if (std::fabs(zdir) < eps) {
         if (std::fabs(zlim - zmid) < eps) limset = true;
      } else {
         aulim = std::min(aulim, (zlim - zmid) / zdir);
      }
   }
   if (limset) return MnCross(fState, 0, MnCross::CrossParLimit());
   if (aulim < tlr) limset = true;

   MnMigrad migrad(fFCN, fState, MnStrategy(fStrategy.Strategy() > 0 ? fStrategy.Strategy() - 1 : 0));
   unsigned int nfcn = 0;
   MnUserParameterState lastState = fState;
   double fLast = 0.;

   // One inner fit with the parameter at zmid + a zdir; an outcome that ends
   // the search is returned, otherwise fLast and lastState hold the result.
   auto runAt = [&](double a) -> std::optional<MnCross> {
      migrad.SetValue(ipar, zmid + a * zdir);
      const FunctionMinimum min = migrad(maxcalls, mgrTlr);
      nfcn += static_cast<unsigned int>(min.NFcn());
      if (min.Fval() < fFval - tlf) return MnCross(min.UserState(), nfcn, MnCross::CrossNewMin());
      if (min.HasReachedCallLimit()) return MnCross(min.UserState(), nfcn, MnCross::CrossFcnLimit());
      if (!min.IsValid()) return MnCross(fState, nfcn);
      if (limset && min.Fval() < aim) return MnCross(min.UserState(), nfcn, MnCross::CrossParLimit());
      fLast = min.Fval();
      lastState = min.UserState();
      return std::nullopt;
   };
   auto capAtLimit = [&](double& a) {
      limset = false;
      if (a > aulim) {
         a = aulim;
         limset = true;
      }
   };

   double alsb[3] = {0., 0., 0.}, flsb[3] = {0., 0., 0.};
   unsigned int ipt = 0;

   // first point: one parabolic step
   if (auto end = runAt(0.)) return *end;
   ipt = 1;
   alsb[0] = 0.;
   flsb[0] = std::max(fLast, fFval + 0.1 * up);
   double aopt = std::sqrt(up / (flsb[0] - fFval)) - 1.;
   if (std::fabs(flsb[0] - aim) < tlf) return MnCross(aopt, lastState, nfcn);

   // second point: where a parabola through the minimum and the first point crosses
   aopt = std::clamp(aopt, -0.5, 1.);
   capAtLimit(aopt);
   if (auto end = runAt(aopt)) return *end;
   ipt = 2;
   alsb[1] = aopt;
   flsb[1] = fLast;
   MnUserParameterState state1 = lastState;
   double dfda = (flsb[1] - flsb[0]) / (alsb[1] - alsb[0]);

   enum class Phase { Slope, Secant, Parabola };
   Phase phase = Phase::Slope;
   for (;;) {
      if (phase == Phase::Slope) {
         // the function falls along the scan: step on with growing steps
         if (dfda < 0.) {
            const unsigned int maxlk = ipt < maxitr ? maxitr - ipt : 0;
            for (unsigned int it = 0; it < maxlk; ++it) {
               alsb[0] = alsb[1];
               flsb[0] = flsb[1];
               aopt = alsb[0] + 0.2 * (it + 1);
               capAtLimit(aopt);
               if (auto end = runAt(aopt)) return *end;
               ++ipt;
               alsb[1] = aopt;
               flsb[1] = fLast;
               state1 = lastState;
               dfda = (flsb[1] - flsb[0]) / (alsb[1] - alsb[0]);
               if (dfda > 0.) break;
            }
            if (ipt > maxitr) return MnCross(fState, nfcn);
         }
         phase = Phase::Secant;
      }

      if (phase == Phase::Secant) {
         aopt = alsb[1] + (aim - flsb[1]) / dfda;
         const double fdist = std::min(std::fabs(aim - flsb[0]), std::fabs(aim - flsb[1]));
         const double adist = std::min(std::fabs(aopt - alsb[0]), std::fabs(aopt - alsb[1]));
         if (adist < ParameterTolerance(tlr, aopt) && fdist < tlf) return MnCross(aopt, state1, nfcn);
         if (ipt > maxitr) return MnCross(fState, nfcn);
         const double bmin = std::min(alsb[0], alsb[1]) - 1.;
         const double bmax = std::max(alsb[0], alsb[1]) + 1.;
         aopt = std::max(aopt, bmin);
         aopt = std::min(aopt, bmax);
         capAtLimit(aopt);
         if (auto end = runAt(aopt)) return *end;
         ++ipt;
         alsb[2] = aopt;
         flsb[2] = fLast;

         // three points: is the crossing bracketed?
         const AimSurvey survey = SurveyAim(flsb, aim);
         if (survey.below == 1 || survey.below == 2) {
            phase = Phase::Parabola;
         } else if (survey.below == 0 && survey.closest != 2) {
            return MnCross(fState, nfcn);
         } else if (survey.below == 3 && survey.closest != 2) {
            alsb[1] = alsb[2];
            flsb[1] = flsb[2];
            state1 = lastState;
            phase = Phase::Slope; // with the old slope
            continue;
         } else {
            alsb[survey.farthest] = alsb[2];
            flsb[survey.farthest] = flsb[2];
            dfda = (flsb[1] - flsb[0]) / (alsb[1] - alsb[0]);
            continue;
         }
      }

      // parabolas through three points bracketing the crossing
      unsigned int ibest = SurveyAim(flsb, aim).closest;
      do {
         const std::optional<Crossing> crossing = RisingCrossing(ParabolaThrough(alsb, flsb), aim, eps);
         if (!crossing) return MnCross(fState, nfcn);
         aopt = crossing->a;
         const double slope = crossing->slope;
         const double tla = ParameterTolerance(tlr, aopt);
         if (std::fabs(aopt - alsb[ibest]) < tla && std::fabs(flsb[ibest] - aim) < tlf)
            return MnCross(aopt, lastState, nfcn);

         // nearest points on either side of aim, and the one to replace
         const Bracket br = BracketAim(flsb, aim);
         if (br.left < 0 || br.right < 0 || br.out < 0) return MnCross(fState, nfcn); // not bracketed (NaN)
         const int ileft = br.left, iright = br.right, iout = br.out;

         if (SurveyAim(flsb, aim).largestDistance > 10. * std::fabs(flsb[iout] - aim))
            aopt = 0.5 * (aopt + 0.5 * (alsb[iright] + alsb[ileft]));
         double smalla = 0.1 * tla;
         if (slope * smalla > tlf) smalla = tlf / slope;
         const double aleft = alsb[ileft] + smalla;
         const double aright = alsb[iright] - smalla;
         if (aopt < aleft) aopt = aleft;
         if (aopt > aright) aopt = aright;
         if (aleft > aright) aopt = 0.5 * (aleft + aright);
         capAtLimit(aopt);
         if (auto end = runAt(aopt)) return *end;
         ++ipt;
         alsb[iout] = aopt;
         flsb[iout] = fLast;
         ibest = static_cast<unsigned int>(iout);
      } while (ipt < maxitr);
      return MnCross(fState, nfcn);
   }
}

} // namespace Minuit2
} // namespace ROOT
