// gradfit -bootstrap as a physicist runs it: the parabola check of every
// error against MINOS, the toys' summary, and a stopped or extended run
// continued from the toys' results file with the same toys.
#include "Utils/testing/RunProgram.hh"
#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tests share one generated data set, made once for the suite; gradfit finds it through
// CMAKE_SOURCE_DIR. Each test works in folders of its own below the same temporary directory,
// since the result files have fixed names.
class GradfitBootstrap : public testing::Test {
protected:
  static void SetUpTestSuite() {
    tree = new ScopedTempDir("gradfitBootstrap");
    fs::create_directories(tree->path() + "/Particle");
    fs::create_directories(tree->path() + "/Examples/pbarpToOmegaPi/data");
    fs::copy_file(std::string(PWA_SOURCE_DIR) + "/Particle/pdt.table", tree->path() + "/Particle/pdt.table");
    const ProgramRun gen =
        runProgram("env CMAKE_SOURCE_DIR=" + tree->path() + " " + GENOMEGAPIEVENTS_EXE + " -o " + tree->path() +
                   "/Examples/pbarpToOmegaPi/data --ndata 1500 --nmc 15000 --jmax 2 --seed 11 2>&1");
    ASSERT_EQ(gen.status, 0) << gen.output;
  }
  static void TearDownTestSuite() { delete tree; }

  // The extra arguments come last so that a test can override a default, as -seed 6 does with
  // -seed 5 below. Standard error is merged into the output, which the tests search for messages.
  static ProgramRun gradfit(const std::string& args, const std::string& folder) {
    fs::create_directories(folder);
    return runProgram("cd " + folder + " && env CMAKE_SOURCE_DIR=" + tree->path() + " " + GRADFIT_EXE +
                      " -jmax 2 -pbarmom 600 -msg routine -nstarts 2 -seed 5 -gradient " + args + " 2>&1");
  }
  static nlohmann::json result(const std::string& folder) {
    std::ifstream in(folder + "/OmegaPi0Fit_jmax2_mom600.json");
    return nlohmann::json::parse(in);
  }
  // A last line without a newline is returned too, so a record cut short would be counted.
  static std::vector<std::string> toyLines(const std::string& folder) {
    std::ifstream in(folder + "/OmegaPi0Fit_jmax2_mom600.bootstrap.jsonl");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The last 4000 characters at most; the comparison keeps the unsigned difference from wrapping
  // for a shorter output.
  static std::string tail(const ProgramRun& run) {
    return run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
  }
  static ScopedTempDir* tree;
};
ScopedTempDir* GradfitBootstrap::tree = nullptr;

bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

TEST_F(GradfitBootstrap, ProfileIntervalsAgreeWithMinosAndToysAreSummarised) {
  const std::string folder = tree->path() + "/first";
  const ProgramRun run = gradfit("-minos -bootstrap 3", folder);
  ASSERT_EQ(run.status, 0) << tail(run);
  EXPECT_TRUE(contains(run.output, "parabola check (the profile at value -+ error"));
  EXPECT_TRUE(contains(run.output, "toy-calibrated intervals: 3 toys drawn from the fitted model"));
  const nlohmann::json j = result(folder);
  const auto& best = j["best"];
  const auto& checks = best["parabolaCheck"];
  ASSERT_EQ(checks.size(), best["parameters"].size());
  ASSERT_EQ(best["minos"].size(), checks.size());
  for (size_t i = 0; i < checks.size(); ++i) {
    const auto& c = checks[i];
    const auto& q = c["quotedInterval"];
    const std::string name = c["parameter"];
    const double value = c["value"];
    EXPECT_LE(q["lower"].get<double>(), value) << name;
    EXPECT_GE(q["upper"].get<double>(), value) << name;
    // The Hesse interval may be quoted only where the likelihood's rise at the upper side is
    // within 20% of the parabola's.
    if (q["kind"] == "hesse") {
      EXPECT_TRUE(c["hesseTrusted"].get<bool>()) << name;
      EXPECT_GE(c["riseAboveInUp"].get<double>(), 0.8 * c["parabolaAboveInUp"].get<double>()) << name;
      EXPECT_LE(c["riseAboveInUp"].get<double>(), 1.2 * c["parabolaAboveInUp"].get<double>()) << name;
      continue;
    }
    EXPECT_EQ(q["kind"], "profile") << name;
    // where both find the crossing, the profile ends are MINOS's
    const auto& m = best["minos"][i];
    ASSERT_EQ(m["parameter"], name);
    // Without a clean MINOS result there is nothing to compare the profile with.
    if (!m["valid"].get<bool>() || !m["flags"].get<std::string>().empty()) continue;
    // MINOS gives its ends as offsets from the value, the lower one negative. With +0.10 and -0.08
    // the width is 0.18, and the ends may differ by 0.0054.
    const double scale = std::fabs(m["upper"].get<double>() - m["lower"].get<double>());
    if (q["upperFlag"] == "")
      EXPECT_NEAR(q["upper"].get<double>(), m["value"].get<double>() + m["upper"].get<double>(), 0.03 * scale)
          << name;
    // The lower ends are compared only if the one from MINOS lies above 0.
    if (q["lowerFlag"] == "" && m["value"].get<double>() + m["lower"].get<double>() > 0.)
      EXPECT_NEAR(q["lower"].get<double>(), m["value"].get<double>() + m["lower"].get<double>(), 0.03 * scale)
          << name;
  }
  const auto& b = j["bootstrap"];
  EXPECT_EQ(b["toys"], 3);
  EXPECT_EQ(b["fitted"], 3);
  ASSERT_EQ(b["parameters"].size(), checks.size());
  for (const auto& p : b["parameters"]) {
    // The statistics of a parameter are made from the valid toys, which may be fewer than those
    // fitted.
    EXPECT_EQ(p["toys"].get<unsigned>(), b["valid"].get<unsigned>()) << p["name"];
    EXPECT_LE(p["percentileInterval"][0].get<double>(), p["percentileInterval"][1].get<double>()) << p["name"];
  }
  EXPECT_FALSE(b["fractions"].empty());
  EXPECT_EQ(toyLines(folder).size(), 4u);  // the header and three toys
}

TEST_F(GradfitBootstrap, MoreToysContinueTheFileAndTheToysDoNotDependOnTheThreads) {
  const std::string folder = tree->path() + "/continued";
  ASSERT_EQ(gradfit("-noparabola -bootstrap 2 -threads 3", folder).status, 0);
  const std::vector<std::string> first = toyLines(folder);
  // The header and two toys.
  ASSERT_EQ(first.size(), 3u);
  // a line cut short, as by a run stopped while writing
  {
    // The fragment names toy 2 and has no newline. It must neither count as done nor spoil the
    // lines written after it.
    std::ofstream out(folder + "/OmegaPi0Fit_jmax2_mom600.bootstrap.jsonl", std::ios::app);
    out << "{\"toy\":2,\"valid\":tr";
  }
  const ProgramRun more = gradfit("-noparabola -bootstrap 4 -threads 3", folder);
  ASSERT_EQ(more.status, 0) << tail(more);
  // Toys 0 and 1 are taken over; toy 2, whose line is broken, is fitted along with toy 3.
  EXPECT_TRUE(contains(more.output, "(2 from ./OmegaPi0Fit_jmax2_mom600.bootstrap.jsonl, 2 to fit)")) << tail(more);
  const std::vector<std::string> all = toyLines(folder);
  // The header and four toys: the fragment is gone because the file is rewritten from the records
  // that could be read.
  ASSERT_EQ(all.size(), 5u);
  // The kept lines must come back character for character and in their old order, after being
  // parsed and written again.
  EXPECT_EQ(all[0], first[0]);
  EXPECT_EQ(all[1], first[1]);
  EXPECT_EQ(all[2], first[2]);
  EXPECT_EQ(result(folder)["bootstrap"]["fitted"], 4);

  // the same toys, one thread
  const std::string serial = tree->path() + "/serial";
  ASSERT_EQ(gradfit("-noparabola -bootstrap 2 -threads 1", serial).status, 0);
  const std::vector<std::string> one = toyLines(serial);
  ASSERT_EQ(one.size(), 3u);
  // Three threads may write the toys in either order, so the lines are sorted before they are
  // compared. As text they must agree in every digit.
  std::vector<std::string> a(first.begin() + 1, first.end()), c(one.begin() + 1, one.end());
  std::sort(a.begin(), a.end());
  std::sort(c.begin(), c.end());
  EXPECT_EQ(a, c);

  // another fit's file is not continued
  const ProgramRun other = gradfit("-noparabola -bootstrap 2 -seed 6", folder);
  ASSERT_EQ(other.status, 0);
  EXPECT_TRUE(contains(other.output, "holds toys of another fit")) << tail(other);
  EXPECT_EQ(toyLines(folder).size(), 3u);
}

}  // namespace
