#ifndef ROOT_Minuit2_MnMigrad
#define ROOT_Minuit2_MnMigrad

#include "Minuit2/FCNBase.h"
#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"

#include <string>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Variable-metric minimisation (Migrad) of a function from user parameters
/// or a user state. Each call continues from the state of the last one.
class MnMigrad {
public:
   MnMigrad(const FCNBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
            unsigned int stra = 1);

   /// With the user's gradient: each iteration takes one Gradient call
   /// instead of numerical derivatives. The seed, the Hessian and the call
   /// count (function calls only) are as without it. If fcn.CheckGradient(),
   /// the gradient is first compared with central differences at the start
   /// (a warning on disagreement; 2 to 12 more calls per parameter).
   MnMigrad(const FCNGradientBase& fcn, const MnUserParameters& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNGradientBase& fcn, const MnUserParameterState& par, const MnStrategy& str = MnStrategy(1));
   MnMigrad(const FCNGradientBase& fcn, const std::vector<double>& par, const std::vector<double>& err,
            unsigned int stra = 1);

   /// maxfcn = 0 means 200 + 100 n + 5 n^2 calls; the edm goal is 0.002 * tolerance * Up.
   FunctionMinimum operator()(unsigned int maxfcn = 0, double tolerance = 0.1);

   const MnUserParameterState& State() const { return fState; }
   const MnUserParameters& Parameters() const { return fState.Parameters(); }
   const MnStrategy& Strategy() const { return fStrategy; }
   const FCNBase& Fcnbase() const { return fFCN; }
   /// True when made from an FCNGradientBase.
   bool UseAnalyticalGradient() const { return fGradFCN != nullptr; }
   /// Calls summed over all runs of this object.
   unsigned int NumOfCalls() const { return fNumCall; }
   std::vector<double> Params() const { return fState.Params(); }
   std::vector<double> Errors() const { return fState.Errors(); }
   unsigned int VariableParameters() const { return fState.VariableParameters(); }

   void Fix(unsigned int i) { fState.Fix(i); }
   void Release(unsigned int i) { fState.Release(i); }
   void SetValue(unsigned int i, double v) { fState.SetValue(i, v); }
   void SetError(unsigned int i, double e) { fState.SetError(i, e); }
   void SetLimits(unsigned int i, double lo, double up) { fState.SetLimits(i, lo, up); }
   void RemoveLimits(unsigned int i) { fState.RemoveLimits(i); }
   double Value(unsigned int i) const { return fState.Value(i); }
   double Error(unsigned int i) const { return fState.Error(i); }
   void Fix(const std::string& n) { fState.Fix(n); }
   void Release(const std::string& n) { fState.Release(n); }
   void SetValue(const std::string& n, double v) { fState.SetValue(n, v); }
   void SetError(const std::string& n, double e) { fState.SetError(n, e); }
   void SetLimits(const std::string& n, double lo, double up) { fState.SetLimits(n, lo, up); }
   void RemoveLimits(const std::string& n) { fState.RemoveLimits(n); }
   double Value(const std::string& n) const { return fState.Value(n); }
   double Error(const std::string& n) const { return fState.Error(n); }

   /// Off: every finite-difference probe transforms the full parameter vector
   /// (reference path for tests; results are identical).
   void SetUseCenterCache(bool use) { fUseCenterCache = use; }

private:
   const FCNBase& fFCN;
   const FCNGradientBase* fGradFCN = nullptr;
   MnUserParameterState fState;
   MnStrategy fStrategy;
   unsigned int fNumCall = 0;
   bool fUseCenterCache = true;
};

} // namespace Minuit2
} // namespace ROOT

#endif
