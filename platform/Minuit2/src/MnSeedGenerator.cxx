/*
 * Builds the state from which a minimisation starts. GenerateSeed evaluates the function and its
 * numerical gradient at the internal start values and chooses a first inverse Hessian; if a second
 * derivative is not positive, it hands the state to NegativeG2LineSearch, which edits it in place.
 * SeedMinimum wraps such a seed in a FunctionMinimum without iterating, so that a Hesse can follow
 * directly. Call counts are read from the shared MnFcn and are therefore cumulative.
 */
#include "MnSeedGenerator.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnHesse.h"
#include "Minuit2/MnPrint.h"

#include "ErrorUpdator.h"
#include "MnLineSearch.h"

#include <cmath>

namespace ROOT {
namespace Minuit2 {

namespace {

// A negative g2 keeps its sign, so the matrix need not be positive definite. Only a magnitude up
// to eps2 is replaced: g2 = 4 gives 0.25, -2 gives -0.5, 0 gives 1.
MnSymMatrix DiagonalFromG2(const std::vector<double>& g2, double eps2)
{
   const unsigned int n = static_cast<unsigned int>(g2.size());
   MnSymMatrix v(n);
   for (unsigned int i = 0; i < n; ++i) v(i, i) = std::fabs(g2[i]) > eps2 ? 1. / g2[i] : 1.;
   return v;
}

bool HasNegativeG2(const FunctionGradient& g)
{
   for (double v : g.G2)
      if (v <= 0.) return true;
   return false;
}

} // namespace

void NegativeG2LineSearch(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc, MinimumState& state)
{
   const MnMachinePrecision& prec = mfcn.Trafo().Precision();
   const unsigned int n = state.Size();
   MnLineSearch lsearch;
   std::vector<double> step(n, 0.);
   FunctionGradient& grad = state.Gradient;
   bool iterate = false;
   unsigned int iter = 0;
   do {
      iterate = false;
      for (unsigned int i = 0; i < n; ++i) {
         if (grad.G2[i] > 0.) continue;
         // With neither slope nor curvature there is no downhill side to search. If only such
         // directions remain, iterate stays false and the loop ends.
         if (std::fabs(grad.Grad[i]) < prec.Eps() && std::fabs(grad.G2[i]) < prec.Eps()) continue; // flat
         MnPrint::Debug("NegativeG2LineSearch", "negative second derivative, searching downhill");
         std::fill(step.begin(), step.end(), 0.);
         // Against the slope, so that gdel comes out negative: slope 3 with Gstep 0.1 gives step
         // -0.1 and gdel -0.3.
         step[i] = grad.Grad[i] < 0. ? grad.Gstep[i] : -grad.Gstep[i];
         const double gdel = step[i] * grad.Grad[i];
         const MnParabolaPoint pp = lsearch(mfcn, state.X, state.Fval, step, gdel, prec);
         for (unsigned int k = 0; k < n; ++k) state.X[k] += pp.X * step[k];
         state.Fval = pp.Y;
         // grad refers into state, so this refreshes all derivatives in place. The scan then
         // restarts at parameter 0, because the move may have changed any curvature.
         gc(state.X, state.Fval, grad);
         iterate = true;
         break;
      }
   } while (iter++ < 2 * n && iterate);

   state.Error = MinimumError(DiagonalFromG2(grad.G2, prec.Eps2()), 1.);
   state.Edm = EstimateEdm(grad.Grad, state.Error.InvHessian);
   state.NFcn = mfcn.NumOfCalls();
   // VariableMetricMinimum refuses to iterate from a seed with negative edm.
   if (state.Edm < 0.) state.Error.Stat = MinimumError::MnNotPosDef;
}

MinimumState GenerateSeed(const MnFcn& mfcn, const Numerical2PGradientCalculator& gc,
                          const MnUserParameterState& st, const MnStrategy& strategy,
                          const AnalyticalGradientCalculator* checkGradient)
{
   const MnUserTransformation& trafo = mfcn.Trafo();
   const MnMachinePrecision& prec = trafo.Precision();
   MinimumState seed;
   seed.X = st.IntParameters();
   seed.Fval = mfcn(seed.X);
   if (checkGradient && checkGradient->CheckGradient()) CheckUserGradient(mfcn, *checkGradient, seed.X, seed.Fval);
   // gc refines the gradient it is given, so this estimate has to come first.
   seed.Gradient = InitialGradient(trafo, seed.X, mfcn.Up());
   gc(seed.X, seed.Fval, seed.Gradient);

   const unsigned int n = seed.Size();
   if (st.HasCovariance() && st.IntCovariance().Nrow() == n) {
      MnSymMatrix v(n);
      for (unsigned int i = 0; i < n; ++i)
         for (unsigned int j = 0; j < n; ++j) v(i, j) = st.IntCovariance()(i, j);
      seed.Error = MinimumError(v, 0.);
   } else {
      seed.Error = MinimumError(DiagonalFromG2(seed.Gradient.G2, prec.Eps2()), 1.);
   }
   seed.Edm = EstimateEdm(seed.Gradient.Grad, seed.Error.InvHessian);
   seed.NFcn = mfcn.NumOfCalls();

   // Replaces the error matrix and edm set above, even a matrix that came with the user state.
   if (HasNegativeG2(seed.Gradient)) NegativeG2LineSearch(mfcn, gc, seed);

   if (strategy.IsHigh() && !st.HasCovariance()) {
      MinimumState h = MnHesse(strategy)(mfcn, seed, 0);
      seed = h;
   }
   return seed;
}

FunctionMinimum SeedMinimum(const FCNBase& fcn, const MnUserParameterState& st, const MnStrategy& strategy,
                            double edmGoal)
{
   const MnUserTransformation trafo = st.Trafo();
   MnFcn mfcn(fcn, trafo);
   const MinimumState seed = GenerateSeed(mfcn, Numerical2PGradientCalculator(mfcn, strategy), st, strategy);
   // Only position, value, edm and call count are carried over, so a Hesse run on this minimum
   // gets no derivatives from the seed.
   MinimumState last;
   last.X = seed.X;
   last.Fval = seed.Fval;
   last.Gradient = FunctionGradient(seed.Size());
   last.Edm = seed.Edm;
   last.NFcn = mfcn.NumOfCalls();
   FunctionMinimum min(seed, trafo, fcn.Up());
   min.SetEdmGoal(edmGoal);
   min.Add(last, seed.Edm < edmGoal ? FunctionMinimum::MnValid : FunctionMinimum::MnAboveMaxEdm);
   min.SetNFcn(mfcn.NumOfCalls());
   return min;
}

} // namespace Minuit2
} // namespace ROOT
