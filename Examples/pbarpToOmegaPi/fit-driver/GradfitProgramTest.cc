// gradfit from start to end as a physicist runs it: event files made by the
// generator under a source tree of their own, the program run in a fresh
// folder, its summary, JSON result and ROOT file looked at.
#include "RootFileReader.h"
#include "Utils/testing/RunProgram.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests share one generated event tree, made once because the sample is costlier than a look
// at a result. Each program run gets a folder of its own below it, so a JSON or ROOT file found
// there can only come from that run. The data folder is common to all of them, which is why the
// cache test clears up after itself.
class GradfitProgram : public testing::Test {
protected:
  static void SetUpTestSuite() {
    tree = new ScopedTempDir("gradfitProgram");
    fs::create_directories(tree->path() + "/Particle");
    fs::create_directories(tree->path() + "/Examples/pbarpToOmegaPi/data");
    fs::copy_file(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", tree->path() + "/Particle/pdt.table");
    // Setting CMAKE_SOURCE_DIR for this one command points the generator at the temporary tree
    // instead of the real sources. The fixed seed keeps the sample the same from run to run, and
    // 2>&1 brings error text into gen.output for the assertion below.
    const ProgramRun gen =
        runProgram("env CMAKE_SOURCE_DIR=" + tree->path() + " " + GENOMEGAPIEVENTS_EXE + " -o " + tree->path() +
                   "/Examples/pbarpToOmegaPi/data --ndata 1500 --nmc 15000 --jmax 1 --seed 3 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.output;
  }
  static void TearDownTestSuite() { delete tree; }

  // gradfit run in a fresh folder under the tree; its stdout.
  static ProgramRun gradfit(const std::string& args, const std::string& folder) {
    // The folder must exist before the cd. The && chain then keeps gradfit from starting in the
    // caller's directory should the cd fail; the status is nonzero instead.
    fs::create_directories(folder);
    return runProgram("cd " + folder + " && env CMAKE_SOURCE_DIR=" + tree->path() + " " + GRADFIT_EXE + " " + args +
                      " 2>&1");
  }
  static ScopedTempDir* tree;
};
ScopedTempDir* GradfitProgram::tree = nullptr;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(GradfitProgram, FitWithMinosWritesSummaryJsonAndHistograms) {
  const std::string folder = tree->path() + "/run-minos";
  const ProgramRun run = gradfit("-jmax 1 -pbarmom 600 -msg routine -nstarts 2 -seed 5 -minos", folder);
  // Only the last 4000 characters are shown on failure: an output of 5000 starts at 1000. The size
  // is tested first because the unsigned subtraction would wrap for a shorter output.
  ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
  EXPECT_TRUE(contains(run.output, "continued without limits: valid"));
  EXPECT_TRUE(contains(run.output, "from Hesse at the continued minimum with every parameter free"));
  EXPECT_TRUE(contains(run.output, "Hesse: accurate"));
  EXPECT_TRUE(contains(run.output, "MINOS errors (profile likelihood"));

  // The file name carries the jmax and momentum of the run, so it has to change together with the
  // switches above.
  std::ifstream in(folder + "/OmegaPi0Fit_jmax1_mom600.json");
  ASSERT_TRUE(in.good());
  const nlohmann::json j = nlohmann::json::parse(in);
  const auto& best = j["best"];
  EXPECT_TRUE(best["valid"].get<bool>());
  EXPECT_TRUE(best["continued"].get<bool>());
  // The continued fit drops the limits and so searches a larger region, which includes the bounded
  // minimum; its value cannot be higher except by rounding, for which 1e-9 is allowed.
  EXPECT_LE(best["fmin"].get<double>(), best["boundedFmin"].get<double>() + 1e-9);
  EXPECT_EQ(best["hesseStatus"], "accurate");
  ASSERT_EQ(best["minos"].size(), best["parameters"].size());
  for (const auto& m : best["minos"]) {
    // MINOS errors are signed offsets from the fitted value, so the upper one is positive and the
    // lower one negative.
    EXPECT_GT(m["upper"].get<double>(), 0.) << m["parameter"];
    EXPECT_LT(m["lower"].get<double>(), 0.) << m["parameter"];
  }
  for (const auto& c : best["couplings"]) {
    EXPECT_TRUE(c.contains("J") && c.contains("L") && c.contains("reflection")) << c["name"];
    EXPECT_GE(c["magnitude"].get<double>(), 0.);
  }
  // One entry for each of the two starts asked for with -nstarts 2.
  ASSERT_EQ(j["starts"].size(), 2u);
  for (const auto& s : j["starts"]) EXPECT_TRUE(s.contains("continuedFmin"));
  EXPECT_TRUE(fs::exists(folder + "/OmegaPi0Fit_jmax1_mom600.root"));
}

TEST_F(GradfitProgram, UnknownWaveEndsTheRunWithTheValidNames) {
  // The list mixes a valid wave with an invalid one, so the run must end because of 5++ alone and
  // not because the whole list is unreadable.
  const ProgramRun run = gradfit("-jmax 1 -msg routine -waves 1--,5++", tree->path() + "/run-unknown-wave");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "this is no wave of these states: 5++")) << run.output;
  EXPECT_TRUE(contains(run.output, "J1P1C-1L0S1S")) << run.output;
}

TEST_F(GradfitProgram, WaveSetScanSelectionAndSignificanceGoIntoTheResult) {
  struct Case {
    std::string args, folder, section, titleWaves;
  };
  // An empty section means a plain fit without a which-waves result. An empty titleWaves means the
  // set is chosen by the run itself, so the expected title is built from the JSON further down.
  const std::vector<Case> cases = {
      {"-scanjmax 1..2 -nstarts 2 -lrtoys 5", "run-scan", "jmaxScan", ""},
      {"-jmax 2 -select -selectpoints 8 -nstarts 2", "run-select", "selection", ""},
      {"-jmax 2 -significance 1+- -lrtoys 4", "run-significance", "significance", "all of jmax 2"},
      {"-jmax 2 -exclude 2--", "run-exclude", "", "all of jmax 2, excluded 2--"},
  };
  // Each case is copied, since titleWaves may be filled in below.
  for (Case c : cases) {
    const std::string folder = tree->path() + "/" + c.folder;
    const ProgramRun run = gradfit("-pbarmom 600 -msg routine -seed 2 " + c.args, folder);
    ASSERT_EQ(run.status, 0) << c.args << "\n" << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    // The scan case also ends in a jmax2 file although it gives no -jmax: a scan sets jmax to its
    // upper end, here 2 from 1..2.
    std::ifstream in(folder + "/OmegaPi0Fit_jmax2_mom600.json");
    ASSERT_TRUE(in.good()) << c.args;
    const nlohmann::json j = nlohmann::json::parse(in);
    // The fitted set is named, and is the set the couplings come from.
    std::vector<std::string> couplings;
    for (const auto& coupling : j["best"]["couplings"]) couplings.push_back(coupling["name"]);
    // The vectors are compared element by element, so the order of the couplings has to agree too.
    if (j.contains("waveSet")) EXPECT_EQ(j["waveSet"]["fitted"].get<std::vector<std::string>>(), couplings) << c.args;
    // The result file names the fitted set in the fraction histograms' titles
    // (the set the scan or the selection chose as the JSON names it).
    if (c.titleWaves.empty() && j.contains("waveSet")) {
      // Joins the names with commas and no spaces, as the histogram titles have them: two entries
      // a and b give "a,b", an empty list gives an empty text.
      const auto names = [](const nlohmann::json& list) {
        std::string text;
        for (const auto& n : list) text += (text.empty() ? "" : ",") + n.get<std::string>();
        return text;
      };
      const auto& w = j["waveSet"];
      c.titleWaves = w["waves"].empty() ? "all of jmax 2" : "only " + names(w["waves"]);
      if (!w["exclude"].empty()) c.titleWaves += ", excluded " + names(w["exclude"]);
    }
    // Still empty when the JSON has no waveSet: the full set of jmax 2 was fitted.
    if (c.titleWaves.empty()) c.titleWaves = "all of jmax 2";
    const rootread::RootFile file(folder + "/OmegaPi0Fit_jmax2_mom600.root");
    for (const char* name : {"_fitFractionsJPC", "_fitFractionsCouplings"}) {
      const auto key = std::find_if(file.keys().begin(), file.keys().end(),
                                    [&](const rootread::Key& k) { return k.name == name; });
      ASSERT_NE(key, file.keys().end()) << name;
      // The closing bracket is part of the text looked for, so a title that names further waves
      // after the expected ones does not match.
      EXPECT_TRUE(contains(key->title, " [waves: " + c.titleWaves + "] (bin by bin): ")) << key->title;
    }
    if (c.section.empty()) {
      EXPECT_FALSE(j.contains("whichWaves"));
      // The switch named a whole J^PC, 2--, but the JSON lists the single couplings it stands for,
      // here two that differ in L.
      EXPECT_EQ(j["waveSet"]["excluded"], nlohmann::json({"J2P-1C-1L1S1T1", "J2P-1C-1L3S1T1"}));
      EXPECT_TRUE(contains(run.output, "waves fitted: all waves except 2--"));
      continue;
    }
    ASSERT_TRUE(j["whichWaves"].contains(c.section)) << c.args;
    const auto& w = j["whichWaves"][c.section];
    EXPECT_FALSE(w.contains("weighted")) << "an unweighted run is no weighted one";
    EXPECT_FALSE(contains(run.output, "which waves (")) << c.args;
    if (c.section == "jmaxScan") {
      // The range 1..2 gives two rows. The first has no smaller jmax to be compared with, hence
      // null; the second carries one statistic for each of the 5 toys of -lrtoys.
      ASSERT_EQ(w["rows"].size(), 2u);
      EXPECT_TRUE(w["rows"][0]["againstPrevious"].is_null());
      EXPECT_EQ(w["rows"][1]["againstPrevious"]["toyStatistics"].size(), 5u);
      EXPECT_TRUE(contains(run.output, "preferred jmax: AIC"));
    } else if (c.section == "selection") {
      EXPECT_EQ(w["path"].size(), 8u);
      // byBic is an index into sets, not into the path of 8 penalties; the set it points to must
      // be the one the final fit used.
      const size_t chosen = w["byBic"];
      EXPECT_EQ(w["sets"][chosen]["couplings"].get<std::vector<std::string>>(), couplings);
    } else {
      EXPECT_EQ(w["comparison"]["toyStatistics"].size(), 4u);
      EXPECT_TRUE(contains(run.output, "significance of 1+-"));
    }
  }
}

}  // namespace

namespace {

// The run that writes the basis cache hands its arrays to the file and
// takes them back: it fits the same as a run without the cache and as the
// run that reads it, to the last bit.
TEST_F(GradfitProgram, CacheWritingAndReadingRunsFitAsARunWithoutIt) {
  const std::string args = "-jmax 1 -pbarmom 600 -msg routine -gradient -threads 2";
  const std::string cacheFile = tree->path() + "/Examples/pbarpToOmegaPi/data/510_0600.dat.jmax1.basis";
  // A cache left from before would turn the writing run into a reading one. Removing a file that
  // does not exist is no error.
  fs::remove(cacheFile);
  std::vector<nlohmann::json> results;
  // The order matters: the second run makes the file that the third one takes, and the plain run
  // at index 0 is the reference for both.
  for (const char* run : {"plain", "writes", "reads"}) {
    const std::string folder = tree->path() + "/run-cache-" + run;
    const ProgramRun r = gradfit(args + (std::string(run) == "plain" ? "" : " -cache"), folder);
    ASSERT_EQ(r.status, 0) << run << "\n" << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
    // The conversion to std::string compares the text; == on two char pointers would compare
    // addresses.
    if (std::string(run) == "writes") EXPECT_TRUE(contains(r.output, "basis cache written to ")) << r.output;
    if (std::string(run) == "reads") EXPECT_TRUE(fs::exists(cacheFile));
    std::ifstream in(folder + "/OmegaPi0Fit_jmax1_mom600.json");
    ASSERT_TRUE(in.good()) << run;
    results.push_back(nlohmann::json::parse(in));
  }
  for (size_t k = 1; k < results.size(); ++k) {
    // JSON numbers are compared exactly here, without a tolerance, so a difference in the order of
    // the summation would already show.
    EXPECT_EQ(results[k]["starts"], results[0]["starts"]) << k;
    EXPECT_EQ(results[k]["best"]["fmin"], results[0]["best"]["fmin"]) << k;
    EXPECT_EQ(results[k]["best"]["covariance"], results[0]["best"]["covariance"]) << k;
  }
  fs::remove(cacheFile);
}

}  // namespace
