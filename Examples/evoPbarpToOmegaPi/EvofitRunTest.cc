// evofit as a user runs it: the program on a small generated sample, in
// serial and multi-threaded mode, with its output files, and its failures
// with their exit status.
#include "Utils/testing/RunProgram.hh"

#include "Examples/evoPbarpToOmegaPi/testing/EvofitProcessTestSupport.hh"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
  static void SetUpTestSuite() { ASSERT_TRUE(evofit_test::makeSampleTree("evofitRun", source)); }
  static void TearDownTestSuite() { std::system(("rm -rf " + source).c_str()); }

  void SetUp() override {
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
      const size_t eq = line.find(" = ");
      if (eq != std::string::npos && settings.count(line.substr(0, eq)))
        settings[line.substr(0, eq)] = line.substr(eq + 3);
      else
        extra.push_back(line);
    }
    std::ofstream config(dir + "/run.cfg");
    for (const auto& s : settings) config << s.first << " = " << s.second << "\n";
    for (const auto& line : extra) config << line << "\n";
    config.close();
    return runProgram("cd " + dir + " && env CMAKE_SOURCE_DIR=" + source + " timeout 120 " + EVOFIT_EXE +
                      " -c run.cfg " + args + " 2>&1");
  }

  static std::string source;
  std::string work;
};
std::string EvofitRun::source;

TEST_F(EvofitRun, SerialAndThreadedRunsWriteTheSameResults) {
  const ProgramRun serial = evofit("-p 0", "seed = 5\n");
  ASSERT_EQ(serial.status, 0) << serial.output;
  for (const char* file : {"/result.C", "/result.csv", "/OmegaPi0Fit_jmax1_mom600.root", "/OmegaPi0Fit_jmax1_mom600.json"})
    EXPECT_TRUE(exists(work + file)) << file;
  EXPECT_FALSE(exists(work + "/result.C.part"));
  EXPECT_TRUE(contains(serial.output, "INFO: Maximum spin content: 1\nINFO: pbar momentum: 600\n"));
  EXPECT_TRUE(contains(serial.output, "\nFile has 150 events. Each event has 3 final state particles.\n"));
  EXPECT_TRUE(contains(serial.output, ": logLh = "));
  EXPECT_TRUE(contains(serial.output, " evaluations/s\n"));
  EXPECT_TRUE(contains(serial.output, "\nFit result (start 1 of 1): valid minimum\n"));
  EXPECT_TRUE(contains(serial.output, "INFO: Done ...\n"));
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"fitter\": \"evofit\"")) << json;
  EXPECT_TRUE(contains(json, "\"nData\": 150"));
  const std::string macro = readFile(work + "/result.C"), csv = readFile(work + "/result.csv");
  EXPECT_EQ(macro.substr(0, 2), "{\n");
  EXPECT_EQ(macro.substr(macro.size() - 14), "  cc->cd();\n}\n");

  const std::string threadedWork = work + "/threaded";
  ASSERT_EQ(mkdir(threadedWork.c_str(), 0700), 0);
  const ProgramRun threaded = evofit("-p 1", "seed = 5\nnEvaluationThreads = 3\n", threadedWork);
  ASSERT_EQ(threaded.status, 0) << threaded.output;
  EXPECT_TRUE(contains(threaded.output, "INFO: evaluation threads: 3\n"));
  EXPECT_EQ(readFile(threadedWork + "/OmegaPi0Fit_jmax1_mom600.json"), json);
  EXPECT_EQ(readFile(threadedWork + "/result.C"), macro);
  EXPECT_EQ(readFile(threadedWork + "/result.csv"), csv);
}

TEST_F(EvofitRun, ThreadCountIsTakenModulo256) {
  const ProgramRun run = evofit("", "nEvaluationThreads = 260\nmaxIterations = 1\n");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: evaluation threads: 4\n")) << run.output;
}

struct FailureCase {
  const char* name;
  const char* args;
  const char* configLines;
  const char* message;
  bool analysisStarts;  // "Maximum spin content: " appears
};

class EvofitFailure : public EvofitRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(EvofitFailure, EndsWithStatusOne) {
  const FailureCase& c = GetParam();
  const ProgramRun run = evofit(c.args, c.configLines);
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, c.message)) << run.output;
  EXPECT_EQ(contains(run.output, "Maximum spin content: "), c.analysisStarts) << run.output;
  EXPECT_FALSE(exists(work + "/result.C"));
  EXPECT_FALSE(exists(work + "/result.C.part"));
}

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
        FailureCase{"NegativeTime", "-p 0", "maxMinutes = -1\n",
                    "the evolutionary algorithm cannot run with these settings", true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(EvofitRun, UnknownErrLogModeRunsAtDebug) {
  const ProgramRun debug = evofit("-p 0", "errLogMode = 7\nmaxIterations = 1\n");
  EXPECT_EQ(debug.status, 0) << debug.output;
  EXPECT_TRUE(contains(debug.output, "DEBUG: /")) << debug.output;
  const ProgramRun warn = evofit("-p 0", "errLogMode = 2\nmaxIterations = 1\n");
  EXPECT_EQ(warn.status, 0);
  EXPECT_FALSE(contains(warn.output, "INFO: Maximum spin content")) << warn.output;
}

TEST_F(EvofitRun, MigradPolishReportsTheMinimumWithErrors) {
  const ProgramRun run = evofit("-p 0", "migradPolish = true\n");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: migradPolish: evolution best ")) << run.output;
  EXPECT_TRUE(contains(run.output, "\nFit result (start 2 of 2): valid minimum\n")) << run.output;
  const std::string json = readFile(work + "/OmegaPi0Fit_jmax1_mom600.json");
  EXPECT_TRUE(contains(json, "\"fitter\": \"evofit\""));
  EXPECT_TRUE(contains(json, "\"nStarts\": 2"));
  EXPECT_FALSE(contains(json, "\"covariance\": []")) << json;
}

}  // namespace
