#ifndef ROOT_Minuit2_MnNewton
#define ROOT_Minuit2_MnNewton

#include "Minuit2/FCNHessianBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

namespace ROOT {
namespace Minuit2 {

/// Trust-region Newton minimisation on the function's exact Hessian.
///
/// Each iteration solves the quadratic model of the function within a
/// trust region (in coordinates scaled by the square root of the Hessian's
/// diagonal) and tries the step with one evaluation of value and gradient.
/// The model's matrix is the exact Hessian where it was last taken, with a
/// symmetric rank-one update for each step accepted since: an exact Hessian
/// costs many value passes of a likelihood, a gradient about two.  The
/// exact Hessian is taken again where the updated model claims convergence,
/// where a step fails on it twice, where it sees nothing left downhill, and
/// after MaxUpdates() updates.  Limits are seen through Minuit's internal
/// transformations, with their second derivatives in the internal Hessian.
///
/// The minimum is converged when the Hessian is positive-definite and the
/// Newton decrement g^T H^-1 g is below DecrementGoal() Up; its EDM is
/// g^T H^-1 g / 2 and its error matrix H^-1 (accurate).  Where the Hessian
/// is not positive-definite and no step of the model goes further downhill
/// (a flat or a negative direction at a stationary point), or the trust
/// region collapses, Migrad (with the exact gradient) takes over from the
/// point reached, and Newton goes on from Migrad's minimum where the
/// Hessian there is positive-definite; Migrad's minimum is the result
/// otherwise.
class MnNewton {
public:
   MnNewton(const FCNHessianBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1));
   MnNewton(const FCNHessianBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1));

   /// maxfcn = 0 means 200 + 100 n + 5 n^2 evaluations (value calls and
   /// Hessian passes together, Migrad's calls included); tolerance is
   /// Migrad's, for the fallback.
   FunctionMinimum operator()(unsigned int maxfcn = 0, double tolerance = 0.1);

   /// The convergence goal of g^T H^-1 g in units of Up (default 1e-6).
   void SetDecrementGoal(double goal) { fDecrementGoal = goal; }
   double DecrementGoal() const { return fDecrementGoal; }

   /// Off: where Migrad would take over, the run stops at the point
   /// reached instead (for a polish of a minimum Migrad has just found).
   void SetMigradTakesOver(bool on) { fMigradTakesOver = on; }

   const MnUserParameterState& State() const { return fState; }
   /// Rank-one updates of the model between exact Hessians (default 15; 0
   /// takes the exact Hessian at every accepted step).
   void SetMaxUpdates(unsigned int n) { fMaxUpdates = n; }
   unsigned int MaxUpdates() const { return fMaxUpdates; }

   /// Of the last run: value-only calls, value-and-gradient calls, Hessian
   /// passes and the calls of Migrad where it took over (also its gradient
   /// calls).
   unsigned int NumOfValueCalls() const { return fValueCalls; }
   unsigned int NumOfGradientCalls() const { return fGradientCalls; }
   unsigned int NumOfHessianCalls() const { return fHessianCalls; }
   unsigned int NumOfMigradCalls() const { return fMigradCalls; }
   unsigned int NumOfIterations() const { return fIterations; }
   /// True when Migrad took over at least once in the last run.
   bool UsedMigrad() const { return fMigradCalls > 0; }
   /// True when the last run ended at a positive-definite Hessian with the
   /// decrement below its goal.
   bool Converged() const { return fConverged; }
   /// g^T H^-1 g at the end of the last run (infinite where the Hessian is
   /// not positive-definite there).
   double Decrement() const { return fDecrement; }

private:
   const FCNHessianBase& fFCN;
   MnUserParameterState fState;
   MnStrategy fStrategy;
   double fDecrementGoal = 1e-6;
   bool fMigradTakesOver = true;
   unsigned int fMaxUpdates = 15;
   unsigned int fValueCalls = 0;
   unsigned int fGradientCalls = 0;
   unsigned int fHessianCalls = 0;
   unsigned int fMigradCalls = 0;
   unsigned int fIterations = 0;
   bool fConverged = false;
   double fDecrement = 0.;
};

} // namespace Minuit2
} // namespace ROOT

#endif
