#ifndef UTILS_ZULVANECOLLECTIONUTILS_HH
#define UTILS_ZULVANECOLLECTIONUTILS_HH

#include <boost/shared_ptr.hpp>

namespace zulvane {
namespace Collection {

// Orders shared pointers by the objects they point to, so that two distinct
// pointers to equal records are one key of a map.
struct SharedPtrLess {
  template <typename T>
  bool operator()(const boost::shared_ptr<T>& shptr1, const boost::shared_ptr<T>& shptr2) const {
    return *shptr1 < *shptr2;
  }
};

}  // namespace Collection
}  // namespace zulvane

#endif
