// gradfit run as a user runs it, on a small generated sample in a source
// tree of its own: what it writes, what it says about it, and its exit
// status when an output cannot be written or an input is damaged.
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/testing/RunProgram.hh"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using omegapi_test::omegaPiStates;

namespace {

const char* const jsonName = "OmegaPi0Fit_jmax1_mom600.json";
const char* const rootName = "OmegaPi0Fit_jmax1_mom600.root";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string lastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  const size_t begin = text.rfind('\n', end);
  return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

// The event files of a small jmax 1 sample at 600 MeV/c, made once.
struct SampleText {
  std::string data, mc;
};
const SampleText& sample() {
  static const SampleText text = [] {
    SampleSpec spec;
    spec.pbarMomMeV = 600.;
    spec.nData = 300;
    spec.nMc = 1500;
    spec.jmax = 1;
    auto states = omegaPiStates(1);
    const GeneratedSamples s = generateSamples(spec, states, defaultTruth(*states, 600., spec.seed));
    SampleText t;
    for (const GeneratedEvent& e : s.data) appendEvent(t.data, e);
    for (const GeneratedEvent& e : s.mc) appendEvent(t.mc, e);
    return t;
  }();
  return text;
}

// A source tree (particle table and event files) and a working folder for
// each test; both removed at the end.
class GradfitRun : public testing::Test {
protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gradfitOutputXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top = tmpl;
    source = top / "src";
    work = top / "run";
    fs::create_directories(source / "Particle");
    fs::create_directories(source / "Examples/pbarpToOmegaPi/data");
    fs::create_directories(work);
    fs::copy_file(fs::path(PWA_SOURCE_DIR) / "Particle/pdt.table", source / "Particle/pdt.table");
    setEvents(sample().data, sample().mc);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(work, fs::perms::owner_all, ignored);
    fs::remove_all(top, ignored);
  }
  void setEvents(const std::string& data, const std::string& mc) {
    writeText(dataFile(), data);
    writeText(mcFile(), mc);
  }
  fs::path dataFile() const { return source / "Examples/pbarpToOmegaPi/data/510_0600.dat"; }
  fs::path mcFile() const { return source / "Examples/pbarpToOmegaPi/data/mc510_0600.dat"; }
  std::string command(const std::string& args) const {
    return "cd '" + work.string() + "' && CMAKE_SOURCE_DIR='" + source.string() + "' exec " GRADFIT_EXE
           " -jmax 1 -msg routine " + args + " 2>/dev/null";
  }
  ProgramRun gradfit(const std::string& args = "", const std::string& shellPrefix = "") const {
    return runProgram("sh -c \"" + shellPrefix + command(args) + "\"");
  }
  // Names in the working folder other than the two results.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(work)) {
      const std::string name = entry.path().filename().string();
      if (name != jsonName && name != rootName) names.push_back(name);
    }
    return names;
  }

  fs::path top, source, work;
};

TEST_F(GradfitRun, ReplacesOlderResultsAndRecordsWhatItRead) {
  writeText(work / jsonName, "older json");
  writeText(work / rootName, "older root");
  const ProgramRun run = gradfit();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "INFO: fit result written to ./OmegaPi0Fit_jmax1_mom600.json\n"));
  EXPECT_TRUE(contains(run.output, "INFO: histograms written to ./OmegaPi0Fit_jmax1_mom600.root\n"));
  EXPECT_TRUE(contains(run.output, "  data: 300 events from " + dataFile().string() + "\n")) << run.output;
  EXPECT_TRUE(contains(run.output, "  MC: 1500 events from " + mcFile().string() + "\n"));
  EXPECT_EQ(readText(work / rootName).substr(0, 4), "root");
  const auto j = nlohmann::json::parse(readText(work / jsonName));
  EXPECT_TRUE(j.at("completed").get<bool>());
  ASSERT_EQ(j.at("inputFiles").size(), 2u);
  EXPECT_EQ(j["inputFiles"][0].at("sample"), "data");
  EXPECT_EQ(j["inputFiles"][0].at("events"), 300);
  EXPECT_FALSE(j["inputFiles"][0].at("stoppedEarly").get<bool>());
  EXPECT_EQ(j["inputFiles"][1].at("events"), 1500);
  EXPECT_TRUE(strayFiles().empty());
}

// Each way an output can fail: the program must not claim the write, must
// end with status 1 and a closing ERROR naming what is missing, and must
// leave the older result as it was.
TEST_F(GradfitRun, AFailedWriteIsNeverReportedAsWrittenAndKeepsTheOlderFile) {
  struct Case {
    const char* name;
    bool jsonFails, rootFails;
  };
  const Case cases[] = {
      {"jsonNameIsAFolder", true, false},
      {"rootNameIsAFolder", false, true},
      {"fileSizeCapped", true, true},
      {"readOnlyFolder", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    std::string prefix;
    fs::remove_all(work);
    fs::create_directories(work);
    if (name == "jsonNameIsAFolder") fs::create_directory(work / jsonName);
    if (name != "jsonNameIsAFolder") writeText(work / jsonName, "older json");
    if (name == "rootNameIsAFolder") fs::create_directory(work / rootName);
    if (name != "rootNameIsAFolder") writeText(work / rootName, "older root");
    if (name == "fileSizeCapped") prefix = "ulimit -f 1; ";  // 512 bytes with dash, 1 kB with bash
    if (name == "readOnlyFolder") {
      fs::permissions(work, fs::perms::owner_read | fs::perms::owner_exec);
      if (access(work.c_str(), W_OK) == 0) {  // the superuser writes anyway
        fs::permissions(work, fs::perms::owner_all);
        continue;
      }
    }
    const ProgramRun run = gradfit("", prefix);
    fs::permissions(work, fs::perms::owner_all);
    EXPECT_EQ(run.status, 1) << run.output;
    const std::string closing = lastLine(run.output);
    EXPECT_TRUE(contains(closing, "ERROR: /OmegaPiFitOutput.cc:")) << closing;
    EXPECT_EQ(contains(closing, std::string("./") + jsonName), c.jsonFails) << closing;
    EXPECT_EQ(contains(closing, std::string("./") + rootName), c.rootFails) << closing;
    EXPECT_EQ(contains(run.output, "fit result written to"), !c.jsonFails);
    EXPECT_EQ(contains(run.output, "histograms written to"), !c.rootFails);
    if (c.jsonFails && fs::is_regular_file(work / jsonName)) {
      EXPECT_EQ(readText(work / jsonName), "older json");
    }
    if (c.rootFails && fs::is_regular_file(work / rootName)) {
      EXPECT_EQ(readText(work / rootName), "older root");
    }
    EXPECT_TRUE(strayFiles().empty()) << "no temporary file left: " << strayFiles().front();
  }
}

// A damaged input is read as far as it goes, and the result says so; an
// MC sample smaller than the data sample is named with both sizes.
TEST_F(GradfitRun, PartialReadingAndASmallMcSampleAreReported) {
  const std::string& mc = sample().mc;
  size_t cut = 0;
  for (int line = 0; line < 3 * 200; ++line) cut = mc.find('\n', cut) + 1;  // 200 events
  setEvents(sample().data, mc.substr(0, cut) + "12.5 x 0 0\n" + mc.substr(cut));
  const ProgramRun run = gradfit();
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(contains(run.output, "the MC sample (200 events) is smaller than the data sample (300 events)"))
      << run.output;
  EXPECT_TRUE(contains(run.output, "  MC: 200 events from " + mcFile().string() + " (reading stopped early: not a number"));
  const auto j = nlohmann::json::parse(readText(work / jsonName));
  EXPECT_EQ(j["inputFiles"][1].at("events"), 200);
  EXPECT_TRUE(j["inputFiles"][1].at("stoppedEarly").get<bool>());
  EXPECT_TRUE(contains(j["inputFiles"][1].at("reason").get<std::string>(), "not a number at byte"));
}

// An MC event whose decay pi0 overflows the float four-vector made every
// likelihood value NaN; it now ends the run before the fit.
TEST_F(GradfitRun, AnUnphysicalEventEndsTheRunBeforeTheFit) {
  setEvents(sample().data, sample().mc + "782 100 0 0\n135 -100 0 0\n1e300 1e300 0 0\n");
  const ProgramRun run = gradfit();
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "ALERT: /OmegaPiEventList.cc:")) << run.output;
  EXPECT_TRUE(contains(run.output, mcFile().string() + ", event 1500 (counted from 0): particle 2 has a component "
                                                       "that is not finite"));
  EXPECT_FALSE(contains(run.output, "start migrad"));
  EXPECT_FALSE(fs::exists(work / jsonName));
}

// With several starts the result is rewritten after each one: a run that is
// killed keeps a complete file of the starts it finished, marked as not
// completed.
TEST_F(GradfitRun, AKilledRunKeepsTheStartsItFinished) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sh", "sh", "-c", (command("-nstarts 100000") + " >/dev/null").c_str(), (char*)nullptr);
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (fs::exists(work / jsonName)) {
      text = readText(work / jsonName);
      if (contains(text, "\"starts\"")) break;
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_FALSE(text.empty()) << "no intermediate result within a minute";
  const auto j = nlohmann::json::parse(readText(work / jsonName));  // complete, whenever the kill came
  EXPECT_FALSE(j.at("completed").get<bool>());
  EXPECT_EQ(j.at("nStarts").get<size_t>(), j.at("starts").size());
  EXPECT_GE(j.at("starts").size(), 1u);
  EXPECT_EQ(j.at("best").at("couplings").size(), 4u);
}

TEST_F(GradfitRun, SeveralStartsEndCompleted) {
  const ProgramRun run = gradfit("-nstarts 3");
  ASSERT_EQ(run.status, 0) << run.output;
  const auto j = nlohmann::json::parse(readText(work / jsonName));
  EXPECT_TRUE(j.at("completed").get<bool>());
  EXPECT_EQ(j.at("starts").size(), 3u);
  // The closing result has the errors of the Hesse at the continued minimum, not Migrad's.
  EXPECT_TRUE(j.at("best").at("errorsFromAllFreeHesse").get<bool>());
}

// A particle table that is no regular file, or far too large, is not read at
// all: one ALERT naming it and why, exit status 1, at once (a folder gave an
// endless stream of read errors, /dev/zero an endless read).
TEST_F(GradfitRun, AParticleTableThatCannotBeReadEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    const char* reason;
  };
  const Case cases[] = {
      {"folder", "cannot read it (not a regular file)"},
      {"linkToDevZero", "cannot read it (not a regular file)"},
      {"sparseFileOf17MiB", "cannot read it (larger than 16 MiB"},
      {"missing", "cannot read it (No such file or directory)"},
  };
  const fs::path table = source / "Particle/pdt.table";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    fs::remove_all(table);
    if (name == "folder") fs::create_directory(table);
    if (name == "linkToDevZero") fs::create_symlink("/dev/zero", table);
    if (name == "sparseFileOf17MiB") {
      writeText(table, "");
      fs::resize_file(table, 17u << 20);
    }
    const ProgramRun run = gradfit("", "ulimit -t 20; ");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_LT(run.output.size(), 2000u) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "ALERT: /OmegaPiSetup.cc:")) << run.output.substr(0, 2000);
    EXPECT_TRUE(contains(run.output, "Error: could not parse " + table.string() + ": " + c.reason))
        << run.output.substr(0, 2000);
    EXPECT_FALSE(contains(run.output, "failed parsing at"));
  }
}

// The log is the record of the fit: a run whose standard output cannot be
// written ends with status 1, also when it asked only for the help text.
TEST_F(GradfitRun, ALogThatCannotBeWrittenIsAFailure) {
  for (const char* args : {"", "-help"}) {
    SCOPED_TRACE(args);
    const ProgramRun run = runProgram("sh -c \"cd '" + work.string() + "' && CMAKE_SOURCE_DIR='" + source.string() +
                                      "' exec " GRADFIT_EXE " -jmax 1 " + args + " >/dev/full 2>&1\"");
    EXPECT_EQ(run.status, 1);
  }
}

// A maximal spin without a partial wave (0) or beyond the bound (99, or
// 2^32 - 1, which wrapped to 0 before) fitted zero couplings and reported a
// valid minimum: it ends the run at once.
TEST_F(GradfitRun, AMaximalSpinOutsideOneToTenIsRefused) {
  for (const char* jmax : {"0", "11", "99", "4294967295"}) {
    SCOPED_TRACE(jmax);
    const ProgramRun run = runProgram("sh -c \"cd '" + work.string() + "' && CMAKE_SOURCE_DIR='" + source.string() +
                                      "' exec " GRADFIT_EXE " -msg routine -jmax " + jmax + " 2>&1\"");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_TRUE(contains(run.output, std::string("ALERT: /OmegaPiSetup.cc:"))) << run.output;
    EXPECT_TRUE(contains(run.output, std::string("jmax ") + jmax + ": the maximal spin must be from 1 to 10"))
        << run.output;
    EXPECT_FALSE(contains(run.output, "start migrad"));
    EXPECT_FALSE(fs::exists(work / jsonName));
  }
}

}  // namespace
