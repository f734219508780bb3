/*
 * Turns the command line and the configuration file of a fit into checked settings, with
 * Boost.Program_options doing the reading. One table, configOptions, ties the name of each
 * configuration option to the variable it fills; the defaults, the declarations for the parser,
 * the echo and the text of the shipped file are all drawn from that table, so they stay in step.
 * Reading goes in stages: store converts the text into a variables map, notify copies the values
 * into the caller's structure, and the checks on ranges and combinations follow. Both parse
 * functions log the reason for a failure and return false, and the caller's structure may be
 * partly filled by then.
 */
#include "Examples/evoPbarpToOmegaPi/GOmegaPiOptions.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include <boost/program_options.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cmath>
#include <fstream>
#include <functional>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <type_traits>
#include <vector>

namespace po = boost::program_options;

namespace Gem {
namespace GenEvA {

namespace {

// An unsigned option value.  The plain conversion would turn "-1" into the
// largest value of the type; here a sign or a value beyond the type's range
// is a malformed value.
template <typename T>
struct NonNegative {
  // Left as it was when a read fails, so it means something only after a successful read or an
  // explicit initialisation.
  T value;
};

// Program_options converts the option's text through this operator, and a set failbit makes it
// report an invalid value. The blanks are skipped first so that the peek below sees the sign and
// not a space in front of it.
template <typename T>
std::istream& operator>>(std::istream& is, NonNegative<T>& v) {
  is >> std::ws;
  // Peeking leaves the character in the stream, so an unsigned number is still read whole
  // afterwards. A plus sign is refused as well as a minus sign.
  if (is.peek() == '-' || is.peek() == '+') {
    is.setstate(std::ios::failbit);
    return is;
  }
  // Reads into the widest unsigned type so that the range test sees the full number: for a 16-bit
  // T, 70000 arrives intact, exceeds 65535 and fails instead of wrapping to 4464. A number too
  // large even for this type makes the extraction itself fail.
  unsigned long long x = 0;
  if (is >> x) {
    if (x > std::numeric_limits<T>::max())
      is.setstate(std::ios::failbit);
    else
      v.value = static_cast<T>(x);
  }
  return is;
}

// Needed by default_value, which turns the default into text for the help output.
template <typename T>
std::ostream& operator<<(std::ostream& os, const NonNegative<T>& v) {
  return os << v.value;
}

// Declares an unsigned option whose value is read through NonNegative and unwrapped into target.
// The notifier keeps a reference, so target must live until notify has run.
template <typename T>
po::typed_value<NonNegative<T> >* nonNegative(T& target, T defaultValue) {
  // Gives target its default at once, before any parsing; notify later overwrites it with the
  // value read or with the same default.
  target = defaultValue;
  return po::value<NonNegative<T> >()
      ->default_value(NonNegative<T>{defaultValue})
      ->notifier([&target](const NonNegative<T>& v) { target = v.value; });
}

// What the configuration file sets: the settings, and two values used only
// here (the recombination scheme as written, checked and mapped after
// parsing, and whether to echo).
struct FileValues {
  // A reference to the caller's settings: what notify stores goes straight into them, even if a
  // later check then rejects the file.
  GOmegaPiConfig& config;
  boost::uint16_t recombination;
  bool verbose;
};

// One option of the configuration file.
struct ConfigOption {
  // Compared by address when the shipped file is written, so it must be one of the heading
  // constants below; another string with the same characters would not match.
  const char* section;  // its heading in the configuration file
  const char* name;
  const char* comment;  // its lines in the configuration file ("": the one above covers it)
  bool echoed;
  std::string defaultText;
  std::string shippedText;  // its value in the shipped configuration file
  // This function and the two after it hold references to the variable being set, so the option
  // must not be used after that variable is gone.
  std::function<void(po::options_description&)> declare;
  std::function<void()> setDefault;
  std::function<void(std::ostream&)> writeValue;
};

// Writes both the default text and the echoed values, so a setting looks the same in the shipped
// file and in the log.
template <typename T>
void writeOptionValue(std::ostream& os, const T& value) {
  os << value;
}
// For a bool this non-template overload wins over the template, which gives the words true and
// false instead of 1 and 0.
void writeOptionValue(std::ostream& os, bool value) { os << (value ? "true" : "false"); }

// Unsigned numbers are read without wrapping around, the rest as their type
// reads itself.
template <typename T>
po::typed_value<NonNegative<T> >* declaredValue(T& target, T defaultValue, std::true_type) {
  // The two overloads return different types, so the choice has to fall at compile time; the
  // unnamed true_type or false_type argument makes it.
  return nonNegative<T>(target, defaultValue);
}
// Also takes bool: std::is_unsigned holds for bool, so option excludes it by name, and
// program_options then reads words such as true and false. Signed numbers come this way too, which
// lets a minus sign through to the later checks.
template <typename T>
po::typed_value<T>* declaredValue(T& target, T defaultValue, std::false_type) {
  return po::value<T>(&target)->default_value(defaultValue);
}

// Builds the table entry for one setting. Nothing is declared or assigned here; that happens when
// the stored functions run. They capture target by reference, the default by value and help as a
// bare pointer, so help should be a string literal.
template <typename T>
ConfigOption option(const char* section, const char* name, const char* shortName, T& target, T defaultValue,
                    const char* help, const char* comment, bool echoed = true) {
  std::ostringstream text;
  writeOptionValue(text, defaultValue);
  const std::string defaultText = text.str();
  // Program_options takes a long and a short name joined by a comma, so sortingScheme with the
  // short name o is declared as "sortingScheme,o"; an empty short name adds no comma.
  const std::string declaredName = shortName[0] ? std::string(name) + "," + shortName : std::string(name);
  using readUnsigned = std::integral_constant<bool, std::is_unsigned<T>::value && !std::is_same<T, bool>::value>;
  // The values must follow the order of the members of ConfigOption. The default text is given
  // twice because the shipped text equals it until shipped replaces it.
  return ConfigOption{section,
                      name,
                      comment,
                      echoed,
                      defaultText,
                      defaultText,
                      [declaredName, &target, defaultValue, help](po::options_description& d) {
                        d.add_options()(declaredName.c_str(), declaredValue(target, defaultValue, readUnsigned()),
                                        help);
                      },
                      [&target, defaultValue] { target = defaultValue; },
                      [&target](std::ostream& os) { writeOptionValue(os, target); }};
}

// An option that the shipped configuration file sets to another value than
// its default (the value a file without it takes).
template <typename T>
ConfigOption shipped(ConfigOption o, T shippedValue) {
  // Changes nothing but the text for the shipped file. The default used by the parser stays:
  // maxIterations is shipped as 20000, yet a file without that line still gets 2000.
  std::ostringstream text;
  writeOptionValue(text, shippedValue);
  o.shippedText = text.str();
  return o;
}

// The global search of the shipped file (docs/evofit.md: the global search).
// The search ends on its epochs without a new best; the iterations and the
// restarts are safety limits only.
const boost::uint32_t kShippedMaxIterations = 20000;
// Must stay above 0 as long as the shipped maxRestarts is above 0, because parseConfigFile refuses
// restarts without a stall test.
const boost::uint32_t kShippedStallGenerations = 10;
const double kShippedStallTolerance = 0.05;
const boost::uint32_t kShippedMaxRestarts = 30;
const double kShippedNicheRadius = 0.2;

// These headings serve as identities as well as text: the options and the sections array share the
// same pointers, and shippedConfigFileText compares those.
const char* const randomNumbers = "random numbers";
const char* const algorithm = "the evolutionary algorithm";
const char* const networked = "networked mode (-p 2)";
const char* const globalSearch = "the global search (all off by default: the plain evolution strategy)";
const char* const analysis = "the analysis";
// Sets the order of the sections in the shipped file. An option whose heading is not in this array
// would be parsed and echoed but not written to that file.
const char* const sections[] = {randomNumbers, algorithm, globalSearch, networked, analysis};

// The options in the order of the echo (the configuration file groups them
// by section, in this order within each).
std::vector<ConfigOption> configOptions(FileValues& v) {
  // The entries built below refer to members of c and of v, so both must outlive the returned
  // vector.
  GOmegaPiConfig& c = v.config;
  // A new setting needs one entry here to get its default, its parser declaration, its echo and
  // its line in the shipped file. An entry with an empty comment relies on the entry before it in
  // the same section for its explanation, so such neighbours must stay together.
  return {
      option<boost::uint16_t>(randomNumbers, "nProducerThreads", "", c.nProducerThreads, 10,
                              "The amount of random number producer threads",
                              "Threads that fill arrays of random numbers ahead of demand (at most 256)."),
      option<boost::uint16_t>(algorithm, "nEvaluationThreads", "", c.nEvaluationThreads, 4,
                              "The amount of threads processing individuals simultaneously",
                              "Individuals evaluated at once in multi-threaded mode (-p 1); taken modulo\n"
                              "256, 0 means one per hardware thread.",
                              false),
      option<std::size_t>(algorithm, "populationSize", "", c.populationSize, 100, "The size of the super-population",
                          "Size of the population and number of parents (populationSize >= 2 nParents)."),
      option<std::size_t>(algorithm, "nParents", "", c.nParents, 5, "The number of parents in the population", ""),
      shipped(option<boost::uint32_t>(algorithm, "maxIterations", "", c.maxIterations, 2000,
                                      "Maximum number of iterations in the population",
                                      "Stop after this many iterations or minutes (at most 525600, a year),\n"
                                      "whichever comes first."),
              kShippedMaxIterations),
      option<long>(algorithm, "maxMinutes", "", c.maxMinutes, 10,
                   "The maximum number of minutes the optimization of the population should run", ""),
      option<boost::uint32_t>(
          algorithm, "reportIteration", "", c.reportIteration, 1,
          "The number of iterations after which information should be emitted in the super-population",
          "Report (standard output, ./result.C, ./result.csv) every this many iterations."),
      option<boost::uint16_t>(algorithm, "rScheme", "", v.recombination, 2,
                              "The recombination scheme for the super-population",
                              "Recombination: 0 default (equal shares), 1 random, 2 by value (better\n"
                              "parents more often)."),
      option<sortingMode>(algorithm, "sortingScheme", "o", c.smode, MUPLUSNU,
                          "Determines whether sorting is done in MUPLUSNU (0), MUCOMMANU (1)  or MUNU1PRETAIN (2) mode",
                          "Selection: 0 MUPLUSNU (parents and children compete), 1 MUCOMMANU\n"
                          "(children only), 2 MUNU1PRETAIN (children only, the best parent is kept)."),
      option<bool>(algorithm, "verbose", "", v.verbose, true, "Whether additional information should be emitted",
                   "Echo these settings at the start.", false),
      option<std::size_t>(randomNumbers, "arraySize", "", c.arraySize, 1000,
                          "The size of the buffer with random arrays in the random factory",
                          "Length of each array of random numbers (at least 1)."),
      option<boost::uint32_t>(
          networked, "processingCycles", "", c.processingCycles, 1,
          "The maximum number of cycles a client should perform mutations before it returns without success",
          "Mutation cycles of a child on a client: the client mutates and evaluates\n"
          "up to this many times from the child's parent and returns the first\n"
          "improvement.  1 gives exactly the children (and the result) of the serial run."),
      option<bool>(networked, "returnRegardless", "", c.returnRegardless, true,
                   "Specifies whether results should be returned even if they are not better than before",
                   "With processingCycles > 1: whether a client returns its last attempt even\n"
                   "if it is not better than the parent (otherwise the child stays the parent)."),
      option<boost::uint32_t>(
          networked, "waitFactor", "", c.waitFactor, 5,
          "Influences the maximum waiting time of the GBrokerEA after the arrival of the first evaluated individuum",
          "An individual not back after waitFactor times the longest round trip so\n"
          "far (at least 2 s) goes to another client; 0 waits as long as its client\n"
          "stays connected.",
          false),
      option<bool>(networked, "fullArchive", "", c.fullArchive, false,
                   "Whether the server sends clients the full archive with every event record",
                   "Send each client the full archive of an individual with all event records\n"
                   "(about 1.4 kB per event) instead of the compact one with what the likelihood\n"
                   "reads (the data basis rows, about 16 bytes per coupling component and data\n"
                   "event, and the MC sums).  Both give the same fitness to the last bit.",
                   false),
      option<boost::uint32_t>(networked, "batchSize", "", c.batchSize, 0,
                              "The number of children handed to a client at once (0: sized to the clients' speed)",
                              "Children handed to a client at once (at most 4096).  0 sizes each hand-over\n"
                              "to about 3 ms of the clients' work, and to at least two hand-overs per\n"
                              "client and generation, so that the last ones spread over the clients;\n"
                              "a client holds two hand-overs at a time, so a fixed size above\n"
                              "populationSize / (2 clients) leaves clients idle.",
                              false),
      option<unsigned int>(analysis, "jMax", "", c.jMax, defaultJMax, "choose jmax",
                           "Maximal spin of the pbar p initial states, from 1 to 10."),
      option<unsigned int>(analysis, "pbarMom", "", c.pbarMom, defaultPbarMom, "choose pbar momentum",
                           "Beam momentum in MeV/c: 600 or 1940."),
      option<std::string>(analysis, "waves", "", c.waves, "", "the waves to fit (empty: all)",
                          "The waves fitted, the others fixed at 0: coupling names as the result\n"
                          "files write them (J3P1C-1L4S1T0), without the group suffix, or J^PC (3+-),\n"
                          "separated by commas, or a file of such names; empty: every wave.",
                          false),
      option<std::string>(analysis, "exclude", "", c.exclude, "", "the waves to leave out",
                          "The waves left out (fixed at 0), named as for waves.", false),
      option<int>(analysis, "errLogMode", "", c.errLogMode, -1, "choose mode for Error logger",
                  "Logger level: -1 DEBUG, 0 and 1 INFO, 2 WARN, 3 and 4 ERROR, 5 ALERT."),
      option<boost::uint64_t>(randomNumbers, "seed", "", c.seed, 1,
                              "The seed of the random numbers: the same seed gives the same result",
                              "Seed of the random numbers: the same seed gives the same best individual,\n"
                              "serial (-p 0) and multi-threaded (-p 1) alike."),
      shipped(option<bool>(analysis, "migradPolish", "", c.migradPolish, false,
                           "Whether Migrad should refine the distinct parents and give the errors",
                           "Migrad from each distinct parent (and each epoch's best) after the\n"
                           "evolution, continued without limits as in gradfit; the best minimum is the\n"
                           "result, with Hesse errors.  Without it the result has no errors."),
              true),
      shipped(option<boost::uint32_t>(globalSearch, "stallGenerations", "", c.stallGenerations, 0,
                                      "Generations without an improvement of the best by more than stallTolerance "
                                      "after which an epoch has stalled (0: no stall test)",
                                      "Stall test: an epoch has stalled when its best has not improved by more\n"
                                      "than stallTolerance for stallGenerations generations (0: no test).  A run\n"
                                      "that ends on it has converged."),
              kShippedStallGenerations),
      shipped(option<double>(globalSearch, "stallTolerance", "", c.stallTolerance, 1e-4,
                             "The improvement of the best fitness that counts for the stall test", ""),
              kShippedStallTolerance),
      shipped(option<boost::uint32_t>(globalSearch, "maxRestarts", "", c.maxRestarts, 0,
                                      "Restarts from fresh points at a stall (needs stallGenerations > 0)",
                                      "At a stall, up to maxRestarts times: new parents drawn anywhere within\n"
                                      "the bounds, with the start step sizes; the best of every epoch is kept.\n"
                                      "After the last restart a stall ends the run."),
              kShippedMaxRestarts),
      shipped(option<double>(globalSearch, "nicheRadius", "", c.nicheRadius, 0.,
                             "Distance of the couplings within which only the better individual becomes a parent",
                             "Niching: of individuals whose couplings r e^{i phi} lie closer than\n"
                             "nicheRadius (Euclidean, each group turned to a real first coupling) to a\n"
                             "better one, only the better one becomes a parent (0: no niching)."),
              kShippedNicheRadius),
      option<boost::uint32_t>(globalSearch, "stallEpochs", "", c.stallEpochs, 3,
                              "Epochs in a row without a new best by more than stallTolerance that end the "
                              "search (0: only maxRestarts ends it)",
                              "With restarts: the run ends when stallEpochs epochs in a row bring no new\n"
                              "best of the run by more than stallTolerance, the minima that the polish\n"
                              "finds at each stall included (0: it ends after maxRestarts restarts);\n"
                              "maxRestarts, maxIterations and maxMinutes are then only safety limits.\n"
                              "With migradPolish, each stalled epoch's distinct parents are polished\n"
                              "with Migrad, and no restart draws a parent within nicheRadius of a\n"
                              "minimum found so far.",
                              false),
      option<std::string>(analysis, "dataWeights", "", c.weights.dataWeights, "",
                          "File of the data weights, one a line in event order (empty: none)",
                          "Weighted data (empty: none): a file of one weight per data event, one a\n"
                          "line in event order (sWeights, sideband subtraction); a background event\n"
                          "file whose events join the data with the weights of backgroundWeights (a\n"
                          "file) or backgroundScale (one number for all); a file of MC weights.  The\n"
                          "errors of a weighted fit are the sandwich covariance.",
                          false),
      option<std::string>(analysis, "background", "", c.weights.background, "", "Background event file", "",
                          false),
      option<std::string>(analysis, "backgroundWeights", "", c.weights.backgroundWeights, "",
                          "File of the background weights", "", false),
      option<std::string>(analysis, "backgroundScale", "", c.weights.backgroundScale, "",
                          "The weight of every background event", "", false),
      option<std::string>(analysis, "mcWeights", "", c.weights.mcWeights, "", "File of the MC weights", "", false),
  };
}

// The recombination schemes of the file's numbers 0, 1 and 2.
bool recombinationScheme(boost::uint16_t number, recoScheme& scheme) {
  // For any other number scheme keeps the value it had and the result is false; the caller has to
  // report it.
  switch (number) {
    case 2: scheme = VALUERECOMBINE; return true;
    case 1: scheme = RANDOMRECOMBINE; return true;
    case 0: scheme = DEFAULTRECOMBINE; return true;
    default: return false;
  }
}

// The largest configuration file that is read: a file of a few hundred
// bytes holds every option.
const long long maxConfigFileBytes = 1 << 20;

// Why configFile cannot be read as a configuration file, or "" when it
// can: only a regular file (a folder would read as an empty file and run
// with the defaults, a device such as /dev/zero would never end).
std::string whyConfigUnreadable(const std::string& configFile) {
  // stat follows symbolic links, so a link to a regular file is accepted.
  struct stat info;
  if (stat(configFile.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // The limit is 1048576 bytes, and a file of exactly that size still passes.
  if (info.st_size > maxConfigFileBytes)
    return "larger than " + std::to_string(maxConfigFileBytes) + " bytes (" + std::to_string(info.st_size) + ")";
  return "";
}

// Strips blanks, tabs and carriage returns from both ends. The carriage return matters for files
// with Windows line ends, where getline leaves one on each line: "  seed \r" becomes "seed".
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  // Text of nothing but blanks ends here, since npos could not be used as a start position below.
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(" \t\r") + 1 - begin);
}

// The line numbers (from 1) of the lines of the file that set `name`.
std::vector<int> linesSetting(const std::string& configFile, const std::string& name) {
  // Opens the file afresh, because the parser works on a stream of its own and its errors carry no
  // line number.
  std::vector<int> numbers;
  std::ifstream in(configFile.c_str());
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Drops a trailing comment before looking for the equals sign. Without a '#', find returns
    // npos and substr keeps the whole line. "nParents = 5  # few" gives the key nParents.
    const std::string text = trimmed(line.substr(0, line.find('#')));
    const size_t equals = text.find('=');
    // The whole key must match, so a search for waves does not stop at a line whose key merely
    // begins with that word.
    if (equals != std::string::npos && trimmed(text.substr(0, equals)) == name) numbers.push_back(number);
  }
  return numbers;
}

// The line number (from 1) of the first line of the file that reads `text`
// once trimmed, 0 if none does.
int lineReading(const std::string& configFile, const std::string& text) {
  std::ifstream in(configFile.c_str());
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before the comparison, so the first line is 1 and 0 stays free to mean that no line
    // matched.
    ++number;
    if (trimmed(line) == trimmed(text)) return number;
  }
  return 0;
}

// Where in the file a parse error is: "line N (key K): " or "".
std::string placeOf(const std::string& configFile, const po::error& e) {
  // Has to be tested first: a syntax error also derives from error_with_option_name and would
  // otherwise be taken for an error about a key. It carries the text of the offending line, which
  // is then searched for in the file.
  if (const auto* syntax = dynamic_cast<const po::invalid_config_file_syntax*>(&e)) {
    const int line = lineReading(configFile, syntax->tokens());
    return line > 0 ? "line " + std::to_string(line) + ": " : "";
  }
  // Covers errors tied to an option, such as an unknown key, a malformed value or a key given
  // twice. Other errors get no place and are reported by their message alone.
  const auto* withName = dynamic_cast<const po::error_with_option_name*>(&e);
  if (!withName) return "";
  std::string name = withName->get_option_name();
  // The name may carry the dashes of the command line form: "--seed" becomes "seed". A name of
  // dashes alone has no other character, so the erase empties it and the next line returns.
  name.erase(0, name.find_first_not_of('-'));
  if (name.empty()) return "";
  const std::vector<int> lines = linesSetting(configFile, name);
  // The key is still worth naming when no line can be found for it.
  if (lines.empty()) return "key " + name + ": ";
  // A key given twice is wrong in its second line.
  const bool repeated = dynamic_cast<const po::multiple_occurrences*>(&e) != nullptr && lines.size() > 1;
  return "line " + std::to_string(repeated ? lines[1] : lines[0]) + " (key " + name + "): ";
}

// Bytes of the random factory's buffer: its arrays ahead of demand and one
// per producer thread, each of arraySize doubles.
double randomBufferBytes(const GOmegaPiConfig& c) {
  // Computed in double from the first factor on, so a huge arraySize gives a large result instead
  // of wrapping around in integer arithmetic. With arraySize 1000 and 8-byte doubles, each
  // producer thread adds 8000 bytes.
  return (double(Gem::Util::DEFAULTFACTORYBUFFERSIZE) + double(c.nProducerThreads) + 1.) * double(c.arraySize) * sizeof(double);
}

// The values the layers below cannot take, each with its reason; empty when
// every value can be used.
std::vector<std::string> unusableValues(const GOmegaPiConfig& c) {
  // All problems are gathered before returning, so one run shows the user every value to change.
  std::vector<std::string> problems;
  // The first argument is the condition that must hold; the text is kept when it does not.
  auto check = [&problems](bool ok, const std::string& text) {
    if (!ok) problems.push_back(text);
  };
  check(c.nParents >= 1, "nParents = 0: the population needs at least one parent");
  check(c.arraySize >= 1, "arraySize = 0: the random factory needs arrays of at least one number");
  check(c.nProducerThreads <= maxProducerThreads,
        "nProducerThreads = " + std::to_string(c.nProducerThreads) + ": at most " +
            std::to_string(maxProducerThreads) + " producer threads");
  // Needed here because maxMinutes is a signed type and is read without the sign check of
  // NonNegative.
  check(c.maxMinutes >= 0, "maxMinutes = " + std::to_string(c.maxMinutes) + ": a time limit cannot be negative");
  check(c.maxMinutes <= maxMinutesLimit, "maxMinutes = " + std::to_string(c.maxMinutes) + ": at most " +
                                             std::to_string(maxMinutesLimit) + " minutes (a year)");
  // sysconf returns -1 when it cannot answer. If one of the two calls fails, the product is
  // negative and the memory test below is skipped.
  const double physical = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
  const double buffer = randomBufferBytes(c);
  // On a machine with 16 GB, arrays of more than 8 GB are refused and exactly half still passes.
  // An arraySize of 0 has its own message above.
  if (c.arraySize >= 1 && physical > 0. && buffer > 0.5 * physical) {
    std::ostringstream text;
    text << "arraySize = " << c.arraySize << ": the random factory's arrays would need about " << buffer / 1e9
         << " GB of memory, more than half of the " << physical / 1e9 << " GB of this machine";
    problems.push_back(text.str());
  }
  return problems;
}

}  // namespace

// Gives the machine's own name, or localhost when there is none to be had. gethostname may leave a
// cut-off name without its final zero; the array starts zeroed and its last byte is not offered to
// the call, so the string is terminated in either case.
std::string defaultServerHost() {
  char name[256] = {0};
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  return name;
}

// Reads the switches into c, checks the mode and echoes the settings. A request for help returns
// false just like an error, so false means that there is no run to start.
bool parseCommandLine(int argc, char** argv, GOmegaPiCommandLine& c) {
  // Serves twice: as the source of the defaults declared below, and as the yardstick that decides
  // on the echo at the end.
  const GOmegaPiCommandLine defaults;
  try {
    po::options_description desc("Usage: evaluator [options]");
    desc.add_options()("help,h", "emit help message")(
        "configFile,c", po::value<std::string>(&c.configFile)->default_value(defaults.configFile),
        "The name of the configuration file holding further configuration options")(
        "parallelizationMode,p", nonNegative<boost::uint16_t>(c.parallelizationMode, defaults.parallelizationMode),
        "Whether or not to run this optimization in serial mode (0), multi-threaded (1) or networked (2) mode")(
        "serverMode,s",
        "Whether to run networked execution in server or client mode. The option only gets evaluated if "
        "\"--parallelizationMode=2\"")("ip", po::value<std::string>(&c.ip)->default_value(defaults.ip),
                                       "The ip of the server")(
        "port", nonNegative<unsigned short>(c.port, defaults.port), "The port of the server")(
        "serMode", po::value<serializationMode>(&c.serMode)->default_value(defaults.serMode),
        "Specifies whether serialization shall be done in TEXTMODE (0), XMLMODE (1) or BINARYMODE (2)");

    po::variables_map vm;
    // No positional arguments: a word without a switch (a configuration
    // file named without -c) would otherwise be dropped silently.
    const po::positional_options_description noPositional;
    // This inner handler exists to name the stray word; other parsing errors pass on to the
    // general handler at the end of the function.
    try {
      po::store(po::command_line_parser(argc, argv).options(desc).positional(noPositional).run(), vm);
    } catch (const po::too_many_positional_options_error&) {
      std::string stray;
      // Guesses which words were stray: one without a leading dash that comes first, follows
      // another plain word, or follows a switch that already has its value after '='. In "-p 1
      // my.cfg" the 1 belongs to -p and my.cfg is listed. The guess can come out empty, as for
      // "-p1 my.cfg", so the message allows for that.
      for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-' && (i == 1 || argv[i - 1][0] != '-' || std::strchr(argv[i - 1], '=') != nullptr))
          stray += std::string(stray.empty() ? "" : " ") + argv[i];
      LogError << "Error parsing the command line: an argument without an option"
               << (stray.empty() ? std::string() : " (" + stray + ")")
               << "; the configuration file is given with -c or --configFile" << endmsg;
      return false;
    }
    // Until this call the values sit in vm; it copies them into c, so the checks on c have to come
    // after it.
    po::notify(vm);

    if (vm.count("help")) {
      std::ostringstream help;
      help << desc;
      LogError << help.str() << endmsg;
      return false;
    }

    // Reset by hand because serverMode is declared without a value: notify does not write it, and
    // its presence shows only in vm.
    c.serverMode = false;
    // Must come before the echo, which uses the mode as an index into an array of three words.
    if (c.parallelizationMode > 2) {
      LogError << "Error: the \"-p\" or \"--parallelizationMode\" option may only assume the\n"
               << "values 0 (serial), 1 (multi-threaded) or 2 (networked). Leaving ..." << endmsg;
      return false;
    }
    // Without -p 2 the switch is accepted and has no effect.
    if (c.parallelizationMode == 2 && vm.count("serverMode")) c.serverMode = true;

    // A run that changes nothing but the configuration file or serMode gets no echo.
    if (c.parallelizationMode != defaults.parallelizationMode || c.ip != defaults.ip || c.port != defaults.port) {
      static const char* modeWords[3] = {"serial", "multi-threaded", "networked"};
      std::ostringstream echo;
      echo << "\nRunning with the following command line options:\n"
           << "configFile = " << c.configFile << "\n"
           << "parallelizationMode = " << modeWords[c.parallelizationMode] << "\n"
           << "serverMode = " << (c.serverMode ? "true" : "false") << "\n"
           << "ip = " << c.ip << "\n"
           << "port = " << c.port << "\n"
           << "serMode = " << c.serMode << "\n";
      LogInfo << echo.str() << endmsg;
    }
    return true;
  } catch (...) {
    // Malformed values end here too: "-p 70000" does not fit 16 bits and fails in the conversion,
    // whereas "-p 7" converts and gets the message about the mode above.
    LogError << "Error parsing the command line" << endmsg;
    return false;
  }
}

// Takes the defaults from the option table by running the setDefault of each entry on this object,
// so a default is changed in the table and not here.
GOmegaPiConfig::GOmegaPiConfig() {
  // The 0 and false are placeholders; setDefault replaces them with the table's 2 and true.
  FileValues v{*this, 0, false};
  for (const ConfigOption& o : configOptions(v)) o.setDefault();
  // Has to follow the loop, which puts the number 2 into v; that maps to VALUERECOMBINE. The
  // result can be ignored because 2 is a known scheme.
  recombinationScheme(v.recombination, rScheme);
}

// Reads the file into c and then checks the outcome. An option absent from the file is set to the
// table's default, whatever c held before. When the result is false, c may already hold values
// from the file and should not be used.
bool parseConfigFile(const std::string& configFile, GOmegaPiConfig& c) {
  // The words empty and unknown are refused as names only in exactly this form; a file really
  // called that can be given as ./empty.
  if (configFile.empty() || configFile == "empty" || configFile == "unknown") {
    LogError << "Error: Invalid configuration file name given: \"" << configFile << "\"" << endmsg;
    return false;
  }
  try {
    FileValues v{c, 0, false};
    const std::vector<ConfigOption> options = configOptions(v);
    po::options_description config("Allowed options");
    // Ties each option to its member of c, which is why c and v have to stay in place until notify
    // is done.
    for (const ConfigOption& o : options) o.declare(config);

    const std::string unreadable = whyConfigUnreadable(configFile);
    std::ifstream ifs(configFile.c_str());
    // The second test is needed because stat also succeeds on a file that the user may not read;
    // the open then fails, and errno gives the reason.
    if (!unreadable.empty() || !ifs.good()) {
      LogError << "Error accessing configuration file " << configFile << ": "
               << (unreadable.empty() ? std::string(std::strerror(errno)) : unreadable) << endmsg;
      return false;
    }
    po::variables_map vm;
    try {
      // The false forbids unregistered options, so a misspelt key is an error and not silently
      // ignored.
      po::store(po::parse_config_file(ifs, config, false), vm);
      po::notify(vm);
    } catch (const po::error& e) {
      LogError << "Error parsing the configuration file " << configFile << ": " << placeOf(configFile, e)
               << e.what() << endmsg;
      return false;
    }
    // Works on the finished values, defaults included, so it has to follow notify.
    const std::vector<std::string> problems = unusableValues(c);
    if (!problems.empty()) {
      std::ostringstream text;
      text << "Error: the configuration file " << configFile << " sets values that cannot be used:";
      for (const std::string& p : problems) text << "\n  " << p;
      LogError << text.str() << endmsg;
      return false;
    }

    // With 5 parents a population of 10 is the smallest accepted; the defaults, 100 and 5, pass.
    if (c.populationSize < 2 * c.nParents) {
      LogError << "Error: Invalid number of parents inpopulation\n"
               << "nParents       = " << c.nParents << "\n"
               << "populationSize = " << c.populationSize << endmsg;
      return false;
    }
    // The comparisons are written as !(x >= 0.) because a NaN fails every comparison: x < 0. would
    // let it through. isfinite then takes out infinity.
    if (!(c.stallTolerance >= 0.) || !std::isfinite(c.stallTolerance) || !(c.nicheRadius >= 0.) ||
        !std::isfinite(c.nicheRadius)) {
      LogError << "Error: stallTolerance and nicheRadius must be finite numbers >= 0 (stallTolerance = "
               << c.stallTolerance << ", nicheRadius = " << c.nicheRadius << ")" << endmsg;
      return false;
    }
    // A file that sets maxRestarts alone fails here, since stallGenerations defaults to 0.
    if (c.maxRestarts > 0 && c.stallGenerations == 0) {
      LogError << "Error: maxRestarts = " << c.maxRestarts << " needs the stall test (stallGenerations > 0)"
               << endmsg;
      return false;
    }
    // The file's number becomes the library's value only now; for a number above 2, rScheme keeps
    // its earlier value and the run is refused.
    if (!recombinationScheme(v.recombination, c.rScheme)) {
      LogError << "Error: Invalid recombination scheme in population: " << v.recombination << endmsg;
      return false;
    }

    if (v.verbose) {
      std::ostringstream echo;
      echo << "\nRunning with the following options from " << configFile << ":\n";
      for (const ConfigOption& o : options) {
        // Options declared with echoed = false, such as waves or the weight files, are left out of
        // the log.
        if (!o.echoed) continue;
        echo << o.name << " = ";
        o.writeValue(echo);
        echo << "\n";
      }
      LogInfo << echo.str() << endmsg;
    }
    return true;
  } catch (...) {
    // Takes whatever is not a parse error, such as a failed allocation, and turns it into the same
    // false result.
    LogError << "Error parsing the configuration file " << configFile << endmsg;
    return false;
  }
}

// Writes the shipped configuration file from the option table, so its keys are the very ones that
// parseConfigFile accepts.
std::string shippedConfigFileText() {
  // Exists only to give the table something to refer to; the text below comes from the stored
  // strings, not from these values.
  GOmegaPiConfig c;
  FileValues v{c, 0, false};
  const std::vector<ConfigOption> options = configOptions(v);
  std::ostringstream text;
  text << "# evofit configuration file (Boost.Program_options syntax: one \"name = value\"\n"
       << "# per line, \"#\" starts a comment).  Every option is shown; a line left\n"
       << "# out takes the option's default, which is the value shown unless a comment\n"
       << "# names another.  An option that is not listed here is an error.\n";
  for (const char* section : sections) {
    text << "\n# --- " << section << " ---\n";
    for (const ConfigOption& o : options) {
      // An address comparison, which works because options and sections use the same constants.
      if (o.section != section) continue;
      // An empty comment yields no line at all, so the option stands directly under the one that
      // explains it.
      std::istringstream comment(o.comment);
      for (std::string line; std::getline(comment, line);) text << "# " << line << "\n";
      // For maxIterations this writes "# (default: 2000)" above "maxIterations = 20000"; seed is
      // shipped with its default and gets no such line.
      if (o.shippedText != o.defaultText) text << "# (default: " << o.defaultText << ")\n";
      text << o.name << " = " << o.shippedText << "\n";
    }
  }
  return text.str();
}

// Maps the errLogMode setting to a log4cpp priority. A number outside 0 to 5 is not refused but
// treated like -1, so 9 also gives DEBUG.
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
