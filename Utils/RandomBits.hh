#ifndef UTILS_RANDOMBITS_HH
#define UTILS_RANDOMBITS_HH

// The random numbers of the toy MC and of the fit start points, built from
// raw 64-bit words so that a seed gives the same numbers with every standard
// library (its distributions are not specified bit for bit).

#include <cmath>
#include <cstdint>
#include <random>

namespace randombits {

// 53 random bits in [0, 1).
inline double uniform53(std::mt19937_64& rng) {
  return static_cast<double>(rng() >> 11) * (1.0 / 9007199254740992.0);
}

// A standard normal number by the polar Box-Muller method (one of the pair).
inline double gaussian(std::mt19937_64& rng) {
  for (;;) {
    const double u = 2. * uniform53(rng) - 1., v = 2. * uniform53(rng) - 1.;
    const double s = u * u + v * v;
    if (s > 0. && s < 1.) return u * std::sqrt(-2. * std::log(s) / s);
  }
}

// The splitmix64 finaliser: mixes a seed and a stream number into an
// independent-looking seed.
inline uint64_t mixSeed(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

}  // namespace randombits

#endif
