#ifndef EVOOMEGAPI_GOMEGAPIOPTIONS_HH
#define EVOOMEGAPI_GOMEGAPIOPTIONS_HH

// evofit's command line and configuration file (Boost.Program_options).
// Both functions report problems at ERROR and return false; the caller then
// ends the process with exit status 1.

#include "GEnums.hpp"

#include <boost/cstdint.hpp>

#include <cstddef>
#include <string>

namespace Gem {
namespace GenEvA {

// The local machine's host name: the default server address.
std::string defaultServerHost();

bool parseCommandLine(int argc, char** argv, std::string& configFile, boost::uint16_t& parallelizationMode,
                      bool& serverMode, std::string& ip, unsigned short& port, Gem::GenEvA::serializationMode& serMode);

// Every setting of the configuration file.
struct GOmegaPiConfig {
  boost::uint16_t nProducerThreads = 10;
  boost::uint16_t nEvaluationThreads = 4;
  std::size_t populationSize = 100;
  std::size_t nParents = 5;
  boost::uint32_t maxIterations = 2000;
  long maxMinutes = 10;
  boost::uint32_t reportIteration = 1;
  recoScheme rScheme = VALUERECOMBINE;
  sortingMode smode = MUPLUSNU;
  std::size_t arraySize = 1000;
  boost::uint32_t processingCycles = 1;
  bool returnRegardless = true;
  boost::uint32_t waitFactor = 5;
  unsigned int jMax = 3;
  unsigned int pbarMom = 600;
  int errLogMode = -1;
  // The seed of the random factory: the same seed gives the same run, in
  // serial and in multi-threaded mode alike.
  boost::uint64_t seed = 1;
  // Migrad (with Hesse errors) from the best individual after the evolution.
  bool migradPolish = false;
};

bool parseConfigFile(const std::string& configFile, GOmegaPiConfig& config);

bool parseConfigFile(const std::string& configFile, boost::uint16_t& nProducerThreads,
                     boost::uint16_t& nEvaluationThreads, std::size_t& populationSize, std::size_t& nParents,
                     boost::uint32_t& maxIterations, long& maxMinutes, boost::uint32_t& reportIteration,
                     Gem::GenEvA::recoScheme& rScheme, Gem::GenEvA::sortingMode& smode, std::size_t& arraySize,
                     boost::uint32_t& processingCycles, bool& returnRegardless, boost::uint32_t& waitFactor,
                     unsigned int& jMax, unsigned int& pbarMom, int& errLogMode);

// The logger level of an errLogMode value (-1 and unknown values: DEBUG).
int logLevelOfErrLogMode(int errLogMode);

}  // namespace GenEvA
}  // namespace Gem

#endif
