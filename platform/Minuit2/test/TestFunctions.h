#ifndef MINUIT2_TEST_TESTFUNCTIONS_H
#define MINUIT2_TEST_TESTFUNCTIONS_H

// Minimisation problems shared by the tests, the benchmark and (written out
// the same way in iminuit_reference.py) the iminuit reference table.

#include "Minuit2/FCNBase.h"
#include "Minuit2/MnUserParameters.h"

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace minuit2test {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

struct ParameterSpec {
   std::string name;
   double start;
   double step;
   double lower = -kNoLimit; // -inf: no lower limit
   double upper = kNoLimit;  // +inf: no upper limit
};

struct Problem {
   std::string name;
   std::function<double(const std::vector<double>&)> f;
   std::vector<ParameterSpec> parameters;
   double errorDef = 1.;
};

/// FCNBase around a plain function, counting its calls.
class FunctionFcn : public ROOT::Minuit2::FCNBase {
public:
   FunctionFcn(std::function<double(const std::vector<double>&)> f, double up) : fF(std::move(f)), fUp(up) {}
   double operator()(const std::vector<double>& x) const override
   {
      ++fCalls;
      return fF(x);
   }
   double Up() const override { return fUp; }
   int Calls() const { return fCalls; }

private:
   std::function<double(const std::vector<double>&)> fF;
   double fUp;
   mutable int fCalls = 0;
};

/// The user parameters of a problem (limits as given: both, one or none).
ROOT::Minuit2::MnUserParameters UserParameters(const Problem& p);

/// All problems of the iminuit comparison, by name.
const std::vector<Problem>& ReferenceProblems();
const Problem& ReferenceProblem(const std::string& name);

/// n bounded parameters: magnitudes in [0,1] and phases in [-pi,pi], the
/// layout of a partial-wave fit.
Problem BoundedManyParameters(unsigned int n);

/// The Gaussian sample of the likelihood problem (LCG + Box-Muller).
std::vector<double> GaussianSample();

} // namespace minuit2test

#endif
