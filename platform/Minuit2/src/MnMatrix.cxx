#include "Minuit2/MnMatrix.h"

#include <algorithm>
#include <cmath>

namespace ROOT {
namespace Minuit2 {

void MatVec(const MnSymMatrix& m, const std::vector<double>& v, std::vector<double>& out)
{
   // Column order of the packed symmetric product (BLAS dspmv, upper
   // triangle), so that sums round as in Minuit: out_j collects the diagonal
   // term plus the column above it, then the terms right of the diagonal.
   const unsigned int n = m.Nrow();
   for (unsigned int j = 0; j < n; ++j) {
      const double* row = m.Row(j); // row j == column j
      const double temp1 = v[j];
      double temp2 = 0.;
      for (unsigned int i = 0; i < j; ++i) {
         out[i] += temp1 * row[i];
         temp2 += row[i] * v[i];
      }
      out[j] = temp1 * row[j] + temp2;
   }
}

double Dot(const std::vector<double>& a, const std::vector<double>& b)
{
   double s = 0.;
   for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
   return s;
}

double Similarity(const MnSymMatrix& m, const std::vector<double>& v)
{
   std::vector<double> tmp(v.size());
   MatVec(m, v, tmp);
   return Dot(v, tmp);
}

double UpperTriangleAbsSum(const MnSymMatrix& m)
{
   // packed order: column by column, top to diagonal
   const unsigned int n = m.Nrow();
   double s = 0.;
   for (unsigned int j = 0; j < n; ++j) {
      const double* row = m.Row(j);
      for (unsigned int i = 0; i <= j; ++i) s += std::fabs(row[i]);
   }
   return s;
}

bool Invert(MnSymMatrix& a)
{
   const unsigned int n = a.Nrow();
   if (n == 0) return true;
   if (n == 1) {
      if (!(a(0, 0) > 0.)) return false;
      a(0, 0) = 1. / a(0, 0);
      return true;
   }
   // Minuit's elimination on the upper triangle (element (i, j), i <= j, is
   // kept at row i); scaled to unit diagonal first.
   auto up = [&a](unsigned int i, unsigned int j) -> double& { return i <= j ? a(i, j) : a(j, i); };
   std::vector<double> s(n), q(n), pp(n);
   for (unsigned int i = 0; i < n; ++i) {
      if (a(i, i) < 0.) return false;
      s[i] = 1. / std::sqrt(a(i, i));
   }
   for (unsigned int i = 0; i < n; ++i)
      for (unsigned int j = i; j < n; ++j) a(i, j) *= s[i] * s[j];

   for (unsigned int i = 0; i < n; ++i) {
      const unsigned int k = i;
      if (a(k, k) == 0.) return false;
      q[k] = 1. / a(k, k);
      pp[k] = 1.;
      a(k, k) = 0.;
      for (unsigned int j = 0; j < k; ++j) {
         pp[j] = up(j, k);
         q[j] = up(j, k) * q[k];
         up(j, k) = 0.;
      }
      for (unsigned int j = k + 1; j < n; ++j) {
         pp[j] = up(k, j);
         q[j] = -up(k, j) * q[k];
         up(k, j) = 0.;
      }
      for (unsigned int j = 0; j < n; ++j)
         for (unsigned int kk = j; kk < n; ++kk) a(j, kk) += pp[j] * q[kk];
   }
   for (unsigned int j = 0; j < n; ++j)
      for (unsigned int k = 0; k <= j; ++k) {
         a(k, j) *= s[k] * s[j];
         a(j, k) = a(k, j);
      }
   return true;
}

std::vector<double> Eigenvalues(const MnSymMatrix& m, double precision)
{
   // Householder reduction to tridiagonal form and QL iteration with explicit
   // shifts (Martin, Reinsch and Wilkinson, Numer. Math. 11 (1968) 181 and
   // Bowdler et al., Numer. Math. 11 (1968) 293), as in Fortran Minuit's
   // MNEIG. An off-diagonal element counts as zero once it is below
   // precision times the largest |d_l| + |e_l| seen so far; with Minuit's
   // 1e-6 the eigenvalues are good to about 1e-12 relative, and their last
   // digits (which decide the step after a forced positive-definite matrix)
   // are those Minuit gets. Only the lower triangle of m is read.
   const int n = static_cast<int>(m.Nrow());
   MnSymMatrix a(m);
   std::vector<double> d(n, 0.), e(n, 0.);
   const double tol = 1e-35;
   for (int i = n - 1; i > 0; --i) {
      double f = a(i, i - 1);
      double g = 0.;
      for (int k = 0; k < i - 1; ++k) g += a(i, k) * a(i, k);
      double h = g + f * f;
      if (g <= tol) {
         e[i] = f;
         continue;
      }
      g = f >= 0. ? -std::sqrt(h) : std::sqrt(h);
      e[i] = g;
      h -= f * g;
      a(i, i - 1) = f - g;
      f = 0.;
      for (int j = 0; j < i; ++j) {
         const double z = a(i, j) / h;
         g = 0.;
         for (int k = 0; k <= j; ++k) g += a(j, k) * a(i, k);
         for (int k = j + 1; k < i; ++k) g += a(k, j) * a(i, k);
         e[j] = g / h;
         f += g * z;
      }
      const double hh = f / (h + h);
      for (int j = 0; j < i; ++j) {
         f = a(i, j);
         g = e[j] - hh * f;
         e[j] = g;
         for (int k = 0; k <= j; ++k) a(j, k) = a(j, k) - f * e[k] - g * a(i, k);
      }
   }
   for (int i = 0; i < n; ++i) d[i] = a(i, i);

   // e[i] couples d[i] and d[i+1]
   for (int i = 1; i < n; ++i) e[i - 1] = e[i];
   if (n > 0) e[n - 1] = 0.;
   double b = 0., f = 0.;
   for (int l = 0; l < n; ++l) {
      const double h0 = precision * (std::fabs(d[l]) + std::fabs(e[l]));
      if (b < h0) b = h0;
      int mm = l;
      while (mm < n - 1 && !(std::fabs(e[mm]) <= b)) ++mm;
      // a bound on the sweeps only guards against NaN input
      for (int sweep = 0; mm != l && sweep < 100 * n + 100; ++sweep) {
         double p = (d[l + 1] - d[l]) / (2. * e[l]);
         double r = std::sqrt(p * p + 1.);
         double h = d[l] - e[l] / (p < 0. ? p - r : p + r);
         for (int i = l; i < n; ++i) d[i] -= h;
         f += h;
         p = d[mm];
         double c = 1., s = 0.;
         for (int i = mm - 1; i >= l; --i) {
            const double g = c * e[i];
            h = c * p;
            if (std::fabs(p) >= std::fabs(e[i])) {
               c = e[i] / p;
               r = std::sqrt(c * c + 1.);
               e[i + 1] = s * p * r;
               s = c / r;
               c = 1. / r;
            } else {
               c = p / e[i];
               r = std::sqrt(c * c + 1.);
               e[i + 1] = s * e[i] * r;
               s = 1. / r;
               c = c / r;
            }
            p = c * d[i] - s * g;
            d[i + 1] = h + s * (c * g + s * d[i]);
         }
         e[l] = s * p;
         d[l] = c * p;
         if (!(std::fabs(e[l]) > b)) break;
      }
      d[l] += f;
   }
   std::sort(d.begin(), d.end());
   return d;
}

} // namespace Minuit2
} // namespace ROOT
