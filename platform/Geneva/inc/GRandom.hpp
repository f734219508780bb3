// A consumer of the random factory's stream with the usual distributions.
#ifndef GRANDOM_HPP_
#define GRANDOM_HPP_

#include <cstddef>

#include <boost/cstdint.hpp>
#include <boost/shared_ptr.hpp>

#include "GRandomFactory.hpp"

namespace Gem {
namespace Util {

/// Not thread-safe: each thread uses its own GRandom (see localRandom()).
/// Copies start empty and take fresh arrays from the factory.
class GRandom {
 public:
  GRandom();
  GRandom(const GRandom&);
  GRandom& operator=(const GRandom&) { return *this; }

  double evenRandom();                               ///< uniform in [0,1)
  double evenRandom(const double& max);              ///< uniform in [0,max)
  double evenRandom(const double& min, const double& max);  ///< uniform in [min,max)
  double gaussRandom(const double& mean, const double& sigma);
  std::size_t discreteRandom(const std::size_t& max);       ///< uniform in {0..max-1}
  long discreteRandom(const long& min, const long& max);    ///< uniform in {min..max-1}
  bool bitRandom();                                  ///< true with probability 1/2
  bool weightedBitRandom(const double& probability); ///< true with the given probability

 private:
  void refill();

  boost::shared_ptr<GRandomFactory> factory_;
  GRandomFactory::array_ptr array_;
  std::size_t pos_;
  boost::uint64_t epoch_;
  bool haveCachedGauss_;
  double cachedGauss_;
};

/// The calling thread's own stream.  The algorithm draws all its numbers on
/// the thread that runs it, which keeps runs reproducible for a given seed.
GRandom& localRandom();

} // namespace Util

namespace GenEvA {
using Gem::Util::GRandom;
}
} // namespace Gem

#endif
