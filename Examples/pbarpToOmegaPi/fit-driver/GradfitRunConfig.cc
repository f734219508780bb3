/*
 * Turns gradfit's command line into one settled configuration, or ends the process with status 1
 * and a message. Flags are collected in a first pass over all arguments; a second pass stores the
 * values of the other switches as text, and only afterwards are these texts converted and checked.
 * The logger level is set between scan and conversion, so the messages of the checks already
 * follow it. The wave switches come before the event files are picked, because a jmax scan
 * replaces the jmax the setup is made for. The memory estimate for the starts stands apart, as it
 * needs the number of parameters.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitWeightSwitches.hh"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <sstream>

// The defaults of jmax and momentum are taken from the constants. The others, such as 30 penalty
// strengths or 3 polish rounds, are typed into the text and have to be changed together with the
// start values in settleGradfitRunConfig. The leading std::string makes each + a concatenation.
std::string gradfitHelpText() {
  return std::string("This application is a PWA fit for the reaction\n\n") +
         "pbar p -> omega + pi0  ; omega -> pi0 + gamma\n\n" +
         "It makes use of the Helicity Formalism\n" +
         "The fit determines the content of the initial states formed via the pbar p reaction " +
         "and the content of the LS combinations for the dacay to omega pi0\n\n" +
         "For the steering of the application one can use the following flags\n" +
         "-jmax: maximum spin concidering in the fit (default " + std::to_string(defaultJMax) + ")\n" +
         "-pbarmom: pbar momentum of the input data (available so far: 600, 1940) (default " +
         std::to_string(defaultPbarMom) + ")\n" +
         "-msg <errorLogMode> you can choose the mode for the error logger\n\n" +
         "i.e. with './gradfit -jmax 5 -pbarmom 1940 -msg debugging' you start the fit with jmax=3, "
         "reconstructed data and MCs at 1940 MeV/c in the debugging mode for the error logger\n" +
         "\n-nstarts <n>: number of Migrad starts, the first from the fixed start point, the others from random "
         "points within the parameter limits; the best minimum is the result (default 1)\n" +
         "-seed <s>: seed of the random start points (default 1)\n" +
         "-threads <n>: threads of the likelihood sums (default: the machine's hardware threads; "
         "1 runs on one core); the result does not depend on it\n" +
         "-gradient: Migrad uses the exact gradient of the likelihood instead of numerical derivatives\n" +
         "-minimizer <migrad|newton>: the minimiser of each start's bounded fit: Migrad (default) or Newton steps "
         "on the exact Hessian of the likelihood (Migrad with the exact gradient where the Hessian is not "
         "positive-definite; implies -gradient); the fit without limits that follows always ends with Newton steps\n" +
         "-minos: after the fit, MINOS errors (profile likelihood) of every parameter\n" +
         "-profiles: after the fit, intervals of the J^PC fit fractions from the profile likelihood (the fraction "
         "held fixed, every other direction refitted) and the profile of the least constrained parameter\n" +
         "-noparabola: no parabola check of the errors (by default every error is checked by the profile "
         "likelihood at value -+ error, the others refitted; where the rise is outside [0.8, 1.2] Up the profile "
         "interval is quoted instead)\n" +
         "-bootstrap <n>: after the fit, n toy samples of the data's size drawn from the fitted model (MC events "
         "in proportion to the fitted intensity), each fitted as the data were: bias, spread, percentile "
         "intervals and the coverage of the quoted intervals (default 0: none)\n" +
         "-cache: keep the prepared events in a cache file beside the data file (<data file>.jmax<j>.basis) and "
         "take them from there when it was made for the same event files, particle table, jmax and momentum; a "
         "second fit of the same samples then skips reading and preparing them (default: no cache)\n" +
         "-waves <list|file>: fit only these waves, the others fixed at 0: coupling names as the result files write "
         "them (J3P1C-1L4S1T0), without the group suffix (every group), or a whole J^PC (3+-), separated by commas, "
         "or a file of such names (default: all waves of jmax)\n" +
         "-exclude <list|file>: leave these waves out (fixed at 0)\n" +
         "-scanjmax <j1..j2>: fit every jmax from j1 to j2 (with -nstarts starts each) and compare them: likelihood "
         "ratio, AIC, BIC and, with -lrtoys, toy p-values\n" +
         "-select: regularised wave selection: a path of penalties on the waves' intensity shares, the penalty chosen "
         "by BIC, and the unpenalised fit of the selected waves\n" +
         "-selectpoints <n>: penalty strengths on the -select path (default 30)\n" +
         "-selectpaths <n>: -select paths from the best distinct minima of the unpenalised starts (default 1)\n" +
         "-selectpolish <n>: after -select, up to n rounds of the sets one coupling away from the choice (removed, "
         "added or swapped), the choice moving to a smaller BIC (default 3; 0: none)\n" +
         "-significance <wave>: likelihood ratio of the fits with and without a wave (a coupling or a J^PC), with "
         "its toy p-value (-lrtoys)\n" +
         "-lrtoys <n>: toy fits for the p-values of -scanjmax and -significance (default 0: none)\n" +
         eventWeightSwitchesHelp();
}

// The count is tested first, so a call without arguments does not look at argv[1]. Further along
// the line -help gets no special treatment: in "-jmax 2 -help -minos" the scan reports it as an
// unknown switch.
bool gradfitHelpRequested(int argc, char* argv[]) {
  return argc > 1 && (std::strcmp(argv[1], "-help") == 0 || std::strcmp(argv[1], "--help") == 0);
}

namespace {

// An empty argument counts as no switch, since its first character is the terminating zero. A
// negative number does look like a switch, so the scan must take a value without asking this
// function.
bool isSwitch(const char* arg) { return arg[0] == '-'; }

// Switches without a value, recognised wherever they stand (also last).
bool isFlag(const std::string& arg) {
  // This list has to match the first loop of settleGradfitRunConfig. A flag missing here would be
  // set there and still be reported as unknown by the scan; one missing there would be skipped
  // without effect.
  return arg == "-minos" || arg == "-gradient" || arg == "-profiles" || arg == "-cache" || arg == "-select" ||
         arg == "-noparabola";
}

// More threads than this only cost memory and start-up time.
const unsigned int maxThreads = 1024;

// A decimal number and nothing else.  A text without a leading digit, with
// trailing characters ("1e1", "0x3", "3abc") or too large for an unsigned
// int would silently run with a value the user did not ask for, so it ends
// the run.
unsigned int readUnsigned(const std::string& text, const char* switchName, unsigned int fallback) {
  unsigned int value = fallback;
  // The digit test also turns away a minus sign, which stream extraction into an unsigned type
  // would accept and wrap to a huge number. The cast is needed because isdigit is undefined for
  // negative char values.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    LogAlert << "the value of " << switchName << " must begin with a digit: " << text << endmsg;
    exit(1);
  }
  std::istringstream in(text);
  // Extraction fails on overflow, and the peek finds what is left over: "1e1" reads as 1 and
  // leaves "e1", so it is refused instead of running with 1.
  if (!(in >> value) || in.peek() != std::char_traits<char>::eof()) {
    LogAlert << "the value of " << switchName << " is not a valid number: " << text << endmsg;
    exit(1);
  }
  return value;
}

// An unknown word still yields a usable level, DEBUG, and is reported through known, so that the
// caller can set the level first and warn afterwards. "trace" and "routine" give the same level.
log4cpp::Priority::PriorityLevel levelFromWord(const std::string& word, bool& known) {
  known = true;
  if (word == "debugging") return log4cpp::Priority::DEBUG;
  if (word == "trace") return log4cpp::Priority::INFO;
  if (word == "routine") return log4cpp::Priority::INFO;
  if (word == "warning") return log4cpp::Priority::WARN;
  if (word == "error") return log4cpp::Priority::ERROR;
  known = false;
  return log4cpp::Priority::DEBUG;
}

void waveListOrExit(const std::string& text, const char* switchName, std::vector<std::string>& names) {
  // A switch that was not given arrives as an empty text and leaves the list of names as it is.
  if (text.empty()) return;
  std::string error;
  if (!readWaveNames(text, names, error)) {
    LogAlert << "the value of " << switchName << ": " << error << endmsg;
    exit(1);
  }
}

// The wave-set and which-waves switches.  A scan fits up to its largest
// jmax: the fits of the smaller ones leave the higher spins out.
void settleWaveSwitches(GradfitRunConfig& config, const std::string& wavesStr, const std::string& excludeStr,
                        const std::string& scanStr, const std::string& selectPointsStr,
                        const std::string& lrToysStr) {
  waveListOrExit(wavesStr, "-waves", config.waves.waves);
  waveListOrExit(excludeStr, "-exclude", config.waves.exclude);
  if (!scanStr.empty()) {
    // For "1..2" the dots are found at 1, so the bounds are the text before 1 and the text from 3
    // on. A missing bound, as in "1..", becomes an empty text and ends the run in readUnsigned.
    const size_t dots = scanStr.find("..");
    if (dots == std::string::npos) {
      LogAlert << "the value of -scanjmax must be a range j1..j2: " << scanStr << endmsg;
      exit(1);
    }
    config.scanFrom = readUnsigned(scanStr.substr(0, dots), "-scanjmax", 0);
    config.scanTo = readUnsigned(scanStr.substr(dots + 2), "-scanjmax", 0);
    // Equal bounds are refused as well: a scan compares at least two values of jmax.
    if (config.scanFrom < minJMax || config.scanTo > maxJMax || config.scanFrom >= config.scanTo) {
      LogAlert << "the value of -scanjmax must be a range j1..j2 with " << minJMax << " <= j1 < j2 <= " << maxJMax
               << ": " << scanStr << endmsg;
      exit(1);
    }
    // This overrides a -jmax given beside the scan. It has to happen before the setup is made,
    // which takes the event files and states for config.jMax.
    config.jMax = config.scanTo;
  }
  config.selectPoints = readUnsigned(selectPointsStr, "-selectpoints", 30);
  // Checked even without -select, so a bad value never goes by unnoticed.
  if (config.selectPoints < 2) {
    LogAlert << "the value of -selectpoints must be at least 2: " << selectPointsStr << endmsg;
    exit(1);
  }
  config.lrToys = readUnsigned(lrToysStr, "-lrtoys", 0);
  // Each term counts as 0 or 1; -select together with -significance gives 2 and ends the run.
  const int modes = (config.scanFrom > 0) + config.select + !config.significance.empty();
  if (modes > 1) {
    LogAlert << "-scanjmax, -select and -significance are separate runs: give one of them" << endmsg;
    exit(1);
  }
}

}  // namespace

// A rough estimate in bytes, computed in double so that many starts cannot overflow an integer.
// For 10 parameters a start point takes 256 + 960 = 1216 and a minimum 2048 + 2 * (880 + 640) =
// 5088, together 6304 bytes; a million such starts need about 6.3 GB. The covariance makes it grow
// with the square of the number of parameters.
double migradStartsBytes(unsigned int nStarts, std::size_t nParameters) {
  const double n = double(nParameters);
  // A start point: the parameters with their names and limits; a start's
  // minimum: its parameters, errors and covariance, twice (with limits and
  // continued without them).
  const double startPoint = 256. + 96. * n;
  const double minimum = 2048. + 2. * (8. * n * (n + 1.) + 64. * n);
  return double(nStarts) * (startPoint + minimum);
}

void requireStartsFitMemory(unsigned int nStarts, std::size_t nParameters) {
  const double needed = migradStartsBytes(nStarts, nParameters);
  // sysconf gives -1 for a value it cannot tell. If that happens to one of the two, the product is
  // negative and the test below lets the run go on without a memory check.
  const double physical = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
  if (physical > 0. && needed > 0.5 * physical) {
    LogAlert << "-nstarts " << nStarts << " needs about " << needed / 1e9 << " GB of memory ("
             << migradStartsBytes(1, nParameters) << " bytes per start of " << nParameters
             << " parameters), more than half of the " << physical / 1e9
             << " GB of this machine: ask for fewer starts" << endmsg;
    exit(1);
  }
}

// Values stay text until the scan is over, so a switch given twice counts with its last value and
// each check can quote what the user typed.
GradfitRunConfig settleGradfitRunConfig(int argc, char* argv[]) {
  GradfitRunConfig config;
  std::string msgModeStr = "default";
  std::string jmaxStr = std::to_string(defaultJMax);
  std::string pbarmomStr = std::to_string(defaultPbarMom);
  std::string nstartsStr = "1";
  std::string seedStr = "1";
  std::string threadsStr = "0";
  std::string minimizerStr = "migrad";
  std::string wavesStr, excludeStr, scanStr, selectPointsStr = "30", selectPathsStr = "1", selectPolishStr = "3",
              lrToysStr = "0";
  EventWeightArguments weightArgs;
  std::string bootstrapStr = "0";

  // Flags are read in a pass of their own because the scan below stops before the last argument:
  // in "-jmax 2 -cache" it ends after the 2, and -cache is found only here.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-minos") == 0) config.minos = true;
    if (std::strcmp(argv[i], "-gradient") == 0) config.gradient = true;
    if (std::strcmp(argv[i], "-profiles") == 0) config.profiles = true;
    if (std::strcmp(argv[i], "-cache") == 0) config.cache = true;
    if (std::strcmp(argv[i], "-select") == 0) config.select = true;
    if (std::strcmp(argv[i], "-noparabola") == 0) config.parabolaCheck = false;
  }

  // The scan never takes the last argument as a switch, and stops at the
  // first argument that is no switch.
  optind = 1;
  // Stopping one short of the end guarantees that a switch met in the loop has an argument after
  // it, so taking its value cannot run past argv.
  while (optind < argc - 1 && isSwitch(argv[optind])) {
    // A recognised switch sets target to the text its value goes into. Names not listed here are
    // offered to the event weight switches, and a null pointer after that means that nobody knows
    // the switch, unless it is a flag.
    const std::string arg = argv[optind];
    std::string* target = nullptr;
    if (arg == "-msg") target = &msgModeStr;
    else if (arg == "-jmax") target = &jmaxStr;
    else if (arg == "-pbarmom") target = &pbarmomStr;
    else if (arg == "-nstarts") target = &nstartsStr;
    else if (arg == "-seed") target = &seedStr;
    else if (arg == "-threads") target = &threadsStr;
    else if (arg == "-minimizer") target = &minimizerStr;
    else if (arg == "-waves") target = &wavesStr;
    else if (arg == "-exclude") target = &excludeStr;
    else if (arg == "-scanjmax") target = &scanStr;
    else if (arg == "-selectpoints") target = &selectPointsStr;
    else if (arg == "-selectpaths") target = &selectPathsStr;
    else if (arg == "-selectpolish") target = &selectPolishStr;
    else if (arg == "-significance") target = &config.significance;
    else if (arg == "-lrtoys") target = &lrToysStr;
    else if (arg == "-bootstrap") target = &bootstrapStr;
    else target = eventWeightSwitch(arg, weightArgs);

    // Flags are asked for first, since they have no target either and would otherwise be reported
    // as unknown.
    if (isFlag(arg)) {
      ++optind;  // a flag takes no value; all flags were read before the scan
    } else if (target != nullptr) {
      ++optind;
      *target = argv[optind];
      ++optind;  // taken, also when it begins with a minus (-backgroundscale -0.5)
    } else {
      // An unknown switch is only warned about. Its value, if it has one, is passed over by the
      // loop below, which moves on to the next argument with a leading minus.
      LogWarn << "Unknown switch: " << arg << endmsg;
      ++optind;
    }
    while (optind < argc && !isSwitch(argv[optind])) ++optind;
  }
  // The scan leaves the last argument alone, as no value can follow it; a
  // flag needs none.

  bool knownWord = false;
  // Without -msg the word is still "default", which is not a known one: the level becomes DEBUG
  // and the warning below appears.
  const log4cpp::Priority::PriorityLevel level = levelFromWord(msgModeStr, knownWord);
  ErrLogger::instance()->setLevel(level);
  if (!knownWord) {
    LogWarn << "ErrorLogger not (properly) set -> Use mode 'DEBUG' " << endmsg;
  }

  config.jMax = readUnsigned(jmaxStr, "-jmax", defaultJMax);
  config.pbarMom = readUnsigned(pbarmomStr, "-pbarmom", defaultPbarMom);
  config.nStarts = readUnsigned(nstartsStr, "-nstarts", 1);
  config.seed = readUnsigned(seedStr, "-seed", 1);
  // 0 passes the upper limit below and stands for the machine's hardware threads.
  config.threads = readUnsigned(threadsStr, "-threads", 0);
  config.bootstrap = readUnsigned(bootstrapStr, "-bootstrap", 0);
  if (config.threads > maxThreads) {
    LogAlert << "the value of -threads must be at most " << maxThreads << ": " << threadsStr << endmsg;
    exit(1);
  }
  if (minimizerStr != "migrad" && minimizerStr != "newton") {
    LogAlert << "the value of -minimizer must be migrad or newton: " << minimizerStr << endmsg;
    exit(1);
  }
  config.newton = minimizerStr == "newton";
  // Newton's minimiser takes the exact derivatives: the errors and profile
  // fits then take them too.
  if (config.newton) config.gradient = true;
  // Without this a run of 0 starts would have no minimum to take as its result.
  if (config.nStarts == 0) {
    LogAlert << "the value of -nstarts must be at least 1: " << nstartsStr << endmsg;
    exit(1);
  }
  if (config.nStarts > maxStarts) {
    LogAlert << "the value of -nstarts must be at most " << maxStarts << " (each start is a Migrad fit): "
             << nstartsStr << endmsg;
    exit(1);
  }

  // May replace config.jMax by the upper end of a scan, so it must stay after the conversion of
  // -jmax and before the setup is made.
  settleWaveSwitches(config, wavesStr, excludeStr, scanStr, selectPointsStr, lrToysStr);
  config.selectPaths = readUnsigned(selectPathsStr, "-selectpaths", 1);
  config.selectPolish = readUnsigned(selectPolishStr, "-selectpolish", 3);
  if (config.selectPaths == 0) {
    LogAlert << "the value of -selectpaths must be at least 1: " << selectPathsStr << endmsg;
    exit(1);
  }

  // The assignment replaces the whole setup, so the cache switch and the event weights can only be
  // filled in after it.
  config.setup = omegaPiSetupFromEnvironment(config.jMax, config.pbarMom);
  config.setup.basisCache = config.cache;
  config.setup.weights = eventWeightInputs(weightArgs);
  LogInfo << "data file: " << config.setup.files.data << endmsg;
  LogInfo << "mc file: " << config.setup.files.mc << endmsg;
  return config;
}
