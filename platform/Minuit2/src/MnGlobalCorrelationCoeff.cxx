/*
 * Computes each parameter's global correlation coefficient from the diagonals of a covariance
 * matrix and its inverse; a user covariance is first expanded into a symmetric matrix.
 */
#include "Minuit2/MnGlobalCorrelationCoeff.h"

#include <cmath>

namespace ROOT {
namespace Minuit2 {

MnGlobalCorrelationCoeff::MnGlobalCorrelationCoeff(const MnSymMatrix& cov)
{
   const unsigned int n = cov.Nrow();
   MnSymMatrix inverse = cov;
   if (!Invert(inverse)) return;
   fGlobalCC.resize(n);
   for (unsigned int i = 0; i < n; ++i) {
      // For unit variances and covariance 0.6, product is 1 / 0.64 = 1.5625, so rho2 is 0.36 and
      // the coefficient 0.6.
      const double product = cov(i, i) * inverse(i, i);
      const double rho2 = 1. - 1. / product;
      // within rounding of [0, 1]: a correlation-free parameter gives 1 - 1 = 0 up to eps
      if (!(product > 0.) || rho2 < -1e-12 || rho2 > 1.) {
         // One out-of-range value, or a NaN product, discards the coefficients already stored, so
         // no partial result remains.
         fGlobalCC.clear();
         return;
      }
      fGlobalCC[i] = std::sqrt(std::max(0., rho2));
   }
   fValid = true;
}

namespace {

MnSymMatrix Full(const MnUserCovariance& cov)
{
   MnSymMatrix m(cov.Nrow());
   for (unsigned int i = 0; i < cov.Nrow(); ++i)
      for (unsigned int j = 0; j < cov.Nrow(); ++j) m(i, j) = cov(i, j);
   return m;
}

} // namespace

MnGlobalCorrelationCoeff::MnGlobalCorrelationCoeff(const MnUserCovariance& cov)
   : MnGlobalCorrelationCoeff(Full(cov))
{
}

} // namespace Minuit2
} // namespace ROOT
