// omegaPiLhServe: the likelihood of a data set served over standard input and
// output, one request per line, so that other minimisers (iminuit) can be run
// on exactly the function gradfit minimises, and gradfit's Hesse be compared
// with theirs probe for probe.
//
//   omegaPiLhServe [-jmax 3] [-pbarmom 600] [-threads 1]   (CMAKE_SOURCE_DIR names the data tree)
//
// Requests (values in the parameter layout of gradfit, numbers as %.17g):
//   names             the parameter names, on one line
//   up                the error definition
//   f x...            the value
//   g x...            the value, then the gradient, on one line
//   hesse x... e...   gradfit's Hesse (hesseAt, no limits) at x with first
//                     steps e: a line "calls K", K lines "x... f" (every
//                     evaluation in order), a line "status S", a line of the
//                     errors and n lines of the covariance.
//   quit
#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"
#include "Minuit2/MnUserParameterState.h"
#include "Minuit2/MnUserParameters.h"
#include "Utils/ThreadPool.hh"

#include <boost/shared_ptr.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The function with a record of every point it was evaluated at.
class RecordingFcn : public ROOT::Minuit2::FCNBase {
public:
  explicit RecordingFcn(const ROOT::Minuit2::MOmegaPiFcn& fcn) : _fcn(fcn) {}
  double operator()(const std::vector<double>& par) const override {
    const double f = _fcn(par);
    _calls.push_back(par);
    _calls.back().push_back(f);
    return f;
  }
  double Up() const override { return _fcn.Up(); }
  std::vector<std::vector<double>>& calls() const { return _calls; }

private:
  const ROOT::Minuit2::MOmegaPiFcn& _fcn;
  mutable std::vector<std::vector<double>> _calls;
};

void printNumbers(const std::vector<double>& v) {
  for (size_t i = 0; i < v.size(); ++i) std::printf(i ? " %.17g" : "%.17g", v[i]);
  std::printf("\n");
}

bool readNumbers(std::istringstream& in, size_t n, std::vector<double>& v) {
  v.resize(n);
  for (double& x : v)
    if (!(in >> x)) return false;
  return true;
}

}  // namespace

int main(int argc, char* argv[]) {
  unsigned int jMax = 3, pbarMom = 600, threads = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "-jmax")) jMax = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-pbarmom")) pbarMom = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "-threads")) threads = std::atoi(argv[i + 1]);
  }
  const char* source = std::getenv("CMAKE_SOURCE_DIR");
  if (source == nullptr) {
    std::fprintf(stderr, "CMAKE_SOURCE_DIR is not set\n");
    return 1;
  }
  // Only warnings: every evaluation would otherwise write its INFO line into
  // the answers.
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  ThreadPool::instance().setThreads(threads);
  OmegaPiSetup setup;
  setup.sourcePath = source;
  setup.jMax = jMax;
  setup.pbarMom = pbarMom;
  if (!omegaPiDataFiles(setup.sourcePath, pbarMom, setup.files)) {
    std::fprintf(stderr, "no event files for %u MeV/c\n", pbarMom);
    return 1;
  }
  const OmegaPiAnalysis analysis = loadAnalysis(setup);
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(analysis.events, analysis.couplings));
  const ROOT::Minuit2::MOmegaPiFcn fcn(lh);
  const size_t n = fcn.layout().size();

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string what;
    in >> what;
    std::vector<double> x, e;
    if (what == "quit") break;
    if (what == "names") {
      for (size_t i = 0; i < n; ++i) std::printf(i ? " %s" : "%s", fcn.layout().parameters()[i].name.c_str());
      std::printf("\n");
    } else if (what == "up") {
      std::printf("%.17g\n", fcn.Up());
    } else if (what == "f" && readNumbers(in, n, x)) {
      std::printf("%.17g\n", fcn(x));
    } else if (what == "g" && readNumbers(in, n, x)) {
      std::vector<double> grad;
      const double f = fcn.valueAndGradient(x, grad);
      std::vector<double> out{f};
      out.insert(out.end(), grad.begin(), grad.end());
      printNumbers(out);
    } else if (what == "hesse" && readNumbers(in, n, x) && readNumbers(in, n, e)) {
      ROOT::Minuit2::MnUserParameters upar;
      for (size_t i = 0; i < n; ++i) upar.Add(fcn.layout().parameters()[i].name, x[i], e[i]);
      const RecordingFcn recording(fcn);
      const ROOT::Minuit2::MnUserParameterState state = hesseAt(recording, upar);
      std::printf("calls %zu\n", recording.calls().size());
      for (const auto& c : recording.calls()) printNumbers(c);
      std::printf("status %d\n", state.CovarianceStatus());
      printNumbers(state.Errors());
      for (size_t i = 0; i < n; ++i) {
        std::vector<double> row(n, 0.);
        if (state.HasCovariance())
          for (size_t j = 0; j < n; ++j) row[j] = state.Covariance()(i, j);
        printNumbers(row);
      }
    } else {
      std::printf("error: unknown or incomplete request\n");
    }
    std::fflush(stdout);
  }
  return 0;
}
