// The evolution strategy with the children's work of each iteration
// (loading a parent, mutation, evaluation) spread over a pool of threads.
// Every child uses its own random stream (see GEvolutionaryAlgorithm), so
// results equal those of GEvolutionaryAlgorithm for the same seed.
// Selection stays on the calling thread.  fitnessCalculation() runs
// concurrently on different individuals, never on one individual from two
// threads.
#ifndef GMULTITHREADEDEA_HPP_
#define GMULTITHREADEDEA_HPP_

#include <memory>

#include "GEvolutionaryAlgorithm.hpp"
#include "GThreadPool.hpp"

namespace Gem {
namespace GenEvA {

class GMultiThreadedEA : public GEvolutionaryAlgorithm {
 public:
  /// Uses one evaluation thread per hardware core unless told otherwise.
  GMultiThreadedEA();
  ~GMultiThreadedEA() override;

  /// Number of evaluation threads (0: one per hardware core).
  void setNThreads(const boost::uint8_t& nThreads);
  boost::uint8_t getNThreads() const { return nThreads_; }
  /// The number of threads a run will use.
  std::size_t getNEffectiveThreads() const;

 protected:
  void evaluate(const container& batch) override;
  void produceChildren() override;
  void init() override;
  void finalize() override;

 private:
  boost::uint8_t nThreads_;
  std::unique_ptr<Gem::Util::GThreadPool> pool_;
};

} // namespace GenEvA
} // namespace Gem

#endif
