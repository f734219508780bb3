// The J^PC projections and the fit fractions in the result file.
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiTrueProjections.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include "TFile.h"
#include "TH1F.h"

#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <unistd.h>

using namespace omegapi_test;
using OmegaPiData::OmPiEvtData;
using OmegaPiData::fitParamVal;
namespace fs = std::filesystem;

namespace {

// Runs the test inside a fresh folder: the histogram file goes to "./".
class InTempDir : public ScopedWorkingDir {
public:
  InTempDir() : ScopedWorkingDir("OmegaPiWaveProjectionTest") {}
};

// The dynamic_cast gives null both for a name that is not there and for an object of another
// class. Callers can therefore assert on a missing histogram, or on one that must not exist, with
// the same call.
const TH1F* histogram(const OmegaPiHist& hist, const std::string& name) {
  return dynamic_cast<const TH1F*>(hist.file()->FindObject(name.c_str()));
}

// The couplings of one J^PC (by wave key) and of pairs of them.
fitParamVal only(const fitParamVal& all, const std::vector<std::string>& keys) {
  // Starts from empty groups, so a coupling of another J^PC is absent rather than present with
  // magnitude zero. Each kept entry stays in its own coupling group, and one J^PC can bring
  // several entries from several groups.
  fitParamVal p;
  for (CouplingGroup g : allCouplingGroups)
    for (const auto& entry : all.group(g))
      for (const std::string& key : keys)
        if (OmegaPiHist::waveKey(*entry.first) == key) p.group(g).insert(entry);
  return p;
}

using Quantity = std::function<double(const OmPiEvtData&)>;

// One projected angle: the name of the fitted histogram, the name of its acceptance-corrected
// partner, and the function that gives an event's position on the axis. The two names also serve
// as prefixes, since "_" plus a wave key or "_interference" is appended to them.
struct AngleCase {
  const char* fitted;
  const char* accCor;  // null for the Treiman-Yang angle
  Quantity x;
};

// Shares one small event sample, one set of states and one random parameter point among the tests.
// The seeds are fixed, so every run sees the same bins. CorrectedDataErrorsAddDataMcAndCovariance
// needs at least one empty data bin, so a change of sample size or seed here can make that test
// fail.
class WaveProjectionTest : public testing::Test {
protected:
  void SetUp() override {
    // The logger is a process-wide singleton, so this level would leak into later tests if
    // TearDown did not set it again.
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    events = phaseSpaceEvents(300, 600, 3, 21, 1940.);
    states = omegaPiStates(3);
    lh.reset(new OmegaPiLh(events, states));
    std::mt19937_64 rng(8);
    params = randomParams(*states, rng);
    // The map is used as a sorted set: only its keys are read. Several couplings share one J^PC
    // and collapse to one key, which is what makes each wave count once in the sums below.
    for (CouplingGroup g : allCouplingGroups)
      for (const auto& entry : params.group(g)) keys[OmegaPiHist::waveKey(*entry.first)] = true;
  }
  // Sets INFO outright; the level that was active before SetUp is not remembered.
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }

  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> lh;
  fitParamVal params;
  std::map<std::string, bool> keys;
};

// The order matters: AcceptanceCorrectedFitIsFitOverMc walks the first two entries by index in
// step with its own list of MC histograms, and the Treiman-Yang entry must stay outside that range
// because its accCor is null.
const AngleCase angleCases[] = {
    {"_cosOmegaHeliFittedHist", "_cosOmegaAccCorFitted", [](const OmPiEvtData& r) { return r.omegaHeliCm4Vec.CosTheta(); }},
    {"_cosPi0FromOmegaFittedHeli", "_cosPi0FromOmegaAccCorFitted",
     [](const OmPiEvtData& r) { return r.pi0HeliOmega4Vec.CosTheta(); }},
    {"_treimanYangFittedHist", nullptr, [](const OmPiEvtData& r) { return r.pi0HeliOmega4Vec.Phi(); }},
};

// Every projection is the literal intensity of its J^PC alone, scaled like
// the fit; the projections plus the interference of every pair of J^PC
// (I(a+b) - I(a) - I(b), literal) give the fit result bin by bin.
TEST_F(WaveProjectionTest, ProjectionsPlusInterferenceMakeTheFitResult) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  hist.addWaveProjections(*lh, params);
  ASSERT_GE(keys.size(), 4u);
  // One scale serves all three angles: the data count inside the axis range divided by the summed
  // intensity of the MC events. Integral leaves out underflow and overflow, so the MC sum drops
  // events at the very edge of the cosine as well.
  const double scale = histogram(hist, "_cosOmegaHeliDataHist")->Integral("") /
                       [&] {
                         double s = 0.;
                         for (const OmPiEvtData& r : events->getMcVecs())
                           if (std::fabs(r.omegaHeliCm4Vec.CosTheta()) < 1.) s += lh->calcEvtIntensity(r, params);
                         return s;
                       }();

  for (const AngleCase& a : angleCases) {
    SCOPED_TRACE(a.fitted);
    const TH1F* fitted = histogram(hist, a.fitted);
    ASSERT_NE(fitted, nullptr);
    // GetNcells counts the underflow and overflow cells too, two more than the bins of a
    // one-dimensional histogram. FindBin can return either of them, so vectors of this size can be
    // indexed with its result directly.
    const int n = fitted->GetNcells();
    std::vector<double> sum(static_cast<size_t>(n), 0.), literalPairs(static_cast<size_t>(n), 0.);
    std::vector<std::string> names;
    for (const auto& k : keys) names.push_back(k.first);
    for (size_t i = 0; i < names.size(); ++i) {
      const TH1F* h = histogram(hist, std::string(a.fitted) + "_" + names[i]);
      ASSERT_NE(h, nullptr) << names[i];
      EXPECT_NE(std::string(h->GetTitle()).find("alone"), std::string::npos);
      const fitParamVal alone = only(params, {names[i]});
      std::vector<double> want(static_cast<size_t>(n), 0.);
      for (const OmPiEvtData& r : events->getMcVecs()) {
        // The cell depends on the event and the angle only, so the lone wave and all its pairs are
        // filled at the same place.
        const int cell = fitted->FindBin(a.x(r));
        want[static_cast<size_t>(cell)] += scale * lh->calcEvtIntensity(r, alone);
        // Starting at i + 1 takes each pair once; four waves give six pairs. Pairs are enough
        // because the intensity is quadratic in the amplitudes. For two amplitudes 3 and 2 in
        // phase the pair term is 25 - 9 - 4 = 12.
        for (size_t j = i + 1; j < names.size(); ++j) {
          const double pair = lh->calcEvtIntensity(r, only(params, {names[i], names[j]})) -
                              lh->calcEvtIntensity(r, alone) - lh->calcEvtIntensity(r, only(params, {names[j]}));
          literalPairs[static_cast<size_t>(cell)] += scale * pair;
        }
      }
      for (int c = 0; c < n; ++c) {
        // The relative part allows for the single precision of TH1F contents; the absolute part
        // keeps the comparison meaningful in cells where the expected value is 0.
        EXPECT_NEAR(h->GetBinContent(c), want[static_cast<size_t>(c)], 1e-5 * std::fabs(want[static_cast<size_t>(c)]) + 1e-9)
            << names[i] << " cell " << c;
        sum[static_cast<size_t>(c)] += h->GetBinContent(c);
      }
    }
    const TH1F* interference = histogram(hist, std::string(a.fitted) + "_interference");
    ASSERT_NE(interference, nullptr);
    for (int c = 0; c < n; ++c) {
      // Looser than for a single wave, and scaled with the total fit: the interference is a
      // difference of larger numbers, so its own size can be far below the rounding it carries.
      const double tolerance = 1e-4 * std::fabs(fitted->GetBinContent(c)) + 1e-6;
      EXPECT_NEAR(interference->GetBinContent(c), literalPairs[static_cast<size_t>(c)], tolerance) << "cell " << c;
      // Adds the literal pairs, not the interference histogram, to the stored projections. An
      // error common to the projections and to the stored interference can then not cancel.
      EXPECT_NEAR(sum[static_cast<size_t>(c)] + literalPairs[static_cast<size_t>(c)], fitted->GetBinContent(c), tolerance)
          << "cell " << c;
    }
  }
}

// The acceptance-corrected fit and its projections are fit / MC, like the
// acceptance-corrected data beside them.
TEST_F(WaveProjectionTest, AcceptanceCorrectedFitIsFitOverMc) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  hist.addWaveProjections(*lh, params);
  const std::pair<const char*, const char*> mcOf[] = {{"_cosOmegaHeliFittedHist", "_cosOmegaHeliMcHist"},
                                                      {"_cosPi0FromOmegaFittedHeli", "_cosPi0FromOmegaMcHeli"}};
  // Stops at 2, the length of mcOf and the number of angles with an acceptance-corrected
  // histogram.
  for (size_t i = 0; i < 2; ++i) {
    const AngleCase& a = angleCases[i];
    const TH1F* mc = histogram(hist, mcOf[i].second);
    // The empty suffix stands for the total fit, so the total, the interference and each wave go
    // through the same check.
    std::vector<std::string> suffixes = {"", "_interference"};
    for (const auto& k : keys) suffixes.push_back("_" + k.first);
    for (const std::string& suffix : suffixes) {
      const TH1F* fit = histogram(hist, a.fitted + suffix);
      const TH1F* corrected = histogram(hist, a.accCor + suffix);
      ASSERT_NE(corrected, nullptr) << a.accCor << suffix;
      for (int c = 1; c <= fit->GetNbinsX(); ++c) {
        const double m = mc->GetBinContent(c);
        // A bin without MC events is expected to hold 0 instead of a division by zero. Otherwise a
        // fit content of 30 over 60 MC events gives 0.5; the interference may be negative and is
        // divided in the same way.
        const double want = m > 0 ? fit->GetBinContent(c) / m : 0.;
        EXPECT_NEAR(corrected->GetBinContent(c), want, 1e-5 * std::fabs(want) + 1e-9) << a.accCor << suffix << " " << c;
      }
    }
  }
}

// The fit over the full phase space has the data's integral, its J^PC and
// their interference add up to it bin by bin, the interference integrates to
// 0, and the corrected data are data x full / accepted fit.
TEST_F(WaveProjectionTest, FullPhaseSpaceFitAndDataCorrectedByIt) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  const FitParameterLayout layout(*states);
  const std::vector<double> values = layout.toVector(params);
  std::vector<std::vector<double>> cov(values.size(), std::vector<double>(values.size(), 0.));
  // Uncorrelated errors of 0.01 on every parameter. They are there to give the full phase-space
  // fit a band, which is checked to be above 0 for each angle.
  for (size_t i = 0; i < values.size(); ++i) cov[i][i] = 1e-4;
  hist.addTrueProjections(layout, values, cov);
  const struct {
    const char *data, *fitted, *full, *corrected;
  } cases[] = {{"_cosOmegaHeliDataHist", "_cosOmegaHeliFittedHist", "_cosOmegaHeliTrueFit", "_cosOmegaHeliDataCorrected"},
               {"_cosPi0FromOmegaDataHeli", "_cosPi0FromOmegaFittedHeli", "_cosPi0FromOmegaTrueFit",
                "_cosPi0FromOmegaDataCorrected"},
               {"_treimanYangDataHist", "_treimanYangFittedHist", "_treimanYangTrueFit", "_treimanYangDataCorrected"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.full);
    const TH1F* data = histogram(hist, c.data);
    const TH1F* fitted = histogram(hist, c.fitted);
    const TH1F* full = histogram(hist, c.full);
    const TH1F* corrected = histogram(hist, c.corrected);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(corrected, nullptr);
    // Integral sums the bins inside the axis, so the full fit is normalised to the data counted in
    // this histogram, not to the accepted MC.
    EXPECT_NEAR(full->Integral(""), data->Integral(""), 1e-3);
    EXPECT_NE(std::string(corrected->GetTitle()).find("model-dependent"), std::string::npos);
    const TH1F* interference = histogram(hist, std::string(c.full) + "_interference");
    ASSERT_NE(interference, nullptr);
    double band = 0.;
    for (int b = 1; b <= full->GetNbinsX(); ++b) {
      band += full->GetBinError(b);
      double sum = interference->GetBinContent(b);
      for (const auto& k : keys) sum += histogram(hist, std::string(c.full) + "_" + k.first)->GetBinContent(b);
      EXPECT_NEAR(sum, full->GetBinContent(b), 1e-4 * full->GetBinContent(b) + 1e-6) << b;
      const double accepted = fitted->GetBinContent(b);
      // For 12 data events, a full fit of 40 and an accepted fit of 30 the corrected content is 12
      // * 40 / 30 = 16. Where the accepted fit is 0 there is no correction to apply and 0 is
      // expected.
      const double want = accepted > 0. ? data->GetBinContent(b) * full->GetBinContent(b) / accepted : 0.;
      EXPECT_NEAR(corrected->GetBinContent(b), want, 1e-4 * want + 1e-6) << b;
    }
    EXPECT_GT(band, 0.);  // a band from the covariance for every angle
    EXPECT_NEAR(interference->Integral(""), 0., 1e-3);
  }
}

// The errors of the corrected data: data (Poisson, 1.139 events for an empty
// bin), the MC statistics of the accepted fit and the fit covariance through
// both fits, the last against the correction of result files written at
// shifted parameters (the whole histogram road, twice per parameter).
TEST_F(WaveProjectionTest, CorrectedDataErrorsAddDataMcAndCovariance) {
  InTempDir tmp;
  const FitParameterLayout layout(*states);
  const std::vector<double> values = layout.toVector(params);
  // One magnitude and one phase of the same coupling, so both kinds of parameter are propagated.
  // The values index the parameter vector as well as the covariance, so both must be valid
  // positions in it.
  const size_t varied[2] = {layout.couplings()[1].magnitudeIndex, static_cast<size_t>(layout.couplings()[1].phaseIndex)};
  std::vector<std::vector<double>> cov(values.size(), std::vector<double>(values.size(), 0.));
  for (size_t a : varied) cov[a][a] = 4e-4;
  // Each object gets its own file name because both stay alive to the end of the test. The bare
  // one receives no covariance, so its errors isolate the data and MC parts, while hist carries
  // all three.
  OmegaPiHist hist(lh, params, "central.root");
  hist.addTrueProjections(layout, values, cov, lh.get());
  OmegaPiHist bare(lh, params, "bare.root");
  bare.addTrueProjections(layout, values, {});
  // the correction R = full / accepted of each bin at shifted parameters
  auto correction = [&](const std::vector<double>& v, const char* full, const char* fitted, const std::string& file) {
    // The accepted fit and the full fit must be made at the same shifted point, hence v goes in
    // twice, once as fitParamVal and once as a vector. The ratios are copied into r because h ends
    // with the call and its file name is used again.
    OmegaPiHist h(lh, layout.toFitParamVal(v), file);
    h.addTrueProjections(layout, v, {});
    const TH1F* t = histogram(h, full);
    const TH1F* f = histogram(h, fitted);
    std::vector<double> r;
    // Bin b lands at index b - 1. A bin with no accepted fit gets 0 as a placeholder, which keeps
    // the indices aligned; the comparison below skips such bins.
    for (int b = 1; b <= t->GetNbinsX(); ++b) r.push_back(f->GetBinContent(b) > 0. ? t->GetBinContent(b) / f->GetBinContent(b) : 0.);
    return r;
  };
  const struct {
    const char *data, *fitted, *full, *corrected;
  } cases[] = {{"_cosOmegaHeliDataHist", "_cosOmegaHeliFittedHist", "_cosOmegaHeliTrueFit", "_cosOmegaHeliDataCorrected"},
               {"_cosPi0FromOmegaDataHeli", "_cosPi0FromOmegaFittedHeli", "_cosPi0FromOmegaTrueFit",
                "_cosPi0FromOmegaDataCorrected"},
               {"_treimanYangDataHist", "_treimanYangFittedHist", "_treimanYangTrueFit", "_treimanYangDataCorrected"}};
  int emptyBins = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corrected);
    std::vector<std::vector<double>> slopes;
    for (size_t a : varied) {
      // The step grows with the parameter above 1 and stays at 1e-4 below: a value of 50 is
      // shifted by 0.005, a value of 0.3 by 0.0001.
      const double h = 1e-4 * std::max(1., std::fabs(values[a]));
      std::vector<double> up = values, down = values;
      up[a] += h;
      down[a] -= h;
      const auto ru = correction(up, c.full, c.fitted, "up.root"), rd = correction(down, c.full, c.fitted, "down.root");
      std::vector<double> d;
      // A central difference, so the curvature of the correction cancels and the slope is good
      // enough for the 1e-3 tolerance below.
      for (size_t i = 0; i < ru.size(); ++i) d.push_back((ru[i] - rd[i]) / (2. * h));
      slopes.push_back(d);
    }
    const TH1F* data = histogram(hist, c.data);
    const TH1F* fitted = histogram(hist, c.fitted);
    const TH1F* full = histogram(hist, c.full);
    const TH1F* corrected = histogram(hist, c.corrected);
    const TH1F* withoutCovariance = histogram(bare, c.corrected);
    EXPECT_NE(std::string(corrected->GetTitle()).find("MC statistics"), std::string::npos) << corrected->GetTitle();
    for (int b = 1; b <= data->GetNbinsX(); ++b) {
      const double n = data->GetBinContent(b), accepted = fitted->GetBinContent(b);
      if (!(accepted > 0.)) continue;
      const double ratio = full->GetBinContent(b) / accepted;
      // With 9 events and a ratio of 2 the error is 3 * 2 = 6; with none it is 1.139 * 2 = 2.278.
      const double dataError = (n > 0. ? std::sqrt(n) : 1.139) * ratio;
      // The relative MC error of the accepted fit carried over to the corrected content n * ratio.
      // It vanishes for an empty data bin.
      const double mcError = n * ratio * fitted->GetBinError(b) / accepted;
      double covVar = 0.;
      // The data count is fixed, so only the correction moves with a parameter: each term is the
      // squared product of n, the slope and the error 0.02. The terms add without a cross term
      // because the covariance is diagonal.
      for (size_t k = 0; k < 2; ++k) covVar += std::pow(n * slopes[k][b - 1], 2) * 4e-4;
      EXPECT_NEAR(withoutCovariance->GetBinError(b), std::hypot(dataError, mcError), 1e-5 * dataError) << b;
      // A wider tolerance than for the bare errors, since the expected value now contains
      // numerical slopes taken from single-precision histograms.
      EXPECT_NEAR(corrected->GetBinError(b), std::sqrt(dataError * dataError + mcError * mcError + covVar),
                  1e-3 * corrected->GetBinError(b)) << b;
      // Here the MC and covariance terms are both 0, so the whole error comes from the 1.139
      // events.
      if (n == 0.) {
        ++emptyBins;
        EXPECT_GT(corrected->GetBinError(b), 0.) << "an empty bin is not 0 +- 0";
      }
    }
  }
  // Guards the check above against passing merely because no bin was empty.
  EXPECT_GT(emptyBins, 0) << "the fixture should have empty bins";
}

// Compares bin i with entry i - 1 of each list of fractions, and reads the histogram title as the
// legend that tells which bin is which term.
TEST_F(WaveProjectionTest, FractionHistogramsHoldTheFractionsInTitleOrder) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  const FitParameterLayout layout(*states);
  const std::vector<double> values = layout.toVector(params);
  std::vector<std::vector<double>> cov(values.size(), std::vector<double>(values.size(), 0.));
  for (size_t i = 0; i < values.size(); ++i) cov[i][i] = 1e-4;
  const FitFractions f = fitFractions(layout, phaseSpaceIntegrals(layout), values, cov);
  hist.addFitFractions(f);
  const std::pair<const char*, const std::vector<FractionTerm>*> lists[] = {
      {"_fitFractionsJPC", &f.waves},
      {"_fitFractionsGroups", &f.groups},
      {"_fitFractionsCouplings", &f.couplings},
      {"_fitFractionsCouplingInterference", &f.couplingInterferences}};
  for (const auto& l : lists) {
    const TH1F* h = histogram(hist, l.first);
    // Must come before the null assertion: for an empty list the missing histogram is the expected
    // result.
    if (l.second->empty()) {
      EXPECT_EQ(h, nullptr) << "an empty list makes no histogram: " << l.first;
      continue;
    }
    ASSERT_NE(h, nullptr) << l.first;
    ASSERT_EQ(h->GetNbinsX(), static_cast<int>(l.second->size()));
    const std::string title = h->GetTitle();
    size_t at = 0;
    for (int i = 1; i <= h->GetNbinsX(); ++i) {
      const FractionTerm& t = (*l.second)[static_cast<size_t>(i - 1)];
      EXPECT_NEAR(h->GetBinContent(i), t.value, 1e-6) << t.name;
      EXPECT_NEAR(h->GetBinError(i), t.error, 1e-6) << t.name;
      // The search resumes behind the previous label, so the labels must stand in bin order.
      // Searching from the start each time would accept any order and could match the same text
      // twice for repeated labels.
      const size_t found = title.find(t.label, at);
      ASSERT_NE(found, std::string::npos) << t.label << " in order in " << title;
      at = found + t.label.size();
    }
  }
}

}  // namespace
