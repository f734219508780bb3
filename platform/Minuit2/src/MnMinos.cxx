/*
 * Finds asymmetric parameter errors by moving one parameter away from the minimum and searching
 * for the crossing where the function has risen by Up. The public calls reduce to FindCrossValue
 * with direction +1 or -1, which prepares a starting state and hands it to MnFunctionCross. It
 * works on a copy of the state, so the stored minimum is untouched and the sides can be computed
 * independently. Failures come back as the state of the returned MnCross, with a warning, rather
 * than as exceptions.
 */
#include "Minuit2/MnMinos.h"
#include "Minuit2/MnFunctionCross.h"
#include "Minuit2/MnPrint.h"

#include <cmath>
#include <string>

namespace ROOT {
namespace Minuit2 {

MnMinos::MnMinos(const FCNBase& fcn, const FunctionMinimum& min, unsigned int stra)
   : MnMinos(fcn, min, MnStrategy(stra))
{
}

MnMinos::MnMinos(const FCNBase& fcn, const FunctionMinimum& min, const MnStrategy& stra)
   : fFCN(fcn), fMinimum(min), fStrategy(stra)
{
   if (fcn.Up() != min.Up())
      MnPrint::Warn("MnMinos", "Up of the function differs from the minimum's: the crossing is searched at fmin + "
                               "the function's Up, starting one parabolic error of the minimum away");
}

std::pair<double, double> MnMinos::operator()(unsigned int par, unsigned int maxcalls, double toler) const
{
   const MinosError err = Minos(par, maxcalls, toler);
   return {err.Lower(), err.Upper()};
}

MinosError MnMinos::Minos(unsigned int par, unsigned int maxcalls, double toler) const
{
   // maxcalls applies to each side separately, so both together may use twice that number.
   // MinosError takes the lower crossing first, although the upper one is computed first.
   const MnCross up = Upval(par, maxcalls, toler);
   const MnCross lo = Loval(par, maxcalls, toler);
   return MinosError(par, fMinimum.UserState().Value(par), lo, up);
}

double MnMinos::Lower(unsigned int par, unsigned int maxcalls, double toler) const
{
   // The side not asked for is filled with an empty MnCross and costs no function calls.
   return MinosError(par, fMinimum.UserState().Value(par), Loval(par, maxcalls, toler), MnCross()).Lower();
}

double MnMinos::Upper(unsigned int par, unsigned int maxcalls, double toler) const
{
   return MinosError(par, fMinimum.UserState().Value(par), MnCross(), Upval(par, maxcalls, toler)).Upper();
}

MnCross MnMinos::Loval(unsigned int par, unsigned int maxcalls, double toler) const
{
   return FindCrossValue(-1, par, maxcalls, toler);
}

MnCross MnMinos::Upval(unsigned int par, unsigned int maxcalls, double toler) const
{
   return FindCrossValue(+1, par, maxcalls, toler);
}

MnCross MnMinos::FindCrossValue(int dir, unsigned int par, unsigned int maxcalls, double toler) const
{
   const MnUserParameterState& ust = fMinimum.UserState();
   const std::string side = dir > 0 ? "upper" : "lower";
   // Must come before the name and parameter lookups below, which index with par.
   if (par >= ust.MinuitParameters().size()) {
      MnPrint::Warn("MnMinos", "no such parameter");
      return MnCross();
   }
   const std::string name = ust.GetName(par);
   if (!fMinimum.IsValid()) {
      // the profile around an invalid minimum says nothing about the errors
      MnPrint::Warn("MnMinos", ("the minimum is invalid; no " + side + " error for " + name).c_str());
      return MnCross(ust, 0);
   }
   if (ust.Parameter(par).IsFixed() || ust.Parameter(par).IsConst()) {
      MnPrint::Warn("MnMinos", ("parameter " + name + " is not free; no " + side + " error").c_str());
      return MnCross(ust, 0);
   }

   const unsigned int n = ust.VariableParameters();
   // For two free parameters the default is 2 * 3 * 420 = 2520 calls.
   if (maxcalls == 0) maxcalls = 2 * (n + 1) * (200 + 100 * n + 5 * n * n);

   MnUserParameterState upar = ust;
   const MinuitParameter& p = upar.Parameter(par);
   const double v = upar.Value(par);
   double err = dir * upar.Error(par);
   double val = v + err;
   if (dir > 0 && p.HasUpperLimit()) val = std::min(val, p.UpperLimit());
   if (dir < 0 && p.HasLowerLimit()) val = std::max(val, p.LowerLimit());
   // Recomputed so that v + err is still the starting value after clipping. With v = 9, an error
   // of 2 and an upper limit of 10, val becomes 10 and err 1.
   err = val - v;

   // start the other parameters where a quadratic profile one sigma away
   // has them: shifted along the correlation, in internal coordinates
   const MnUserTransformation trafo = upar.Trafo();
   // An internal index exists only for a free parameter, which the check above ensures. The
   // transformation is taken before par is fixed, so its indices still match the n rows of the
   // matrix.
   const unsigned int ind = static_cast<unsigned int>(trafo.IntOfExt(par));
   const std::vector<double>& xt = fMinimum.State().X;
   const MnSymMatrix& vinv = fMinimum.State().Error.InvHessian;
   // If the sizes do not match, the other parameters simply start from their values at the
   // minimum.
   if (vinv.Nrow() == n && xt.size() == n) {
      const double mii = 2. * vinv(ind, ind);
      const double xunit = std::sqrt(fFCN.Up() / mii);
      for (unsigned int i = 0; i < n; ++i) {
         if (i == ind) continue;
         // With Up = 1, vinv(ind, ind) = 2 and vinv(ind, i) = 1, mii is 4 and xunit 0.5, so
         // parameter i shifts by 1 while one sigma of par itself is 2.
         const double xnew = xt[i] + dir * xunit * 2. * vinv(ind, i);
         const unsigned int ext = trafo.ExtOfInt(i);
         const MinuitParameter& q = trafo.Parameter(ext);
         double unew = trafo.Int2ext(i, xnew);
         if (q.HasUpperLimit()) unew = std::min(unew, q.UpperLimit());
         if (q.HasLowerLimit()) unew = std::max(unew, q.LowerLimit());
         upar.SetValue(ext, unew);
      }
   }
   upar.Fix(par);
   upar.SetValue(par, val);

   const MnFunctionCross cross(fFCN, upar, fMinimum.Fval(), fStrategy);
   const MnCross aopt = cross({par}, {val}, {err}, toler, maxcalls);

   // These conditions are tested independently, so one search can give several warnings. The
   // crossing is returned even when it is not valid, and callers have to check it.
   if (aopt.AtMaxFcn())
      MnPrint::Warn("MnMinos", ("call limit reached while looking for the " + side + " error of " + name).c_str());
   if (aopt.NewMinimum())
      MnPrint::Warn("MnMinos", ("new minimum found while looking for the " + side + " error of " + name).c_str());
   if (aopt.AtLimit())
      MnPrint::Warn("MnMinos", ("the " + side + " error of " + name + " reaches the parameter limit").c_str());
   if (!aopt.IsValid()) MnPrint::Warn("MnMinos", ("could not find the " + side + " error of " + name).c_str());
   return aopt;
}

} // namespace Minuit2
} // namespace ROOT
