/*
 * Minimises with the variable metric method: Newton steps from an approximate inverse Hessian that
 * is updated after each step. VariableMetricMinimum runs Iterate, may then compute the full
 * Hessian, and starts another pass if the better matrix shows an edm still above the goal. Iterate
 * changes the state it is given, so a later pass goes on from where the last one stopped. Both
 * store states in the FunctionMinimum as they go.
 */
#include "VariableMetricBuilder.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnPrint.h"

#include "ErrorUpdator.h"
#include "MnLineSearch.h"

#include <cmath>
#include <utility>

namespace ROOT {
namespace Minuit2 {

namespace {

/// The inner iteration loop; s0 is updated in place to the last accepted state.
FunctionMinimum::Status Iterate(const MnFcn& mfcn, const GradientCalculator& gc, MinimumState& s0,
                                int maxfcn, double edmval, int& iteration, FunctionMinimum& history)
{
   const MnMachinePrecision& prec = mfcn.Trafo().Precision();
   const unsigned int n = s0.Size();
   MnLineSearch lsearch;
   DavidonErrorUpdator updator;
   std::vector<double> step(n), x1(n);
   FunctionGradient g1(n);

   // Sets step = -V g and returns its product with the gradient, which is negative while V is
   // positive definite: V = 0.5 and g = 4 give step -2 and slope -8. It reads s0 by reference, so
   // it must be called again after V or the gradient changes.
   auto newtonStep = [&]() {
      MatVec(s0.Error.InvHessian, s0.Gradient.Grad, step);
      for (double& s : step) s = -s;
      return Dot(step, s0.Gradient.Grad);
   };

   // An uncertain matrix makes the edm uncertain, so it is raised: Dcovar = 0.1 gives a factor
   // 1.3.
   double edm = s0.Edm * (1. + 3. * s0.Error.Dcovar);
   do {
      double gdel = newtonStep();
      // With a zero gradient there is no direction to search; the tests after the loop then judge
      // the edm held so far.
      if (Dot(s0.Gradient.Grad, s0.Gradient.Grad) <= 0.) break;
      if (gdel > 0.) {
         // not a descent direction: V has lost positive-definiteness
         MnPrint::Debug("VariableMetricBuilder", "matrix not pos.def., gdel > 0");
         s0.Error = MnPosDef(s0.Error, prec);
         gdel = newtonStep();
         // MnValid only ends the iteration here; the caller still compares the edm with its limit.
         if (gdel > 0.) return FunctionMinimum::MnValid;
      }
      const MnParabolaPoint pp = lsearch(mfcn, s0.X, s0.Fval, step, gdel, prec);
      // The change is below the relative precision of the function value. s0 keeps its old point.
      if (std::fabs(pp.Y - s0.Fval) <= std::fabs(s0.Fval) * prec.Eps()) {
         MnPrint::Debug("VariableMetricBuilder", "no improvement in line search");
         break;
      }
      for (unsigned int i = 0; i < n; ++i) x1[i] = s0.X[i] + pp.X * step[i];
      // gc gets the previous gradient in g1 and overwrites it with the new one.
      g1 = s0.Gradient;
      gc(x1, pp.Y, g1);

      // edm with the matrix of the previous point
      edm = EstimateEdm(g1.Grad, s0.Error.InvHessian);
      // s0 hasn't been moved yet, so it is still the last accepted state.
      if (std::isnan(edm)) {
         MnPrint::Warn("VariableMetricBuilder", "edm is NaN; stop iterations");
         return FunctionMinimum::MnValid;
      }
      if (edm < 0.) {
         s0.Error = MnPosDef(s0.Error, prec);
         edm = EstimateEdm(g1.Grad, s0.Error.InvHessian);
         if (edm < 0.) return FunctionMinimum::MnValid;
      }
      // Needs the old and the new point with their gradients, so it has to run before the swaps.
      // These leave the old values in x1 and g1, which the next step overwrites.
      updator.Update(s0.Error, s0.X, s0.Gradient.Grad, x1, g1.Grad);
      std::swap(s0.X, x1);
      std::swap(s0.Gradient, g1);
      s0.Fval = pp.Y;
      s0.Edm = edm;
      s0.NFcn = mfcn.NumOfCalls();
      // s0.Edm keeps the plain value, and only the loop test uses the raised one: 0.001 with
      // Dcovar = 0.5 counts as 0.0025.
      edm *= (1. + 3. * s0.Error.Dcovar);
      MnPrint::Iteration(++iteration, s0.Fval, s0.Edm, s0.NFcn);
      history.AddToHistory(s0);
   } while (edm > edmval && mfcn.NumOfCalls() < maxfcn);

   // Asked before the edm, so a run that converges on its last permitted call still reports the
   // limit.
   if (mfcn.NumOfCalls() >= maxfcn) {
      MnPrint::Warn("VariableMetricBuilder", "call limit exceeded");
      return FunctionMinimum::MnReachedCallLimit;
   }
   if (edm > edmval) {
      if (edm < std::fabs(prec.Eps2() * s0.Fval)) {
         MnPrint::Warn("VariableMetricBuilder", "machine accuracy limits further improvement");
         return FunctionMinimum::MnValid;
      }
      // Up to ten times the goal is accepted: with edmval = 0.0002 an edm of 0.001 passes.
      if (edm < 10. * edmval) return FunctionMinimum::MnValid;
      MnPrint::Warn("VariableMetricBuilder", "iterations finish without convergence; edm above maximum");
      return FunctionMinimum::MnAboveMaxEdm;
   }
   return FunctionMinimum::MnValid;
}

} // namespace

FunctionMinimum VariableMetricMinimum(const MnFcn& mfcn, const GradientCalculator& gc,
                                      const MinimumState& seed, const MnStrategy& strategy, unsigned int maxfcn,
                                      double edmGoal)
{
   const MnMachinePrecision& prec = mfcn.Trafo().Precision();
   // A goal of 0.1 gives 0.0002.
   const double edmval = 0.002 * edmGoal;
   FunctionMinimum min(seed, mfcn.Trafo(), mfcn.Up());
   // Nothing can vary, so the seed is already the result.
   if (seed.Size() == 0) return min;
   if (seed.Edm < 0.) {
      MnPrint::Warn("VariableMetricBuilder", "initial matrix not pos.def.");
      return min;
   }

   MinimumState last = seed;
   int maxfcnEff = static_cast<int>(maxfcn);
   int ipass = 0;
   int iteration = 0;
   bool iterate = false;
   double edm = seed.Edm;
   do {
      iterate = false;
      const FunctionMinimum::Status status = Iterate(mfcn, gc, last, maxfcnEff, edmval, iteration, min);
      min.Add(last, status);
      if (status == FunctionMinimum::MnReachedCallLimit) return min;
      // The first pass may end invalid, since a Hessian can still improve it; a later one that
      // does so ends the search.
      if (ipass > 0 && !min.IsValid()) return min;

      edm = last.Edm;
      // Always for the high strategy, and for strategy 1 only if the updated matrix is still
      // uncertain by more than 5 percent.
      if (strategy.IsHigh() || (strategy.Strategy() == 1 && last.Error.Dcovar > 0.05)) {
         last = MnHesse(strategy)(mfcn, last, maxfcn);
         min.AddToHistory(last);
         // Leaves edm at its value before the Hessian, which the tests after the loop then use.
         if (!last.IsValid()) break;
         edm = last.Edm;
         MnPrint::Debug("VariableMetricBuilder", "after Hessian");
         if (edm > edmval) {
            if (edm < std::fabs(prec.Eps2() * last.Fval))
               MnPrint::Warn("VariableMetricBuilder", "machine accuracy limits further improvement");
            else
               iterate = true;
         }
      }
      // Later passes may use 30 percent more calls, 1300 for a maxfcn of 1000. The count runs on
      // from the first pass, so this is a total.
      if (ipass == 0) maxfcnEff = static_cast<int>(maxfcn * 1.3);
      ++ipass;
   } while (iterate);

   // The last state is added once more with the final verdict; a large edm outranks a call limit
   // met in the Hessian.
   if (edm > 10. * edmval)
      min.Add(last, FunctionMinimum::MnAboveMaxEdm);
   else if (last.Error.HasReachedCallLimit())
      min.Add(last, FunctionMinimum::MnReachedCallLimit);
   else if (last.Error.IsAvailable())
      min.Add(last);
   return min;
}

} // namespace Minuit2
} // namespace ROOT

