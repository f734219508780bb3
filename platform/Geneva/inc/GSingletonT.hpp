// Process-wide single instances of library services (random factory, broker).
#ifndef GSINGLETONT_HPP_
#define GSINGLETONT_HPP_

#include <boost/shared_ptr.hpp>

namespace Gem {
namespace Util {

/// The instance is created on first use and lives until the end of the
/// process; the returned shared pointer keeps it alive for late users.
template <typename T>
class GSingletonT {
 public:
  static boost::shared_ptr<T> Instance() {
    static boost::shared_ptr<T> instance(new T());
    return instance;
  }
  static boost::shared_ptr<T> getInstance() { return Instance(); }
};

} // namespace Util
} // namespace Gem

#endif
