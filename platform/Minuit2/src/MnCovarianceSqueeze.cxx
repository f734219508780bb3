/*
 * Removes one parameter from a covariance by way of the Hessian: invert, drop row and column n,
 * invert back. With both variances 2, covariance 1 and n = 1, the reduced Hessian is 2/3 and the
 * result 1.5, not the 2 that plain deletion would leave. A failed inversion is logged and yields a
 * diagonal matrix of the reduced size.
 */
#include "MnCovarianceSqueeze.h"
#include "Minuit2/MnMatrix.h"
#include "Minuit2/MnPrint.h"

namespace ROOT {
namespace Minuit2 {

namespace {

MnSymMatrix ToMatrix(const MnUserCovariance& c)
{
   MnSymMatrix m(c.Nrow());
   for (unsigned int i = 0; i < c.Nrow(); ++i)
      for (unsigned int j = 0; j < c.Nrow(); ++j) m(i, j) = c(i, j);
   return m;
}

MnUserCovariance ToCovariance(const MnSymMatrix& m)
{
   MnUserCovariance c(m.Nrow());
   for (unsigned int i = 0; i < m.Nrow(); ++i)
      for (unsigned int j = i; j < m.Nrow(); ++j) c.Set(i, j, m(i, j));
   return c;
}

} // namespace

MnUserCovariance SqueezeCovariance(const MnUserCovariance& cov, unsigned int n)
{
   const unsigned int nrow = cov.Nrow();
   // An index out of range removes nothing; this also catches nrow = 0, where nrow - 1 would wrap.
   if (n >= nrow) return cov;
   MnSymMatrix hessian = ToMatrix(cov);
   if (!Invert(hessian)) {
      MnPrint::Warn("MnCovarianceSqueeze", "covariance not invertible; keeping its diagonal");
      MnUserCovariance diag(nrow - 1);
      for (unsigned int i = 0, k = 0; i < nrow; ++i)
         if (i != n) {
            diag.Set(k, k, cov(i, i));
            ++k;
         }
      return diag;
   }
   MnSymMatrix reduced(nrow - 1);
   for (unsigned int i = 0, k = 0; i < nrow; ++i) {
      if (i == n) continue;
      for (unsigned int j = 0, l = 0; j < nrow; ++j) {
         if (j == n) continue;
         reduced(k, l) = hessian(i, j);
         ++l;
      }
      ++k;
   }
   // Inverts a copy, because the fallback below still reads the diagonal of reduced.
   MnSymMatrix inverse = reduced;
   if (!Invert(inverse)) {
      MnPrint::Warn("MnCovarianceSqueeze", "reduced Hessian not invertible; using its inverse diagonal");
      MnUserCovariance diag(nrow - 1);
      for (unsigned int k = 0; k + 1 < nrow; ++k) diag.Set(k, k, 1. / reduced(k, k));
      return diag;
   }
   return ToCovariance(inverse);
}

} // namespace Minuit2
} // namespace ROOT
