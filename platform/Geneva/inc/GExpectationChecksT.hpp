// Member-wise comparison helpers used by checkRelationshipWith.
//
// Each check returns an empty optional when the expectation is met and a
// message describing the discrepancy otherwise.
#ifndef GEXPECTATIONCHECKST_HPP_
#define GEXPECTATIONCHECKST_HPP_

#include <cmath>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/optional.hpp>

#include "GEnums.hpp"

namespace Gem {
namespace Util {
namespace POD {

namespace detail {

template <typename T>
bool similar(const T& x, const T& y, double limit) {
  if constexpr (std::is_floating_point<T>::value) {
    return std::fabs(static_cast<double>(x) - static_cast<double>(y)) <= limit;
  } else {
    return x == y;
  }
}

template <typename T>
bool matches(const T& x, const T& y, const expectation& e, double limit) {
  return e == CE_FP_SIMILARITY ? similar(x, y, limit) : x == y;
}

template <typename T>
bool matches(const std::vector<T>& x, const std::vector<T>& y, const expectation& e, double limit) {
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!matches(x[i], y[i], e, limit)) return false;
  return true;
}

template <typename T>
void describe(std::ostream& os, const T& x) { os << x; }

template <typename T>
void describe(std::ostream& os, const std::vector<T>& x) {
  os << "vector of size " << x.size();
}

} // namespace detail

/// Compares x (member xName of caller) with y under expectation e.
template <typename T>
boost::optional<std::string> checkExpectation(const bool& withMessages,
                                              const std::string& caller,
                                              const T& x, const T& y,
                                              const std::string& xName,
                                              const std::string& yName,
                                              const expectation& e,
                                              const double& limit = 0.) {
  const bool same = detail::matches(x, y, e, limit);
  const bool met = (e == CE_INEQUALITY) ? !same : same;
  if (met) return boost::none;
  if (!withMessages) return std::string();
  std::ostringstream os;
  os << "In " << caller << ": expectation " << e << " not met for " << xName << " = ";
  detail::describe(os, x);
  os << " and " << yName << " = ";
  detail::describe(os, y);
  if (e == CE_FP_SIMILARITY) os << " (limit " << limit << ")";
  return os.str();
}

/// Combines the results of the member checks of one class.
/// Equality and similarity hold when every member check was met.
/// Inequality holds when at least one member differs, i.e. when at least
/// one member check (each made with CE_INEQUALITY) was met.
boost::optional<std::string> evaluateDiscrepancies(
    const std::string& className, const std::string& caller,
    const std::vector<boost::optional<std::string> >& deviations,
    const expectation& e);

} // namespace POD
} // namespace Util
} // namespace Gem

#endif
