#ifndef MINUIT2_TEST_TESTGRADIENTS_H
#define MINUIT2_TEST_TESTGRADIENTS_H

// Exact gradients of the reference problems (written out the same way in
// iminuit_reference.py) and an FCNGradientBase around a problem.

#include "TestFunctions.h"

#include "Minuit2/FCNGradientBase.h"

#include <functional>
#include <string>
#include <vector>

namespace minuit2test {

using GradientFunction = std::function<std::vector<double>(const std::vector<double>&)>;

/// The gradient of ReferenceProblem(name).
GradientFunction ReferenceGradient(const std::string& name);

/// A problem with its gradient, counting function and gradient calls. Like
/// iminuit's function object it skips the start-point check unless asked.
class GradientFcn : public ROOT::Minuit2::FCNGradientBase {
public:
   GradientFcn(std::function<double(const std::vector<double>&)> f, GradientFunction g, double up,
               bool check = false)
      : fF(std::move(f)), fG(std::move(g)), fUp(up), fCheck(check)
   {
   }
   double operator()(const std::vector<double>& x) const override
   {
      ++fCalls;
      return fF(x);
   }
   std::vector<double> Gradient(const std::vector<double>& x) const override
   {
      ++fGradCalls;
      return fG(x);
   }
   bool CheckGradient() const override { return fCheck; }
   double Up() const override { return fUp; }
   int Calls() const { return fCalls; }
   int GradientCalls() const { return fGradCalls; }

private:
   std::function<double(const std::vector<double>&)> fF;
   GradientFunction fG;
   double fUp;
   bool fCheck;
   mutable int fCalls = 0;
   mutable int fGradCalls = 0;
};

} // namespace minuit2test

#endif
