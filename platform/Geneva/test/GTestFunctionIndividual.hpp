// A parameter set over one bounded collection whose fitness is a standard
// test function; used by the tests and the benchmark.
#ifndef GTESTFUNCTIONINDIVIDUAL_HPP_
#define GTESTFUNCTIONINDIVIDUAL_HPP_

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "GBoundedDoubleCollection.hpp"
#include "GDoubleGaussAdaptor.hpp"
#include "GParameterSet.hpp"

namespace GenevaTest {

using namespace Gem::GenEvA;

// BUSYSPHERE, WORKSPHERE and WAITSPHERE are the sphere with an expensive
// evaluation of busyMillis: a busy loop that runs for that wall time, a
// fixed amount of arithmetic that takes that long on an idle core, and a
// sleep (no work at all).
enum TestFunction {
  SPHERE = 0, ROSENBROCK = 1, RASTRIGIN = 2, SHIFTEDQUADRATIC = 3, BUSYSPHERE = 4, NEGSPHERE = 5,
  WORKSPHERE = 6, WAITSPHERE = 7
};

struct AdaptorSettings {
  double sigma = 0.1, sigmaSigma = 0.5, minSigma = 0.0, maxSigma = 0.5;
  boost::uint32_t adaptionThreshold = 1;
  double mutationProbability = 0.2;
};

// Wall-time bound busy loop: keeps a core busy for the given time.
inline void busyFor(double millis) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long>(millis * 1000.));
  volatile double sink = 0.;
  while (std::chrono::steady_clock::now() < until) sink = sink + 1.;
}

// A fixed amount of arithmetic: nLoops steps of a dependent chain.
inline double computeLoops(long nLoops) {
  volatile double seed = 1.;
  double x = seed;
  for (long i = 0; i < nLoops; ++i) x = x * 0.9999999 + 1e-7;
  return x;
}

// Loops of computeLoops per millisecond on this machine, measured once
// (best of several tries, so that a busy machine does not inflate the work).
inline double loopsPerMillisecond() {
  static const double rate = [] {
    const long n = 200000;
    double best = 1e300;
    for (int k = 0; k < 20; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      volatile double sink = computeLoops(n);
      (void)sink;
      best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    return static_cast<double>(n) / best;
  }();
  return rate;
}

// About millis of computation on an idle core, the same work on any thread.
inline void workFor(double millis) {
  volatile double sink = computeLoops(static_cast<long>(millis * loopsPerMillisecond()));
  (void)sink;
}

inline double evaluateFunction(TestFunction f, const std::vector<double>& x, double busyMillis) {
  double s = 0.;
  switch (f) {
    case SPHERE:
    case BUSYSPHERE:
    case WORKSPHERE:
    case WAITSPHERE:
      for (double v : x) s += v * v;
      break;
    case ROSENBROCK:
      for (std::size_t i = 0; i + 1 < x.size(); ++i)
        s += 100. * std::pow(x[i + 1] - x[i] * x[i], 2) + std::pow(1. - x[i], 2);
      break;
    case RASTRIGIN:
      s = 10. * static_cast<double>(x.size());
      for (double v : x) s += v * v - 10. * std::cos(2. * M_PI * v);
      break;
    case SHIFTEDQUADRATIC:
      // Unconstrained minimum at x_i = -2, outside the box [-1, 1]:
      // the constrained minimum sits on the lower bound, value n.
      for (double v : x) s += (v + 2.) * (v + 2.);
      break;
    case NEGSPHERE:
      for (double v : x) s -= v * v;
      break;
  }
  // Stand-ins for an expensive likelihood.
  if (f == BUSYSPHERE) busyFor(busyMillis);
  if (f == WORKSPHERE) workFor(busyMillis);
  if (f == WAITSPHERE) std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(busyMillis * 1000.)));
  return s;
}

class GTestFunctionIndividual : public GParameterSet {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & boost::serialization::make_nvp("GParameterSet", boost::serialization::base_object<GParameterSet>(*this));
    ar & BOOST_SERIALIZATION_NVP(function_);
    ar & BOOST_SERIALIZATION_NVP(busyMillis_);
  }

 public:
  GTestFunctionIndividual() : function_(SPHERE), busyMillis_(0.) {}
  GTestFunctionIndividual(TestFunction f, std::size_t dim, double lower, double upper,
                          const AdaptorSettings& a = AdaptorSettings(), double busyMillis = 0.)
      : function_(f), busyMillis_(busyMillis) {
    boost::shared_ptr<GBoundedDoubleCollection> gbdc(new GBoundedDoubleCollection());
    boost::shared_ptr<GDoubleGaussAdaptor> gdga(new GDoubleGaussAdaptor(a.sigma, a.sigmaSigma, a.minSigma, a.maxSigma));
    gdga->setAdaptionThreshold(a.adaptionThreshold);
    gdga->setAdaptionCounter(0);
    gdga->setMutationProbability(a.mutationProbability);
    gbdc->addAdaptor(gdga);
    for (std::size_t i = 0; i < dim; ++i) gbdc->push_back(boost::shared_ptr<GBoundedDouble>(new GBoundedDouble(lower, upper)));
    push_back(gbdc);
  }
  GTestFunctionIndividual(const GTestFunctionIndividual& cp)
      : GParameterSet(cp), function_(cp.function_), busyMillis_(cp.busyMillis_) {}

  std::vector<double> values() const { return pc_at<GBoundedDoubleCollection>(0)->values(); }
  double sigma() const {
    return pc_at<GBoundedDoubleCollection>(0)->adaptor_cast<GDoubleGaussAdaptor>()->getSigma();
  }

 protected:
  void load_(const GObject* cp) override {
    const GTestFunctionIndividual* p = selfAssignmentCheck<GTestFunctionIndividual>(cp);
    GParameterSet::load_(cp);
    function_ = p->function_;
    busyMillis_ = p->busyMillis_;
  }
  GObject* clone_() const override { return new GTestFunctionIndividual(*this); }
  double fitnessCalculation() override { return evaluateFunction(function_, values(), busyMillis_); }

 private:
  TestFunction function_;
  double busyMillis_;
};

} // namespace GenevaTest

#endif
