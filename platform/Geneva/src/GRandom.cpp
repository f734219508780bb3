#include "GRandom.hpp"

#include <cmath>

namespace Gem {
namespace Util {

GRandom::GRandom()
    : factory_(GRANDOMFACTORY), pos_(0), epoch_(0), haveCachedGauss_(false), cachedGauss_(0.) {}

GRandom::GRandom(const GRandom&) : GRandom() {}

void GRandom::refill() {
  array_ = factory_->new01Container(epoch_);
  pos_ = 0;
  haveCachedGauss_ = false;
}

double GRandom::evenRandom() {
  if (!array_ || pos_ >= array_->size() || epoch_ != factory_->epoch()) refill();
  return (*array_)[pos_++];
}

double GRandom::evenRandom(const double& max) { return evenRandom() * max; }

double GRandom::evenRandom(const double& min, const double& max) { return min + evenRandom() * (max - min); }

double GRandom::gaussRandom(const double& mean, const double& sigma) {
  if (haveCachedGauss_ && array_ && epoch_ == factory_->epoch()) {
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
  thread_local GRandom gr;
  return gr;
}

} // namespace Util
} // namespace Gem
