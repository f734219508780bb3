#ifndef ROOT_Minuit2_MnEigen
#define ROOT_Minuit2_MnEigen

#include "Minuit2/MnUserCovariance.h"

#include <vector>

namespace ROOT {
namespace Minuit2 {

/// The eigenvalues of a covariance matrix, in ascending order: a
/// non-positive one shows a matrix that is not positive-definite, and the
/// ratio of the largest to the smallest is its condition number.
class MnEigen {
public:
   MnEigen() = default;
   std::vector<double> operator()(const MnUserCovariance& cov) const;
};

} // namespace Minuit2
} // namespace ROOT

#endif
