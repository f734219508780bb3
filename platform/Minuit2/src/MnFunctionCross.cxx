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

/// Tolerance on the crossing parameter: absolute below 1, relative above.
double ParameterTolerance(double tlr, double aopt) { return std::fabs(aopt) > 1. ? tlr * std::fabs(aopt) : tlr; }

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
   if (zdir > 0. && p.HasUpperLimit()) {
      const double zlim = p.UpperLimit();
      if (std::fabs(zdir) < eps) {
         if (std::fabs(zlim - zmid) < eps) limset = true;
      } else {
         aulim = std::min(aulim, (zlim - zmid) / zdir);
      }
   } else if (zdir < 0. && p.HasLowerLimit()) {
      const double zlim = p.LowerLimit();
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
         unsigned int ibest = 2, iworst = 0, noless = 0;
         double ecmin = std::fabs(flsb[2] - aim), ecmax = 0.;
         for (unsigned int i = 0; i < 3; ++i) {
            const double e = std::fabs(flsb[i] - aim);
            if (e < ecmin) {
               ecmin = e;
               ibest = i;
            }
            if (e > ecmax) {
               ecmax = e;
               iworst = i;
            }
            if (flsb[i] < aim) ++noless;
         }
         if (noless == 1 || noless == 2) {
            phase = Phase::Parabola;
         } else if (noless == 0 && ibest != 2) {
            return MnCross(fState, nfcn);
         } else if (noless == 3 && ibest != 2) {
            alsb[1] = alsb[2];
            flsb[1] = flsb[2];
            state1 = lastState;
            phase = Phase::Slope; // with the old slope
            continue;
         } else {
            alsb[iworst] = alsb[2];
            flsb[iworst] = flsb[2];
            dfda = (flsb[1] - flsb[0]) / (alsb[1] - alsb[0]);
            continue;
         }
      }

      // parabolas through three points bracketing the crossing
      unsigned int ibest = 0;
      {
         double ecmin = std::fabs(flsb[2] - aim);
         ibest = 2;
         for (unsigned int i = 0; i < 3; ++i) {
            const double e = std::fabs(flsb[i] - aim);
            if (e < ecmin) {
               ecmin = e;
               ibest = i;
            }
         }
      }
      do {
         const Parabola pb = ParabolaThrough(alsb, flsb);
         const double disc = pb.b * pb.b - 4. * pb.a * (pb.c - aim);
         if (!(disc >= eps)) return MnCross(fState, nfcn);
         const double sq = std::sqrt(disc);
         const double x1 = (-pb.b + sq) / (2. * pb.a), x2 = (-pb.b - sq) / (2. * pb.a);
         const double s1 = pb.b + 2. * pb.a * x1, s2 = pb.b + 2. * pb.a * x2;
         // the rising crossing
         aopt = x1;
         double slope = s1;
         if (s2 > 0.) {
            aopt = x2;
            slope = s2;
         }
         const double tla = ParameterTolerance(tlr, aopt);
         if (std::fabs(aopt - alsb[ibest]) < tla && std::fabs(flsb[ibest] - aim) < tlf)
            return MnCross(aopt, lastState, nfcn);

         // nearest points on either side of aim, and the one to replace
         int ileft = -1, iright = -1, iout = -1;
         double ecarmn = std::fabs(flsb[0] - aim), ecarmx = 0.;
         ibest = 0;
         for (unsigned int i = 0; i < 3; ++i) {
            const double e = std::fabs(flsb[i] - aim);
            if (e < ecarmn) {
               ecarmn = e;
               ibest = i;
            }
            ecarmx = std::max(ecarmx, e);
            const int ii = static_cast<int>(i);
            if (flsb[i] > aim) {
               if (iright < 0)
                  iright = ii;
               else if (flsb[i] > flsb[iright])
                  iout = ii;
               else {
                  iout = iright;
                  iright = ii;
               }
            } else {
               if (ileft < 0)
                  ileft = ii;
               else if (flsb[i] < flsb[ileft])
                  iout = ii;
               else {
                  iout = ileft;
                  ileft = ii;
               }
            }
         }
         if (ileft < 0 || iright < 0 || iout < 0) return MnCross(fState, nfcn); // not bracketed (NaN)

         if (ecarmx > 10. * std::fabs(flsb[iout] - aim)) aopt = 0.5 * (aopt + 0.5 * (alsb[iright] + alsb[ileft]));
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
