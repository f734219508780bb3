#ifndef ROOT_Minuit2_MnGlobalCorrelationCoeff
#define ROOT_Minuit2_MnGlobalCorrelationCoeff

#include "Minuit2/MnMatrix.h"
#include "Minuit2/MnUserCovariance.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The global correlation coefficient of each free parameter: its largest
/// correlation with any linear combination of the others,
/// rho_i = sqrt(1 - 1 / (C_ii (C^-1)_ii)). Invalid when the matrix cannot
/// be inverted or gives a value outside [0, 1].
class MnGlobalCorrelationCoeff {
public:
   MnGlobalCorrelationCoeff() = default;
   explicit MnGlobalCorrelationCoeff(const MnSymMatrix& cov);
   explicit MnGlobalCorrelationCoeff(const MnUserCovariance& cov);

   const std::vector<double>& GlobalCC() const { return fGlobalCC; }
   bool IsValid() const { return fValid; }

private:
   std::vector<double> fGlobalCC;
   bool fValid = false;
};

} // namespace Minuit2
} // namespace ROOT

#endif
