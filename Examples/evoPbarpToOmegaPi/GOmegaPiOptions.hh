#ifndef EVOOMEGAPI_GOMEGAPIOPTIONS_HH
#define EVOOMEGAPI_GOMEGAPIOPTIONS_HH

// evofit's command line and configuration file (Boost.Program_options).
// Both parsers report problems at ERROR and return false; the caller then
// ends the process with exit status 1.  The settings of the configuration
// file are one table (in GOmegaPiOptions.cc): it declares them to the
// parser with their defaults, writes the echo and the shipped configuration
// file GOmegaPiProject.cfg (every option, with the global search on).

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "GEnums.hpp"

#include <boost/cstdint.hpp>

#include <cstddef>
#include <string>

namespace Gem {
namespace GenEvA {

// The local machine's host name: the default server address.
std::string defaultServerHost();

// The command line, each member at its default until parsed.
struct GOmegaPiCommandLine {
  std::string configFile = "./GOmegaPiProject.cfg";
  // 0 serial, 1 multi-threaded, 2 networked.
  boost::uint16_t parallelizationMode = 1;
  // Networked only: the server (-s) or a client.
  bool serverMode = false;
  std::string ip = defaultServerHost();
  unsigned short port = 10000;
  serializationMode serMode = TEXTSERIALIZATION;

  // A networked client: it only evaluates the individuals a server sends.
  bool isClient() const { return parallelizationMode == 2 && !serverMode; }
};

bool parseCommandLine(int argc, char** argv, GOmegaPiCommandLine& commandLine);

// Every setting of the configuration file.
struct GOmegaPiConfig {
  // Every setting at its default.
  GOmegaPiConfig();

  boost::uint16_t nProducerThreads;
  boost::uint16_t nEvaluationThreads;
  std::size_t populationSize;
  std::size_t nParents;
  boost::uint32_t maxIterations;
  long maxMinutes;
  boost::uint32_t reportIteration;
  recoScheme rScheme;
  sortingMode smode;
  std::size_t arraySize;
  boost::uint32_t processingCycles;
  bool returnRegardless;
  boost::uint32_t waitFactor;
  // The server sends the full archive (every event record) instead of the compact one.
  bool fullArchive;
  // Children per hand-over to a client (0: sized from the clients' evaluation times).
  boost::uint32_t batchSize;
  unsigned int jMax;
  unsigned int pbarMom;
  // The wave set fitted (as gradfit's -waves and -exclude): lists of
  // couplings or J^PC, or files of them; empty: every coupling.
  std::string waves;
  std::string exclude;
  int errLogMode;
  // The seed of the random factory: the same seed gives the same run, in
  // serial and in multi-threaded mode alike.
  boost::uint64_t seed;
  // Migrad (with Hesse errors) from each distinct parent after the evolution.
  bool migradPolish;
  // The global search (GEvolutionaryAlgorithm): the stall test, restarts
  // at a stall and niching by clearing.
  boost::uint32_t stallGenerations;
  double stallTolerance;
  boost::uint32_t maxRestarts;
  double nicheRadius;
  // Epochs in a row without a new best that end the search.
  boost::uint32_t stallEpochs;
  // Weighted samples (all empty: none).
  EventWeightArguments weights;
};

// Reads only a regular file (of at most 1 MiB); a parse error names the
// line and the key.  Values that the layers below cannot take (no parent,
// an empty random array, more than maxProducerThreads producer threads, a
// negative time or one beyond maxMinutesLimit, random arrays beyond half the
// machine's memory) are refused, each with its reason.
bool parseConfigFile(const std::string& configFile, GOmegaPiConfig& config);

constexpr boost::uint16_t maxProducerThreads = 256;
constexpr long maxMinutesLimit = 525600;

// The shipped configuration file: every option with what it does, at its
// default except for the global search and the polish, which it turns on.
std::string shippedConfigFileText();

// The logger level of an errLogMode value (-1 and unknown values: DEBUG).
int logLevelOfErrLogMode(int errLogMode);

}  // namespace GenEvA
}  // namespace Gem

#endif
