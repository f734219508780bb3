#include "GMultiThreadedEA.hpp"

#include <algorithm>
#include <thread>

namespace Gem {
namespace GenEvA {

GMultiThreadedEA::GMultiThreadedEA() : nThreads_(0) {}

GMultiThreadedEA::~GMultiThreadedEA() {}

void GMultiThreadedEA::setNThreads(const boost::uint8_t& nThreads) { nThreads_ = nThreads; }

std::size_t GMultiThreadedEA::getNEffectiveThreads() const {
  if (nThreads_ != 0) return nThreads_;
  return std::max(1u, std::min(255u, std::thread::hardware_concurrency()));
}

void GMultiThreadedEA::init() {
  GEvolutionaryAlgorithm::init();
  pool_.reset(new Gem::Util::GThreadPool(getNEffectiveThreads()));
}

void GMultiThreadedEA::finalize() {
  pool_.reset();
  GEvolutionaryAlgorithm::finalize();
}

void GMultiThreadedEA::evaluate(const container& batch) {
  if (!pool_) {
    GEvolutionaryAlgorithm::evaluate(batch);
    return;
  }
  pool_->run(batch.size(), [&batch](std::size_t i) { batch[i]->fitness(); });
}

void GMultiThreadedEA::produceChildren() {
  if (!pool_) {
    GEvolutionaryAlgorithm::produceChildren();
    return;
  }
  // Each child breeds with its own random stream, so the thread that takes
  // it does not matter; the parents are only read meanwhile.
  pool_->run(childCount(), [this](std::size_t i) { breedChild(i).fitness(); });
}

} // namespace GenEvA
} // namespace Gem
