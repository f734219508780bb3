// evofit as a user runs it: the program on a small generated sample, in
// serial and multi-threaded mode, with its output files, and its failures
// with their exit status.
#include "Utils/testing/RunProgram.hh"

#include "Examples/evoPbarpToOmegaPi/testing/EvofitProcessTestSupport.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

namespace {

using evofit_test::contains;
using evofit_test::exists;
using evofit_test::readFile;

// A source tree with the particle table and a small generated sample at
// 600 MeV/c, shared by the tests of this file.
class EvofitRun : public testing::Test {
protected:
  // EvofitRun and the derived EvofitFailure are separate suites, so each runs this once and makes
  // its own tree; the tear-down removes it before the next suite sets source again.
  static void SetUpTestSuite() { ASSERT_TRUE(evofit_test::makeSampleTree("evofitRun", source)); }
  static void TearDownTestSuite() { std::system(("rm -rf " + source).c_str()); }

  // If the folder cannot be made, the failed ASSERT skips the test body and work stays empty; the
  // rm of TearDown then has no operand and removes nothing.
  void SetUp() override {
    // mkdtemp writes the unique name over the six X, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/evofitWorkXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    work = folder;
  }
  void TearDown() override { std::system(("rm -rf " + work).c_str()); }

  // Runs evofit in the work folder with a configuration file of the given
  // lines (after the settings of a short run).
  ProgramRun evofit(const std::string& args, const std::string& configLines = "", const std::string& folder = "") {
    const std::string dir = folder.empty() ? work : folder;
    // The given lines replace the short-run settings of the same names.
    std::map<std::string, std::string> settings{
        {"populationSize", "16"}, {"nParents", "2"}, {"maxIterations", "6"}, {"jMax", "1"}, {"errLogMode", "0"}};
    std::istringstream lines(configLines);
    std::vector<std::string> extra;
    for (std::string line; std::getline(lines, line);) {
      // Only the exact separator " = " splits a line: "maxIterations = 40" gives eq = 13, the key
      // before it and "40" from position 16. A line without it, such as "garbage", is passed on
      // unchanged as an extra line.
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos && settings.count(line.substr(0, eq)))
        settings[line.substr(0, eq)] = line.substr(eq + 3);
      else
        extra.push_back(line);
    }
    std::ofstream config(dir + "/run.cfg");
    for (const auto& s : settings) config << s.first << " = " << s.second << "\n";
    for (const auto& line : extra) config << line << "\n";
    // Closed before the program starts, so that evofit reads the whole file and not what has left
    // the buffer so far.
    config.close();
    // The cd makes run.cfg and the output names relative to the test's folder. A hanging run is
    // ended by timeout with status 124, which no test here accepts, and stderr joins stdout so
    // that messages of both can be searched.
    return runProgram("cd " + dir + " && env CMAKE_SOURCE_DIR=" + source + " timeout 120 " + EVOFIT_EXE +
                      " -c run.cfg " + args + " 2>&1");
  }

  // Static because SetUpTestSuite fills it before a fixture object exists; work belongs to a
  // single test.
  static std::string source;
  std::string work;
};
std::string EvofitRun::source;

// Without a polish the result says only what the evolution knows: no
// errors, no EDM, not "valid" (only a Migrad minimum is), the stall test's
// verdict in its own field (null: the test is off here), no test of
// undetermined phases (null), and the event files it read.
TEST_F(EvofitRun, SerialRunWritesItsResultsAndClaimsNoErrors) {
  const ProgramRun serial = evofit("-p 0", "seed = 5\n");
  ASSERT_EQ(serial.status, 0) << serial.output;
  for (const char* file : {"/result.C", "/result.csv", "/OmegaPi0Fit_jmax1_mom600.root", "/OmegaPi0Fit_jmax1_mom600.json"})
    EXPECT_TRUE(exists(work + file)) << file;
  EXPECT_FALSE(exists(work + "/result.C.part"));
  EXPECT_TRUE(contains(serial.output, "INFO: Maximum spin content: 1\nINFO: pbar momentum: 600\n"));
  EXPECT_TRUE(contains(serial.output, "\nFile has 150 events. Each event has 3 final state particles.\n"));
  EXPECT_TRUE(contains(serial.output, ": logLh = "));
  EXPECT_TRUE(contains(serial.output, " evaluations/s\n"));
  EXPECT_TRUE(contains(serial.output,
                       "\nFit result (evolution): not converged by the Migrad polish, which is off (migradPolish = false)\n"))
      << serial.output;
  EXPECT_TRUE(contains(serial.output, "\n  stall test: off (stallGenerations = 0)\n")) << serial.output;
  EXPECT_TRUE(contains(serial.output, "  no errors: the evolutionary algorithm has no covariance")) << serial.output;
  EXPECT_FALSE(contains(serial.output, "EDM =")) << serial.output;
  EXPECT_FALSE(contains(serial.output, " +- ")) << serial.output;
  EXPECT_TRUE(contains(serial.output, "\u2014")) << serial.output;
  EXPECT_TRUE(contains(serial.output, "INFO: Done ...\n"));
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"fitter\": \"evofit\"")) << json;
  EXPECT_TRUE(contains(json, "\"nData\": 150"));
  EXPECT_TRUE(contains(json, "\"errorDef\": null")) << json;
  EXPECT_TRUE(contains(json, "\"valid\": false,")) << json;
  EXPECT_TRUE(contains(json, "\"validity\": \"Migrad polish, which is off (migradPolish = false)\"")) << json;
  EXPECT_TRUE(contains(json, "\"stalled\": null")) << json;
  EXPECT_TRUE(contains(json, "\"phaseUndetermined\": null")) << json;
  EXPECT_FALSE(contains(json, "\"phaseFixed\": false, \"phaseUndetermined\": false")) << json;
  EXPECT_TRUE(contains(json, "\"undetermined\": null")) << json;
  EXPECT_TRUE(contains(json, "\"edm\": null")) << json;
  EXPECT_TRUE(contains(json, "\"magnitudeError\": null")) << json;
  EXPECT_FALSE(contains(json, "\"magnitudeError\": 0")) << json;
  EXPECT_TRUE(contains(json, "\"error\": null")) << json;
  EXPECT_TRUE(contains(json, "\"sample\": \"data\"")) << json;
  EXPECT_TRUE(contains(json, "\"evolution\": {")) << json;
  const std::string macro = readFile(work + "/result.C");
  EXPECT_EQ(macro.substr(0, 2), "{\n");
  EXPECT_EQ(macro.substr(macro.size() - 14), "  cc->cd();\n}\n");
}

// A wave set of the configuration: the couplings it leaves out have no
// parameter in the evolution, the polish or the result, serial and threaded
// alike; a name that is no wave ends the run with the valid names.
TEST_F(EvofitRun, WaveSetOfTheConfigurationIsFitted) {
  for (const char* mode : {"-p 0", "-p 1"}) {
    const ProgramRun run = evofit(mode, "jMax = 2\nexclude = 2--,J1P1C-1L2S1S\nmigradPolish = true\nseed = 3\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(contains(run.output, "waves fitted: all waves except 2--,J1P1C-1L2S1S (3 couplings; left out, "
                                     "fixed at 0: 3)")) << run.output;
    const std::string json = readFile(work + "/OmegaPi0Fit_jmax2_mom600.json");
    EXPECT_TRUE(contains(json, "\"excluded\": [\"J1P1C-1L2S1S\", \"J2P-1C-1L1S1T1\", \"J2P-1C-1L3S1T1\"]")) << json;
    EXPECT_FALSE(contains(json, "\"name\": \"J2P-1C-1L1S1T1\"")) << json;
  }
  const ProgramRun bad = evofit("-p 0", "exclude = 7--\n");
  EXPECT_EQ(bad.status, 1) << bad.output;
  EXPECT_TRUE(contains(bad.output, "this is no wave of these states: 7--")) << bad.output;
}

// With the global search on (stall test, restarts, niching) the same seed
// gives the same run on one thread and on three.
TEST_F(EvofitRun, SerialAndThreadedGlobalSearchesWriteTheSameResults) {
  const std::string search =
      "seed = 5\nmaxIterations = 40\nstallGenerations = 3\nstallTolerance = 0.01\nmaxRestarts = 4\nnicheRadius = 0.1\n";
  const ProgramRun serial = evofit("-p 0", search);
  ASSERT_EQ(serial.status, 0) << serial.output;
  EXPECT_TRUE(contains(serial.output, "INFO: evolution: ")) << serial.output;
  EXPECT_TRUE(contains(serial.output, " restarts), ")) << serial.output;
  EXPECT_FALSE(contains(serial.output, "(0 restarts)")) << serial.output;
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"epochs\": [")) << json;
  // a stall is the stall test's verdict, not a Migrad minimum
  EXPECT_TRUE(contains(json, "\"stalled\": true") || contains(json, "\"stalled\": false")) << json;
  EXPECT_TRUE(contains(json, "\"lastEpochStalled\": ")) << json;
  EXPECT_FALSE(contains(json, "\"valid\": true")) << json;
  EXPECT_TRUE(contains(serial.output, "\n  stall test: the epoch that found the best ")) << serial.output;
  const std::string macro = readFile(work + "/result.C"), csv = readFile(work + "/result.csv");
  EXPECT_TRUE(contains(macro, "  restart.push_back(")) << macro;

  const std::string threadedWork = work + "/threaded";
  ASSERT_EQ(mkdir(threadedWork.c_str(), 0700), 0);
  const ProgramRun threaded = evofit("-p 1", search + "nEvaluationThreads = 3\n", threadedWork);
  ASSERT_EQ(threaded.status, 0) << threaded.output;
  EXPECT_TRUE(contains(threaded.output, "INFO: evaluation threads: 3\n"));
  EXPECT_EQ(readFile(threadedWork + "/OmegaPi0Fit_jmax1_mom600.json"), json);
  EXPECT_EQ(readFile(threadedWork + "/result.C"), macro);
  EXPECT_EQ(readFile(threadedWork + "/result.csv"), csv);
}

// With the polish at each stall the search ends on its epochs, and a seed
// still gives the same run on one thread and on three.
TEST_F(EvofitRun, PolishedGlobalSearchesEndOnTheirEpochsAndAgreeOnThreads) {
  const std::string search =
      "seed = 5\nmaxIterations = 400\nstallGenerations = 3\nstallTolerance = 0.01\nmaxRestarts = 30\n"
      "nicheRadius = 0.1\nmigradPolish = true\nstallEpochs = 2\n";
  const ProgramRun serial = evofit("-p 0", search);
  ASSERT_EQ(serial.status, 0) << serial.output;
  // Each stalled epoch's distinct parents are polished, and their minima are
  // start points of the final polish.
  EXPECT_TRUE(contains(serial.output, " Migrad runs from the distinct parents of the stalled epochs (")) << serial.output;
  EXPECT_TRUE(contains(serial.output, " from minimum polished in epoch ")) << serial.output;
  EXPECT_TRUE(contains(serial.output, "; the search ended after 2 epochs in a row without a new best")) << serial.output;
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  const std::string csv = readFile(work + "/result.csv");

  const std::string threadedWork = work + "/threaded";
  ASSERT_EQ(mkdir(threadedWork.c_str(), 0700), 0);
  const ProgramRun threaded = evofit("-p 1", search + "nEvaluationThreads = 3\n", threadedWork);
  ASSERT_EQ(threaded.status, 0) << threaded.output;
  EXPECT_EQ(readFile(threadedWork + "/OmegaPi0Fit_jmax1_mom600.json"), json);
  EXPECT_EQ(readFile(threadedWork + "/result.csv"), csv);
}

// 260 = 256 + 4, hence 4 threads in the log. No -p is given, so the run takes the program's
// default mode.
TEST_F(EvofitRun, ThreadCountIsTakenModulo256) {
  const ProgramRun run = evofit("", "nEvaluationThreads = 260\nmaxIterations = 1\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: evaluation threads: 4\n")) << run.output;
}

// One row of the failure table. The name becomes part of the test name, so it must be unique and
// made of letters, digits or underscores.
struct FailureCase {
  const char* name;
  const char* args;
  const char* configLines;
  // A single substring of the merged output. Where both the source file and the text of a message
  // matter, two rows run the same configuration, which leaves the part between them unchecked.
  const char* message;
  bool analysisStarts;  // "Maximum spin content: " appears
};

// Inherits the work folder and evofit() from EvofitRun and takes its row from the parameter.
class EvofitFailure : public EvofitRun, public testing::WithParamInterface<FailureCase> {};

// Exactly 1 is expected, so a run stopped by timeout (124) fails here as well.
TEST_P(EvofitFailure, EndsWithStatusOne) {
  const FailureCase& c = GetParam();
  const ProgramRun run = evofit(c.args, c.configLines);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, c.message)) << run.output;
  // Checked in both directions: a row with false must fail before the analysis starts, and a row
  // with true must get that far.
  EXPECT_EQ(contains(run.output, "Maximum spin content: "), c.analysisStarts) << run.output;
  // The work folder is new for each row, so a result.C found here could only come from this run.
  EXPECT_FALSE(exists(work + "/result.C"));
  EXPECT_FALSE(exists(work + "/result.C.part"));
}

// Rows may set values on either side of a range, as jMax 0 and 99 do for 1 to 10. The limit of
// 525600 minutes is 365 * 24 * 60. The last argument turns the row's name into the test's name, as
// in Table/EvofitFailure.EndsWithStatusOne/Help.
INSTANTIATE_TEST_SUITE_P(
    Table, EvofitFailure,
    testing::Values(
        FailureCase{"Help", "--help", "", "Usage: evaluator [options]", false},
        FailureCase{"ModeThree", "-p 3", "", "may only assume the\nvalues 0 (serial)", false},
        FailureCase{"BadConfig", "", "foo = 1\n", "Error parsing the configuration file run.cfg", false},
        FailureCase{"UnsupportedMomentum", "", "pbarMom = 800\n",
                    "ALERT: /OmegaPiSetup.cc:", true},
        FailureCase{"UnsupportedMomentumText", "", "pbarMom = 800\n",
                    ": data for pbarMom= 800not available; use 600 or 1940!!!\n", true},
        FailureCase{"NoStopCriterion", "-p 0", "maxIterations = 0\nmaxMinutes = 0\n",
                    "the evolutionary algorithm cannot run with these settings", true},
        FailureCase{"NegativeTime", "-p 0", "maxMinutes = -1\n", "\n  maxMinutes = -1: a time limit cannot be negative",
                    false},
        // Values the layers below cannot take are refused with their reason,
        // before anything is allocated.
        FailureCase{"NoParent", "-p 0", "nParents = 0\n", "\n  nParents = 0: the population needs at least one parent",
                    false},
        FailureCase{"EmptyRandomArrays", "-p 0", "arraySize = 0\n", "\n  arraySize = 0: the random factory needs", false},
        FailureCase{"RandomArraysBeyondMemory", "-p 0", "arraySize = 100000000000000\n",
                    "the random factory's arrays would need about ", false},
        FailureCase{"TooManyProducerThreads", "-p 0", "nProducerThreads = 5000\n",
                    "nProducerThreads = 5000: at most 256 producer threads", false},
        FailureCase{"TimeBeyondAYear", "-p 0", "maxMinutes = 99999999999\n", "maxMinutes = 99999999999: at most 525600",
                    false},
        FailureCase{"PopulationBeyondMemory", "-p 0", "populationSize = 1000000000000\n",
                    "ALERT: /evofitMain.cc:", true},
        FailureCase{"PopulationBeyondMemoryText", "-p 0", "populationSize = 1000000000000\n",
                    "populationSize = 1000000000000 needs about ", true},
        FailureCase{"NoPartialWave", "-p 0", "jMax = 0\n", "jmax 0: the maximal spin must be from 1 to 10", true},
        FailureCase{"SpinBeyondTheBound", "-p 0", "jMax = 99\n", "jmax 99: the maximal spin must be from 1 to 10",
                    true},
        // The configuration is the file named with -c, nothing else.
        FailureCase{"StrayArgument", "-p 0 other.cfg", "",
                    "an argument without an option (other.cfg); the configuration file is given with -c", false},
        FailureCase{"UnknownKeyNamesItsLine", "-p 0", "foo = 1\n", "run.cfg: line 6 (key foo): ", false},
        FailureCase{"BadValueNamesItsLine", "-p 0", "nParents = many\n", "run.cfg: line 4 (key nParents): ", false},
        FailureCase{"LineWithoutEqualsNamesIt", "-p 0", "garbage\n", "run.cfg: line 6: ", false}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The files in the work folder other than the given ones.
std::vector<std::string> otherFiles(const std::string& folder, const std::vector<std::string>& known) {
  // Names are compared whole and subfolders are not entered, though a subfolder itself is listed.
  // The order of the result is unspecified.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) names.push_back(name);
  }
  return names;
}

// Skips the newlines at the end first, so "a\nbc\n" gives end = 3, begin = 1 and the two
// characters "bc". Text of newlines alone gives an empty string, and text with no earlier newline
// is taken from position 0.
std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// A progress file that cannot be written, or a capped file size (which
// killed evofit with SIGXFSZ), ends the run with status 1 and a closing
// ERROR naming what was not written; older files stay as they were and no
// temporary file is left.
TEST_F(EvofitRun, AFailedWriteEndsWithStatusOneAndKeepsTheOlderFiles) {
  // What a run may leave behind; another name in the folder counts as a forgotten temporary file.
  const std::vector<std::string> known{"run.cfg", "result.C", "result.csv", "OmegaPi0Fit_jmax1_mom600.json",
                                       "OmegaPi0Fit_jmax1_mom600.root"};
  struct Case {
    const char* name;
    // Put in front of the cd within the same shell, so that a limit set here is inherited by
    // evofit.
    const char* shellPrefix;
    const char* folderName;  // a folder in place of this file
    std::vector<std::string> unwritten;
  };
  const Case cases[] = {
      {"macroNameIsAFolder", "", "result.C", {"./result.C"}},
      {"tableNameIsAFolder", "", "result.csv", {"./result.csv"}},
      {"fileSizeCapped", "ulimit -f 2; ", "", {"./OmegaPi0Fit_jmax1_mom600.root"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder. The pattern relies on work being set, which the
    // ASSERT in SetUp ensures before a test body runs.
    std::system(("rm -rf " + work + "/*").c_str());
    for (const std::string& name : {"result.C", "result.csv"}) {
      if (name == c.folderName)
        mkdir((work + "/" + name).c_str(), 0700);
      else
        std::ofstream(work + "/" + name) << "older " << name;
    }
    // Called for its side effect: --help ends before the analysis, so the older files prepared
    // above stay untouched.
    evofit("--help");  // writes run.cfg of the short run
    // evofit() has no place for a prefix, so the command is built here. The exec keeps the limit
    // and hands back the program's status instead of the shell's.
    const ProgramRun run = runProgram("sh -c '" + std::string(c.shellPrefix) + "cd " + work +
                                      " && CMAKE_SOURCE_DIR=" + source + " exec timeout 120 " + EVOFIT_EXE +
                                      " -c run.cfg -p 0' 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    // Taking the last line also demands that nothing is printed after the error.
    const std::string closing = lastLine(run.output);
    EXPECT_TRUE(contains(closing, "ERROR: /")) << closing;
    for (const std::string& name : c.unwritten) EXPECT_TRUE(contains(closing, name)) << closing;
    // The older text is demanded of a file that the closing error names; one it does not name may
    // hold new results, and the folder has no text to read.
    for (const std::string& name : {"result.C", "result.csv"})
      if (name != c.folderName && !c.unwritten.empty() && contains(closing, "./" + name))
        EXPECT_EQ(readFile(work + "/" + name), "older " + name);
    const std::vector<std::string> stray = otherFiles(work, known);
    // The message is evaluated only when the expectation fails, that is when stray has an element,
    // so front() is not called on an empty vector.
    EXPECT_TRUE(stray.empty()) << "left behind: " << stray.front();
  }
}

// While a run is going, the older result.C and result.csv stay as they
// were (a killed run leaves them), and its own progress goes to a file of a
// name of its own.
TEST_F(EvofitRun, TheOlderProgressFilesStayUntilTheRunEnds) {
  for (const std::string& name : {"result.C", "result.csv"}) std::ofstream(work + "/" + name) << "older " << name;
  // Again only run.cfg is wanted from this call. The iteration limit is out of reach, so the time
  // limit of one minute ends the run, well after the 30 seconds of waiting below.
  evofit("--help", "maxIterations = 100000000\nmaxMinutes = 1\n");
  // runProgram would wait for the end of the run, but this test has to look into the folder while
  // it is going.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // With exec the shell becomes evofit under the same process id, so the kill below hits the
    // program itself and not just a shell around it.
    const std::string command = "cd " + work + " && CMAKE_SOURCE_DIR=" + source + " exec " + EVOFIT_EXE +
                                " -c run.cfg -p 0 >/dev/null 2>&1";
    execl("/bin/sh", "sh", "-c", command.c_str(), (char*)nullptr);
    // Reached only if execl failed; _exit leaves at once, so that the child does not go on as a
    // second copy of the test program.
    _exit(127);
  }
  std::vector<std::string> progress;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Ends as soon as two files besides the known ones appear, or at the deadline, in which case the
  // size check below reports it.
  while (progress.size() < 2 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    progress = otherFiles(work, {"run.cfg", "result.C", "result.csv"});
  }
  // The run goes on a little longer, so that a later write to the older files would show too.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // SIGKILL cannot be caught, so the folder is left without any clean-up by the program. waitpid
  // then makes sure that it has ended before the files are read.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  // Fatal only after the child was killed and reaped; an ASSERT returning earlier would leave it
  // running.
  ASSERT_EQ(progress.size(), 2u) << "the run wrote no progress files of its own";
  for (const std::string& name : progress) EXPECT_TRUE(name.find(".part.") != std::string::npos) << name;
  EXPECT_EQ(readFile(work + "/result.C"), "older result.C");
  EXPECT_EQ(readFile(work + "/result.csv"), "older result.csv");
}

// A secret file that is a device or a folder ends a networked server or
// client before anything is loaded (/dev/zero was read without end).
TEST_F(EvofitRun, AnUnreadableSecretFileEndsANetworkedRunAtOnce) {
  evofit("--help");  // writes run.cfg of the short run
  for (const char* args : {"-p 2 -s --port 0", "-p 2 --ip 127.0.0.1 --port 9"}) {
    SCOPED_TRACE(args);
    // EVOFIT_SECRET is removed from the inherited environment, so that a value set by the caller
    // cannot influence the run. Reading /dev/zero never reaches an end; timeout turns such a hang
    // into a failure.
    const ProgramRun run = runProgram("cd " + work + " && env -u EVOFIT_SECRET EVOFIT_SECRET_FILE=/dev/zero CMAKE_SOURCE_DIR=" +
                                      source + " timeout 60 " + EVOFIT_EXE + " -c run.cfg " + args + " 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, "the secret file named by EVOFIT_SECRET_FILE is not a regular file: /dev/zero"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "Maximum spin content: ")) << run.output;
  }
}

// The 7 replaces the short run's errLogMode of 0. The second run with 2 is the counterpart: there
// the INFO line is gone, so the setting does take effect.
TEST_F(EvofitRun, UnknownErrLogModeRunsAtDebug) {
  const ProgramRun debug = evofit("-p 0", "errLogMode = 7\nmaxIterations = 1\n");
  EXPECT_EQ(debug.status, 0) << debug.output;
  EXPECT_TRUE(contains(debug.output, "DEBUG: /")) << debug.output;
  const ProgramRun warn = evofit("-p 0", "errLogMode = 2\nmaxIterations = 1\n");
  EXPECT_EQ(warn.status, 0);
  EXPECT_FALSE(contains(warn.output, "INFO: Maximum spin content")) << warn.output;
}

TEST_F(EvofitRun, MigradPolishReportsTheMinimumWithErrors) {
  // Niching keeps the two parents apart: both are polished.
  const ProgramRun run = evofit("-p 0", "migradPolish = true\nnicheRadius = 0.05\nmaxIterations = 20\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: migradPolish: Migrad from 2 distinct start points of the evolution\n"))
      << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: migradPolish: start 2 from parent 2 (fitness ")) << run.output;
  EXPECT_TRUE(contains(run.output, " of 2): valid minimum\n")) << run.output;
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"fitter\": \"evofit\""));
  EXPECT_TRUE(contains(json, "\"nStarts\": 2"));
  EXPECT_TRUE(contains(json, "\"from\": \"parent 1\"")) << json;
  EXPECT_TRUE(contains(json, "\"from\": \"parent 2\"")) << json;
  EXPECT_TRUE(contains(json, "\"evolution\": {")) << json;
  EXPECT_FALSE(contains(json, "\"covariance\": []")) << json;
  // Each polished minimum ends with Newton steps on the exact Hessian: the
  // Newton decrement below 1e-6 Up where the Hessian is positive-definite.
  const nlohmann::json j = nlohmann::json::parse(json);
  ASSERT_EQ(j["starts"].size(), 2u);
  for (const auto& s : j["starts"]) {
    EXPECT_GE(s["continuedHessianPasses"].get<int>(), 1) << s.dump();
    if (!s["continuedNewtonDecrement"].is_null())
      EXPECT_LT(s["continuedNewtonDecrement"].get<double>(), 1e-6 * j["errorDef"].get<double>()) << s.dump();
  }
  // its errors checked against the profile likelihood, as gradfit's
  EXPECT_TRUE(contains(run.output, "parabola check (the profile at value -+ error")) << run.output;
  EXPECT_TRUE(contains(json, "\"quotedInterval\": {")) << json;
}

}  // namespace
