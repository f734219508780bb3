// evofit's command line and configuration file: the values, the echo blocks
// and every error of the two parsers.
#include "Examples/evoPbarpToOmegaPi/GOmegaPiOptions.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

using namespace Gem::GenEvA;

namespace {

// An empty part is found at position 0 of every text, so a table row with an empty expected
// message passes this check whatever was logged.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What one run of the command line parser gave: its return value, its output and a copy of each
// setting. The initial values differ from the expected defaults (mode 99 against 1, port 0 against
// 10000), so a setting that parse() forgot to copy would fail the test of the defaults.
struct CommandLine {
  bool ok = false;
  std::string log, configFile, ip;
  boost::uint16_t mode = 99;
  bool serverMode = true;
  unsigned short port = 0;
  serializationMode serMode = BINARYSERIALIZATION;
};

// Runs the parser on the given arguments as main() would. The vector is taken by value because the
// program name goes in front: {"-p", "2"} becomes evofit, -p, 2, with an argument count of 3.
CommandLine parse(std::vector<std::string> args) {
  args.insert(args.begin(), "evofit");
  // The parser takes char**, so the pointers lead into the strings of args themselves. They are
  // gathered after the insert, and args must stay unchanged until the parser returns, since
  // growing the vector would leave them dangling.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  // Values other than the defaults: the parser must set every one.
  GOmegaPiCommandLine line;
  line.configFile = line.ip = "";
  line.parallelizationMode = 99;
  line.serverMode = true;
  line.port = 0;
  line.serMode = BINARYSERIALIZATION;
  CommandLine r;
  // The parser runs inside the capture, so its messages land in r.log while its result comes out
  // through the reference to r.
  r.log = capturedStdout([&] { r.ok = parseCommandLine(static_cast<int>(argv.size()), argv.data(), line); });
  r.configFile = line.configFile;
  r.ip = line.ip;
  r.mode = line.parallelizationMode;
  r.serverMode = line.serverMode;
  r.port = line.port;
  r.serMode = line.serMode;
  return r;
}

// The log must be entirely empty here, not just free of the echo's heading: a run on defaults
// alone prints nothing.
TEST(EvofitCommandLine, NoArgumentsGiveTheDefaultsWithoutEcho) {
  const CommandLine r = parse({});
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.configFile, "./GOmegaPiProject.cfg");
  EXPECT_EQ(r.mode, 1);
  EXPECT_FALSE(r.serverMode);
  EXPECT_EQ(r.ip, defaultServerHost());
  EXPECT_EQ(r.port, 10000);
  EXPECT_EQ(r.serMode, TEXTSERIALIZATION);
  EXPECT_EQ(r.log, "");
}

// One row of the table: the arguments and what they must lead to. mode and serverMode are compared
// only if ok is true, so the 0 and false in the refused rows are mere fillers.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  int mode;
  bool serverMode;
  std::vector<std::string> logParts;  // each must appear
  bool echo;
};

class CommandLineCases : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineCases, GiveTheirValuesAndMessages) {
  const CommandLineCase& c = GetParam();
  const CommandLine r = parse(c.args);
  EXPECT_EQ(r.ok, c.ok) << r.log;
  if (c.ok) {
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.serverMode, c.serverMode);
  }
  for (const std::string& part : c.logParts) EXPECT_TRUE(contains(r.log, part)) << part << "\n" << r.log;
  // Checked in both directions: the heading must appear where echo is true and must be missing
  // where it is false, so a refused command line may not echo its options either.
  EXPECT_EQ(contains(r.log, "INFO: \nRunning with the following command line options:\n"), c.echo) << r.log;
}

// The head of an error message, ending just before the source line number. The text after the
// number is matched separately as pText, so moving lines about in the parser's source does not
// break the tests.
const std::string pError =
    "ERROR: /GOmegaPiOptions.cc:";
const std::string pText =
    ": Error: the \"-p\" or \"--parallelizationMode\" option may only assume the\nvalues 0 (serial), 1 "
    "(multi-threaded) or 2 (networked). Leaving ...\n";

// Mode 2 is a server with -s and a client without it, while mode 1 turns the switch back to false.
// Port -1 has to be refused rather than wrap around to 65535, and serMode is taken at 2 but
// refused at 3. Help counts as not ok although nothing is wrong, because the caller is to end the
// process after it; its usage text comes out at ERROR.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    testing::Values(
        CommandLineCase{"ModeThree", {"-p", "3"}, false, 0, false, {pError, pText}, false},
        CommandLineCase{"NetworkedServer", {"-p", "2", "-s"}, true, 2, true,
                        {"parallelizationMode = networked\nserverMode = true\n"}, true},
        CommandLineCase{"NetworkedClient", {"-p", "2"}, true, 2, false, {"serverMode = false\n"}, true},
        CommandLineCase{"ThreadedIgnoresServerSwitch", {"-p", "1", "-s"}, true, 1, false, {}, false},
        CommandLineCase{"SerialEchoes", {"--parallelizationMode=0"}, true, 0, false,
                        {"parallelizationMode = serial\n", "serMode = 0\n"}, true},
        CommandLineCase{"PortEchoes", {"--port", "10001"}, true, 1, false,
                        {"configFile = ./GOmegaPiProject.cfg\nparallelizationMode = multi-threaded\n",
                         "port = 10001\n"},
                        true},
        CommandLineCase{"IpEchoes", {"--ip", "server.example", "--serMode", "2"}, true, 1, false,
                        {"ip = server.example\n", "serMode = 2\n"}, true},
        CommandLineCase{"UnknownOption", {"--foo"}, false, 0, false, {": Error parsing the command line\n"}, false},
        CommandLineCase{"MissingValue", {"-p"}, false, 0, false, {"Error parsing the command line"}, false},
        CommandLineCase{"BadSerMode", {"--serMode", "3"}, false, 0, false, {"Error parsing the command line"}, false},
        CommandLineCase{"NegativePort", {"--port", "-1"}, false, 0, false, {"Error parsing the command line"}, false},
        CommandLineCase{"Help", {"--help"}, false, 0, false,
                        {"ERROR: /GOmegaPiOptions.cc:", "Usage: evaluator [options]:\n", "-h [ --help ]",
                         "emit help message", "--serMode arg (=0)"},
                        false}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// A configuration file of the given lines in a temporary folder.
class ConfigFile {
public:
  // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
  // pointer to a literal. The folder name is unique, which keeps test processes running side by
  // side apart. The unnamed stream is closed at the end of its statement, so the text is written
  // out before a parser opens the file.
  explicit ConfigFile(const std::string& text) {
    char folder[] = "/tmp/evofitOptionsXXXXXX";
    if (mkdtemp(folder) != nullptr) dir = folder;
    name = dir + "/test.cfg";
    std::ofstream(name) << text;
  }
  // The file goes first, since rmdir removes only an empty folder.
  ~ConfigFile() {
    std::remove(name.c_str());
    rmdir(dir.c_str());
  }
  std::string dir, name;
};

// The result of one parse. c is constructed with every setting at its default, so an option that
// the text leaves out shows its default here.
struct ConfigRun {
  bool ok = false;
  std::string log;
  GOmegaPiConfig c;
};

// The file exists only until this function returns. The result holds copies of the settings and
// the log, so it stays usable, though a path named in the log is gone by then.
ConfigRun parseConfig(const std::string& text) {
  ConfigFile file(text);
  ConfigRun r;
  r.log = capturedStdout([&] { r.ok = parseConfigFile(file.name, r.c); });
  return r;
}

// Blank lines and indented comments must count as no setting at all. Unlike the command line, the
// configuration file is echoed even when everything is at its default.
TEST(EvofitConfigFile, CommentsOnlyGiveTheDefaultsAndTheEcho) {
  const ConfigRun r = parseConfig("# nothing but a comment\n\n   # another\n");
  ASSERT_TRUE(r.ok) << r.log;
  const GOmegaPiConfig& c = r.c;
  EXPECT_EQ(c.nProducerThreads, 10);
  EXPECT_EQ(c.nEvaluationThreads, 4);
  EXPECT_EQ(c.populationSize, 100u);
  EXPECT_EQ(c.nParents, 5u);
  EXPECT_EQ(c.maxIterations, 2000u);
  EXPECT_EQ(c.maxMinutes, 10);
  EXPECT_EQ(c.reportIteration, 1u);
  EXPECT_EQ(c.rScheme, VALUERECOMBINE);
  EXPECT_EQ(c.smode, MUPLUSNU);
  EXPECT_EQ(c.arraySize, 1000u);
  EXPECT_EQ(c.processingCycles, 1u);
  EXPECT_TRUE(c.returnRegardless);
  EXPECT_EQ(c.waitFactor, 5u);
  EXPECT_EQ(c.jMax, 3u);
  EXPECT_EQ(c.pbarMom, 600u);
  EXPECT_EQ(c.errLogMode, -1);
  EXPECT_EQ(c.seed, 1u);
  EXPECT_FALSE(c.migradPolish);
  EXPECT_TRUE(contains(r.log, "INFO: \nRunning with the following options from "));
  // The block is matched as one string, so the order of the options counts and nothing may stand
  // between them. Enumerations are echoed as numbers: VALUERECOMBINE as 2, and MUPLUSNU as 0 under
  // the key sortingScheme.
  EXPECT_TRUE(contains(r.log,
                       "nProducerThreads = 10\npopulationSize = 100\nnParents = 5\nmaxIterations = 2000\n"
                       "maxMinutes = 10\nreportIteration = 1\nrScheme = 2\nsortingScheme = 0\narraySize = 1000\n"
                       "processingCycles = 1\nreturnRegardless = true\njMax = 3\npbarMom = 600\nerrLogMode = -1\n"))
      << r.log;
  // Two settings that must stay out of this echo although their values are checked above.
  EXPECT_FALSE(contains(r.log, "nEvaluationThreads"));
  EXPECT_FALSE(contains(r.log, "waitFactor"));
}

// The shipped file holds the defaults except for the global search and the
// polish, which it turns on.
TEST(EvofitConfigFile, TheShippedFileHoldsTheDefaultsWithTheGlobalSearchOn) {
  // c starts at the defaults, so an option missing from the shipped file would go unnoticed in the
  // comparisons with defaults, but not where the file has to differ.
  GOmegaPiConfig c;
  std::string log = capturedStdout(
      [&] { EXPECT_TRUE(parseConfigFile(PWA_SOURCE_DIR "/Examples/evoPbarpToOmegaPi/GOmegaPiProject.cfg", c)); });
  const GOmegaPiConfig defaults;
  EXPECT_EQ(c.populationSize, defaults.populationSize);
  // The search ends on its epochs; the iterations are a safety limit.
  EXPECT_EQ(c.maxIterations, 20000u);
  EXPECT_EQ(c.stallEpochs, 3u);
  EXPECT_EQ(c.rScheme, defaults.rScheme);
  EXPECT_EQ(c.smode, defaults.smode);
  EXPECT_EQ(c.errLogMode, defaults.errLogMode);
  EXPECT_EQ(c.seed, defaults.seed);
  EXPECT_EQ(c.nEvaluationThreads, defaults.nEvaluationThreads);
  // The defaults are checked as well as the file's values: if the global search were on by
  // default, the checks on c alone would still pass.
  EXPECT_FALSE(defaults.migradPolish);
  EXPECT_EQ(defaults.stallGenerations, 0u);
  EXPECT_EQ(defaults.maxRestarts, 0u);
  EXPECT_EQ(defaults.nicheRadius, 0.);
  EXPECT_TRUE(c.migradPolish);
  EXPECT_GT(c.stallGenerations, 0u);
  EXPECT_GT(c.maxRestarts, 0u);
  EXPECT_GT(c.nicheRadius, 0.);
}

// The shipped file is the option table's: every option, its shipped value
// and what it does.  After a change of the table, write the file anew from
// shippedConfigFileText().
TEST(EvofitConfigFile, TheShippedFileIsTheOptionTable) {
  // The comparison is byte for byte, so spaces, line ends and comments count too. A file that
  // cannot be opened gives an empty text and fails the comparison.
  std::ifstream shipped(PWA_SOURCE_DIR "/Examples/evoPbarpToOmegaPi/GOmegaPiProject.cfg");
  std::ostringstream text;
  text << shipped.rdbuf();
  EXPECT_EQ(text.str(), shippedConfigFileText());
}

// One configuration text with the verdict and the message it must lead to. The values read are
// checked only through the echo, where logPart names a line of it.
struct ConfigCase {
  const char* name;
  const char* text;
  bool ok;
  const char* logPart;  // must appear ("" for none)
};

class ConfigCases : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigCases, GiveTheirResultAndMessage) {
  const ConfigCase& c = GetParam();
  const ConfigRun r = parseConfig(c.text);
  EXPECT_EQ(r.ok, c.ok) << r.log;
  EXPECT_TRUE(contains(r.log, c.logPart)) << c.logPart << "\n" << r.log;
  // Each refusal has to be reported as an error from the parser's own source. For a refused row
  // with an empty logPart, such as NanNicheRadius, this is the only check of the message.
  if (!c.ok) {
    EXPECT_TRUE(contains(r.log, "ERROR: /GOmegaPiOptions.cc:")) << r.log;
  }
}

// With 5 parents, 9 individuals are refused and 10, twice the parents, are the fewest accepted. An
// rScheme of 3 gets a message of its own, while a sortingScheme of 3 is reported as a parsing
// error. 70000 does not fit the 16-bit thread count and would wrap to 70000 - 65536 = 4464.
// Restarts need stallGenerations above its default of 0, hence the pair of rows with maxRestarts =
// 3.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigCases,
    testing::Values(
        ConfigCase{"TooFewIndividuals", "populationSize = 9\nnParents = 5\n", false,
                   ": Error: Invalid number of parents inpopulation\nnParents       = 5\npopulationSize = 9\n"},
        ConfigCase{"JustEnoughIndividuals", "populationSize = 10\nnParents = 5\n", true, "populationSize = 10\n"},
        ConfigCase{"RecombinationThree", "rScheme = 3\n", false,
                   ": Error: Invalid recombination scheme in population: 3\n"},
        ConfigCase{"RecombinationZero", "rScheme = 0\n", true, "rScheme = 0\n"},
        ConfigCase{"UndeclaredOption", "foo = 1\n", false, ": Error parsing the configuration file /tmp/evofitOptions"},
        ConfigCase{"MalformedValue", "nParents = five\n", false, "Error parsing the configuration file"},
        ConfigCase{"SortingOutOfRange", "sortingScheme = 3\n", false, "Error parsing the configuration file"},
        ConfigCase{"SortingOne", "sortingScheme = 1\n", true, "sortingScheme = 1\n"},
        // Unsigned values do not wrap around.
        ConfigCase{"NegativeParents", "nParents = -1\n", false, "Error parsing the configuration file"},
        ConfigCase{"ThreadsBeyondTheType", "nEvaluationThreads = 70000\n", false,
                   "Error parsing the configuration file"},
        ConfigCase{"QuietEcho", "verbose = false\n", true, ""},
        ConfigCase{"RestartsWithoutStallTest", "maxRestarts = 3\n", false, "needs the stall test"},
        ConfigCase{"RestartsWithStallTest", "maxRestarts = 3\nstallGenerations = 20\n", true, "maxRestarts = 3\n"},
        ConfigCase{"NegativeStallTolerance", "stallTolerance = -1e-3\n", false, "must be finite numbers >= 0"},
        ConfigCase{"NegativeNicheRadius", "nicheRadius = -0.1\n", false, "must be finite numbers >= 0"},
        ConfigCase{"NanNicheRadius", "nicheRadius = nan\n", false, ""},
        ConfigCase{"BoolWords", "returnRegardless = no\nmigradPolish = yes\n", true,
                   "returnRegardless = false\n"}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

// Checks the enumerators behind the numbers, which the table sees only as echoed text. verbose is
// no member of GOmegaPiConfig: setting it to false silences the echo and leaves the result alone.
TEST(EvofitConfigFile, SortingOneIsMuCommaNuAndQuietWritesNothing) {
  EXPECT_EQ(parseConfig("sortingScheme = 1\n").c.smode, MUCOMMANU);
  EXPECT_EQ(parseConfig("sortingScheme = 2\nrScheme = 1\n").c.rScheme, RANDOMRECOMBINE);
  EXPECT_EQ(parseConfig("verbose = false\n").log, "");
  EXPECT_TRUE(parseConfig("migradPolish = yes\n").c.migradPolish);
}

TEST(EvofitConfigFile, BadNamesAndMissingFilesAreRefused) {
  // These three are refused as names, with a message different from that for a file that cannot be
  // accessed. ok starts as true, so only the parser can make it false.
  for (const char* name : {"", "empty", "unknown"}) {
    GOmegaPiConfig c;
    bool ok = true;
    const std::string log = capturedStdout([&] { ok = parseConfigFile(name, c); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(contains(log, std::string(": Error: Invalid configuration file name given: \"") + name + "\"\n"))
        << log;
  }
  GOmegaPiConfig c;
  bool ok = true;
  // The message ends with the system's reason, so a mistyped path can be told from a path of the
  // wrong kind, checked next.
  const std::string log = capturedStdout([&] { ok = parseConfigFile("/nonexistent/evofit.cfg", c); });
  EXPECT_FALSE(ok);
  EXPECT_TRUE(contains(log, ": Error accessing configuration file /nonexistent/evofit.cfg: No such file or directory\n"))
      << log;
  // A folder read as an empty file ran with the defaults; /dev/zero never ended.
  for (const char* name : {"/tmp", "/dev/zero"}) {
    GOmegaPiConfig d;
    const std::string text = capturedStdout([&] { ok = parseConfigFile(name, d); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(contains(text, std::string(": Error accessing configuration file ") + name + ": not a regular file\n"))
        << text;
  }
}

TEST(EvofitLogLevel, ErrLogModeChoosesTheLevel) {
  // Pairs of mode and logger level. Several modes share a level: 0 and 1 give 600, 3 and 4 give
  // 300. Values outside 0 to 5 fall back to 700, the DEBUG level, as -1 does; 6, 7 and -5 stand
  // for them here.
  const std::pair<int, int> table[] = {{-1, 700}, {0, 600}, {1, 600}, {2, 400}, {3, 300},
                                       {4, 300},  {5, 100}, {6, 700}, {7, 700}, {-5, 700}};
  for (const auto& row : table) EXPECT_EQ(logLevelOfErrLogMode(row.first), row.second) << row.first;
}

}  // namespace
