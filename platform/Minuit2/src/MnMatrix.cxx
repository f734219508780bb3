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

std::vector<double> Eigenvalues(const MnSymMatrix& m)
{
   // Householder reduction to tridiagonal form, then implicit QL; O(n^3)
   // with a small constant, eigenvalues only.
   const int n = static_cast<int>(m.Nrow());
   MnSymMatrix a(m);
   std::vector<double> d(n), e(n, 0.);
   for (int i = n - 1; i > 0; --i) {
      const int l = i - 1;
      double h = 0.;
      if (l > 0) {
         double scale = 0.;
         for (int k = 0; k <= l; ++k) scale += std::fabs(a(i, k));
         if (scale == 0.) {
            e[i] = a(i, l);
         } else {
            for (int k = 0; k <= l; ++k) {
               a(i, k) /= scale;
               h += a(i, k) * a(i, k);
            }
            double f = a(i, l);
            double g = f >= 0. ? -std::sqrt(h) : std::sqrt(h);
            e[i] = scale * g;
            h -= f * g;
            a(i, l) = f - g;
            f = 0.;
            for (int j = 0; j <= l; ++j) {
               g = 0.;
               for (int k = 0; k <= j; ++k) g += a(j, k) * a(i, k);
               for (int k = j + 1; k <= l; ++k) g += a(k, j) * a(i, k);
               e[j] = g / h;
               f += e[j] * a(i, j);
            }
            const double hh = f / (h + h);
            for (int j = 0; j <= l; ++j) {
               f = a(i, j);
               e[j] = g = e[j] - hh * f;
               for (int k = 0; k <= j; ++k) a(j, k) -= (f * e[k] + g * a(i, k));
            }
         }
      } else {
         e[i] = a(i, l);
      }
   }
   for (int i = 0; i < n; ++i) d[i] = a(i, i);

   for (int i = 1; i < n; ++i) e[i - 1] = e[i];
   if (n > 0) e[n - 1] = 0.;
   for (int l = 0; l < n; ++l) {
      int iter = 0;
      int mm;
      do {
         for (mm = l; mm < n - 1; ++mm) {
            const double dd = std::fabs(d[mm]) + std::fabs(d[mm + 1]);
            if (std::fabs(e[mm]) <= 1e-16 * dd) break;
         }
         if (mm != l) {
            if (iter++ == 100) break;
            double g = (d[l + 1] - d[l]) / (2. * e[l]);
            double r = std::hypot(g, 1.);
            g = d[mm] - d[l] + e[l] / (g + (g >= 0. ? std::fabs(r) : -std::fabs(r)));
            double s = 1., c = 1., p = 0.;
            int i;
            for (i = mm - 1; i >= l; --i) {
               double f = s * e[i];
               const double b = c * e[i];
               e[i + 1] = (r = std::hypot(f, g));
               if (r == 0.) {
                  d[i + 1] -= p;
                  e[mm] = 0.;
                  break;
               }
               s = f / r;
               c = g / r;
               g = d[i + 1] - p;
               r = (d[i] - g) * s + 2. * c * b;
               d[i + 1] = g + (p = s * r);
               g = c * r - b;
            }
            if (r == 0. && i >= l) continue;
            d[l] -= p;
            e[l] = g;
            e[mm] = 0.;
         }
      } while (mm != l);
   }
   std::sort(d.begin(), d.end());
   return d;
}

} // namespace Minuit2
} // namespace ROOT
