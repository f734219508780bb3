/*
 * Maintains V, the estimate of the inverse Hessian, between steps of a minimisation. Update
 * corrects it from the change in position and gradient over the last step, MnPosDef repairs a
 * matrix that is not positive-definite, and EstimateEdm combines it with a gradient into the
 * estimated vertical distance to the minimum.
 */
#include "ErrorUpdator.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

void DavidonErrorUpdator::Update(MinimumError& err, const std::vector<double>& x0, const std::vector<double>& g0,
                                 const std::vector<double>& x1, const std::vector<double>& g1) const
{
   MnSymMatrix& v = err.InvHessian;
   const unsigned int n = v.Nrow();
   fDx.resize(n);
   fDg.resize(n);
   fVg.resize(n);
   fNu.resize(n);
   for (unsigned int i = 0; i < n; ++i) {
      fDx[i] = x1[i] - x0[i];
      fDg[i] = g1[i] - g0[i];
   }
   const double delgam = Dot(fDx, fDg);
   MatVec(v, fDg, fVg);
   const double gvg = Dot(fDg, fVg);
   // Both values are divisors below. Returning here leaves the matrix, status and Dcovar as they
   // were.
   if (delgam == 0.) return;
   if (gvg <= 0.) return;
   err.Stat = MinimumError::MnPosDef;

   const bool dual = delgam > gvg;
   const double rdel = 1. / delgam;
   const double mrgvg = -(1. / gvg);
   // Since nu.dg = 1 - 1 = 0, the extra term leaves the condition V1 dg = dx intact, which the
   // first two terms already satisfy.
   if (dual)
      for (unsigned int i = 0; i < n; ++i) fNu[i] = rdel * fDx[i] + mrgvg * fVg[i];

   // U = dx dx^T / delgam - Vg Vg^T / gvg [+ gvg nu nu^T], V += U. The
   // products and the sums over the upper triangle are formed in the order
   // of Minuit's packed rank-one updates so that they round alike.
   double sumUpd = 0., sumNew = 0.;
   for (unsigned int j = 0; j < n; ++j) {
      double* row = v.Row(j); // element (i, j) of the upper triangle is row[i]
      const double tdx = rdel * fDx[j], tvg = mrgvg * fVg[j], tnu = dual ? gvg * fNu[j] : 0.;
      for (unsigned int i = 0; i <= j; ++i) {
         double u = fDx[i] * tdx;
         u += fVg[i] * tvg;
         if (dual) u += fNu[i] * tnu;
         sumUpd += std::fabs(u);
         const double nv = u + row[i];
         sumNew += std::fabs(nv);
         row[i] = nv;
         // The matrix is stored in full, so the mirror element must follow. Earlier passes wrote
         // only rows above j, so row[i] was still the old value when read.
         v(i, j) = nv;
      }
   }
   // Averages the old value with the relative size of this update: 0.5 and a ratio of 0.1 give
   // 0.3.
   err.Dcovar = 0.5 * (err.Dcovar + sumUpd / sumNew);
}

MinimumError MnPosDef(const MinimumError& e, const MnMachinePrecision& prec)
{
   MnSymMatrix err = e.InvHessian;
   const unsigned int n = err.Nrow();
   if (n == 1) {
      if (err(0, 0) < prec.Eps()) {
         err(0, 0) = 1.;
         return MinimumError(err, MinimumError::MnMadePosDef);
      }
      return e;
   }
   const double epspdf = std::max(1.e-6, prec.Eps2());
   double dgmin = err(0, 0);
   for (unsigned int i = 0; i < n; ++i) dgmin = std::min(dgmin, err(i, i));
   // Lifts the smallest diagonal element just above 0.5, so the square roots below are defined.
   // With dgmin = -2 and epspdf = 1e-6 the shift is 2.500001.
   const double dg = dgmin <= 0. ? 0.5 + epspdf - dgmin : 0.;
   std::vector<double> s(n);
   for (unsigned int i = 0; i < n; ++i) {
      err(i, i) += dg;
      if (err(i, i) < 0.) err(i, i) = 1.;
      s[i] = 1. / std::sqrt(err(i, i));
   }
   MnSymMatrix p(n);
   // Scaling to a unit diagonal makes the eigenvalue test independent of the parameters' units.
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = 0; j < n; ++j) p(i, j) = err(i, j) * s[i] * s[j];
   const std::vector<double> eval = Eigenvalues(p);
   const double pmin = eval.front();
   const double pmax = std::max(std::fabs(eval.back()), 1.);
   if (pmin > epspdf * pmax) {
      MinimumError out(err, e.Dcovar);
      return out;
   }
   // Raising the unit diagonal by padd adds padd to each eigenvalue of p. With pmin = -0.2 and
   // pmax = 1.5, padd is 0.2015 and the smallest becomes 0.0015, which is 0.001 * pmax.
   const double padd = 0.001 * pmax - pmin;
   for (unsigned int i = 0; i < n; ++i) err(i, i) *= (1. + padd);
   return MinimumError(err, MinimumError::MnMadePosDef);
}

// For f = x^2 at x = 1, g = 2 and V = 0.5 give 1, exactly the height above the minimum.
double EstimateEdm(const std::vector<double>& g, const MnSymMatrix& v)
{
   if (v.Nrow() == 1) return 0.5 * g[0] * g[0] * v(0, 0);
   return 0.5 * Similarity(v, g);
}

} // namespace Minuit2
} // namespace ROOT
