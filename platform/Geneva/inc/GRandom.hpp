// A consumer of random numbers with the usual distributions.  It reads
// either the random factory's process-wide stream or a private stream that
// is a pure function of a 64-bit key (see streamKey()).
#ifndef GRANDOM_HPP_
#define GRANDOM_HPP_

#include <cstddef>

#include <boost/cstdint.hpp>
#include <boost/shared_ptr.hpp>

#include "GRandomFactory.hpp"

namespace Gem {
namespace Util {

/// Not thread-safe: each thread uses its own GRandom (see localRandom()).
/// Copies of a factory consumer start empty and take fresh arrays from the
/// factory; copies of a private stream continue where the original stands.
class GRandom {
 public:
  /// A consumer of the factory's stream.
  GRandom();
  /// A private stream determined by key alone; it never calls the factory,
  /// allocates nothing and notices no reseeding of the factory.
  explicit GRandom(boost::uint64_t key);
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

  bool isPrivateStream() const { return private_; }
  /// Raw numbers a private stream has given out so far; a new stream of the
  /// same key that skips them continues exactly here (no Gaussian deviate
  /// may be cached then).
  boost::uint64_t drawn() const { return drawn_; }
  void skip(boost::uint64_t n);

 private:
  void refill();
  bool cachedGaussValid() const;

  bool private_;
  boost::uint64_t state_[4];  // xoshiro256** state of a private stream
  boost::uint64_t drawn_;
  boost::shared_ptr<GRandomFactory> factory_;
  GRandomFactory::array_ptr array_;
  std::size_t pos_;
  boost::uint64_t epoch_;
  bool haveCachedGauss_;
  double cachedGauss_;
};

/// The key of stream (a, b) under base: a well-mixed function of all three,
/// e.g. (run key, iteration, child position).
boost::uint64_t streamKey(boost::uint64_t base, boost::uint64_t a, boost::uint64_t b);

/// The stream the calling thread uses: the one selected by the innermost
/// live GRandomStreamScope of this thread, or else the thread's own
/// consumer of the factory.  The library's mutations draw from it.
GRandom& localRandom();

/// Makes localRandom() return the given stream on this thread while the
/// scope lives; scopes nest.
class GRandomStreamScope {
 public:
  explicit GRandomStreamScope(GRandom& stream);
  ~GRandomStreamScope();
  GRandomStreamScope(const GRandomStreamScope&) = delete;
  GRandomStreamScope& operator=(const GRandomStreamScope&) = delete;

 private:
  GRandom* previous_;
};

} // namespace Util

namespace GenEvA {
using Gem::Util::GRandom;
}
} // namespace Gem

#endif
