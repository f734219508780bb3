// gradfit on background-subtracted samples as a physicist runs it: the
// generator's signal region and sidebands with their sideband weights, a
// background file with one scale, the cache of a weighted sample, and the
// run that bad weights end.
#include "Utils/testing/RunProgram.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fixture that generates one sample per suite and hands it to every test through a temporary tree,
// which both programs get as CMAKE_SOURCE_DIR. The data files are shared, so a test that changes
// one must put it back before it ends; the output folders are separate, one per run, so that
// results can be compared afterwards.
class GradfitWeighted : public testing::Test {
protected:
  static void SetUpTestSuite() {
    tree = new ScopedTempDir("gradfitWeighted");
    fs::create_directories(tree->path() + "/Particle");
    fs::create_directories(dataDir());
    fs::copy_file(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", tree->path() + "/Particle/pdt.table");
    // The fixed seed keeps the sample the same from run to run. The count given to --nmc is
    // repeated in EqualMcWeightsLeaveTheMinimum, which writes one weight per MC event, so the two
    // must change together. Joining stderr to stdout puts the error messages into the output shown
    // on failure.
    const ProgramRun gen = runProgram("env CMAKE_SOURCE_DIR=" + tree->path() + " " + GENOMEGAPIEVENTS_EXE + " -o " +
                                      dataDir() + " -p 600 --ndata 1500 --nmc 15000 --jmax 1 --seed 3 " +
                                      "--background 0.3 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.output;
  }
  static void TearDownTestSuite() { delete tree; }
  static std::string dataDir() { return tree->path() + "/Examples/pbarpToOmegaPi/data"; }

  // Runs inside the given folder because result() looks for the JSON file there. Two runs in one
  // folder would leave only the later result, so runs that are compared need different folders.
  static ProgramRun gradfit(const std::string& args, const std::string& folder) {
    fs::create_directories(folder);
    return runProgram("cd " + folder + " && env CMAKE_SOURCE_DIR=" + tree->path() + " " + GRADFIT_EXE +
                      " -jmax 1 -pbarmom 600 -msg routine -gradient " + args + " 2>&1");
  }
  // The file name carries the jmax and the momentum that gradfit() passes, so a change of -jmax or
  // -pbarmom there needs the same change here. Parsing a file that is not there throws, which is
  // why the tests check the exit status first.
  static nlohmann::json result(const std::string& folder) {
    std::ifstream in(folder + "/OmegaPi0Fit_jmax1_mom600.json");
    return nlohmann::json::parse(in);
  }
  static ScopedTempDir* tree;
};
ScopedTempDir* GradfitWeighted::tree = nullptr;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

// The size is unsigned, so the comparison keeps the subtraction from wrapping around on short
// output: 5000 characters start at 1000, while 100 characters start at 0 and are shown whole.
std::string tail(const std::string& s) { return s.substr(s.size() > 4000 ? s.size() - 4000 : 0); }

TEST_F(GradfitWeighted, SidebandWeightsGiveSandwichErrorsWithTheNaiveOnesBeside) {
  const std::string folder = tree->path() + "/run-sideband";
  const ProgramRun run = gradfit("-dataweights " + dataDir() + "/510_0600.weights", folder);
  ASSERT_EQ(run.status, 0) << tail(run.output);
  EXPECT_TRUE(contains(run.output, "weighted data: ")) << tail(run.output);
  EXPECT_TRUE(contains(run.output, "sandwich covariance H^-1 D H^-1")) << tail(run.output);
  const nlohmann::json j = result(folder);
  const auto& w = j["weights"];
  EXPECT_EQ(w["covariance"], "sandwich");
  // The weights file: +1 in the signal region, -1 in the sidebands.
  std::ifstream weights(dataDir() + "/510_0600.weights");
  double sum = 0., negative = 0.;
  size_t n = 0;
  // The count goes up only after a successful read, so n ends as the number of weights. For the
  // weights 1, 1, -1 the loop gives n = 3, sum = 1 and negative = -1.
  for (double x; weights >> x; ++n) {
    sum += x;
    negative += x < 0. ? x : 0.;
  }
  EXPECT_EQ(w["dataEvents"].get<size_t>(), n);
  EXPECT_NEAR(w["dataWeightSum"].get<double>(), sum, 1e-9);
  // The report gives the subtracted weight as a positive number while negative is at most 0, hence
  // the sign.
  EXPECT_NEAR(w["weightSubtracted"].get<double>(), -negative, 1e-9);
  // Holds because each weight in this file is +1 or -1, so its square is 1; a file with other
  // weights would need the squares summed in the loop above.
  EXPECT_DOUBLE_EQ(w["sumOfSquaredWeights"].get<double>(), static_cast<double>(n));
  // The errors are the square roots of the covariance's diagonal; the naive
  // ones differ from them.
  const auto& best = j["best"];
  const auto& cov = best["covariance"];
  const auto& naive = w["naiveErrors"];
  const auto& names = best["parameters"];
  ASSERT_EQ(naive.size(), names.size());
  size_t differing = 0;
  for (const auto& c : best["couplings"]) {
    // The index of a coupling is not that of its parameter, so the magnitude's parameter is found
    // by name. That index then serves the covariance and the naive errors alike, which is why
    // their sizes are compared first.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == c["name"].get<std::string>() + "mag") {
        EXPECT_NEAR(c["magnitudeError"].get<double>(), std::sqrt(cov[i][i].get<double>()), 1e-12);
        // Counts errors that move by more than 5 percent: 0.12 against a naive 0.10 gives 0.2 and
        // counts, 0.102 gives 0.02 and does not.
        if (std::fabs(c["magnitudeError"].get<double>() / naive[i].get<double>() - 1.) > 0.05) ++differing;
      }
  }
  // One clear difference is enough, as the weights need not change every error by much.
  EXPECT_GT(differing, 0u);
}

// The choice of waves on weighted data says that its statistics are those
// of the weighted likelihood: a WARN, the summary, and each JSON section.
TEST_F(GradfitWeighted, WhichWavesOnWeightedDataCarryTheirCaveat) {
  // The section is both the key below whichWaves in the JSON result and the word in brackets in
  // the logged caveat.
  struct Case {
    std::string args, folder, section;
  };
  const std::vector<Case> cases = {
      {"-significance 1+- -lrtoys 3 -nstarts 2", "run-significance", "significance"},
      {"-select -selectpoints 6 -selectpolish 0 -nstarts 2", "run-select", "selection"},
  };
  for (const Case& c : cases) {
    const std::string folder = tree->path() + "/" + c.folder;
    const ProgramRun run = gradfit(c.args + " -dataweights " + dataDir() + "/510_0600.weights", folder);
    ASSERT_EQ(run.status, 0) << c.args << "\n" << tail(run.output);
    EXPECT_TRUE(contains(run.output, "WARN")) << tail(run.output);
    // This is the start of the warning whichWaves() logs before its fits. The next check has the
    // section's name in brackets, so that warning alone cannot satisfy it.
    EXPECT_TRUE(contains(run.output, "which waves: the data events are weighted")) << tail(run.output);
    EXPECT_TRUE(contains(run.output, "which waves (" + c.section + "): the data events are weighted"))
        << tail(run.output);
    const nlohmann::json j = result(folder);
    const auto& w = j["whichWaves"][c.section];
    EXPECT_EQ(w["weighted"], true) << c.args;
    // The phrase is a piece of weightedCaveat in GradfitWhichWaves.cc; rewording it there breaks
    // this check.
    EXPECT_TRUE(contains(w["weightedCaveat"].get<std::string>(), "not of an unweighted sample")) << c.args;
  }
}

// MINOS and the fraction profiles of the weighted likelihood, rescaled by
// the sandwich-to-naive ratio: their intervals follow the sandwich errors.
TEST_F(GradfitWeighted, MinosAndProfilesAreRescaledToTheSandwich) {
  const std::string folder = tree->path() + "/run-profiles";
  const ProgramRun run = gradfit("-minos -profiles -dataweights " + dataDir() + "/510_0600.weights", folder);
  ASSERT_EQ(run.status, 0) << tail(run.output);
  const nlohmann::json j = result(folder);
  EXPECT_TRUE(j["weights"]["minosScaledBySandwichRatio"].get<bool>());
  EXPECT_TRUE(j["weights"]["profilesScaledBySandwichRatio"].get<bool>());
  const auto& profiles = j["fitFractions"]["profiles"];
  // Without this an empty list would pass, since the loop below would check nothing.
  ASSERT_FALSE(profiles.empty());
  for (const auto& p : profiles) {
    const double half = 0.5 * (p["upper"].get<double>() - p["lower"].get<double>());
    // The tolerance is relative because a profile need not be symmetric or follow the linear error
    // exactly. An interval from 0.20 to 0.30 has the half width 0.05, which passes against a
    // linear error of 0.04: the difference 0.01 is below 0.012.
    EXPECT_NEAR(half, p["linearError"].get<double>(), 0.3 * p["linearError"].get<double>()) << p["name"];
    EXPECT_TRUE(p["lowerRise"].is_null()) << "the moved ends are not refitted";
  }
  EXPECT_EQ(j["best"]["minos"].size(), j["best"]["parameters"].size());
}

TEST_F(GradfitWeighted, ABackgroundFileWithOneScaleJoinsTheData) {
  // The sidebands as a background sample: the signal region's events are
  // the data, the sideband events the background with the scale -1.  The
  // same weighted likelihood as the weights file of both.
  std::ifstream data(dataDir() + "/510_0600.dat"), weights(dataDir() + "/510_0600.weights");
  std::ofstream signal(dataDir() + "/signal-region.dat"), sidebands(dataDir() + "/sidebands.dat");
  std::string l1, l2, l3;
  double w = 0.;
  while (std::getline(data, l1) && std::getline(data, l2) && std::getline(data, l3) && (weights >> w))
    (w > 0. ? signal : sidebands) << l1 << "\n" << l2 << "\n" << l3 << "\n";
  // Closing flushes the buffers; the copy below and the program open these files by name and would
  // otherwise miss the last events.
  signal.close();
  sidebands.close();
  // The signal-region file as the data file of the tree.
  const std::string dataFile = dataDir() + "/510_0600.dat";
  // The full file is moved aside first because copy_file, called without options, does not
  // overwrite an existing file.
  fs::rename(dataFile, dataFile + ".all");
  fs::copy_file(dataDir() + "/signal-region.dat", dataFile);
  const std::string scaled = tree->path() + "/run-background";
  const ProgramRun run = gradfit("-background " + dataDir() + "/sidebands.dat -backgroundscale -1", scaled);
  // The full file goes back before the status is checked: a failed ASSERT leaves the test at once,
  // and the weighted run below and the other tests need all the events.
  fs::remove(dataFile);
  fs::rename(dataFile + ".all", dataFile);
  ASSERT_EQ(run.status, 0) << tail(run.output);
  const std::string weighted = tree->path() + "/run-sideband-again";
  ASSERT_EQ(gradfit("-dataweights " + dataDir() + "/510_0600.weights", weighted).status, 0);
  const nlohmann::json a = result(scaled), b = result(weighted);
  EXPECT_GT(a["weights"]["backgroundEvents"].get<size_t>(), 0u);
  // With 1000 signal and 300 sideband events the left side is 1000 + (-300) and the right side
  // 700.
  EXPECT_NEAR(a["weights"]["dataWeightSum"].get<double>() + a["weights"]["backgroundWeightSum"].get<double>(),
              b["weights"]["dataWeightSum"].get<double>(), 1e-9);
  // The same events with the same weights in another order: the same minimum.
  EXPECT_NEAR(a["best"]["fmin"].get<double>(), b["best"]["fmin"].get<double>(), 1e-6);
}

TEST_F(GradfitWeighted, TheCacheOfAWeightedSampleIsKeyedByItsWeights) {
  const std::string weights = dataDir() + "/510_0600.weights";
  const std::string first = tree->path() + "/run-cache-1", second = tree->path() + "/run-cache-2";
  // The order matters: this run has to come first so that the second can find its prepared events
  // in the cache.
  const ProgramRun a = gradfit("-cache -dataweights " + weights, first);
  ASSERT_EQ(a.status, 0) << tail(a.output);
  const ProgramRun b = gradfit("-cache -dataweights " + weights, second);
  ASSERT_EQ(b.status, 0) << tail(b.output);
  EXPECT_TRUE(contains(b.output, "prepared events taken from the basis cache")) << tail(b.output);
  // Compared exactly, without a tolerance: events taken from the cache must reproduce the first
  // run's result.
  EXPECT_EQ(result(first)["best"]["fmin"], result(second)["best"]["fmin"]);
  EXPECT_EQ(result(first)["weights"]["dataWeightSum"], result(second)["weights"]["dataWeightSum"]);
  // Other weights: the cache is not taken.
  const std::string other = dataDir() + "/half.weights";
  {
    std::ifstream in(weights);
    std::ofstream out(other);
    // Halving keeps the data file and the number of events, so the weights' values alone tell this
    // sample from the cached one.
    for (double x; in >> x;) out << 0.5 * x << "\n";
  }
  const ProgramRun c = gradfit("-cache -dataweights " + other, tree->path() + "/run-cache-3");
  ASSERT_EQ(c.status, 0) << tail(c.output);
  EXPECT_FALSE(contains(c.output, "prepared events taken from the basis cache"));
  // Without weights: not the weighted cache either.
  const ProgramRun d = gradfit("-cache", tree->path() + "/run-cache-4");
  ASSERT_EQ(d.status, 0) << tail(d.output);
  EXPECT_FALSE(contains(d.output, "prepared events taken from the basis cache"));
  EXPECT_FALSE(result(tree->path() + "/run-cache-4").contains("weights"));
}

// MC weights enter the mean intensity as sum v I / sum v: weights of 2 for
// every MC event change nothing but the report.
TEST_F(GradfitWeighted, EqualMcWeightsLeaveTheMinimum) {
  const std::string mcWeights = dataDir() + "/mc-twos.weights";
  {
    std::ofstream out(mcWeights);
    // A common factor cancels in the weighted mean: intensities 1 and 3 with weights 2 give (2 +
    // 6) / (2 + 2) = 2, the plain mean. The reported sum does change, to 15000 times 2.
    for (int j = 0; j < 15000; ++j) out << "2\n";
  }
  const std::string weighted = tree->path() + "/run-mc-weights", plain = tree->path() + "/run-plain";
  const ProgramRun a = gradfit("-mcweights " + mcWeights, weighted);
  ASSERT_EQ(a.status, 0) << tail(a.output);
  const ProgramRun b = gradfit("", plain);
  ASSERT_EQ(b.status, 0) << tail(b.output);
  const nlohmann::json ja = result(weighted), jb = result(plain);
  EXPECT_TRUE(ja["weights"]["mcWeighted"].get<bool>());
  EXPECT_DOUBLE_EQ(ja["weights"]["mcWeightSum"].get<double>(), 30000.);
  EXPECT_FALSE(jb.contains("weights"));
  EXPECT_NEAR(ja["best"]["fmin"].get<double>(), jb["best"]["fmin"].get<double>(), 1e-9);
  // The same couplings.
  const auto& ca = ja["best"]["couplings"];
  const auto& cb = jb["best"]["couplings"];
  // Couplings are paired by position, which works because both runs fit the same wave set.
  for (size_t k = 0; k < ca.size(); ++k)
    EXPECT_NEAR(ca[k]["magnitude"].get<double>(), cb[k]["magnitude"].get<double>(), 1e-6) << k;
}

TEST_F(GradfitWeighted, BadWeightsEndTheRunWithAnAlert) {
  const std::string bad = dataDir() + "/short.weights";
  // The temporary stream is destroyed at the end of this statement, so the file is complete before
  // gradfit reads it.
  std::ofstream(bad) << "1\n-1\n";
  const ProgramRun run = gradfit("-dataweights " + bad, tree->path() + "/run-bad");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.output, "holds 2 weights for")) << tail(run.output);
  // The background file is a readable event file, which leaves the scale as the only bad input.
  const ProgramRun scale = gradfit("-background " + dataDir() + "/510_0600.dat -backgroundscale x",
                                   tree->path() + "/run-bad-scale");
  EXPECT_EQ(scale.status, 1);
  EXPECT_TRUE(contains(scale.output, "-backgroundscale is not a finite number")) << tail(scale.output);
}

}  // namespace
