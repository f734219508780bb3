#ifndef EVOOMEGAPI_OPTIMIZATIONMONITOR_HH
#define EVOOMEGAPI_OPTIMIZATIONMONITOR_HH

// The information function evofit registers with the evolutionary
// algorithm.  It writes a ROOT macro that plots, for each of the best
// nInfoIndividuals positions of the population, the fitness against the
// iteration (an unnamed block: run it with root result.C), and at every report
// the best fitness with its parameters to standard output.  The values are
// written with every digit, the axes have titles, and the restarts of the
// evolution are dashed lines in the top pad.  Optionally it also writes
// iteration,bestFitness,epoch lines for plotting without ROOT.

#include "GEnums.hpp"
#include "GEvolutionaryAlgorithm.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <ostream>

namespace Gem {
namespace GenEvA {

class optimizationMonitor {
public:
  optimizationMonitor(std::size_t nInfoIndividuals, std::ostream& summary);
  // csv receives "iteration,bestFitness,epoch" and one line per report.
  optimizationMonitor(std::size_t nInfoIndividuals, std::ostream& summary, std::ostream& csv);

  void informationFunction(const infoMode& im, GEvolutionaryAlgorithm* gbp);
  // What the rate of the report line counts, and its unit: by default the
  // likelihood evaluations of this process; a networked server, whose
  // clients evaluate, counts the individuals that come back.
  void setEvaluationCounter(std::function<unsigned long long()> counter, const std::string& unit);

private:
  void init();
  void processing(GEvolutionaryAlgorithm* gbp);
  void end();

  std::size_t nInfoIndividuals_;
  std::ostream& summary_;
  std::ostream* csv_;
  // For the evaluation rate of the report line.
  std::chrono::steady_clock::time_point lastReportTime_;
  unsigned long long lastEvaluationCount_;
  // The epoch of the last report: a new one is a restart.
  std::size_t lastEpoch_ = 0;
  std::function<unsigned long long()> evaluationCounter_;
  std::string rateUnit_;
};

}  // namespace GenEvA
}  // namespace Gem

#endif
