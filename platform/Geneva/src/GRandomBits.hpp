#ifndef GENEVA_SRC_GRANDOMBITS_HPP
#define GENEVA_SRC_GRANDOMBITS_HPP

// The bit generators behind the random factory and the private streams.

#include <boost/cstdint.hpp>

namespace Gem {
namespace Util {
namespace bits {

// splitmix64: advances x and returns the next well-mixed word; used to seed
// and to derive keys.
inline boost::uint64_t splitmix64(boost::uint64_t& x) {
  boost::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

inline boost::uint64_t rotl(boost::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// One step of xoshiro256** (Blackman and Vigna) on the state s.
inline boost::uint64_t xoshiro256Next(boost::uint64_t* s) {
  const boost::uint64_t result = rotl(s[1] * 5, 7) * 9;
  const boost::uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = rotl(s[3], 45);
  return result;
}

// Fills the four state words of a generator from a seed.
inline void xoshiro256Seed(boost::uint64_t* s, boost::uint64_t seed) {
  for (int i = 0; i < 4; ++i) s[i] = splitmix64(seed);
}

}  // namespace bits
}  // namespace Util
}  // namespace Gem

#endif
