#ifndef ROOT_Minuit2_MnMachinePrecision
#define ROOT_Minuit2_MnMachinePrecision

#include <cfloat>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

/// Relative machine precision used for step sizes and convergence tests.
class MnMachinePrecision {
public:
   MnMachinePrecision() : fEpsMac(4.0 * DBL_EPSILON), fEpsMa2(2.0 * std::sqrt(4.0 * DBL_EPSILON)) {}
   double Eps() const { return fEpsMac; }
   double Eps2() const { return fEpsMa2; }
   void SetPrecision(double prec)
   {
      fEpsMac = prec;
      fEpsMa2 = 2.0 * std::sqrt(prec);
   }

private:
   double fEpsMac;
   double fEpsMa2;
};

} // namespace Minuit2
} // namespace ROOT

#endif
