/*
 * Delivers uniform, normal, integer and Boolean random values from one of two sources. A keyed
 * generator computes its own reproducible stream, while a default one consumes arrays from the
 * shared factory and refetches when they run out or the factory's epoch changes. The other
 * distributions all build on evenRandom(). localRandom() picks the stream installed by a
 * GRandomStreamScope, or else a generator owned by the thread.
 */
#include "GRandom.hpp"

#include "GRandomBits.hpp"

#include <cmath>

namespace Gem {
namespace Util {

namespace {

using bits::splitmix64;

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
    : private_(false), state_{0, 0, 0, 0}, drawn_(0), factory_(GRANDOMFACTORY), pos_(0), epoch_(0),
      haveCachedGauss_(false), cachedGauss_(0.) {}

// factory_ stays empty here, so code that uses it must first rule out private_.
GRandom::GRandom(boost::uint64_t key)
    : private_(true), drawn_(0), pos_(0), epoch_(0), haveCachedGauss_(false), cachedGauss_(0.) {
  bits::xoshiro256Seed(state_, key);
}

// A private copy continues the same sequence, cached normal deviate included. A factory-fed copy
// starts without an array or cached deviate and so fetches fresh numbers instead of repeating
// those of its original.
GRandom::GRandom(const GRandom& cp)
    : private_(cp.private_), state_{cp.state_[0], cp.state_[1], cp.state_[2], cp.state_[3]}, drawn_(cp.drawn_),
      factory_(cp.private_ ? boost::shared_ptr<GRandomFactory>() : GRANDOMFACTORY), pos_(0), epoch_(0),
      haveCachedGauss_(cp.private_ && cp.haveCachedGauss_), cachedGauss_(cp.cachedGauss_) {}

void GRandom::refill() {
  array_ = factory_->new01Container(epoch_);
  pos_ = 0;
  haveCachedGauss_ = false;
}

double GRandom::evenRandom() {
  if (private_) {
    // The upper 53 bits make the double.
    ++drawn_;
    // Results lie in [0,1): the largest is 1 - 2^-53.
    return static_cast<double>(bits::xoshiro256Next(state_) >> 11) * 0x1.0p-53;
  }
  if (!array_ || pos_ >= array_->size() || epoch_ != factory_->epoch()) refill();
  return (*array_)[pos_++];
}

// Advances by n uniform draws; a fresh pair of normal deviates counts as two. Factory-fed
// generators ignore the call, and a cached deviate is kept.
void GRandom::skip(boost::uint64_t n) {
  if (!private_) return;
  for (boost::uint64_t i = 0; i < n; ++i) bits::xoshiro256Next(state_);
  drawn_ += n;
}

double GRandom::evenRandom(const double& max) { return evenRandom() * max; }

double GRandom::evenRandom(const double& min, const double& max) { return min + evenRandom() * (max - min); }

// A deviate made before a factory restart must not surface afterwards, hence the epoch test.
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
  // For a very large max the product can round up to max itself, so the result is clamped.
  return k < max ? k : max - 1;
}

// The upper bound is excluded: min -2 and max 3 give -2 to 2. An empty range returns min.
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

// Scopes nest: each remembers the stream before it and restores it at its end. The stream is held
// by address and must outlive the scope, which has to end on the thread that created it.
GRandomStreamScope::GRandomStreamScope(GRandom& stream) : previous_(tCurrentStream) { tCurrentStream = &stream; }

GRandomStreamScope::~GRandomStreamScope() { tCurrentStream = previous_; }

} // namespace Util
} // namespace Gem
