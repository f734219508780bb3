// gradfit under mpirun as a physicist runs it: 1, 2 and 3 ranks give the
// minimum, the errors and the output files of the plain program, and a rank
// that cannot read its event file ends the whole job.  Run through a wrapper
// that skips (status 77) where mpirun is missing.
#include "RootFileReader.h"
#include "Utils/testing/RunProgram.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string fitArgs = "-jmax 1 -pbarmom 600 -msg routine -nstarts 2 -seed 5 -minos";
const std::string jsonName = "OmegaPi0Fit_jmax1_mom600.json";
const std::string rootName = "OmegaPi0Fit_jmax1_mom600.root";

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(part) != std::string::npos) lines.push_back(line);
  return lines;
}

std::string tail(const std::string& text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

std::string mpirun() {
  // Root may start ranks only when it says so; the ranks may outnumber the
  // cores of a small machine.
  return std::string("timeout 120 mpirun ") + (geteuid() == 0 ? "--allow-run-as-root " : "") + "--oversubscribe ";
}

class GradfitMpi : public testing::Test {
protected:
  static void SetUpTestSuite() {
    tree = new ScopedTempDir("gradfitMpi");
    for (const std::string& source : {good(), bad(), reordered()}) {
      fs::create_directories(source + "/Particle");
      fs::create_directories(source + "/Examples/pbarpToOmegaPi/data");
      fs::copy_file(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", source + "/Particle/pdt.table");
    }
    // Data and MC sizes that are no multiples of the tasks of the sums.
    const ProgramRun gen = runProgram("env CMAKE_SOURCE_DIR=" + good() + " " + GENOMEGAPIEVENTS_EXE + " -o " +
                                      good() + "/Examples/pbarpToOmegaPi/data --ndata 2900 --nmc 11000 --jmax 1 " +
                                      "--seed 3 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.output;
    // The same data events in the opposite order, and the same MC events: a
    // file of the same size and the same sample, but other bytes.
    const std::string data = "/Examples/pbarpToOmegaPi/data/510_0600.dat";
    const std::string mc = "/Examples/pbarpToOmegaPi/data/mc510_0600.dat";
    std::ifstream in(good() + data);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size() % 3, 0u);
    std::ofstream out(reordered() + data);
    for (size_t event = lines.size() / 3; event-- > 0;)
      for (size_t i = 0; i < 3; ++i) out << lines[3 * event + i] << "\n";
    out.close();
    fs::copy_file(good() + mc, reordered() + mc);
    for (bool gradient : {false, true}) {
      const ProgramRun run = inFolder(plainFolder(gradient), std::string("env CMAKE_SOURCE_DIR=") + good() + " " +
                                                                 GRADFIT_EXE + " " + fitArgs + " -threads 2" +
                                                                 (gradient ? " -gradient" : ""));
      ASSERT_EQ(run.status, 0) << tail(run.output);
      plainOutput[gradient] = run.output;
    }
  }
  static void TearDownTestSuite() { delete tree; }

  static std::string good() { return tree->path() + "/source"; }
  static std::string bad() { return tree->path() + "/no-events"; }
  static std::string reordered() { return tree->path() + "/reordered"; }
  static std::string plainFolder(bool gradient) { return tree->path() + (gradient ? "/plain-gradient" : "/plain"); }
  static ProgramRun inFolder(const std::string& folder, const std::string& command) {
    fs::create_directories(folder);
    return runProgram("cd " + folder + " && " + command + " 2>&1");
  }

  static ScopedTempDir* tree;
  static std::string plainOutput[2];
};
ScopedTempDir* GradfitMpi::tree = nullptr;
std::string GradfitMpi::plainOutput[2];

struct RanksCase {
  int ranks;
  int threads;
  bool gradient;
};

class GradfitMpiRanks : public GradfitMpi, public testing::WithParamInterface<RanksCase> {};

// The ROOT file of the plain program, apart from the UUIDs and the dates of
// its keys: the same keys in the same places, the same object bytes.
void expectSameRootFile(const std::string& expectedPath, const std::string& path) {
  const rootread::RootFile expected(expectedPath);
  const rootread::RootFile file(path);
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_EQ(file.header().seekInfo, expected.header().seekInfo);
  ASSERT_EQ(file.keys().size(), expected.keys().size());
  for (size_t i = 0; i < file.keys().size(); ++i) {
    const rootread::Key& k = file.keys()[i];
    const rootread::Key& e = expected.keys()[i];
    EXPECT_EQ(k.name, e.name);
    EXPECT_EQ(k.className, e.className);
    EXPECT_EQ(k.seekKey, e.seekKey) << k.name;
    EXPECT_TRUE(file.objectBytes(k) == expected.objectBytes(e)) << k.name;
  }
}

TEST_P(GradfitMpiRanks, SameMinimumErrorsAndFilesAsThePlainProgram) {
  const RanksCase& c = GetParam();
  const std::string folder = tree->path() + "/ranks" + std::to_string(c.ranks) + (c.gradient ? "-gradient" : "");
  const ProgramRun run =
      inFolder(folder, mpirun() + "-n " + std::to_string(c.ranks) + " -x CMAKE_SOURCE_DIR=" + good() + " " +
                           GRADFIT_EXE + " " + fitArgs + " -threads " + std::to_string(c.threads) +
                           (c.gradient ? " -gradient" : ""));
  ASSERT_EQ(run.status, 0) << tail(run.output);

  // Every evaluation of the fit, in the same order, written by rank 0 only.
  const std::string& plain = plainOutput[c.gradient];
  EXPECT_EQ(linesWith(run.output, "current LH = "), linesWith(plain, "current LH = "));
  EXPECT_EQ(linesWith(run.output, "MINOS errors"), linesWith(plain, "MINOS errors"));
  EXPECT_EQ(linesWith(run.output, "Maximum spin content").size(), 1u) << "the other ranks wrote INFO lines";
  for (int r = 0; r < c.ranks; ++r) {
    const std::string share = "rank " + std::to_string(r) + " of " + std::to_string(c.ranks) + " holds data events";
    EXPECT_EQ(linesWith(run.output, share).size(), 1u) << share;
  }

  // The result files: the JSON byte for byte (it holds no times), the ROOT
  // file apart from its UUIDs and dates.
  const std::string json = fileText(folder + "/" + jsonName);
  ASSERT_FALSE(json.empty());
  EXPECT_TRUE(json == fileText(plainFolder(c.gradient) + "/" + jsonName)) << "the JSON result differs";
  expectSameRootFile(plainFolder(c.gradient) + "/" + rootName, folder + "/" + rootName);
}

// The jmax scan and the significance of a wave over the ranks: the data's
// fits one after another over the ranks, the toy fits spread over them (each
// rank its share on its threads) and gathered in toy order.  The minima are
// those of one process, and so are the toys' statistics and p-values, for
// any number of ranks.
TEST_F(GradfitMpi, JmaxScanAndSignificanceWithToysOverRanksAsInOneProcess) {
  struct Case {
    std::string args, section;
  };
  const std::vector<Case> cases = {
      {" -scanjmax 1..2 -nstarts 2 -lrtoys 7", "jmaxScan"},
      {" -jmax 2 -significance 2-- -nstarts 2 -lrtoys 5", "significance"},
  };
  for (const Case& c : cases) {
    const std::string args = c.args + " -pbarmom 600 -msg routine -seed 5 -gradient -threads 1";
    const std::string folder = tree->path() + "/" + c.section;
    const ProgramRun plain = inFolder(folder + "-plain", std::string("env CMAKE_SOURCE_DIR=") + good() + " " +
                                                             GRADFIT_EXE + args + " -threads 3");
    ASSERT_EQ(plain.status, 0) << tail(plain.output);
    const auto section = [&](const std::string& where) {
      return nlohmann::json::parse(fileText(where + "/OmegaPi0Fit_jmax2_mom600.json"))["whichWaves"][c.section];
    };
    const nlohmann::json one = section(folder + "-plain");
    const nlohmann::json oneToys = c.section == "jmaxScan" ? one["rows"][1]["againstPrevious"] : one["comparison"];
    for (int ranks : {2, 3}) {
      const std::string here = folder + "-ranks" + std::to_string(ranks);
      const ProgramRun run = inFolder(here, mpirun() + "-n " + std::to_string(ranks) + " -x CMAKE_SOURCE_DIR=" +
                                                good() + " " + GRADFIT_EXE + args);
      ASSERT_EQ(run.status, 0) << c.args << " on " << ranks << " ranks\n" << tail(run.output);
      const nlohmann::json many = section(here);
      const nlohmann::json toys = c.section == "jmaxScan" ? many["rows"][1]["againstPrevious"] : many["comparison"];
      if (c.section == "jmaxScan") {
        for (size_t i = 0; i < 2; ++i)
          EXPECT_NEAR(one["rows"][i]["fit"]["minimum"].get<double>(), many["rows"][i]["fit"]["minimum"].get<double>(),
                      1e-7);
        EXPECT_EQ(one["preferred"], many["preferred"]) << ranks << " ranks";
      }
      const std::vector<double> a = oneToys["toyStatistics"], b = toys["toyStatistics"];
      ASSERT_EQ(a.size(), b.size()) << c.args;
      // The same toys from the same fit of the data (the ranks' sums add in
      // the order of one process): the same statistics to the last bit.
      for (size_t t = 0; t < a.size(); ++t) EXPECT_EQ(a[t], b[t]) << c.args << " toy " << t << ", " << ranks << " ranks";
      EXPECT_EQ(oneToys["toysAtLeastObserved"], toys["toysAtLeastObserved"]) << c.args << ", " << ranks << " ranks";
      EXPECT_EQ(oneToys["toyPValue"], toys["toyPValue"]) << c.args << ", " << ranks << " ranks";
      EXPECT_EQ(oneToys["toysWithInvalidFits"], toys["toysWithInvalidFits"]) << c.args << ", " << ranks << " ranks";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ranks, GradfitMpiRanks,
                         testing::Values(RanksCase{1, 1, false}, RanksCase{2, 1, false}, RanksCase{3, 2, false},
                                         RanksCase{2, 2, true}, RanksCase{3, 1, true}),
                         [](const testing::TestParamInfo<RanksCase>& info) {
                           return std::to_string(info.param.ranks) + "Ranks" + std::to_string(info.param.threads) +
                                  "Threads" + (info.param.gradient ? "Gradient" : "");
                         });

// One rank started on a source tree without event files: its ALERT, a
// message naming it, a non-zero status for the job, and no rank left
// waiting (the time-out of 120 s would give status 124).
struct FailingCase {
  int ranks;
  int failing;
};

class GradfitMpiFailure : public GradfitMpi, public testing::WithParamInterface<FailingCase> {};

TEST_P(GradfitMpiFailure, ARankThatCannotReadItsFileEndsTheJob) {
  const FailingCase& c = GetParam();
  std::string apps;
  for (int r = 0; r < c.ranks; ++r)
    apps += std::string(r ? " : " : "") + "-n 1 env CMAKE_SOURCE_DIR=" + (r == c.failing ? bad() : good()) + " " +
            GRADFIT_EXE + " " + fitArgs + " -threads 1";
  const std::string folder = tree->path() + "/failing" + std::to_string(c.failing) + "of" + std::to_string(c.ranks);
  const auto start = std::chrono::steady_clock::now();
  const ProgramRun run = inFolder(folder, mpirun() + apps);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(run.status, 0) << tail(run.output);
  EXPECT_NE(run.status, 124) << "the job hung until the time-out";
  EXPECT_LT(seconds, 60.) << tail(run.output);
  EXPECT_FALSE(linesWith(run.output, "ALERT: /KelvoxReader.cc").empty()) << tail(run.output);
  const std::string named = "rank " + std::to_string(c.failing) + " of " + std::to_string(c.ranks) + " ended";
  EXPECT_FALSE(linesWith(run.output, named).empty()) << tail(run.output);
  EXPECT_FALSE(fs::exists(folder + "/" + jsonName));
}

// Ranks started on different states (another -jmax) cannot add their sums:
// the job ends at set-up instead of fitting a wrong likelihood.
TEST_F(GradfitMpi, RanksWithDifferentStatesEndTheJob) {
  const std::string app = "-n 1 env CMAKE_SOURCE_DIR=" + good() + " " + GRADFIT_EXE + " -pbarmom 600 -threads 1 -jmax ";
  const ProgramRun run = inFolder(tree->path() + "/different-states", mpirun() + app + "1 : " + app + "2");
  EXPECT_NE(run.status, 0) << tail(run.output);
  EXPECT_NE(run.status, 124) << "the job hung until the time-out";
  EXPECT_FALSE(linesWith(run.output, "did not all read the same samples for the same states").empty())
      << tail(run.output);
}

// Ranks on event files of the same size, one with the events in another
// order, would fit a likelihood made of pieces of two samples: the ranks
// compare the SHA-256 of their inputs at set-up and the job ends there.
TEST_F(GradfitMpi, RanksOnOtherEventFilesEndTheJob) {
  const std::string app = " " + std::string(GRADFIT_EXE) + " " + fitArgs + " -threads 1";
  const std::string folder = tree->path() + "/reordered-run";
  const ProgramRun run = inFolder(folder, mpirun() + "-n 1 env CMAKE_SOURCE_DIR=" + good() + app +
                                              " : -n 2 env CMAKE_SOURCE_DIR=" + reordered() + app);
  EXPECT_NE(run.status, 0) << tail(run.output);
  EXPECT_NE(run.status, 124) << "the job hung until the time-out";
  EXPECT_FALSE(linesWith(run.output, "ALERT: /MpiLikelihood.cc").empty()) << tail(run.output);
  EXPECT_FALSE(linesWith(run.output, "the ranks did not all read the same input files").empty()) << tail(run.output);
  EXPECT_FALSE(linesWith(run.output, "its data event file " + reordered()).empty()) << tail(run.output);
  EXPECT_TRUE(linesWith(run.output, "its MC event file").empty()) << "the MC files are the same";
  EXPECT_TRUE(linesWith(run.output, "current LH = ").empty()) << "the fit started";
  EXPECT_FALSE(fs::exists(folder + "/" + jsonName));
}

INSTANTIATE_TEST_SUITE_P(Ranks, GradfitMpiFailure,
                         testing::Values(FailingCase{2, 1}, FailingCase{3, 0}, FailingCase{3, 2}),
                         [](const testing::TestParamInfo<FailingCase>& info) {
                           return "Rank" + std::to_string(info.param.failing) + "Of" + std::to_string(info.param.ranks);
                         });

// Weighted data over three ranks: the same minimum, sandwich errors, weight
// sums and ROOT file as the plain program.
TEST_F(GradfitMpi, WeightedSamplesGiveThePlainProgramsResult) {
  const std::string weights = tree->path() + "/sideband.weights";
  {
    std::ofstream out(weights);
    for (int i = 0; i < 2900; ++i) out << (i % 4 == 1 ? "-0.5" : "1") << "\n";
  }
  const std::string args = " -jmax 1 -pbarmom 600 -msg routine -gradient -dataweights " + weights;
  const std::string plain = tree->path() + "/weighted-plain", ranks = tree->path() + "/weighted-ranks";
  const ProgramRun one = inFolder(plain, "env CMAKE_SOURCE_DIR=" + good() + " " + GRADFIT_EXE + args + " -threads 2");
  ASSERT_EQ(one.status, 0) << tail(one.output);
  const ProgramRun three = inFolder(ranks, mpirun() + "-n 3 -x CMAKE_SOURCE_DIR=" + good() + " " + GRADFIT_EXE + args +
                                               " -threads 1");
  ASSERT_EQ(three.status, 0) << tail(three.output);
  const nlohmann::json a = nlohmann::json::parse(fileText(plain + "/" + jsonName));
  const nlohmann::json b = nlohmann::json::parse(fileText(ranks + "/" + jsonName));
  EXPECT_EQ(a["weights"]["covariance"], "sandwich");
  EXPECT_EQ(b["weights"], a["weights"]);
  EXPECT_EQ(b["best"]["fmin"], a["best"]["fmin"]);
  EXPECT_EQ(b["best"]["covariance"], a["best"]["covariance"]);
  expectSameRootFile(plain + "/" + rootName, ranks + "/" + rootName);
}

}  // namespace
