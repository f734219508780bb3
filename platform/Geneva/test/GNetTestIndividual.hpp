// The individual of the networked tests: a test-function individual that
// also carries a payload shared by all individuals of a run (a stand-in
// for an analysis individual's event sample), and that can be told to fail
// on a given evaluation in the process that evaluates it.
#ifndef GNETTESTINDIVIDUAL_HPP_
#define GNETTESTINDIVIDUAL_HPP_

#include <csignal>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/serialization/vector.hpp>

#include "GTestFunctionIndividual.hpp"

namespace GenevaTest {

enum class evaluationFault { NONE, DIE, STALL, THROW, SLOW, NOT_A_NUMBER, MINUS_INFINITY, LIE, SABOTAGE };

// Set in a client process: what happens at its faultAt-th evaluation
// (faultAt 0: at every evaluation).
struct faultPlan {
  evaluationFault fault = evaluationFault::NONE;
  long faultAt = 0;
  long evaluations = 0;
};

inline faultPlan& processFaultPlan() {
  static faultPlan plan;
  return plan;
}

class GNetTestIndividual : public GTestFunctionIndividual {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & boost::serialization::make_nvp("GTestFunctionIndividual",
                                        boost::serialization::base_object<GTestFunctionIndividual>(*this));
    ar & BOOST_SERIALIZATION_NVP(payload_);
  }

 public:
  GNetTestIndividual() {}
  GNetTestIndividual(TestFunction f, std::size_t dim, double busyMillis, std::size_t payloadSize)
      : GTestFunctionIndividual(f, dim, -1., 1., AdaptorSettings(), busyMillis), payload_(payloadSize) {
    for (std::size_t i = 0; i < payloadSize; ++i) payload_[i] = 1. / static_cast<double>(i + 3);
  }
  GNetTestIndividual(const GNetTestIndividual& cp) : GTestFunctionIndividual(cp), payload_(cp.payload_) {}

  std::size_t payloadSize() const { return payload_.size(); }

 protected:
  void load_(const GObject* cp) override {
    const GNetTestIndividual* p = selfAssignmentCheck<GNetTestIndividual>(cp);
    GTestFunctionIndividual::load_(cp);
    payload_ = p->payload_;
  }
  GObject* clone_() const override { return new GNetTestIndividual(*this); }
  double fitnessCalculation() override {
    faultPlan& plan = processFaultPlan();
    ++plan.evaluations;
    if (plan.fault != evaluationFault::NONE && (plan.faultAt == 0 || plan.evaluations == plan.faultAt)) {
      switch (plan.fault) {
        case evaluationFault::DIE:
          std::raise(SIGKILL);
          break;
        case evaluationFault::STALL:
          std::this_thread::sleep_for(std::chrono::seconds(30));  // the test ends this process earlier
          break;
        case evaluationFault::THROW:
          throw std::runtime_error("evaluation failed on purpose");
        case evaluationFault::NOT_A_NUMBER:
          return std::numeric_limits<double>::quiet_NaN();
        case evaluationFault::MINUS_INFINITY:
          return -std::numeric_limits<double>::infinity();
        case evaluationFault::SLOW:
          std::this_thread::sleep_for(std::chrono::milliseconds(15));  // a machine ten times slower
          break;
        case evaluationFault::LIE:  // far better than the truth (the tests minimise)
          return GTestFunctionIndividual::fitnessCalculation() - 1e6;
        case evaluationFault::SABOTAGE:  // far worse: good children are thrown away
          return GTestFunctionIndividual::fitnessCalculation() + 1e6;
        case evaluationFault::NONE:
          break;
      }
    }
    return GTestFunctionIndividual::fitnessCalculation();
  }

 private:
  std::vector<double> payload_;
};

} // namespace GenevaTest

BOOST_CLASS_EXPORT_KEY(GenevaTest::GNetTestIndividual)

#endif
