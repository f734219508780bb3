#ifndef ROOT_Minuit2_MnUserTransformation
#define ROOT_Minuit2_MnUserTransformation

#include "Minuit2/MnMachinePrecision.h"
#include "Minuit2/MnUserCovariance.h"
#include "Minuit2/MnUserParameters.h"
#include "Minuit2/MnMatrix.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// Maps the internal (unbounded) vector of free parameters to the external
/// parameters the user function sees. Both limits: sine transformation;
/// one limit: square-root transformation. Computed in long double so that a
/// start value survives the round trip exactly.
class MnUserTransformation {
public:
   MnUserTransformation() = default;
   explicit MnUserTransformation(const MnUserParameters& par);

   unsigned int NParameters() const { return static_cast<unsigned int>(fParameters.size()); }
   unsigned int VariableParameters() const { return static_cast<unsigned int>(fExtOfInt.size()); }
   unsigned int ExtOfInt(unsigned int internal) const { return fExtOfInt[internal]; }
   /// Internal index of an external parameter, -1 if it is fixed or constant.
   int IntOfExt(unsigned int ext) const { return fIntOfExt[ext]; }
   const MinuitParameter& Parameter(unsigned int ext) const { return fParameters[ext]; }
   const std::vector<MinuitParameter>& Parameters() const { return fParameters; }
   /// Limits of the i-th free parameter.
   bool HasLimits(unsigned int internal) const { return fParameters[fExtOfInt[internal]].HasLimits(); }
   const MnMachinePrecision& Precision() const { return fPrecision; }
   void SetPrecision(double eps) { fPrecision.SetPrecision(eps); }

   double Int2ext(unsigned int internal, double v) const;
   double Ext2int(unsigned int ext, double p) const;
   /// dp/dv at internal value v.
   double DInt2Ext(unsigned int internal, double v) const;
   /// External error of the i-th free parameter from the internal error err.
   double Int2extError(unsigned int internal, double v, double err) const;
   /// C_ij = J_i V_ij J_j with J = dp/dv at x.
   MnUserCovariance Int2extCovariance(const std::vector<double>& x, const MnSymMatrix& v) const;

   /// Internal start vector from the stored external values.
   std::vector<double> InitialInternal() const;
   /// Full external vector for internal x (fixed and constant parameters at
   /// their stored values). ext must have NParameters() elements.
   void Transform(const std::vector<double>& x, std::vector<double>& ext) const;

private:
   MnMachinePrecision fPrecision;
   std::vector<MinuitParameter> fParameters;
   std::vector<unsigned int> fExtOfInt;
   std::vector<int> fIntOfExt;
};

} // namespace Minuit2
} // namespace ROOT

#endif
