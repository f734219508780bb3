// The example-data generator: kinematics, detector model and
// reconstruction, file output read back by the analysis, agreement of the
// data with the truth model, reproducibility of the program.

#include "Utils/MathUtils.hh"
#include "Event/EventList.hh"
#include "Event/KelvoxReader.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/testing/RunProgram.hh"

#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <memory>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using omegapi_test::omegaPiStates;

namespace {

const double momenta[] = {600., 1940.};

double mass(const FourMomentum& p) { return invariantMass(p); }

FourMomentum plus(const FourMomentum& a, const FourMomentum& b) {
  return FourMomentum{a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// Folders of one test, removed when the test program ends.
std::string tempDir(const std::string& name) {
  static std::vector<std::unique_ptr<ScopedTempDir>> folders;
  folders.emplace_back(new ScopedTempDir("genOmegaPiTest_" + name));
  return folders.back()->path();
}

std::string slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(OmegaPiGenerator, GeneratedEventsConserveFourMomentumAndHaveTheirMasses) {
  for (double pbarMom : momenta) {
    OmegaPiPhaseSpace phaseSpace(pbarMom, true, 0.05);
    std::mt19937_64 rng(11);
    const FourMomentum& initial = phaseSpace.initialState();
    for (int i = 0; i < 2000; ++i) {
      const OmegaPiTrueEvent t = phaseSpace.generate(rng);
      const FivePhotons g = decayToPhotons(t, rng);
      FourMomentum total{0., 0., 0., 0.};
      for (const FourMomentum& p : g) {
        total = plus(total, p);
        EXPECT_NEAR(0., p[0] * p[0] - p[1] * p[1] - p[2] * p[2] - p[3] * p[3], 1e-12);
      }
      for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(initial[k], total[k], 1e-12) << "component " << k;
        EXPECT_NEAR(t.omega[k], t.pi0FromOmega[k] + t.gamma[k], 1e-12);
      }
      EXPECT_NEAR(sourceTreeMasses().pi0, mass(t.pi0Recoil), 1e-9);
      EXPECT_NEAR(sourceTreeMasses().pi0, mass(t.pi0FromOmega), 1e-9);
      EXPECT_NEAR(sourceTreeMasses().pi0, mass(plus(g[0], g[1])), 1e-9);
      EXPECT_NEAR(sourceTreeMasses().pi0, mass(plus(g[2], g[3])), 1e-9);
      EXPECT_LE(std::fabs(mass(t.omega) - sourceTreeMasses().omega), 0.05 + 1e-12);
    }
  }
}

TEST(OmegaPiGenerator, ChiSquareProbabilityMatchesKnownQuantiles) {
  // chi^2 quantiles of ndf = 7 (tables): P = 0.5 at 6.346, 0.1 at 12.017, 0.01 at 18.475.
  EXPECT_NEAR(0.5, chi2Probability7(6.346), 1e-3);
  EXPECT_NEAR(0.1, chi2Probability7(12.017), 1e-4);
  EXPECT_NEAR(0.01, chi2Probability7(18.475), 1e-5);
  EXPECT_DOUBLE_EQ(1., chi2Probability7(0.));
}

TEST(OmegaPiGenerator, ReconstructedEventsAreFittedAndPassTheWindows) {
  for (double pbarMom : momenta) {
    OmegaPiEventSource source(pbarMom, DetectorModel(), 5);
    const FourMomentum initial = OmegaPiPhaseSpace(pbarMom).initialState();
    for (int i = 0; i < 3000; ++i) {
      const GeneratedEvent e = source.next();
      EXPECT_LT(std::fabs(mass(e.reco.omega) - OmegaPiEventList::omegaMass), OmegaPiEventList::massWindow);
      EXPECT_LT(std::fabs(mass(e.reco.pi0Recoil) - OmegaPiEventList::pi0Mass), OmegaPiEventList::massWindow);
      EXPECT_LT(std::fabs(mass(e.reco.pi0FromOmega) - OmegaPiEventList::pi0Mass), OmegaPiEventList::massWindow);
      const FourMomentum total = plus(e.reco.omega, e.reco.pi0Recoil);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(initial[k], total[k], 1e-9);
      EXPECT_NEAR(sourceTreeMasses().omega, mass(e.reco.omega), 1e-9);
      EXPECT_NEAR(sourceTreeMasses().pi0, mass(e.reco.pi0FromOmega), 1e-9);
    }
    const StageCounters& c = source.counters();
    // A right assignment in nearly every event, and a sensible efficiency.
    EXPECT_GT(double(c.rightAssignment) / double(c.accepted()), 0.95);
    const double efficiency = double(c.accepted()) / double(c.generated);
    EXPECT_GT(efficiency, pbarMom < 1000. ? 0.6 : 0.4);
    EXPECT_LT(efficiency, pbarMom < 1000. ? 0.8 : 0.6);
  }
}

TEST(OmegaPiGenerator, KinematicFitPullsAreUnitGaussians) {
  // With the omega mass fixed at its peak the 7C hypothesis is exact: the
  // energy pulls must have unit width and the confidence level be flat.
  OmegaPiPhaseSpace phaseSpace(600., false);
  OmegaPiDetector detector(600.);
  std::mt19937_64 rng(3);
  double sumPull = 0., sumPull2 = 0., clBelowHalf = 0.;
  int n = 0, failed = 0;
  while (n < 3000) {
    const FivePhotons g = decayToPhotons(phaseSpace.generate(rng), rng);
    FiveMeasuredPhotons m;
    if (detector.measure(g, rng, m) != DetectorStage::Accepted) continue;
    const KinFitResult fit = detector.fit(m, 0, 1, 2, 3, 4);
    if (!fit.converged) {
      ++failed;
      continue;
    }
    // Pull of the radiative photon's energy, sigma from the measured value
    // (the fit's error on it is neglected: a slight underestimate of the width).
    const double sigma = detector.sigmaEnergy(m[4].E);
    const double pull = (m[4].E - g[4][0]) / sigma;
    sumPull += pull;
    sumPull2 += pull * pull;
    clBelowHalf += chi2Probability7(fit.chi2) < 0.5;
    ++n;
  }
  EXPECT_NEAR(0., sumPull / n, 0.06);
  EXPECT_NEAR(1., std::sqrt(sumPull2 / n), 0.05);
  EXPECT_NEAR(0.5, clBelowHalf / n, 0.04);
  EXPECT_LT(failed, 10);
}

TEST(OmegaPiGenerator, TruthRecordEqualsTheAnalysisRecordInsideTheWindows) {
  auto states = omegaPiStates(3);
  OmegaPiTruthModel model(3, 600., states, defaultTruth(*states, 600., 1));
  OmegaPiPhaseSpace phaseSpace(600., true);
  std::mt19937_64 rng(21);
  int compared = 0;
  for (int i = 0; i < 500; ++i) {
    const OmegaPiTrueEvent t = phaseSpace.generate(rng);
    if (std::fabs(mass(t.omega) - OmegaPiEventList::omegaMass) >= OmegaPiEventList::massWindow) continue;
    auto toF = [](const FourMomentum& p) {
      return Vector4<float>(float(p[0]), float(p[1]), float(p[2]), float(p[3]));
    };
    const auto analysis = model.frames().makeRecord(toF(t.pi0Recoil), toF(t.omega), toF(t.pi0FromOmega), i);
    EXPECT_DOUBLE_EQ(model.intensity(analysis), model.intensityOfTruth(t));
    ++compared;
  }
  EXPECT_GT(compared, 300);
}

// A small sample written, read back with the event reader and built into the
// analysis records (any ALERT there would end this test process).
TEST(OmegaPiGenerator, FilesReadBackFaithfullyAndNormaliseTheTruth) {
  auto states = omegaPiStates(3);
  for (double pbarMom : momenta) {
    SampleSpec spec;
    spec.pbarMomMeV = pbarMom;
    spec.nData = 400;
    spec.nMc = 4000;
    const GeneratedSamples s = generateSamples(spec, states, defaultTruth(*states, pbarMom, spec.seed));
    ASSERT_EQ(400u, s.data.size());
    ASSERT_EQ(4000u, s.mc.size());
    EXPECT_NEAR(1., s.meanMcIntensity, 1e-12);

    const std::string dir = tempDir("readback");
    ASSERT_TRUE(writeEventFile(dir + "/data.dat", s.data));
    ASSERT_TRUE(writeEventFile(dir + "/mc.dat", s.mc));
    EventList data, mc;
    KelvoxReader(std::vector<std::string>{dir + "/data.dat"}, 3, 0).fillAll(data);
    KelvoxReader(std::vector<std::string>{dir + "/mc.dat"}, 3, 0).fillAll(mc);
    ASSERT_EQ(400, data.size());
    ASSERT_EQ(4000, mc.size());
    for (size_t i = 0; i < s.mc.size(); ++i) {
      Event* e = mc.nextEvent();
      const auto expected = fileOrder(s.mc[i]);
      for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 4; ++k)
          // Four decimals in MeV, then float precision.
          ASSERT_NEAR(expected[p][k], (*e->p4(p))[k], 1e-7 + 1.2e-7 * std::fabs(expected[p][k])) << "event " << i;
    }
    mc.rewind();

    boost::shared_ptr<const OmegaPiEventList> records(
        new OmegaPiEventList(data, mc, 3, static_cast<unsigned int>(pbarMom)));
    ASSERT_EQ(400u, records->getDataVecs().size());
    OmegaPiLh lh(records, states);
    CouplingVector c;
    ASSERT_TRUE(lh.basis()->couplings(s.truth, c));
    EXPECT_NEAR(1., lh.mcIntensitySum(c) / 4000., 1e-6);
    for (const NamedCoupling& nc : namedCouplings(*states, s.truth)) {
      EXPECT_GT(nc.magnitude, 0.);
      EXPECT_LT(nc.magnitude, 1.);
      EXPECT_GT(nc.phase, -math::pi);
      EXPECT_LT(nc.phase, math::pi);
    }
  }
}

namespace {
// Binned comparison of the data with the MC prediction; chi^2 with the
// statistical errors of both, the prediction normalised to the data.
struct AngleHistograms {
  static const int nBins = 20;
  double n[3][nBins] = {};
  double w2[3][nBins] = {};

  void fill(const OmegaPiData::OmPiEvtData& r, double weight) {
    const double x[3] = {(r.omegaHeliCm4Vec.CosTheta() + 1.) / 2., (r.pi0HeliOmega4Vec.CosTheta() + 1.) / 2.,
                         (r.pi0HeliOmega4Vec.Phi() + math::pi) / (2. * math::pi)};
    for (int h = 0; h < 3; ++h) {
      const int bin = std::min(nBins - 1, std::max(0, static_cast<int>(x[h] * nBins)));
      n[h][bin] += weight;
      w2[h][bin] += weight * weight;
    }
  }
  double total(int h) const {
    double t = 0.;
    for (double v : n[h]) t += v;
    return t;
  }
};

double chi2(const AngleHistograms& data, const AngleHistograms& mc, int h) {
  const double f = data.total(h) / mc.total(h);
  double result = 0.;
  for (int b = 0; b < AngleHistograms::nBins; ++b) {
    const double predicted = f * mc.n[h][b];
    const double variance = data.n[h][b] + f * f * mc.w2[h][b];
    if (variance > 0.) result += (data.n[h][b] - predicted) * (data.n[h][b] - predicted) / variance;
  }
  return result;
}
}  // namespace

// The data follow the truth: cos theta of the omega (cm), cos theta of the
// decay pi0 and the Treiman-Yang angle (omega helicity frame) of the data
// against the MC weighted by the true intensity.  20 bins, 19 degrees of
// freedom; the cut 43.8 is the 0.1% upper tail.  The prediction is made
// twice: with the intensity of the generated kinematics (exact) and with the
// intensity the analysis computes from the written events (differs by the
// resolution only).  The unweighted MC must fail: the test has power.
TEST(OmegaPiGenerator, DataFollowTheTruthModel) {
  const double cut = 43.8;
  auto states = omegaPiStates(3);
  for (double pbarMom : momenta) {
    SampleSpec spec;
    spec.pbarMomMeV = pbarMom;
    spec.nData = 4000;
    spec.nMc = 30000;
    spec.seed = 2024;
    const GeneratedSamples s = generateSamples(spec, states, defaultTruth(*states, pbarMom, spec.seed));
    OmegaPiTruthModel model(3, pbarMom, states, s.truth);
    AngleHistograms data, mcTrue, mcWritten, mcFlat;
    for (const GeneratedEvent& e : s.data) data.fill(model.writtenRecord(e), 1.);
    for (const GeneratedEvent& e : s.mc) {
      const auto record = model.writtenRecord(e);
      mcTrue.fill(record, model.intensityOfTruth(e.truth));
      mcWritten.fill(record, model.intensity(record));
      mcFlat.fill(record, 1.);
    }
    double worstFlat = 0.;
    for (int h = 0; h < 3; ++h) {
      EXPECT_LT(chi2(data, mcTrue, h), cut) << "pbarMom " << pbarMom << " histogram " << h;
      EXPECT_LT(chi2(data, mcWritten, h), cut) << "pbarMom " << pbarMom << " histogram " << h;
      worstFlat = std::max(worstFlat, chi2(data, mcFlat, h));
      std::printf("pbarMom %g histogram %d: chi2 %.1f (true weights), %.1f (written), %.1f (unweighted)\n", pbarMom,
                  h, chi2(data, mcTrue, h), chi2(data, mcWritten, h), chi2(data, mcFlat, h));
    }
    EXPECT_GT(worstFlat, 3. * cut) << "pbarMom " << pbarMom;
  }
}

#ifdef GENOMEGAPIEVENTS_EXE
namespace {
int runGenerator(const std::string& args) {
  const std::string command = std::string(GENOMEGAPIEVENTS_EXE) + " " + args + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(GenOmegaPiEvents, SameSeedWritesIdenticalFilesOtherSeedsDiffer) {
  const std::string a = tempDir("seedA"), b = tempDir("seedB"), c = tempDir("seedC");
  const std::string sizes = " --ndata 200 --nmc 2000 --pbarmom 600 1940";
  ASSERT_EQ(0, runGenerator("-o " + a + sizes + " --seed 7"));
  ASSERT_EQ(0, runGenerator("-o " + b + sizes + " --seed 7"));
  ASSERT_EQ(0, runGenerator("-o " + c + sizes + " --seed 8"));
  for (const char* file : {"/510_0600.dat", "/mc510_0600.dat", "/truth510_0600.json", "/510_1940.dat",
                           "/mc510_1940.dat", "/truth510_1940.json"}) {
    const std::string fa = slurp(a + file);
    ASSERT_FALSE(fa.empty()) << file;
    EXPECT_EQ(fa, slurp(b + file)) << file;
    if (std::string(file).find(".dat") != std::string::npos) {
      EXPECT_NE(fa, slurp(c + file)) << file;
    }
  }
  // The truth file names every coupling of the fit with its group suffix.
  const std::string json = slurp(a + "/truth510_0600.json");
  for (const char* name : {"J1P1C-1L0S1S", "J3P1C-1L4S1S", "J1P-1C-1L1S1T0", "J3P-1C-1L3S1T1"})
    EXPECT_NE(std::string::npos, json.find(std::string("\"") + name + "\"")) << name;
}

TEST(GenOmegaPiEvents, CouplingOptionChangesTheTruthAndBadInputFails) {
  const std::string a = tempDir("couplingA");
  ASSERT_EQ(0, runGenerator("-o " + a + " --ndata 100 --nmc 1000 --pbarmom 600 -c J3P1C-1L2S1S=0.9,0.5"));
  const std::string json = slurp(a + "/truth510_0600.json");
  // 0.9 and 0.45 (default) of J3P1C-1L2S1S relative to J1P1C-1L0S1S (0.8).
  EXPECT_NE(std::string::npos, json.find("\"J3P1C-1L2S1S\", \"group\": \"S\", \"magnitude\":"));
  EXPECT_NE(std::string::npos, json.find("\"phase\": 0.5}"));
  EXPECT_EQ(1, runGenerator("-o " + a + " --ndata 10 --nmc 100 -c NoSuchWave=0.5,0"));
  EXPECT_EQ(1, runGenerator("-o " + a + " --ndata 10 --nmc 100 -c J3P1C-1L2S1S=0.5"));
  EXPECT_EQ(0, runGenerator("--help"));
}

// The output folder is made with the folders above it; a name taken by a
// file, or a folder below one, ends the run at once.
TEST(GenOmegaPiEvents, TheOutputFolderIsCreated) {
  const std::string dir = tempDir("outputFolder");
  ASSERT_EQ(0, runGenerator("-o " + dir + "/new/deeper --ndata 20 --nmc 40 --pbarmom 600 --jmax 1"));
  EXPECT_FALSE(slurp(dir + "/new/deeper/510_0600.dat").empty());
  EXPECT_FALSE(slurp(dir + "/new/deeper/truth510_0600.json").empty());
  std::ofstream(dir + "/file") << "a file\n";
  for (const std::string& taken : {dir + "/file", dir + "/file/below"}) {
    const ProgramRun run = runProgram("sh -c 'exec timeout 60 " + std::string(GENOMEGAPIEVENTS_EXE) + " -o " + taken +
                                      " --ndata 20 --nmc 40 --pbarmom 600 --jmax 1' 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("ALERT: /", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("the output folder " + taken + " cannot be created: "), std::string::npos) << run.output;
  }
  EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

// Options under which no event can be accepted used to loop for ever, and
// sizes beyond memory ended in an uncaught exception: each now ends the run
// at once with status 1 and a message naming the cause.
TEST(GenOmegaPiEvents, OptionsThatCannotGiveASampleEndTheRunWithTheReason) {
  struct Case {
    const char* name;
    const char* args;
    const char* message;
  };
  const char* const allZero = "-c J1P1C-1L0S1S=0,0 -c J1P1C-1L2S1S=0,0 -c J1P-1C-1L1S1T0=0,0 -c J1P-1C-1L1S1T1=0,0";
  const Case cases[] = {
      {"confidenceLevelOne", "--min-cl 1", "--min-cl 1: must be a finite number in [0, 1)"},
      {"confidenceLevelNaN", "--min-cl nan", "--min-cl nan: must be a finite number in [0, 1)"},
      {"negativeThreshold", "--ethreshold -1", "--ethreshold -1: must be a finite number in [0, 1e+09] MeV"},
      {"openingAngle180", "--min-opening 180", "--min-opening 180: must be a finite number in [0, 180) deg"},
      {"thresholdAboveEveryPhoton", "--ethreshold 1e9", "no event passed the detector and the reconstruction in "
                                                         "100000 tries at 600 MeV/c ("},
      {"openingNoEventHas", "--min-opening 179", "no event passed the detector"},
      {"momentumTooHigh", "--pbarmom 4000000", "--pbarmom 4000000: the beam momentum must be a whole number"},
      {"negativeMomentum", "--pbarmom -600", "--pbarmom -600: the beam momentum must be a whole number"},
      {"allCouplingsZero", allZero, "the truth intensity vanishes on every MC event"},
      {"infiniteMagnitude", "-c J1P1C-1L0S1S=inf,0", "bad coupling 'J1P1C-1L0S1S=inf,0'"},
      {"phaseNaN", "-c J1P1C-1L0S1S=1,nan", "bad coupling 'J1P1C-1L0S1S=1,nan'"},
      {"negativeJmax", "--jmax -1", "--jmax -1: the maximal spin must be a whole number from 1 to 10"},
      {"negativeDataSize", "--ndata -1", "--ndata -1: must be a whole number from 0 to 2147483647"},
      {"negativeMcSize", "--nmc -5", "--nmc -5: must be a whole number from 1 to 2147483647"},
      {"fractionalSize", "--nmc 100.5", "--nmc 100.5: must be a whole number"},
      {"sizeBeyondMemory", "--nmc 2e9", "--nmc 2000000000 need about "},
      {"sampleBeyondTheTimeLimit", "--nmc 5000000 --time-limit 0.2", "the MC sample would take about "},
      {"negativeSeed", "--seed -1", "--seed -1: must be a whole number"},
      {"allocationFails", "--nmc 2000000", "out of memory: the samples do not fit"},  // under a memory cap
  };
  const std::string dir = tempDir("badOptions");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string args = c.args;
    if (args.find("--pbarmom") == std::string::npos) args += " --pbarmom 600";
    if (args.find("--jmax") == std::string::npos) args += " --jmax 1";
    if (args.find("--ndata") == std::string::npos) args += " --ndata 100";
    if (args.find("--nmc") == std::string::npos) args += " --nmc 1000";
    const std::string cap = std::string(c.name) == "allocationFails" ? "ulimit -v 300000; " : "";
    const ProgramRun run = runProgram("sh -c '" + cap + "exec timeout 60 " + std::string(GENOMEGAPIEVENTS_EXE) +
                                      " -o " + dir + " " + args + "' 2>&1");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output.rfind("ALERT: /", 0), 0u) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
  }
  EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}

// The three files of a momentum are replaced together or not at all, the
// truth file last; an incomplete set is found and made again by the main job.
TEST(GenOmegaPiEvents, FilesAreReplacedOnlyWhenAllThreeAreComplete) {
  const std::string dir = tempDir("atomic");
  const std::string data = dir + "/510_0600.dat", mc = dir + "/mc510_0600.dat", truth = dir + "/truth510_0600.json";
  const std::string complete = "MOMENTA=0600 " + std::string(PWA_SOURCE_DIR) + "/scripts/example-data-complete.sh " + dir;
  ASSERT_EQ(0, runGenerator("-o " + dir + " --ndata 30 --nmc 60 --pbarmom 600 --jmax 1"));
  EXPECT_EQ(0, std::system(complete.c_str()));
  const std::string olderData = slurp(data), olderTruth = slurp(truth);

  // The MC name taken by a folder: nothing is replaced, nothing is left over.
  ASSERT_EQ(0, std::system(("rm '" + mc + "' && mkdir '" + mc + "'").c_str()));
  EXPECT_EQ(1, runGenerator("-o " + dir + " --ndata 40 --nmc 80 --pbarmom 600 --jmax 1"));
  EXPECT_EQ(slurp(data), olderData);
  EXPECT_EQ(slurp(truth), olderTruth);
  const ProgramRun listing = runProgram("ls -A '" + dir + "'");
  EXPECT_EQ(listing.output, "510_0600.dat\nmc510_0600.dat\ntruth510_0600.json\n");
  ASSERT_EQ(0, std::system(("rmdir '" + mc + "'").c_str()));
  ASSERT_EQ(0, runGenerator("-o " + dir + " --ndata 30 --nmc 60 --pbarmom 600 --jmax 1"));
  const std::string olderMc = slurp(mc);

  // A full disk (a capped file size): the same.
  const ProgramRun capped = runProgram("sh -c 'ulimit -f 1; exec " + std::string(GENOMEGAPIEVENTS_EXE) + " -o " + dir +
                                       " --ndata 40 --nmc 80 --pbarmom 600 --jmax 1' 2>&1");
  EXPECT_EQ(capped.status, 1);
  EXPECT_NE(capped.output.find("are not written (older files are left as they were): can not write"),
            std::string::npos)
      << capped.output;
  EXPECT_EQ(slurp(data), olderData);
  EXPECT_EQ(slurp(mc), olderMc);
  EXPECT_EQ(slurp(truth), olderTruth);
  EXPECT_EQ(runProgram("ls -A '" + dir + "'").output, "510_0600.dat\nmc510_0600.dat\ntruth510_0600.json\n");

  ASSERT_EQ(0, runGenerator("-o " + dir + " --ndata 40 --nmc 80 --pbarmom 600 --jmax 1"));
  EXPECT_EQ(0, std::system(complete.c_str()));
  EXPECT_NE(std::string::npos, slurp(truth).find("\"nData\": 40,"));
  // A truncated event file, or a missing truth file, is incomplete.
  const std::string mcText = slurp(mc);
  std::ofstream(mc, std::ios::binary) << mcText.substr(0, mcText.size() / 2);
  EXPECT_NE(0, std::system(complete.c_str()));
  std::ofstream(mc, std::ios::binary) << mcText;
  EXPECT_EQ(0, std::system(complete.c_str()));
  std::remove(truth.c_str());
  EXPECT_NE(0, std::system(complete.c_str()));
  EXPECT_EQ(0, std::system(("rm -rf '" + dir + "'").c_str()));
}
#endif
