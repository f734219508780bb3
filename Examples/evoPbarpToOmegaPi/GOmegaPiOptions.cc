#include "Examples/evoPbarpToOmegaPi/GOmegaPiOptions.hh"

#include "ErrLogger/ErrLogger.hh"

#include <boost/program_options.hpp>

#include <unistd.h>

#include <fstream>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>

namespace po = boost::program_options;

namespace Gem {
namespace GenEvA {

namespace {

// An unsigned option value.  The plain conversion would turn "-1" into the
// largest value of the type; here a sign or a value beyond the type's range
// is a malformed value.
template <typename T>
struct NonNegative {
  T value;
};

template <typename T>
std::istream& operator>>(std::istream& is, NonNegative<T>& v) {
  is >> std::ws;
  if (is.peek() == '-' || is.peek() == '+') {
    is.setstate(std::ios::failbit);
    return is;
  }
  unsigned long long x = 0;
  if (is >> x) {
    if (x > std::numeric_limits<T>::max())
      is.setstate(std::ios::failbit);
    else
      v.value = static_cast<T>(x);
  }
  return is;
}

template <typename T>
std::ostream& operator<<(std::ostream& os, const NonNegative<T>& v) {
  return os << v.value;
}

template <typename T>
po::typed_value<NonNegative<T> >* nonNegative(T& target, T defaultValue) {
  target = defaultValue;
  return po::value<NonNegative<T> >()
      ->default_value(NonNegative<T>{defaultValue})
      ->notifier([&target](const NonNegative<T>& v) { target = v.value; });
}

}  // namespace

std::string defaultServerHost() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

bool parseCommandLine(int argc, char** argv, std::string& configFile, boost::uint16_t& parallelizationMode,
                      bool& serverMode, std::string& ip, unsigned short& port, serializationMode& serMode) {
  const std::string defaultIp = defaultServerHost();
  try {
    po::options_description desc("Usage: evaluator [options]");
    desc.add_options()("help,h", "emit help message")(
        "configFile,c", po::value<std::string>(&configFile)->default_value("./GOmegaPiProject.cfg"),
        "The name of the configuration file holding further configuration options")(
        "parallelizationMode,p", nonNegative<boost::uint16_t>(parallelizationMode, 1),
        "Whether or not to run this optimization in serial mode (0), multi-threaded (1) or networked (2) mode")(
        "serverMode,s",
        "Whether to run networked execution in server or client mode. The option only gets evaluated if "
        "\"--parallelizationMode=2\"")("ip", po::value<std::string>(&ip)->default_value(defaultIp),
                                       "The ip of the server")(
        "port", nonNegative<unsigned short>(port, 10000), "The port of the server")(
        "serMode", po::value<serializationMode>(&serMode)->default_value(TEXTSERIALIZATION),
        "Specifies whether serialization shall be done in TEXTMODE (0), XMLMODE (1) or BINARYMODE (2)");

    po::variables_map vm;
    po::store(po::parse_command_line(argc, argv, desc), vm);
    po::notify(vm);

    if (vm.count("help")) {
      std::ostringstream help;
      help << desc;
      LogError << help.str() << endmsg;
      return false;
    }

    serverMode = false;
    if (parallelizationMode > 2) {
      LogError << "Error: the \"-p\" or \"--parallelizationMode\" option may only assume the\n"
               << "values 0 (serial), 1 (multi-threaded) or 2 (networked). Leaving ..." << endmsg;
      return false;
    }
    if (parallelizationMode == 2 && vm.count("serverMode")) serverMode = true;

    if (parallelizationMode != 1 || ip != defaultIp || port != 10000) {
      static const char* modeWords[3] = {"serial", "multi-threaded", "networked"};
      std::ostringstream echo;
      echo << "\nRunning with the following command line options:\n"
           << "configFile = " << configFile << "\n"
           << "parallelizationMode = " << modeWords[parallelizationMode] << "\n"
           << "serverMode = " << (serverMode ? "true" : "false") << "\n"
           << "ip = " << ip << "\n"
           << "port = " << port << "\n"
           << "serMode = " << serMode << "\n";
      LogInfo << echo.str() << endmsg;
    }
    return true;
  } catch (...) {
    LogError << "Error parsing the command line" << endmsg;
    return false;
  }
}

bool parseConfigFile(const std::string& configFile, GOmegaPiConfig& c) {
  if (configFile.empty() || configFile == "empty" || configFile == "unknown") {
    LogError << "Error: Invalid configuration file name given: \"" << configFile << "\"" << endmsg;
    return false;
  }
  try {
    boost::uint16_t recombinationScheme = 2;
    bool verbose = true;
    po::options_description config("Allowed options");
    config.add_options()("nProducerThreads", nonNegative<boost::uint16_t>(c.nProducerThreads, 10),
                         "The amount of random number producer threads")(
        "nEvaluationThreads", nonNegative<boost::uint16_t>(c.nEvaluationThreads, 4),
        "The amount of threads processing individuals simultaneously")(
        "populationSize", nonNegative<std::size_t>(c.populationSize, 100),
        "The size of the super-population")("nParents", nonNegative<std::size_t>(c.nParents, 5),
                                            "The number of parents in the population")(
        "maxIterations", nonNegative<boost::uint32_t>(c.maxIterations, 2000),
        "Maximum number of iterations in the population")(
        "maxMinutes", po::value<long>(&c.maxMinutes)->default_value(10),
        "The maximum number of minutes the optimization of the population should run")(
        "reportIteration", nonNegative<boost::uint32_t>(c.reportIteration, 1),
        "The number of iterations after which information should be emitted in the super-population")(
        "rScheme", nonNegative<boost::uint16_t>(recombinationScheme, 2),
        "The recombination scheme for the super-population")(
        "sortingScheme,o", po::value<sortingMode>(&c.smode)->default_value(MUPLUSNU),
        "Determines whether sorting is done in MUCOMMANU (0), MUPLUSNU (1)  or MUNU1PRETAIN (2) mode")(
        "arraySize", nonNegative<std::size_t>(c.arraySize, 1000),
        "The size of the buffer with random arrays in the random factory")(
        "verbose", po::value<bool>(&verbose)->default_value(true), "Whether additional information should be emitted")(
        "processingCycles", nonNegative<boost::uint32_t>(c.processingCycles, 1),
        "The maximum number of cycles a client should perform mutations before it returns without success")(
        "returnRegardless", po::value<bool>(&c.returnRegardless)->default_value(true),
        "Specifies whether results should be returned even if they are not better than before")(
        "waitFactor", nonNegative<boost::uint32_t>(c.waitFactor, 5),
        "Influences the maximum waiting time of the GBrokerEA after the arrival of the first evaluated individuum")(
        "jMax", nonNegative<unsigned int>(c.jMax, 3), "choose jmax")(
        "pbarMom", nonNegative<unsigned int>(c.pbarMom, 600), "choose pbar momentum")(
        "errLogMode", po::value<int>(&c.errLogMode)->default_value(-1), "choose mode for Error logger")(
        "seed", nonNegative<boost::uint64_t>(c.seed, 1),
        "The seed of the random numbers: the same seed gives the same result")(
        "migradPolish", po::value<bool>(&c.migradPolish)->default_value(false),
        "Whether Migrad should refine the best individual and give the errors");

    std::ifstream ifs(configFile.c_str());
    if (!ifs.good()) {
      LogError << "Error accessing configuration file " << configFile << endmsg;
      return false;
    }
    po::variables_map vm;
    po::store(po::parse_config_file(ifs, config, false), vm);
    po::notify(vm);

    if (c.populationSize < 2 * c.nParents) {
      LogError << "Error: Invalid number of parents inpopulation\n"
               << "nParents       = " << c.nParents << "\n"
               << "populationSize = " << c.populationSize << endmsg;
      return false;
    }
    switch (recombinationScheme) {
      case 2: c.rScheme = VALUERECOMBINE; break;
      case 1: c.rScheme = RANDOMRECOMBINE; break;
      case 0: c.rScheme = DEFAULTRECOMBINE; break;
      default:
        LogError << "Error: Invalid recombination scheme in population: " << recombinationScheme << endmsg;
        return false;
    }

    if (verbose) {
      std::ostringstream echo;
      echo << "\nRunning with the following options from " << configFile << ":\n"
           << "nProducerThreads = " << c.nProducerThreads << "\n"
           << "populationSize = " << c.populationSize << "\n"
           << "nParents = " << c.nParents << "\n"
           << "maxIterations = " << c.maxIterations << "\n"
           << "maxMinutes = " << c.maxMinutes << "\n"
           << "reportIteration = " << c.reportIteration << "\n"
           << "rScheme = " << recombinationScheme << "\n"
           << "sortingScheme = " << c.smode << "\n"
           << "arraySize = " << c.arraySize << "\n"
           << "processingCycles = " << c.processingCycles << "\n"
           << "returnRegardless = " << (c.returnRegardless ? "true" : "false") << "\n"
           << "jMax = " << c.jMax << "\n"
           << "pbarMom = " << c.pbarMom << "\n"
           << "errLogMode = " << c.errLogMode << "\n"
           << "seed = " << c.seed << "\n"
           << "migradPolish = " << (c.migradPolish ? "true" : "false") << "\n";
      LogInfo << echo.str() << endmsg;
    }
    return true;
  } catch (...) {
    LogError << "Error parsing the configuration file " << configFile << endmsg;
    return false;
  }
}

bool parseConfigFile(const std::string& configFile, boost::uint16_t& nProducerThreads,
                     boost::uint16_t& nEvaluationThreads, std::size_t& populationSize, std::size_t& nParents,
                     boost::uint32_t& maxIterations, long& maxMinutes, boost::uint32_t& reportIteration,
                     recoScheme& rScheme, sortingMode& smode, std::size_t& arraySize,
                     boost::uint32_t& processingCycles, bool& returnRegardless, boost::uint32_t& waitFactor,
                     unsigned int& jMax, unsigned int& pbarMom, int& errLogMode) {
  GOmegaPiConfig c;
  const bool ok = parseConfigFile(configFile, c);
  nProducerThreads = c.nProducerThreads;
  nEvaluationThreads = c.nEvaluationThreads;
  populationSize = c.populationSize;
  nParents = c.nParents;
  maxIterations = c.maxIterations;
  maxMinutes = c.maxMinutes;
  reportIteration = c.reportIteration;
  rScheme = c.rScheme;
  smode = c.smode;
  arraySize = c.arraySize;
  processingCycles = c.processingCycles;
  returnRegardless = c.returnRegardless;
  waitFactor = c.waitFactor;
  jMax = c.jMax;
  pbarMom = c.pbarMom;
  errLogMode = c.errLogMode;
  return ok;
}

int logLevelOfErrLogMode(int errLogMode) {
  switch (errLogMode) {
    case 0:
    case 1: return log4cpp::Priority::INFO;
    case 2: return log4cpp::Priority::WARN;
    case 3:
    case 4: return log4cpp::Priority::ERROR;
    case 5: return log4cpp::Priority::ALERT;
    default: return log4cpp::Priority::DEBUG;
  }
}

}  // namespace GenEvA
}  // namespace Gem
