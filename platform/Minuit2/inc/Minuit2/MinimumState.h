#ifndef ROOT_Minuit2_MinimumState
#define ROOT_Minuit2_MinimumState

#include "Minuit2/MnMatrix.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// First derivatives, diagonal second derivatives and the finite-difference
/// steps they were taken with, all in internal coordinates.
struct FunctionGradient {
   std::vector<double> Grad;
   std::vector<double> G2;
   std::vector<double> Gstep;
   /// From the user's derivatives: G2 and Gstep are then zero.
   bool Analytical = false;

   explicit FunctionGradient(unsigned int n = 0) : Grad(n, 0.), G2(n, 0.), Gstep(n, 0.) {}
};

/// Migrad's approximation V of the inverse Hessian, how far it is from
/// converged (dcovar, 1 for a guess, 0 from a full Hessian) and its status.
struct MinimumError {
   enum Status { MnUnset, MnPosDef, MnMadePosDef, MnNotPosDef, MnHesseFailed, MnInvertFailed, MnReachedCallLimit };

   MnSymMatrix InvHessian;
   double Dcovar = 1.;
   Status Stat = MnUnset;

   MinimumError() = default;
   MinimumError(const MnSymMatrix& v, double dcovar) : InvHessian(v), Dcovar(dcovar), Stat(MnPosDef) {}
   MinimumError(const MnSymMatrix& v, Status st) : InvHessian(v), Dcovar(1.), Stat(st) {}

   bool IsAvailable() const { return Stat != MnUnset; }
   bool IsValid() const { return Stat == MnPosDef || Stat == MnMadePosDef; }
   bool IsAccurate() const { return Stat == MnPosDef && Dcovar < 0.1; }
   bool IsPosDef() const { return Stat == MnPosDef; }
   bool IsMadePosDef() const { return Stat == MnMadePosDef; }
   bool HesseFailed() const { return Stat == MnHesseFailed; }
   bool InvertFailed() const { return Stat == MnInvertFailed; }
   bool HasReachedCallLimit() const { return Stat == MnReachedCallLimit; }
};

/// One point of the minimisation: internal parameters, value, gradient,
/// matrix, edm and the call count when it was made.
struct MinimumState {
   std::vector<double> X;
   double Fval = 0.;
   FunctionGradient Gradient;
   MinimumError Error;
   double Edm = 0.;
   int NFcn = 0;

   unsigned int Size() const { return static_cast<unsigned int>(X.size()); }
   bool IsValid() const { return !Error.IsAvailable() || Error.IsValid(); }
};

} // namespace Minuit2
} // namespace ROOT

#endif
