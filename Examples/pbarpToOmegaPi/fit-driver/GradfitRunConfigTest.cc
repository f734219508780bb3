// gradfit's command line as a user meets it: the program is run and its
// output and exit status are checked.
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitRunConfig.hh"
#include "Utils/testing/RunProgram.hh"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs gradfit with the given arguments; stdout only.  CMAKE_SOURCE_DIR
// names a folder without event files unless `env` says otherwise.
ProgramRun gradfit(const std::string& args, const std::string& env = "CMAKE_SOURCE_DIR=/nonexistent") {
  // The redirection drops stderr, so whatever a test looks for has to reach stdout. The arguments
  // are joined in unquoted and split at blanks, which is why a test can write several switches as
  // one string; `env` has to be a single NAME=value word. The variable is set for the child alone,
  // so the test's own environment stays as it is.
  return runProgram("env " + env + " " + GRADFIT_EXE + " " + args + " 2>/dev/null");
}

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The search resumes one character after the last match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int count(const std::string& haystack, const std::string& needle) {
  int n = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// Both spellings of the flag must behave alike when given as the sole argument.
TEST(GradfitRunConfig, HelpPrintsExactlyTheHelpText) {
  for (const char* flag : {"-help", "--help"}) {
    ProgramRun run = gradfit(flag);
    EXPECT_EQ(run.status, 0);
    // Equality rather than contains(): a further log line before or after the help text, such as a
    // report of the settings, would fail here.
    EXPECT_EQ(run.output, "INFO: " + gradfitHelpText() + "\n");
  }
  EXPECT_TRUE(contains(gradfitHelpText(), "-msg <errorLogMode> you can choose the mode for the error logger\n\n"));
  EXPECT_TRUE(contains(gradfitHelpText(), "\n-nstarts <n>: number of Migrad starts"));
  EXPECT_TRUE(contains(gradfitHelpText(), "\n-seed <s>: seed of the random start points"));
}

// Past the first position -help is read like a switch with a value: it takes the x with it and is
// reported as unknown. The -jmax 2 read before it must still hold, which the reported spin content
// shows.
TEST(GradfitRunConfig, HelpInALaterPositionIsAnUnknownSwitch) {
  ProgramRun run = gradfit("-jmax 2 -help x");
  EXPECT_TRUE(contains(run.output, "Unknown switch: -help")) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: Maximum spin content: 2\n"));
}

// The alert has to come before the file names are reported: the last check makes sure that no data
// file was chosen for a momentum without data.
TEST(GradfitRunConfig, UnsupportedMomentumIsAnAlert) {
  ProgramRun run = gradfit("-pbarmom 800");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "ALERT: /OmegaPiSetup.cc:"));
  EXPECT_TRUE(contains(run.output, ": data for pbarMom= 800not available; use 600 or 1940!!!\n")) << run.output;
  EXPECT_FALSE(contains(run.output, "data file:"));
}

// Defaults in one run: debug level, spin content 3 and momentum 600. The momentum is padded to
// four digits in the file names, so 600 gives 510_0600.dat. The log alone is checked, not the exit
// status.
TEST(GradfitRunConfig, NoArgumentsGiveDebugLevelAndThe600Files) {
  ProgramRun run = gradfit("", "CMAKE_SOURCE_DIR=/src");
  EXPECT_TRUE(contains(run.output, ": ErrorLogger not (properly) set -> Use mode 'DEBUG' \n")) << run.output;
  // Both reports stand in one search string, so they must follow each other directly and in this
  // order.
  EXPECT_TRUE(contains(run.output, "INFO: Maximum spin content: 3\nINFO: pbar momentum: 600\n"));
  EXPECT_TRUE(contains(run.output, "INFO: data file: /src/Examples/pbarpToOmegaPi/data/510_0600.dat\n"));
  EXPECT_TRUE(contains(run.output, "INFO: mc file: /src/Examples/pbarpToOmegaPi/data/mc510_0600.dat\n"));
}

// 1940 already fills the four digits of the file name. The data and the mc file must change
// together, or data would be compared with events of another momentum.
TEST(GradfitRunConfig, MomentumChoosesTheFiles) {
  ProgramRun run = gradfit("-pbarmom 1940 -msg routine", "CMAKE_SOURCE_DIR=/src");
  EXPECT_TRUE(contains(run.output, "INFO: data file: /src/Examples/pbarpToOmegaPi/data/510_1940.dat\n"));
  EXPECT_TRUE(contains(run.output, "INFO: mc file: /src/Examples/pbarpToOmegaPi/data/mc510_1940.dat\n"));
}

// An unknown switch is a warning, not the end of the scan: -x is skipped together with its 3, and
// -jmax 4 after it still counts. The count of one shows that the known switches raise no such
// warning.
TEST(GradfitRunConfig, UnknownSwitchGivesTheLocatedWarning) {
  ProgramRun run = gradfit("-x 3 -jmax 4 -msg routine");
  EXPECT_EQ(count(run.output, "Unknown switch"), 1);
  EXPECT_TRUE(contains(run.output, "WARN: /GradfitRunConfig.cc:")) << run.output;
  EXPECT_TRUE(contains(run.output, ": Unknown switch: -x\n"));
  EXPECT_TRUE(contains(run.output, "Maximum spin content: 4\n"));
}

// Where a row leaves a setting out, the expected value is its default, 3 for the spin content and
// 600 for the momentum. In "-jmax 4 5 -pbarmom 1940" the 4 is used up by -jmax, the 5 begins no
// switch and is passed over, and the scan picks up again at -pbarmom.
TEST(GradfitRunConfig, SwitchScanCases) {
  struct Case {
    const char* args;
    const char* jmax;
    const char* mom;
  };
  const Case cases[] = {
      {"-jmax 4 -pbarmom", "4", "600"},          // a last switch without value is never taken
      {"x -jmax 4", "3", "600"},                 // a first word that is no switch ends the scan
      {"-jmax 4 5 -pbarmom 1940", "4", "1940"},  // stray words are skipped
      {"-jmax 1 -jmax 2", "2", "600"},           // the later value wins
  };
  for (const Case& c : cases) {
    ProgramRun run = gradfit(c.args);
    // The newline closes the number: without it an expected 4 would also be found in 40.
    EXPECT_TRUE(contains(run.output, std::string("Maximum spin content: ") + c.jmax + "\n")) << c.args << "\n" << run.output;
    EXPECT_TRUE(contains(run.output, std::string("pbar momentum: ") + c.mom + "\n")) << c.args;
    EXPECT_FALSE(contains(run.output, "Unknown switch")) << c.args;
  }
}

TEST(GradfitRunConfig, LevelWords) {
  // The switch scan runs before the level is set, so its warnings always
  // appear; the reports after it follow the level.
  struct Case {
    const char* word;
    bool infoShown;
  };
  const Case cases[] = {{"debugging", true}, {"trace", true}, {"routine", true}, {"warning", false}, {"error", false}};
  for (const Case& c : cases) {
    ProgramRun run = gradfit(std::string("-msg ") + c.word + " -foo 1 -jmax 3");
    // Comparing with the flag checks both directions: the report must be there at the talkative
    // levels and must be missing at warning and error.
    EXPECT_EQ(contains(run.output, "INFO: Maximum spin content"), c.infoShown) << c.word;
    EXPECT_TRUE(contains(run.output, "Unknown switch: -foo")) << c.word;
    // That message would mean the word was not recognised and the debug level was used instead,
    // which the other checks could not tell from a working "debugging".
    EXPECT_FALSE(contains(run.output, "ErrorLogger not (properly) set")) << c.word;
  }
}

// Three checks in turn: the value must begin with a digit, the whole word must be a number that
// fits, and -nstarts must not exceed its limit. In "-jmax -msg error" the switch takes the next
// word whatever it is, so -msg is the faulty value. 4294967295 is 2^32 - 1 and still fits 32 bits,
// so the limit is what stops it; 1000001 is the first number past that limit.
TEST(GradfitRunConfig, NumberSwitchWithoutDigitsIsAnAlert) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"-jmax abc", "the value of -jmax must begin with a digit: abc\n"},
      {"-pbarmom x600", "the value of -pbarmom must begin with a digit: x600\n"},
      {"-jmax -msg error", "the value of -jmax must begin with a digit: -msg\n"},
      {"-jmax 99999999999", "the value of -jmax is not a valid number: 99999999999\n"},
      {"-jmax 07abc", "the value of -jmax is not a valid number: 07abc\n"},
      {"-jmax 1e1", "the value of -jmax is not a valid number: 1e1\n"},
      {"-jmax 0x3", "the value of -jmax is not a valid number: 0x3\n"},
      {"-pbarmom 600MeV", "the value of -pbarmom is not a valid number: 600MeV\n"},
      {"-nstarts 10.5", "the value of -nstarts is not a valid number: 10.5\n"},
      // Before any start point is made (they once took 2 GB/s).
      {"-nstarts 4294967295", "the value of -nstarts must be at most 1000000 (each start is a Migrad fit): 4294967295\n"},
      {"-nstarts 1000001", "the value of -nstarts must be at most 1000000 (each start is a Migrad fit): 1000001\n"},
  };
  for (const Case& c : cases) {
    ProgramRun run = gradfit(c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_TRUE(contains(run.output, "ALERT: /GradfitRunConfig.cc:")) << c.args;
    EXPECT_TRUE(contains(run.output, c.message)) << c.args << "\n" << run.output;
  }
}

// -gradient is a flag and so differs from the switches with a value: it must not swallow the next
// word, and it counts even as the last argument, where a -pbarmom without value is passed over.
TEST(GradfitRunConfig, ThreadsAndGradientSwitches) {
  struct Case {
    const char* args;
    unsigned int threads;
    bool gradient;
    const char* jmax;
  };
  const Case cases[] = {
      {"-jmax 4", 0, false, "4"},                    // defaults: all hardware threads, numerical derivatives
      {"-threads 3 -gradient -jmax 2", 3, true, "2"},
      {"-gradient 5 -jmax 2", 0, true, "2"},         // the flag takes no value; the stray 5 is skipped
      {"-jmax 2 -gradient", 0, true, "2"},           // a flag may be the last argument
      {"-threads 1 -jmax 5", 1, false, "5"},          // one thread: the single-threaded path
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::istringstream in(std::string("gradfit -msg routine ") + c.args);
    for (std::string w; in >> w;) words.push_back(w);
    // Settled in this process: the values are not visible from outside.
    std::vector<char*> argv;
    // argv points into the strings of `words`, so that vector must be complete before this loop: a
    // later push_back could move the strings and leave the pointers dangling. Both must outlive
    // the call below.
    for (std::string& w : words) argv.push_back(&w[0]);
    ::setenv("CMAKE_SOURCE_DIR", "/src", 1);
    // The log goes to stdout and is captured around this one call. The capture has to be ended by
    // GetCapturedStdout before the next case starts a new one.
    testing::internal::CaptureStdout();
    const GradfitRunConfig config = settleGradfitRunConfig(static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(config.threads, c.threads) << c.args;
    EXPECT_EQ(config.gradient, c.gradient) << c.args;
    EXPECT_EQ(config.jMax, static_cast<unsigned>(std::stoi(c.jmax))) << c.args;
    EXPECT_FALSE(contains(out, "Unknown switch")) << c.args << "\n" << out;
  }
  EXPECT_TRUE(contains(gradfitHelpText(), "\n-threads <n>: "));
  EXPECT_TRUE(contains(gradfitHelpText(), "\n-gradient: "));
}

// A well-formed number beyond the limit must end the run with a message that names both the limit
// and the value given.
TEST(GradfitRunConfig, TooManyThreadsIsAnAlert) {
  ProgramRun run = gradfit("-threads 5000 -msg routine");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "the value of -threads must be at most 1024: 5000\n")) << run.output;
}

// Migrad is the default, and naming it changes nothing. The accepted words are settled in this
// process, since `newton` and `gradient` are not printed; the refused word goes to a child
// process, where the exit status can be seen.
TEST(GradfitRunConfig, MinimizerSwitch) {
  struct Case {
    const char* args;
    bool newton;
  };
  const Case cases[] = {{"-jmax 2", false}, {"-minimizer newton -jmax 2", true}, {"-minimizer migrad -jmax 2", false}};
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::istringstream in(std::string("gradfit -msg routine ") + c.args);
    for (std::string w; in >> w;) words.push_back(w);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    ::setenv("CMAKE_SOURCE_DIR", "/src", 1);
    testing::internal::CaptureStdout();
    const GradfitRunConfig config = settleGradfitRunConfig(static_cast<int>(argv.size()), argv.data());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(config.newton, c.newton) << c.args;
    EXPECT_EQ(config.gradient, c.newton) << c.args;  // Newton implies the exact derivatives
    EXPECT_FALSE(contains(out, "Unknown switch")) << c.args << "\n" << out;
  }
  EXPECT_TRUE(contains(gradfitHelpText(), "\n-minimizer <migrad|newton>: "));
  ProgramRun run = gradfit("-minimizer simplex -msg routine");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "the value of -minimizer must be migrad or newton: simplex\n")) << run.output;
}

// `env -u` takes the variable out of what the child inherits, which matters because other tests
// here set it in this very process. The gradfit() helper cannot be used: it sets the variable in
// its call.
TEST(GradfitRunConfig, MissingSourceTreeIsAnAlert) {
  ProgramRun run = runProgram(std::string("env -u CMAKE_SOURCE_DIR ") + GRADFIT_EXE + " -msg routine 2>/dev/null");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "ALERT: /OmegaPiSetup.cc:"));
  EXPECT_TRUE(contains(run.output, "CMAKE_SOURCE_DIR is not set: it must name the source tree")) << run.output;
}

}  // namespace

// Starts whose start points and minima do not fit into half of the machine's
// memory end the run before they are made; a large but sound number runs.
TEST(GradfitRunConfig, StartsThatDoNotFitIntoMemoryAreAnAlert) {
  // The log goes to standard output: there it is checked.
  EXPECT_EXIT((dup2(2, 1), requireStartsFitMemory(maxStarts, 20000)), testing::ExitedWithCode(1),
              "-nstarts 1000000 needs about .* GB of memory \\(.* bytes per start of 20000 parameters\\), more than half "
              "of the .* GB of this machine: ask for fewer starts");
  // A number of starts that fits must simply return. This call runs in the test process itself, so
  // an exit here would end the whole test program.
  requireStartsFitMemory(100000, 30);
  // A lower bound for the estimate: two starts with at least one full 30 x 30 matrix of doubles
  // each make 2 * 30 * 30 * 8 = 14400 bytes.
  EXPECT_GT(migradStartsBytes(2, 30), 2 * 30 * 30 * 8.);
}
