#ifndef ROOT_Minuit2_MnApplication
#define ROOT_Minuit2_MnApplication

#include "Minuit2/FCNBase.h"
#include "Minuit2/FCNGradientBase.h"
#include "Minuit2/FunctionMinimum.h"
#include "Minuit2/MnPrint.h"
#include "Minuit2/MnStrategy.h"
#include "Minuit2/MnUserParameterState.h"

#include <string>
#include <vector>

namespace ROOT {
namespace Minuit2 {

/// What every minimiser shares: the function, the user state it starts
/// from, the strategy and the call count. Each call of operator() runs the
/// minimiser from the current state and makes the minimum's state the new
/// current state, so the next call continues from there (with its matrix).
class MnApplication {
public:
   virtual ~MnApplication() = default;

   /// maxfcn = 0: the minimiser's default call limit (Migrad's
   /// 200 + 100 n + 5 n^2); tolerance as Migrad's.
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
   const MnUserCovariance& Covariance() const { return fState.Covariance(); }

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
   unsigned int Index(const std::string& n) const { return fState.Index(n); }
   const char* Name(unsigned int i) const { return fState.Name(i); }

   /// The relative precision of the function (machine precision unless set):
   /// it sets the smallest steps and the limit of the convergence tests.
   void SetPrecision(double eps) { fState.SetPrecision(eps); }
   const MnMachinePrecision& Precision() const { return fState.Precision(); }

   /// This object's print level for everything its runs print; MnPrint's
   /// global level unless set.
   void SetPrintLevel(int level) { fPrintLevel = level; }
   int PrintLevel() const { return fPrintLevel != MnPrint::kGlobal ? fPrintLevel : MnPrint::GlobalLevel(); }

protected:
   MnApplication(const FCNBase& fcn, const MnUserParameterState& state, const MnStrategy& strategy,
                 const FCNGradientBase* gradient = nullptr)
      : fFCN(fcn), fGradFCN(gradient), fState(state), fStrategy(strategy)
   {
   }

   /// One run from State(); returns the minimum with every call in NFcn().
   virtual FunctionMinimum Minimize(unsigned int maxfcn, double tolerance) = 0;

   const FCNBase& fFCN;
   const FCNGradientBase* fGradFCN = nullptr;
   MnUserParameterState fState;
   MnStrategy fStrategy;
   unsigned int fNumCall = 0;
   int fPrintLevel = MnPrint::kGlobal;
};

} // namespace Minuit2
} // namespace ROOT

#endif
