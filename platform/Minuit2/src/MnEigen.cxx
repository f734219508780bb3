#include "Minuit2/MnEigen.h"

#include "Minuit2/MnMatrix.h"

namespace ROOT {
namespace Minuit2 {

std::vector<double> MnEigen::operator()(const MnUserCovariance& cov) const
{
   MnSymMatrix m(cov.Nrow());
   for (unsigned int i = 0; i < cov.Nrow(); ++i)
      for (unsigned int j = 0; j < cov.Nrow(); ++j) m(i, j) = cov(i, j);
   // converged to the last digit, not to Minuit's positive-definite test
   return Eigenvalues(m, 1e-12);
}

} // namespace Minuit2
} // namespace ROOT
