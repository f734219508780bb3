#ifndef OMEGAPI_FINITEDIFFERENCEHESSIAN_HH
#define OMEGAPI_FINITEDIFFERENCEHESSIAN_HH

// An independent Hesse for the tests: the matrix of second derivatives of a
// function by central differences with fixed steps, and the errors
// sqrt(2 Up (H^-1)_ii) it gives.  Nothing of Minuit is used.

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace omegapi_test {

inline std::vector<std::vector<double>> finiteDifferenceHessian(
    const std::function<double(const std::vector<double>&)>& f, const std::vector<double>& x,
    const std::vector<double>& steps) {
  const size_t n = x.size();
  std::vector<std::vector<double>> h(n, std::vector<double>(n));
  const double f0 = f(x);
  auto at = [&](size_t i, double di, size_t j, double dj) {
    std::vector<double> y = x;
    y[i] += di;
    y[j] += dj;
    return f(y);
  };
  for (size_t i = 0; i < n; ++i) {
    const double d = steps[i];
    h[i][i] = (at(i, d, i, 0.) - 2. * f0 + at(i, -d, i, 0.)) / (d * d);
    for (size_t j = 0; j < i; ++j) {
      const double e = steps[j];
      h[i][j] = h[j][i] =
          (at(i, d, j, e) - at(i, d, j, -e) - at(i, -d, j, e) + at(i, -d, j, -e)) / (4. * d * e);
    }
  }
  return h;
}

// The inverse of a symmetric positive-definite matrix by Gauss-Jordan with
// partial pivoting.
inline std::vector<std::vector<double>> inverted(std::vector<std::vector<double>> a) {
  const size_t n = a.size();
  std::vector<std::vector<double>> inv(n, std::vector<double>(n, 0.));
  for (size_t i = 0; i < n; ++i) inv[i][i] = 1.;
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double m = a[r][c];
      for (size_t k = 0; k < n; ++k) {
        a[r][k] -= m * a[c][k];
        inv[r][k] -= m * inv[c][k];
      }
    }
  }
  return inv;
}

inline std::vector<double> finiteDifferenceErrors(const std::function<double(const std::vector<double>&)>& f,
                                                  const std::vector<double>& x, const std::vector<double>& steps,
                                                  double up) {
  const std::vector<std::vector<double>> cov = inverted(finiteDifferenceHessian(f, x, steps));
  std::vector<double> errors;
  for (size_t i = 0; i < x.size(); ++i) errors.push_back(std::sqrt(2. * up * cov[i][i]));
  return errors;
}

}  // namespace omegapi_test

#endif
