// Loading and comparison of containers of shared pointers to library objects.
#ifndef GHELPERFUNCTIONST_HPP_
#define GHELPERFUNCTIONST_HPP_

#include <sstream>
#include <typeinfo>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "GObject.hpp"

namespace Gem {
namespace GenEvA {

/// Makes dst a deep copy of src, reusing dst's objects where the types
/// match (so their identity is kept) and cloning the rest.
template <typename T>
void loadContainer(std::vector<boost::shared_ptr<T> >& dst, const std::vector<boost::shared_ptr<T> >& src) {
  const std::size_t common = std::min(dst.size(), src.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (dst[i] && src[i] && dst[i] != src[i] && typeid(*dst[i]) == typeid(*src[i]))
      dst[i]->load(src[i].get());
    else if (dst[i] != src[i])
      dst[i] = src[i] ? src[i]->template clone<T>() : boost::shared_ptr<T>();
  }
  dst.resize(src.size());
  for (std::size_t i = common; i < src.size(); ++i)
    dst[i] = src[i] ? src[i]->template clone<T>() : boost::shared_ptr<T>();
}

/// A deep copy of src.
template <typename T>
std::vector<boost::shared_ptr<T> > cloneContainer(const std::vector<boost::shared_ptr<T> >& src) {
  std::vector<boost::shared_ptr<T> > dst;
  dst.reserve(src.size());
  for (const auto& p : src) dst.push_back(p ? p->template clone<T>() : boost::shared_ptr<T>());
  return dst;
}

/// Element-wise check of two containers under expectation e; appends the
/// results to d (a size difference counts as one deviation).
template <typename T>
void checkContainer(std::vector<boost::optional<std::string> >& d,
                    const std::vector<boost::shared_ptr<T> >& x, const std::vector<boost::shared_ptr<T> >& y,
                    const Gem::Util::expectation& e, const double& limit, const std::string& caller,
                    const std::string& y_name, const bool& withMessages) {
  d.push_back(Gem::Util::POD::checkExpectation(withMessages, caller, x.size(), y.size(), "size()",
                                               y_name + ".size()", e, limit));
  if (x.size() != y.size()) return;
  for (std::size_t i = 0; i < x.size(); ++i) {
    std::ostringstream name;
    name << y_name << "[" << i << "]";
    const bool sameKind = x[i] && y[i] && typeid(*x[i]) == typeid(*y[i]);
    if (sameKind && x[i] != y[i])
      d.push_back(x[i]->checkRelationshipWith(*y[i], e, limit, caller, name.str(), withMessages));
    else
      d.push_back(Gem::Util::POD::checkExpectation(withMessages, caller, sameKind || x[i] == y[i], true,
                                                   "element kind", name.str(), e, limit));
  }
}

} // namespace GenEvA
} // namespace Gem

#endif
