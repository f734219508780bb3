/*
 * Bundles a reliability level with the cycle counts and tolerances that steer numerical
 * differentiation. Numerical2PGradientCalculator reads the three gradient values on each call, and
 * CheckUserGradient builds a level 2 object just to take its Hessian gradient cycle count. The
 * single-value setters leave the level as it was, so Strategy() does not prove that the preset
 * numbers are still in force.
 */
#ifndef ROOT_Minuit2_MnStrategy
#define ROOT_Minuit2_MnStrategy

namespace ROOT {
namespace Minuit2 {

/// Speed against reliability: level 0 (low), 1 (medium, default), 2 (high).
/// Fixes the numerical gradient and Hessian settings and when Migrad
/// computes the full Hessian.
class MnStrategy {
public:
   MnStrategy() : MnStrategy(1) {}
   explicit MnStrategy(unsigned int level);

   unsigned int Strategy() const { return fStrategy; }

   unsigned int GradientNCycles() const { return fGradNCyc; }
   double GradientStepTolerance() const { return fGradTlrStp; }
   double GradientTolerance() const { return fGradTlr; }

   unsigned int HessianNCycles() const { return fHessNCyc; }
   double HessianStepTolerance() const { return fHessTlrStp; }
   double HessianG2Tolerance() const { return fHessTlrG2; }
   unsigned int HessianGradientNCycles() const { return fHessGradNCyc; }

   bool IsLow() const { return fStrategy == 0; }
   bool IsMedium() const { return fStrategy == 1; }
   // Levels above 2 count as high too, so comparing Strategy() with 2 is not equivalent.
   bool IsHigh() const { return fStrategy >= 2; }

   void SetLowStrategy();
   void SetMediumStrategy();
   void SetHighStrategy();

   // An upper bound per parameter: the gradient loop leaves earlier once step or derivative
   // settles. With 0 the incoming gradient is kept unchanged.
   void SetGradientNCycles(unsigned int n) { fGradNCyc = n; }
   void SetGradientStepTolerance(double stp) { fGradTlrStp = stp; }
   void SetGradientTolerance(double toler) { fGradTlr = toler; }
   void SetHessianNCycles(unsigned int n) { fHessNCyc = n; }
   void SetHessianStepTolerance(double stp) { fHessTlrStp = stp; }
   void SetHessianG2Tolerance(double toler) { fHessTlrG2 = toler; }
   void SetHessianGradientNCycles(unsigned int n) { fHessGradNCyc = n; }

private:
   unsigned int fStrategy;
   unsigned int fGradNCyc;
   double fGradTlrStp;
   double fGradTlr;
   unsigned int fHessNCyc;
   double fHessTlrStp;
   double fHessTlrG2;
   unsigned int fHessGradNCyc;
};

} // namespace Minuit2
} // namespace ROOT

#endif
