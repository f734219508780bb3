#ifndef ROOT_Minuit2_MnCovarianceSqueeze
#define ROOT_Minuit2_MnCovarianceSqueeze

#include "Minuit2/MnUserCovariance.h"

namespace ROOT {
namespace Minuit2 {

/// Covariance of the other parameters when parameter n is held fixed:
/// the inverse of the Hessian (the inverse of cov) without row and column n.
/// If cov cannot be inverted, its diagonal without n; if the reduced
/// Hessian cannot be inverted, the inverse of its diagonal.
MnUserCovariance SqueezeCovariance(const MnUserCovariance& cov, unsigned int n);

} // namespace Minuit2
} // namespace ROOT

#endif
