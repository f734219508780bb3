// The individual's slots in the library's self-tests: what a test may ask
// of any parameter set, and that mutation changes the fitness.  The
// programs never call them; they are compiled into the library only because
// the individual's virtual table names them.
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include <sstream>

namespace Gem {
namespace GenEvA {

bool GOmegaPiIndividual::modify_GUnitTests() {
  bool result = GParameterSet::modify_GUnitTests();
  if (!empty()) {
    mutate();
    result = true;
  }
  return result;
}

void GOmegaPiIndividual::specificTestsNoFailureExpected_GUnitTests() {
  GParameterSet::specificTestsNoFailureExpected_GUnitTests();
  // Mutation changes the fitness.
  boost::shared_ptr<GOmegaPiIndividual> copy = clone<GOmegaPiIndividual>();
  double previous = copy->fitness();
  const int nTests = 100;
  for (int i = 0; i < nTests; ++i) {
    copy->mutate();
    const double current = copy->fitness();
    std::ostringstream message;
    message << "Rare failures are normal for this test / " << i << "/" << nTests;
    gunit_check(current != previous, message.str());
    previous = current;
  }
}

void GOmegaPiIndividual::specificTestsFailuresExpected_GUnitTests() {
  GParameterSet::specificTestsFailuresExpected_GUnitTests();
}

}  // namespace GenEvA
}  // namespace Gem
