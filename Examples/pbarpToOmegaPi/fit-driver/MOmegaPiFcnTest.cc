/*
 * Checks the function Migrad minimises and the gradfit helpers around it, from the parameter
 * layout up to complete fits and their JSON file. The FcnTest cases compare one small likelihood
 * with its function object: values, gradients, log text and fatal exits. The FitTest cases go the
 * whole way: sample, likelihood, function, Migrad, then couplings or report. Both fixtures share
 * the process-wide logger level, so they start at WARN, and tests that inspect log text change the
 * level themselves around a stdout capture.
 */
#include "Examples/pbarpToOmegaPi/fit-driver/MOmegaPiFcn.hh"

#include "ErrLogger/ErrLogger.hh"
#include "ErrLogger/testing/LogCapture.hh"
#include "Utils/testing/ScopedTempDir.hh"
#include "Examples/pbarpToOmegaPi/fit-driver/GradfitFit.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Minuit2/MnUserParameters.h"

#include <gtest/gtest.h>

#include <limits>

#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace omegapi_test;
using ROOT::Minuit2::MOmegaPiFcn;
using ROOT::Minuit2::MnUserParameters;

namespace {

// Builds a new 40-data, 60-MC likelihood for each test, so no test depends on what another
// evaluated.
class FcnTest : public testing::Test {
protected:
  void SetUp() override {
    // WARN silences the likelihood line that each evaluation writes at INFO. TearDown puts INFO
    // back even after a failed ASSERT, so a test that switched to DEBUG does not pass that level
    // on.
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    // jmax 1: groups of sizes 2 (1+- L=0, 2), 1 and 1 (1-- L=1).
    events = phaseSpaceEvents(40, 60, 1, 17);
    lh.reset(new OmegaPiLh(events, omegaPiStates(1)));
  }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<OmegaPiLh> lh;
};

// Four couplings would give eight numbers, but the first phase of each of the three groups is left
// out: 2 * (2 + 1 + 1) - 3 = 5.
TEST_F(FcnTest, ParameterLayoutForGroupsOfTwoOneAndOne) {
  MOmegaPiFcn fcn(lh);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  ASSERT_EQ(upar.Size(), 5u);
  // The order matters as much as the names: a phase directly follows its own magnitude, and the
  // groups come as singlet, triplet m=0, triplet m=1.
  const char* names[] = {"J1P1C-1L0S1Smag", "J1P1C-1L2S1Smag", "J1P1C-1L2S1Sphi", "J1P-1C-1L1S1T0mag",
                         "J1P-1C-1L1S1T1mag"};
  for (unsigned int i = 0; i < 5; ++i) {
    const auto& p = upar.Parameter(i);
    EXPECT_EQ(p.GetName(), names[i]);
    const bool phase = p.GetName().find("phi") != std::string::npos;
    EXPECT_DOUBLE_EQ(p.Value(), phase ? 0. : 0.5);
    EXPECT_DOUBLE_EQ(p.Error(), 0.1);
    EXPECT_DOUBLE_EQ(p.LowerLimit(), phase ? -3.141592653589793 : 0.);
    EXPECT_DOUBLE_EQ(p.UpperLimit(), phase ? 3.141592653589793 : 1.);
  }
}

TEST_F(FcnTest, VectorMapsOntoTheThreeGroups) {
  MOmegaPiFcn fcn(lh);
  OmegaPiData::fitParamVal p;
  // Five different values make any swap visible. The second singlet coupling takes two entries,
  // (0.2, 0.3), while the first coupling of each group takes one and is recorded with phase 0.
  fcn.setFitParamVal(p, {0.1, 0.2, 0.3, 0.4, 0.5});
  auto states = lh->omegaPi0States();
  ASSERT_EQ(p.omegaProdSinglet.size(), 2u);
  EXPECT_EQ(p.omegaProdSinglet.at(states->jpclsSinglet()[0]), std::make_pair(0.1, 0.));
  EXPECT_EQ(p.omegaProdSinglet.at(states->jpclsSinglet()[1]), std::make_pair(0.2, 0.3));
  EXPECT_EQ(p.omegaProdTriplet0.at(states->jpclsTriplet0()[0]), std::make_pair(0.4, 0.));
  EXPECT_EQ(p.omegaProdTriplet1.at(states->jpclsTriplet1()[0]), std::make_pair(0.5, 0.));
  // The function value is the likelihood of that record.
  EXPECT_DOUBLE_EQ(fcn({0.1, 0.2, 0.3, 0.4, 0.5}), lh->calcLogLh(p));
}

TEST_F(FcnTest, ErrorDefinitionOfADecimalLogLikelihood) {
  MOmegaPiFcn fcn(lh);
  // log10(e) equals 1 / ln(10), so the expected rise is about 0.2171.
  EXPECT_NEAR(fcn.Up(), 0.5 / std::log(10.), 1e-15);
  EXPECT_DOUBLE_EQ(fcn.ErrorDef(), fcn.Up());
}

TEST_F(FcnTest, CallAtInfoLevelWritesOnlyTheLikelihoodLine) {
  MOmegaPiFcn fcn(lh);
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  const std::string out = capturedStdout([&] { fcn({0.1, 0.2, 0.3, 0.4, 0.5}); });
  // rfind with position 0 can match at the start only, which makes this a prefix test. The newline
  // count below then rules out a dump after that line.
  EXPECT_EQ(out.rfind("INFO: current LH = ", 0), 0u) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

TEST_F(FcnTest, CallAtDebugLevelDumpsTheValuesTheLikelihoodSaw) {
  MOmegaPiFcn fcn(lh);
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  const std::string out = capturedStdout([&] { fcn({0.1, 0.2, 0.3, 0.4, 0.5}); });
  // Each fragment begins with the colon that ends the source location, so the checks do not depend
  // on the line number printed before it.
  for (const char* text : {": logLh= ", ": ***fit parameter singlet states*** \n", ": J1P1C-1L2S1\n",
                           ": \t mag:0.2\t phi:0.3\n", ": ***fit parameter triplet m=0 states*** \n",
                           ": \t mag:0.4\t phi:0\n", ": ***fit parameter triplet m=1 states*** \n",
                           ": \t mag:0.5\t phi:0\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
  // The dump ends with the location prefix alone.
  const size_t lastLine = out.rfind("DEBUG: /MOmegaPiFcn.cc:");
  // Besides finding the last located message, this guarantees that the text is long enough for the
  // substr of its last three characters.
  ASSERT_NE(lastLine, std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 3), ": \n");
}

TEST_F(FcnTest, DumpInOnePieceIsTheLoggersTextByteForByte) {
  // Numbers where the stream's %g format shows its cases: integral values,
  // six digits rounded, exponents both ways, signs, zeros, not finite.
  MOmegaPiFcn fcn(lh);
  // The line-by-line variant goes through the logger and would write nothing at a higher level,
  // while debugDump returns its text directly.
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  const double inf = std::numeric_limits<double>::infinity();
  // With six significant digits 1234567 becomes 1.23457e+06, 1e6 becomes 1e+06 and 1e-4 stays
  // 0.0001. The first number of a case is the likelihood value, which need not belong to the
  // parameters because neither dump evaluates anything.
  const std::vector<std::pair<double, std::vector<double>>> cases = {
      {-287.839412, {0.1, 0.2, 0.3, 0.4, 0.5}},
      {35155.45366, {0.5, 0.5, 0., 0.5, 0.5}},
      {1234567.0, {1e-300, -0.0, 3.141592653589793, 1e+21, 123456.5}},
      {-1e-5, {0.000123456789, 99999.95, -2.5e-7, 1. / 3., 2. / 3.}},
      {std::nan(""), {inf, -inf, 0.999999, 1e6, 1e-4}},
  };
  for (const auto& c : cases) {
    const std::string lineByLine = capturedStdout([&] { fcn.logDebugDumpLineByLine(c.first, c.second); });
    EXPECT_EQ(fcn.debugDump(c.first, c.second), lineByLine);
  }
  // A call writes the likelihood's line and that text.
  const std::vector<double> par = {0.1, 0.2, 0.3, 0.4, 0.5};
  const std::string out = capturedStdout([&] { fcn(par); });
  // The captured call's return value was dropped, so the point is evaluated again quietly. The
  // comparison relies on both evaluations giving the same printed value.
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  const double value = fcn(par);
  // The likelihood line is an INFO message, so the first DEBUG marks the start of the dump.
  // Comparing from there to the end also shows that nothing follows it.
  const size_t firstDump = out.find("DEBUG: ");
  ASSERT_NE(firstDump, std::string::npos);
  EXPECT_EQ(out.substr(firstDump), fcn.debugDump(value, par));
}

TEST_F(FcnTest, GradientCallIsOneEvaluationWithTheSameDump) {
  MOmegaPiFcn fcn(lh);
  const std::vector<double> par = {0.1, 0.2, 0.3, 0.4, 0.5};
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  const std::string valueDump = capturedStdout([&] { fcn(par); });
  std::vector<double> gradient;
  double value = 0.;
  const std::string gradientDump = capturedStdout([&] { value = fcn.valueAndGradient(par, gradient); });
  // Apart from the source lines of the located messages, the same text: one
  // likelihood line and one dump.
  auto withoutLines = [](const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      // For "DEBUG: /MOmegaPiFcn.cc:88: text", colon + 4 is the first digit of 88 and the next
      // colon ends the number, which leaves " text". A line without ".cc:", such as the
      // likelihood's, is kept whole.
      const size_t colon = line.find(".cc:");
      out += (colon == std::string::npos ? line : line.substr(line.find(':', colon + 4) + 1)) + "\n";
    }
    return out;
  };
  EXPECT_EQ(withoutLines(gradientDump), withoutLines(valueDump));
  // withoutLines ends every line with a newline, even a last one that had none, so the raw counts
  // are compared as well.
  EXPECT_EQ(std::count(gradientDump.begin(), gradientDump.end(), '\n'),
            std::count(valueDump.begin(), valueDump.end(), '\n'));
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  // Exact equality is intended: the pass that also computes the gradient must give the plain
  // call's value to the last bit. The likelihood's own gradient is the reference for both ways of
  // asking for it.
  EXPECT_EQ(value, fcn(par));
  std::vector<double> expected;
  lh->calcLogLhAndGradient(fcn.layout(), par, expected);
  EXPECT_EQ(gradient, expected);
  EXPECT_EQ(fcn.Gradient(par), expected);
}

TEST_F(FcnTest, GradientAdapterForwardsToTheFunction) {
  MOmegaPiFcn fcn(lh);
  // The adapter keeps a reference to fcn, so fcn has to be declared first and is destroyed last.
  const ROOT::Minuit2::MOmegaPiGradientFcn adapter(fcn);
  const std::vector<double> par = {0.3, 0.7, -3.1, 0.2, 0.9};
  EXPECT_EQ(adapter(par), fcn(par));
  EXPECT_EQ(adapter.Gradient(par), fcn.Gradient(par));
  EXPECT_EQ(adapter.Up(), fcn.Up());
  EXPECT_FALSE(adapter.CheckGradient());
}

// Passes four values where the jmax 1 layout needs five. As a function it gives the exit check a
// single statement to run.
void wrongSizeCall(boost::shared_ptr<OmegaPiLh> lh) {
  MOmegaPiFcn fcn(lh);
  fcn({0.1, 0.2, 0.3, 0.4});
}

TEST_F(FcnTest, WrongVectorSizeEndsTheRun) {
  // The expected text is a regular expression, hence the escaped parentheses and plus signs.
  // [0-9]+ lets the source line move.
  EXPECT_ALERT_EXIT(wrongSizeCall(lh),
                    "ALERT: /FitParameterLayout.cc:[0-9]+: size of parameters wrong!!! par.size\\(\\)=4\tJPCLSOmegaSinglet.size\\(\\)"
              "\\+JPCLSOmegaTriplet0.size\\(\\)\\+JPCLSOmegaTriplet1.size\\(\\)-3=5");
}

void nullLikelihood() {
  // With round brackets this line would declare a function instead of constructing an object, and
  // the constructor's null check would not run.
  MOmegaPiFcn fcn{boost::shared_ptr<OmegaPiLh>()};
}

// GoogleTest runs suites whose names end in DeathTest before the others. No fixture is needed,
// since construction alone must end the run.
TEST(FcnDeathTest, NullLikelihoodEndsTheRun) {
  EXPECT_ALERT_EXIT(nullLikelihood(), "ALERT: /MOmegaPiFcn.cc:[0-9]+: OmegaPiLh pointer is 0 !!!!");
}

// A sample drawn from the model itself: Migrad must come back to the
// couplings it was drawn with, within the errors, and the errors must be
// one-sigma errors of the decimal likelihood.
class FitTest : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

TEST_F(FitTest, MigradFindsTheCouplingsTheSampleWasDrawnFrom) {
  const unsigned int jmax = 1;
  auto states = omegaPiStates(jmax);
  // Truth: every magnitude 0.6 or so, a phase of 1 in the singlet group.
  OmegaPiData::fitParamVal truth;
  // The first coupling of each group has phase 0, as in the fit's layout; another value there
  // could not be compared with the fitted phases.
  truth.omegaProdSinglet[states->jpclsSinglet()[0]] = {0.5, 0.};
  truth.omegaProdSinglet[states->jpclsSinglet()[1]] = {0.4, 1.0};
  truth.omegaProdTriplet0[states->jpclsTriplet0()[0]] = {0.6, 0.};
  truth.omegaProdTriplet1[states->jpclsTriplet1()[0]] = {0.3, 0.};

  // MC: phase space.  Data: accept-reject on the intensity.
  EventList mcList, truthCandidates;
  fillPhaseSpace(mcList, 20000, 600., 101);
  // A seed different from the MC's keeps the candidates independent of the sample that normalises
  // the likelihood.
  fillPhaseSpace(truthCandidates, 60000, 600., 202);
  boost::shared_ptr<const OmegaPiEventList> candidates(new OmegaPiEventList(truthCandidates, mcList, jmax, 600));
  OmegaPiLh truthLh(candidates, states);
  const auto& candidateRecords = candidates->getDataVecs();
  double maxI = 0.;
  // Taking the maximum over these same candidates ensures that no acceptance ratio exceeds 1. A
  // candidate at half the maximum is kept with probability one half.
  for (const auto& r : candidateRecords) maxI = std::max(maxI, truthLh.calcEvtIntensity(r, truth));
  std::mt19937_64 rng(303);
  std::uniform_real_distribution<double> u(0., 1.);
  EventList data;
  // The event list and candidateRecords are walked in step, so both must start at their first
  // entry.
  truthCandidates.rewind();
  size_t i = 0;
  while (Event* e = truthCandidates.nextEvent()) {
    // The index advances for rejected candidates too; otherwise later events would be judged by
    // another event's intensity.
    if (u(rng) * maxI < truthLh.calcEvtIntensity(candidateRecords[i++], truth)) {
      OmegaPiTrueEvent copy;
      for (int k = 0; k < 4; ++k) {
        copy.omega[k] = (*e->p4(0))[k];
        copy.pi0Recoil[k] = (*e->p4(1))[k];
        copy.pi0FromOmega[k] = (*e->p4(2))[k];
      }
      data.add(makeEvent(copy.omega, copy.pi0Recoil, copy.pi0FromOmega));
    }
    if (data.size() == 3000) break;
  }
  // Fails if the candidates ran out first: 3000 out of 60000 needs at least 5 percent accepted.
  ASSERT_EQ(data.size(), 3000);
  // Both lists have been gone through already, so they are set back to the start before the fit's
  // sample is built from them.
  data.rewind();
  mcList.rewind();
  boost::shared_ptr<const OmegaPiEventList> sample(new OmegaPiEventList(data, mcList, jmax, 600));
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(sample, states));

  // The truth scaled so that the mean MC intensity is 1.
  double meanMc = 0.;
  for (const auto& r : sample->getMcVecs()) meanMc += lh->calcEvtIntensity(r, truth);
  meanMc /= sample->getMcVecs().size();
  // The intensity goes with the square of the couplings, so a mean of 4 calls for magnitudes
  // multiplied by 0.5.
  const double scale = 1. / std::sqrt(meanMc);

  MOmegaPiFcn fcn(lh);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  GradfitStart start = migradWithRetry(fcn, upar, 1);
  ASSERT_TRUE(start.minimum.IsValid());
  const std::vector<FittedCoupling> fitted = fittedCouplings(fcn, start.minimum);
  // Listed in layout order: two singlets, triplet m=0, triplet m=1. The tolerance uses the fit's
  // own errors, so errors that are too large would pass here; the covariance check at the end
  // covers that.
  const double truthMag[] = {0.5 * scale, 0.4 * scale, 0.6 * scale, 0.3 * scale};
  ASSERT_EQ(fitted.size(), 4u);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_NEAR(fitted[k].magnitude, truthMag[k], 4. * fitted[k].magnitudeError) << fitted[k].name;
  // The singlet relative phase up to the reflection phi -> -phi (the
  // two singlet couplings have the same e = (-1)^(L-J)).
  EXPECT_NEAR(std::fabs(fitted[1].phase), 1.0, 4. * fitted[1].phaseError);

  // Migrad on the exact gradient comes to the same minimum, within a small
  // fraction of the errors.
  const ROOT::Minuit2::MOmegaPiGradientFcn gradientFcn(fcn);
  // Starts from the same upar as the first fit, so the two runs differ in where the gradient comes
  // from. The 1e-3 allowed on the minimum is about half a percent of Up().
  const GradfitStart withGradient = migradWithRetry(gradientFcn, upar, 1);
  ASSERT_TRUE(withGradient.minimum.IsValid());
  EXPECT_NEAR(withGradient.minimum.Fval(), start.minimum.Fval(), 1e-3);
  const std::vector<FittedCoupling> fittedWithGradient = fittedCouplings(fcn, withGradient.minimum);
  for (size_t k = 0; k < 4; ++k)
    EXPECT_NEAR(fittedWithGradient[k].magnitude, fitted[k].magnitude, 0.1 * fitted[k].magnitudeError) << fitted[k].name;

  // One sigma: moving a parameter by its error, with the others following
  // along its covariance column (to their best values), raises the
  // likelihood by Up(): delta = C e_i / sqrt(C_ii) gives delta^T H delta / 2 = Up
  // for C = 2 Up H^-1.
  ASSERT_TRUE(start.minimum.HasCovariance());
  // Minuit numbers covariance rows by free parameters but x0 by all parameters. Using one index
  // for both requires that none is fixed.
  const auto& cov = start.minimum.UserCovariance();
  const std::vector<double> x0 = start.minimum.UserParameters().Params();
  const double f0 = fcn(x0);
  // Steps to both sides cancel the cubic term of the likelihood.
  for (unsigned int p = 0; p < x0.size(); ++p) {
    std::vector<double> up = x0, down = x0;
    for (unsigned int q = 0; q < x0.size(); ++q) {
      // With C_pp = 0.04 and C_qp = 0.01, parameter p moves by its error 0.2 and q follows by
      // 0.05.
      up[q] += cov(q, p) / std::sqrt(cov(p, p));
      down[q] -= cov(q, p) / std::sqrt(cov(p, p));
    }
    // The 15 percent allowance, about 0.033, leaves room for terms beyond the parabola that
    // averaging both sides does not cancel.
    EXPECT_NEAR(0.5 * (fcn(up) + fcn(down)) - f0, fcn.Up(), 0.15 * fcn.Up()) << "parameter " << p;
  }
}

TEST_F(FitTest, JsonFileHoldsTheSummaryAndEveryStart) {
  auto events = phaseSpaceEvents(200, 400, 1, 5);
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, omegaPiStates(1)));
  MOmegaPiFcn fcn(lh);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::vector<GradfitStart> starts;
  starts.push_back(migradWithRetry(fcn, upar, 1));
  std::mt19937_64 rng(9);
  // The last argument numbers the start, and the search for "start": 2 below relies on it.
  starts.push_back(migradWithRetry(fcn, randomStartPoint(upar, rng), 2));
  const size_t best = bestStart(starts);
  const ScopedTempDir folder("gradfitJson");
  const std::string file = folder.file("fit.json");
  ASSERT_TRUE(writeFitJson(file, fcn, starts, best, FitFileInfo{1, 600, 200, 400, 9}, fitErrors(fcn, starts[best].minimum)));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  // These are plain text searches, so they also fix the spacing after each colon.
  for (const char* key : {"\"jmax\": 1", "\"pbarmom\": 600", "\"nData\": 200", "\"nMc\": 400", "\"covariance\": [",
                          "\"name\": \"J1P1C-1L2S1S\"", "\"phaseFixed\": true", "\"start\": 2"})
    EXPECT_NE(json.find(key), std::string::npos) << key;
  // Valid JSON for python's parser, when it is there.
  const std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); "
                            "assert len(d[\"starts\"])==2 and len(d[\"best\"][\"covariance\"])==5' " + file;
  // Without a working python3 the structural check is skipped. It expects two starts and five
  // covariance rows, one for each parameter.
  if (std::system("python3 -c 'import json' 2>/dev/null") == 0) {
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // The folder does not exist, so the file cannot be opened; the writer must report this by
  // returning false.
  EXPECT_FALSE(writeFitJson("/nonexistent-folder/fit.json", fcn, starts, best, FitFileInfo{1, 600, 200, 400, 9},
                            fitErrors(fcn, starts[best].minimum)));
}

// Whatever a minimiser says, a minimum whose value is not finite is never
// printed or written as valid (the report is shared with evofit).
TEST_F(FitTest, ANonFiniteMinimumIsReportedInvalid) {
  auto events = phaseSpaceEvents(100, 200, 1, 6);
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, omegaPiStates(1)));
  MOmegaPiFcn fcn(lh);
  MnUserParameters upar;
  fcn.setMnUsrParams(upar);
  std::vector<GradfitStart> starts{migradWithRetry(fcn, upar, 1)};
  FitReport report = gradfitReport(fcn, starts, 0, FitFileInfo{1, 600, 100, 200, 1}, fitErrors(fcn, starts[0].minimum));
  // Establishes that the fit was valid before, so the change below can be put down to the NaN
  // alone.
  ASSERT_TRUE(report.bestIsValid());
  // Nothing else in the report is touched, so bestIsValid() has to look at the value itself each
  // time it is asked.
  report.starts[0].fmin = std::nan("");
  EXPECT_FALSE(report.bestIsValid());
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  const std::string summary = capturedStdout([&] { logFitSummary(fcn.layout(), report); });
  EXPECT_NE(summary.find("): invalid minimum"), std::string::npos) << summary;
  // mkdtemp replaces the X characters in place, so this must be a writable array.
  char folder[] = "/tmp/gradfitNanXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/fit.json";
  ASSERT_TRUE(writeFitJson(file, fcn.layout(), report));
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("\"valid\": false"), std::string::npos);
  EXPECT_EQ(text.str().find("\"valid\": true"), std::string::npos);
  // JSON has no notation for NaN, so the value has to appear as null for the file to stay
  // parseable.
  EXPECT_NE(text.str().find("\"fmin\": null"), std::string::npos);
  // rmdir removes empty folders only, so the file goes first.
  std::remove(file.c_str());
  rmdir(folder);
}

TEST(GradfitStarts, RandomStartPointsStayWithinTheLimits) {
  MnUserParameters upar;
  upar.Add("m", 0.5, 0.1, 0., 1.);
  upar.Add("p", 0., 0.1, -3.141592653589793, 3.141592653589793);
  std::mt19937_64 rng(1);
  // Starting from the opposite limits lets the first draws replace both values.
  double lowest = 1., highest = 0.;
  for (int i = 0; i < 1000; ++i) {
    MnUserParameters s = randomStartPoint(upar, rng);
    EXPECT_GE(s.Parameter(0).Value(), 0.);
    EXPECT_LE(s.Parameter(0).Value(), 1.);
    EXPECT_GE(s.Parameter(1).Value(), -3.141592653589793);
    EXPECT_LE(s.Parameter(1).Value(), 3.141592653589793);
    lowest = std::min(lowest, s.Parameter(0).Value());
    highest = std::max(highest, s.Parameter(0).Value());
  }
  // Guards against starts that crowd around the middle. For uniform draws, all 1000 would miss the
  // lowest hundredth with a probability of about 0.99^1000, or 4e-5.
  EXPECT_LT(lowest, 0.01);
  EXPECT_GT(highest, 0.99);
}

}  // namespace
