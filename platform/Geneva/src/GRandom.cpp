#include "GRandom.hpp"

#include <cmath>

namespace Gem {
namespace Util {

namespace {

inline boost::uint64_t splitmix64(boost::uint64_t& x) {
  boost::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

inline boost::uint64_t rotl(boost::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

thread_local GRandom* tCurrentStream = nullptr;

} // namespace

boost::uint64_t streamKey(boost::uint64_t base, boost::uint64_t a, boost::uint64_t b) {
  // Each component passes through a full splitmix round before the next
  // one enters, so neighbouring (a, b) give unrelated keys.
  boost::uint64_t x = base;
  x = splitmix64(x) ^ (a * 0xD1B54A32D192ED03ULL);
  x = splitmix64(x) ^ (b * 0xAEF17502108EF2D9ULL);
  return splitmix64(x);
}

GRandom::GRandom()
    : private_(false), state_{0, 0, 0, 0}, factory_(GRANDOMFACTORY), pos_(0), epoch_(0),
      haveCachedGauss_(false), cachedGauss_(0.) {}

GRandom::GRandom(boost::uint64_t key)
    : private_(true), pos_(0), epoch_(0), haveCachedGauss_(false), cachedGauss_(0.) {
  for (auto& w : state_) w = splitmix64(key);
}

GRandom::GRandom(const GRandom& cp)
    : private_(cp.private_), state_{cp.state_[0], cp.state_[1], cp.state_[2], cp.state_[3]},
      factory_(cp.private_ ? boost::shared_ptr<GRandomFactory>() : GRANDOMFACTORY), pos_(0), epoch_(0),
      haveCachedGauss_(cp.private_ && cp.haveCachedGauss_), cachedGauss_(cp.cachedGauss_) {}

void GRandom::refill() {
  array_ = factory_->new01Container(epoch_);
  pos_ = 0;
  haveCachedGauss_ = false;
}

double GRandom::evenRandom() {
  if (private_) {
    // xoshiro256** (Blackman and Vigna); the upper 53 bits make the double.
    boost::uint64_t* s = state_;
    const boost::uint64_t result = rotl(s[1] * 5, 7) * 9;
    const boost::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotl(s[3], 45);
    return static_cast<double>(result >> 11) * 0x1.0p-53;
  }
  if (!array_ || pos_ >= array_->size() || epoch_ != factory_->epoch()) refill();
  return (*array_)[pos_++];
}

double GRandom::evenRandom(const double& max) { return evenRandom() * max; }

double GRandom::evenRandom(const double& min, const double& max) { return min + evenRandom() * (max - min); }

bool GRandom::cachedGaussValid() const {
  return haveCachedGauss_ && (private_ || (array_ && epoch_ == factory_->epoch()));
}

double GRandom::gaussRandom(const double& mean, const double& sigma) {
  if (cachedGaussValid()) {
    haveCachedGauss_ = false;
    return mean + sigma * cachedGauss_;
  }
  // Box-Muller: two normal deviates from two uniform ones.
  const double u1 = 1. - evenRandom();  // (0,1]
  const double u2 = evenRandom();
  const double r = std::sqrt(-2. * std::log(u1));
  const double phi = 2. * M_PI * u2;
  cachedGauss_ = r * std::sin(phi);
  haveCachedGauss_ = true;
  return mean + sigma * r * std::cos(phi);
}

std::size_t GRandom::discreteRandom(const std::size_t& max) {
  if (max == 0) return 0;
  std::size_t k = static_cast<std::size_t>(evenRandom() * static_cast<double>(max));
  return k < max ? k : max - 1;
}

long GRandom::discreteRandom(const long& min, const long& max) {
  if (max <= min) return min;
  return min + static_cast<long>(discreteRandom(static_cast<std::size_t>(max - min)));
}

bool GRandom::bitRandom() { return evenRandom() < 0.5; }

bool GRandom::weightedBitRandom(const double& probability) { return evenRandom() < probability; }

GRandom& localRandom() {
  if (tCurrentStream) return *tCurrentStream;
  thread_local GRandom gr;
  return gr;
}

GRandomStreamScope::GRandomStreamScope(GRandom& stream) : previous_(tCurrentStream) { tCurrentStream = &stream; }

GRandomStreamScope::~GRandomStreamScope() { tCurrentStream = previous_; }

} // namespace Util
} // namespace Gem
