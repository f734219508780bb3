#include "Examples/evoPbarpToOmegaPi/GOmegaPiOptions.hh"

#include "ErrLogger/ErrLogger.hh"

#include <boost/program_options.hpp>

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace po = boost::program_options;

namespace Gem {
namespace GenEvA {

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
        "parallelizationMode,p", po::value<boost::uint16_t>(&parallelizationMode)->default_value(1),
        "Whether or not to run this optimization in serial mode (0), multi-threaded (1) or networked (2) mode")(
        "serverMode,s",
        "Whether to run networked execution in server or client mode. The option only gets evaluated if "
        "\"--parallelizationMode=2\"")("ip", po::value<std::string>(&ip)->default_value(defaultIp),
                                       "The ip of the server")(
        "port", po::value<unsigned short>(&port)->default_value(10000), "The port of the server")(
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
    config.add_options()("nProducerThreads", po::value<boost::uint16_t>(&c.nProducerThreads)->default_value(10),
                         "The amount of random number producer threads")(
        "nEvaluationThreads", po::value<boost::uint16_t>(&c.nEvaluationThreads)->default_value(4),
        "The amount of threads processing individuals simultaneously")(
        "populationSize", po::value<std::size_t>(&c.populationSize)->default_value(100),
        "The size of the super-population")("nParents", po::value<std::size_t>(&c.nParents)->default_value(5),
                                            "The number of parents in the population")(
        "maxIterations", po::value<boost::uint32_t>(&c.maxIterations)->default_value(2000),
        "Maximum number of iterations in the population")(
        "maxMinutes", po::value<long>(&c.maxMinutes)->default_value(10),
        "The maximum number of minutes the optimization of the population should run")(
        "reportIteration", po::value<boost::uint32_t>(&c.reportIteration)->default_value(1),
        "The number of iterations after which information should be emitted in the super-population")(
        "rScheme", po::value<boost::uint16_t>(&recombinationScheme)->default_value(2),
        "The recombination scheme for the super-population")(
        "sortingScheme,o", po::value<sortingMode>(&c.smode)->default_value(MUPLUSNU),
        "Determines whether sorting is done in MUCOMMANU (0), MUPLUSNU (1)  or MUNU1PRETAIN (2) mode")(
        "arraySize", po::value<std::size_t>(&c.arraySize)->default_value(1000),
        "The size of the buffer with random arrays in the random factory")(
        "verbose", po::value<bool>(&verbose)->default_value(true), "Whether additional information should be emitted")(
        "processingCycles", po::value<boost::uint32_t>(&c.processingCycles)->default_value(1),
        "The maximum number of cycles a client should perform mutations before it returns without success")(
        "returnRegardless", po::value<bool>(&c.returnRegardless)->default_value(true),
        "Specifies whether results should be returned even if they are not better than before")(
        "waitFactor", po::value<boost::uint32_t>(&c.waitFactor)->default_value(5),
        "Influences the maximum waiting time of the GBrokerEA after the arrival of the first evaluated individuum")(
        "jMax", po::value<unsigned int>(&c.jMax)->default_value(3), "choose jmax")(
        "pbarMom", po::value<unsigned int>(&c.pbarMom)->default_value(600), "choose pbar momentum")(
        "errLogMode", po::value<int>(&c.errLogMode)->default_value(-1), "choose mode for Error logger")(
        "seed", po::value<boost::uint64_t>(&c.seed)->default_value(1),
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
