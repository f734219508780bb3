/*
 * Checks the histograms and the result file of OmegaPiHist against a second calculation made here
 * in double precision from the same event records. binRecords, scaled and ratio build the expected
 * cells, expectedHistograms collects them for the eleven histograms, and expectCells compares them
 * with what is looked up in the open file. The content tests share a fixture whose sample holds a
 * few omegas exactly along the beam, so range and overflow effects show up in the numbers. Other
 * tests cover the file on disk, the log output, the exits on missing input and an export for an
 * outside reader.
 */
#include "Utils/MathUtils.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"

#include "TFile.h"
#include "TH1F.h"

#include "Utils/testing/ScopedTempDir.hh"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iterator>
#include <memory>
#include <numeric>
#include <sstream>
#include <unistd.h>

using namespace omegapi_test;
using OmegaPiData::OmPiEvtData;
using OmegaPiData::fitParamVal;
namespace fs = std::filesystem;

namespace {

using math::pi;

// Runs the test inside a fresh folder: the histogram file goes to "./".
class InTempDir : public ScopedWorkingDir {
public:
  InTempDir() : ScopedWorkingDir("OmegaPiHistTest") {}
};

// Directory iteration has no fixed order, so the names are sorted to allow comparison with a
// literal list. Comparing the whole list also reveals a temporary file left behind.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Read in binary mode, so two results can be compared byte for byte. A file that cannot be opened
// gives an empty string.
std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The quantities filled, taken from the records as the histograms see them.
using Quantity = std::function<double(const OmPiEvtData&)>;
const Quantity cosOmega = [](const OmPiEvtData& r) { return r.omegaHeliCm4Vec.CosTheta(); };
const Quantity cosPi0 = [](const OmPiEvtData& r) { return r.pi0HeliOmega4Vec.CosTheta(); };
const Quantity treimanYang = [](const OmPiEvtData& r) { return r.pi0HeliOmega4Vec.Phi(); };

// Sums of weights and squared weights per cell (0 underflow, 1..101, 102
// overflow) with ROOT's binning rule, computed in double precision.
struct Cells {
  std::vector<double> sumw, sumw2;
  double entries = 0;
  // Leaves out the first and last cell, as TH1::Integral does when called without a bin range.
  double integral() const { return std::accumulate(sumw.begin() + 1, sumw.end() - 1, 0.); }
};

// Without weights each record counts 1; with them, weights must hold one value per record in the
// same order.
Cells binRecords(const std::vector<OmPiEvtData>& records, const Quantity& x, double lo, double hi,
                 const std::vector<double>* weights = nullptr) {
  const int n = 101;
  Cells c;
  c.sumw.assign(n + 2, 0.);
  c.sumw2.assign(n + 2, 0.);
  for (size_t i = 0; i < records.size(); ++i) {
    const double v = x(records[i]);
    // The upper edge belongs to the overflow, and NaN lands there too because the test is negated.
    // For the range -1 to 1, v = 0 gives 1 + int(101 * 1 / 2) = 51, the middle bin, while v = 1
    // gives cell 102.
    const int cell = v < lo ? 0 : !(v < hi) ? n + 1 : 1 + int(n * (v - lo) / (hi - lo));
    const double w = weights ? (*weights)[i] : 1.;
    c.sumw[cell] += w;
    c.sumw2[cell] += w * w;
    c.entries += 1;
  }
  return c;
}

// Squared weights scale with the square of the factor, so the errors scale with the factor itself.
// The entry count stays, as it does in TH1::Scale.
Cells scaled(Cells c, double factor) {
  for (double& s : c.sumw) s *= factor;
  for (double& s : c.sumw2) s *= factor * factor;
  return c;
}

// data / MC with Gaussian errors: (e_d^2 m^2 + e_m^2 d^2) / m^4, 0 where MC is empty.
Cells ratio(const Cells& data, const Cells& mc) {
  // Starting from a copy of data gives the right number of cells but also keeps the data's entry
  // count, which says nothing about a ratio. Example: data 4 with squared error 4 over MC 2 with
  // squared error 2 gives 2 with squared error (4 * 4 + 2 * 16) / 16 = 3.
  Cells r = data;
  for (size_t i = 0; i < data.sumw.size(); ++i) {
    const double d = data.sumw[i], m = mc.sumw[i];
    r.sumw[i] = m ? d / m : 0.;
    r.sumw2[i] = m ? (data.sumw2[i] * m * m + mc.sumw2[i] * d * d) / (m * m * m * m) : 0.;
  }
  return r;
}

// Searches the objects the open file holds in memory, so the pointer is valid only while hist
// lives. An unknown name or another histogram type gives null.
const TH1F* histogram(const OmegaPiHist& hist, const char* name) {
  return dynamic_cast<const TH1F*>(hist.file()->FindObject(name));
}

// Compares underflow and overflow as well as the bins. The absolute 1e-12 is what is left of the
// tolerance for a cell expected to be 0, where the relative part vanishes. A wrong cell count ends
// this helper only, not the calling test.
void expectCells(const TH1F& h, const Cells& want, double relTol) {
  ASSERT_EQ(h.GetNcells(), static_cast<int>(want.sumw.size())) << h.GetName();
  for (int i = 0; i < h.GetNcells(); ++i) {
    EXPECT_NEAR(h.GetBinContent(i), want.sumw[i], relTol * std::fabs(want.sumw[i]) + 1e-12)
        << h.GetName() << " cell " << i;
    const double error = std::sqrt(want.sumw2[i]);
    EXPECT_NEAR(h.GetBinError(i), error, relTol * error + 1e-12) << h.GetName() << " cell " << i;
  }
}

// A lab-frame event whose omega flies exactly along the beam: cos theta of
// the omega is 1 and lands in the overflow of its histograms.
Event* forwardOmegaEvent(double pbarMom, double cosPi, double phiPi) {
  OmegaPiPhaseSpace gen(pbarMom);
  FourMomentum omega, recoil, pi0, gamma;
  // The arguments 1. and 0. send the omega along the beam direction in the initial-state frame.
  // The next call lets it decay into a pi0 and a massless partner, with only the decay angles left
  // to the caller.
  twoBodyDecay(gen.initialState(), sourceTreeMasses().omega, sourceTreeMasses().pi0, 1., 0., omega, recoil);
  twoBodyDecay(omega, sourceTreeMasses().pi0, 0., cosPi, phiPi, pi0, gamma);
  return makeEvent(omega, recoil, pi0);
}

boost::shared_ptr<const OmegaPiEventList> eventsWithForwardOmegas(size_t nData, size_t nMc, unsigned int jmax,
                                                                 double pbarMom, unsigned long seed) {
  EventList data, mc;
  // The forward events go in before the phase-space ones because the tests address them by
  // position: data records 0 to 4 and MC records 0 to 2. Their decay cosines run from -0.3 to 0.1
  // in data and from 0.2 down to -0.3 in MC, well inside the pi0 histograms.
  for (int i = 0; i < 5; ++i) data.add(forwardOmegaEvent(pbarMom, 0.1 * i - 0.3, 0.5 * i));
  for (int i = 0; i < 3; ++i) mc.add(forwardOmegaEvent(pbarMom, 0.2 - 0.25 * i, 1. - i));
  fillPhaseSpace(data, nData, pbarMom, seed);
  // A different seed keeps the MC from repeating the random sequence of the data.
  fillPhaseSpace(mc, nMc, pbarMom, seed + 77);
  return boost::shared_ptr<const OmegaPiEventList>(
      new OmegaPiEventList(data, mc, jmax, static_cast<unsigned int>(pbarMom)));
}

// Evaluates the intensity record by record without the amplitude basis. The order is that of
// getMcVecs(), as binRecords needs it for its weights.
std::vector<double> literalIntensities(const OmegaPiLh& lh, const fitParamVal& p) {
  std::vector<double> w;
  for (const OmPiEvtData& record : lh.getEventList()->getMcVecs()) w.push_back(lh.calcEvtIntensity(record, p));
  return w;
}

// The contents every histogram must have, from the records alone.
struct ExpectedHist {
  const char* name;
  const char* title;
  double lo, hi;
  Cells cells;
};

// With weights, the fit histograms are the weighted MC; with null they are expected to be empty.
// The data, MC and ratio histograms do not depend on weights.
std::vector<ExpectedHist> expectedHistograms(const OmegaPiEventList& events, const std::vector<double>* weights) {
  const auto& data = events.getDataVecs();
  const auto& mc = events.getMcVecs();
  const Cells omegaData = binRecords(data, cosOmega, -1, 1), omegaMc = binRecords(mc, cosOmega, -1, 1);
  const Cells pi0Data = binRecords(data, cosPi0, -1, 1), pi0Mc = binRecords(mc, cosPi0, -1, 1);
  Cells omegaFit, pi0Fit, tyFit;
  const std::vector<double> none(mc.size(), 0.);
  omegaFit = binRecords(mc, cosOmega, -1, 1, weights ? weights : &none);
  pi0Fit = binRecords(mc, cosPi0, -1, 1, weights ? weights : &none);
  tyFit = binRecords(mc, treimanYang, -pi, pi, weights ? weights : &none);
  if (weights) {
    // One factor for all three fit histograms, taken from the omega distribution in range. Using
    // each histogram's own integral would hide the forward omegas, which are missing from the
    // omega range but present in the other two.
    const double factor = omegaData.integral() / omegaFit.integral();
    omegaFit = scaled(omegaFit, factor);
    pi0Fit = scaled(pi0Fit, factor);
    tyFit = scaled(tyFit, factor);
  } else {
    // binRecords counts a record even at weight 0, while a histogram that was never filled has no
    // entries.
    omegaFit.entries = pi0Fit.entries = tyFit.entries = 0;
  }
  Cells omegaAccCor = ratio(omegaData, omegaMc), pi0AccCor = ratio(pi0Data, pi0Mc);
  // Titles are later compared character by character, so the differing spellings of the pi0
  // superscript have to be kept as they are.
  return {
      {"_cosOmegaHeliDataHist", "cos(#Theta) #omega heli data", -1, 1, omegaData},
      {"_cosOmegaHeliMcHist", "cos(#Theta) #omega heli MC", -1, 1, omegaMc},
      {"_cosOmegaHeliFittedHist", "cos(#Theta) #omega heli fit result", -1, 1, omegaFit},
      {"_cosOmegaAccCorHist", "cos(#Theta) #omega heli acc cor", -1, 1, omegaAccCor},
      {"_cosPi0FromOmegaDataHeli", "cos(#Theta) #pi^{0} heli (#omega decay) data", -1, 1, pi0Data},
      {"_cosPi0FromOmegaMcHeli", "cos(#Theta) #pi^0 heli (#omega decay) MC", -1, 1, pi0Mc},
      {"_cosPi0FromOmegaFittedHeli", "cos(#Theta) #pi^0 heli (#omega decay) fit result", -1, 1, pi0Fit},
      {"_cosPi0FromOmegaAccCorHeli", "cos(#Theta) #pi^0 heli (#omega decay) acc cor", -1, 1, pi0AccCor},
      {"_treimanYangDataHist", "Treiman Yang angle data", -pi, pi, binRecords(data, treimanYang, -pi, pi)},
      {"_treimanYangMcHist", "Treiman Yang angle MC", -pi, pi, binRecords(mc, treimanYang, -pi, pi)},
      {"_treimanYangFittedHist", "Treiman Yang angle fit result", -pi, pi, tyFit},
  };
}

// The logger is one shared instance, so a level set in a test would carry over to the next.
// TearDown puts it at INFO whatever the test body did.
class QuietLog : public testing::Test {
protected:
  void SetUp() override { ErrLogger::instance()->setLevel(log4cpp::Priority::WARN); }
  void TearDown() override { ErrLogger::instance()->setLevel(log4cpp::Priority::INFO); }
};

using OmegaPiHistFileTest = QuietLog;

TEST_F(OmegaPiHistFileTest, NameCarriesJmaxAndMomentum) {
  EXPECT_EQ(OmegaPiHist::fileName(5, 1940), "./OmegaPi0Fit_jmax5_mom1940.root");
  EXPECT_EQ(OmegaPiHist::fileName(3, 600), "./OmegaPi0Fit_jmax3_mom600.root");
  EXPECT_EQ(OmegaPiHist::fileName(0, 0), "./OmegaPi0Fit_jmax0_mom0.root");
}

TEST_F(OmegaPiHistFileTest, WrittenAtDestructionAndReplacedByASecondRun) {
  // Declared ahead of any OmegaPiHist, so it is destroyed after it: the destructor that writes the
  // file still runs inside the temporary folder. The other tests depend on the same order.
  InTempDir tmp;
  const std::string name = "OmegaPi0Fit_jmax5_mom1940.root";
  { std::ofstream(name) << "an older file"; }

  std::string first;
  {
    OmegaPiHist hist(phaseSpaceEvents(40, 60, 5, 1, 1940.));
    ASSERT_NE(hist.file(), nullptr);
    EXPECT_TRUE(hist.file()->IsOpen());
  }
  // The histogram object has gone out of scope, so the file must now stand under its final name
  // and be alone in the folder.
  ASSERT_EQ(filesIn(tmp.dir()), std::vector<std::string>{name});
  first = bytesOf(name);
  // ROOT files begin with these four bytes; the older text file began otherwise, so this also
  // proves the replacement.
  EXPECT_EQ(first.substr(0, 4), "root");

  {
    std::mt19937_64 rng(2);
    boost::shared_ptr<const OmegaPiEventList> events = phaseSpaceEvents(70, 90, 5, 2, 1940.);
    boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, omegaPiStates(5)));
    fitParamVal params = randomParams(*omegaPiStates(5), rng);
    OmegaPiHist hist(lh, params);
  }
  EXPECT_EQ(filesIn(tmp.dir()), std::vector<std::string>{name});
  const std::string second = bytesOf(name);
  EXPECT_EQ(second.substr(0, 4), "root");
  // The second run uses other events and adds a fit, so equal bytes would mean that the first file
  // had stayed in place.
  EXPECT_NE(second, first);
}

// A likelihood over events where some omegas fly along the beam, so that the
// omega histograms lose records to the overflow that the others keep: the
// omega scale factor then differs from the one each fit histogram would take
// from its own integral.
class OmegaPiHistContentTest : public QuietLog {
protected:
  // The base SetUp is hidden by this override and has to be called by name. The sample ends up
  // with 300 + 5 data and 500 + 3 MC records, the numbers the tests below rely on.
  void SetUp() override {
    QuietLog::SetUp();
    events = eventsWithForwardOmegas(300, 500, 2, 1940., 9);
    states = omegaPiStates(2);
    lh.reset(new OmegaPiLh(events, states));
    std::mt19937_64 rng(4);
    params = randomParams(*states, rng);
  }

  boost::shared_ptr<const OmegaPiEventList> events;
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<OmegaPiLh> lh;
  fitParamVal params;
};

// The equality must be exact: a cosine just below 1 would fall into bin 101 instead of the
// overflow, and the counts of 300 and 305 used later would no longer hold.
TEST_F(OmegaPiHistContentTest, ForwardOmegasLandInTheOverflow) {
  // The premise of the fixture.
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(events->getDataVecs()[i].omegaHeliCm4Vec.CosTheta(), 1.f);
  for (size_t i = 0; i < 3; ++i) ASSERT_EQ(events->getMcVecs()[i].omegaHeliCm4Vec.CosTheta(), 1.f);
}

TEST_F(OmegaPiHistContentTest, ElevenHistogramsWithNamesTitlesAndRanges) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  // Null weights suffice, as only names, titles and axes are compared here.
  const std::vector<ExpectedHist> want = expectedHistograms(*events, nullptr);
  // Catches an extra histogram in the file, which the loop over the expected names would not
  // notice.
  EXPECT_EQ(hist.file()->GetListOfObjects().size(), want.size());
  for (const ExpectedHist& w : want) {
    const TH1F* h = histogram(hist, w.name);
    ASSERT_NE(h, nullptr) << w.name;
    EXPECT_STREQ(h->GetTitle(), w.title);
    EXPECT_EQ(h->GetNbinsX(), 101) << w.name;
    EXPECT_EQ(h->GetXaxis()->GetXmin(), w.lo) << w.name;
    EXPECT_EQ(h->GetXaxis()->GetXmax(), w.hi) << w.name;
  }
}

TEST_F(OmegaPiHistContentTest, DataAndMcHistogramsHoldEveryRecordOnceUnweighted) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  struct Case {
    const char* name;
    const std::vector<OmPiEvtData>* records;
    Quantity x;
    double lo, hi;
  } cases[] = {
      {"_cosOmegaHeliDataHist", &events->getDataVecs(), cosOmega, -1, 1},
      {"_cosPi0FromOmegaDataHeli", &events->getDataVecs(), cosPi0, -1, 1},
      {"_treimanYangDataHist", &events->getDataVecs(), treimanYang, -pi, pi},
      {"_cosOmegaHeliMcHist", &events->getMcVecs(), cosOmega, -1, 1},
      {"_cosPi0FromOmegaMcHeli", &events->getMcVecs(), cosPi0, -1, 1},
      {"_treimanYangMcHist", &events->getMcVecs(), treimanYang, -pi, pi},
  };
  for (const Case& c : cases) {
    const TH1F* h = histogram(hist, c.name);
    ASSERT_NE(h, nullptr) << c.name;
    const double n = static_cast<double>(c.records->size());
    EXPECT_EQ(h->GetEntries(), n) << c.name;
    double total = 0.;
    for (int i = 0; i < h->GetNcells(); ++i) {
      total += h->GetBinContent(i);
      // Unweighted bins hold whole numbers. Together with the total over all cells, overflow
      // included, this shows that no record was lost, doubled or weighted.
      EXPECT_EQ(h->GetBinContent(i), std::round(h->GetBinContent(i))) << c.name << " cell " << i;
    }
    EXPECT_EQ(total, n) << c.name;
    // A relative tolerance of 0 is possible because small counts are exact in single precision.
    // The errors match with or without stored squared weights, since for unit weights both give
    // the square root of the count.
    expectCells(*h, binRecords(*c.records, c.x, c.lo, c.hi), 0.);
  }
  // The cos theta histograms keep their squared weights for the ratio.
  for (const char* name : {"_cosOmegaHeliDataHist", "_cosOmegaHeliMcHist", "_cosPi0FromOmegaDataHeli",
                           "_cosPi0FromOmegaMcHeli"})
    EXPECT_EQ(histogram(hist, name)->GetSumw2N(), 103) << name;
  // The forward omegas: in the omega overflow, inside the other histograms.
  EXPECT_EQ(histogram(hist, "_cosOmegaHeliDataHist")->GetBinContent(102), 5.);
  // Of the 305 data records the 5 forward ones are in the overflow, which Integral leaves out.
  // Their pi0 cosines are in range, so the next line finds all 305.
  EXPECT_EQ(histogram(hist, "_cosOmegaHeliDataHist")->Integral(""), 300.);
  EXPECT_EQ(histogram(hist, "_cosPi0FromOmegaDataHeli")->Integral(""), 305.);
}

TEST_F(OmegaPiHistContentTest, AcceptanceCorrectedIsDataOverMc) {
  InTempDir tmp;
  OmegaPiHist hist(lh, params);
  const std::vector<ExpectedHist> want = expectedHistograms(*events, nullptr);
  for (const ExpectedHist& w : want) {
    if (std::string(w.name).find("AccCor") == std::string::npos) continue;
    const TH1F* h = histogram(hist, w.name);
    ASSERT_NE(h, nullptr) << w.name;
    // The histograms store single precision while the expectation is in double, hence a relative
    // tolerance instead of equality.
    expectCells(*h, w.cells, 1e-6);
  }
}

// Through the amplitude basis, and through the literal intensity when the
// parameters hold a coupling the basis does not know (a singlet wave among
// the triplet ones): both must fill the fit histograms with the literal
// intensity, scaled by the omega factor.
TEST_F(OmegaPiHistContentTest, FitHistogramsAreTheLiteralIntensityScaledWithTheOmegaFactor) {
  // A singlet state used as a key in a triplet map is what makes couplings() return false. The two
  // assertions below make sure that the loop really covers both ways of computing the intensity.
  fitParamVal foreign = params;
  foreign.omegaProdTriplet0[states->jpclsSinglet().back()] = std::make_pair(0.7, 0.4);
  CouplingVector c;
  ASSERT_TRUE(lh->basis()->couplings(params, c));
  ASSERT_FALSE(lh->basis()->couplings(foreign, c));

  for (const fitParamVal* p : {&params, &foreign}) {
    SCOPED_TRACE(p == &params ? "amplitude basis" : "literal intensity");
    // A fresh folder for each pass, as both passes write a file of the same name.
    InTempDir tmp;
    OmegaPiHist hist(lh, *p);
    const std::vector<double> w = literalIntensities(*lh, *p);
    for (const ExpectedHist& e : expectedHistograms(*events, &w)) {
      if (std::string(e.name).find("Fitted") == std::string::npos) continue;
      const TH1F* h = histogram(hist, e.name);
      ASSERT_NE(h, nullptr) << e.name;
      // 500 phase-space and 3 forward MC records. Scaling must leave this count alone, and the
      // forward ones count although they are in the omega overflow.
      EXPECT_EQ(h->GetEntries(), 503.) << e.name;
      expectCells(*h, e.cells, 1e-5);
    }
    // This is 300 here, not 305, since the normalisation uses the range only.
    const double dataIntegral = histogram(hist, "_cosOmegaHeliDataHist")->Integral("");
    EXPECT_NEAR(histogram(hist, "_cosOmegaHeliFittedHist")->Integral(""), dataIntegral, 1e-5 * dataIntegral);
    // Not normalised on their own: the forward MC omegas count there.
    EXPECT_GT(histogram(hist, "_cosPi0FromOmegaFittedHeli")->Integral(""), dataIntegral * (1. + 1e-4));
    // The fitted omega integral equals the data one without the forward MC weights; here those
    // weights come on top, so the result has to be larger.
    EXPECT_GT(histogram(hist, "_treimanYangFittedHist")->Integral(""), dataIntegral * (1. + 1e-4));
  }
}

TEST_F(OmegaPiHistContentTest, ConstAndNonConstParametersGiveTheSameHistograms) {
  std::vector<float> fromConst, fromMutable;
  {
    InTempDir tmp;
    // The reference to const selects the constructor taking const parameters. Passing params
    // itself, as in the second block, selects the other overload.
    const fitParamVal& constParams = params;
    OmegaPiHist hist(lh, constParams);
    const TH1F* h = histogram(hist, "_treimanYangFittedHist");
    for (int i = 0; i < h->GetNcells(); ++i) fromConst.push_back(h->GetBinContent(i));
  }
  {
    InTempDir tmp;
    OmegaPiHist hist(lh, params);
    const TH1F* h = histogram(hist, "_treimanYangFittedHist");
    for (int i = 0; i < h->GetNcells(); ++i) fromMutable.push_back(h->GetBinContent(i));
  }
  // Exact equality of the stored floats: both constructors must do the same arithmetic in the same
  // order.
  EXPECT_EQ(fromConst, fromMutable);
}

TEST_F(OmegaPiHistContentTest, DebugLogsBothIntegrals) {
  InTempDir tmp;
  // SetUp has set WARN, which would suppress the lines looked for. The level goes up before the
  // capture starts and back down after it ends.
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  testing::internal::CaptureStdout();
  { OmegaPiHist hist(lh, params); }
  const std::string out = testing::internal::GetCapturedStdout();
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  EXPECT_TRUE(testing::internal::RE::PartialMatch(out, "DEBUG: /OmegaPiHist.cc:[0-9]+: integralData= 300\n")) << out;
  double sumInRange = 0.;
  const std::vector<double> w = literalIntensities(*lh, params);
  // Starts at 3 to skip the forward MC records, whose weights sit in the overflow and do not count
  // in the integral. The logged value is the one before scaling, so it is compared with the plain
  // sum of intensities.
  for (size_t i = 3; i < w.size(); ++i) sumInRange += w[i];
  const std::string tag = "DEBUG: /OmegaPiHist.cc:";
  const size_t at = out.find("integralFittedHists= ");
  ASSERT_NE(at, std::string::npos) << out;
  // The nearest tag before the text must stand at the start of the same line, so the message has
  // its own log prefix. If there is no earlier newline, npos + 1 wraps to 0, the start of the
  // output.
  EXPECT_EQ(out.rfind(tag, at), out.rfind('\n', at) + 1) << out;
  const double logged = std::stod(out.substr(at + std::string("integralFittedHists= ").size()));
  EXPECT_NEAR(logged, sumInRange, 1e-5 * sumInRange) << out;
}

// All couplings zero: the scale factor would be 300 / 0 and fill the fit
// histograms with NaN; they stay empty and a warning says why.
TEST_F(OmegaPiHistContentTest, VanishingFitIntensityLeavesFitHistogramsEmptyWithAWarning) {
  InTempDir tmp;
  fitParamVal zero = params;
  // Setting the first member of each pair to 0 in all three maps removes every coupling; the
  // second members keep their values.
  for (auto* m : {&zero.omegaProdSinglet, &zero.omegaProdTriplet0, &zero.omegaProdTriplet1})
    for (auto& e : *m) e.second.first = 0.;
  testing::internal::CaptureStdout();
  OmegaPiHist hist(lh, zero);
  // Taken while hist still lives, so the warning must come from the constructor and not from
  // writing the file.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(testing::internal::RE::PartialMatch(out, "WARN: /OmegaPiHist.cc:[0-9]+: the fitted intensity vanishes"))
      << out;
  for (const char* name : {"_cosOmegaHeliFittedHist", "_cosPi0FromOmegaFittedHeli", "_treimanYangFittedHist"}) {
    const TH1F* h = histogram(hist, name);
    for (int i = 0; i < h->GetNcells(); ++i) {
      // Comparison with 0 also fails for NaN, so this covers the division by zero as well as
      // leftover contents.
      EXPECT_EQ(h->GetBinContent(i), 0.) << name << " cell " << i;
      EXPECT_EQ(h->GetBinError(i), 0.) << name << " cell " << i;
    }
  }
}

TEST_F(OmegaPiHistContentTest, EventListAloneLeavesTheFitHistogramsEmpty) {
  InTempDir tmp;
  // At DEBUG level the integrals would show up if the scaling step ran; the search further down
  // checks that they do not.
  ErrLogger::instance()->setLevel(log4cpp::Priority::DEBUG);
  testing::internal::CaptureStdout();
  {
    OmegaPiHist hist(events);
    for (const ExpectedHist& e : expectedHistograms(*events, nullptr)) {
      const TH1F* h = histogram(hist, e.name);
      ASSERT_NE(h, nullptr) << e.name;
      if (std::string(e.name).find("Fitted") != std::string::npos) {
        EXPECT_EQ(h->GetEntries(), 0.) << e.name;
        // No stored squared weights, which tells an untouched histogram from one filled with zero
        // weights.
        EXPECT_EQ(h->GetSumw2N(), 0) << e.name;
      }
      expectCells(*h, e.cells, 1e-6);
    }
  }
  const std::string out = testing::internal::GetCapturedStdout();
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  EXPECT_EQ(out.find("integral"), std::string::npos) << out;
  // Without a likelihood, jmax and momentum in the name can only come from the event list.
  EXPECT_EQ(filesIn(tmp.dir()), std::vector<std::string>{"OmegaPi0Fit_jmax2_mom1940.root"});
}

void histFromNullLikelihood() {
  // Death tests match their pattern against stderr, while the log goes to stdout, so stdout is
  // redirected to it. This runs in the child process and leaves the output of the test program
  // alone.
  dup2(2, 1);
  fitParamVal p;
  OmegaPiHist hist(boost::shared_ptr<OmegaPiLh>(), p);
}

void histFromNullEventList() {
  dup2(2, 1);
  // Braces are needed: with round brackets this line would declare a function instead of creating
  // an object.
  OmegaPiHist hist{boost::shared_ptr<const OmegaPiEventList>()};
}

TEST(OmegaPiHistDeathTest, MissingInputsEndTheProgramWithAnAlert) {
  InTempDir tmp;
  EXPECT_EXIT(histFromNullLikelihood(), testing::ExitedWithCode(1),
              "ALERT: /OmegaPiHist.cc:[0-9]+: OmegaPiLh\\* omegaPiLh is a 0 pointer !!!!");
  EXPECT_EXIT(histFromNullEventList(), testing::ExitedWithCode(1),
              "ALERT: /OmegaPiHist.cc:[0-9]+: OmegaPiEventList\\* theEvtList is a 0 pointer !!!!");
  // Stopped before the file was created.
  EXPECT_TRUE(filesIn(tmp.dir()).empty());
}

// Writes a result file and, beside it, the contents JSROOT must read back
// from it, computed from the event records.  The folder comes from
// OMEGAPI_HIST_JSROOT_DIR (set by the reader test's fixture); without it the
// files go to a temporary folder and only their writing is checked.
void writeJsonArray(std::ostream& os, const std::vector<double>& values) {
  // Numbers come out in the precision set on the stream by the caller. JSON has no NaN or
  // infinity; ratio() returns 0 for empty MC cells and so brings in neither.
  os << '[';
  for (size_t i = 0; i < values.size(); ++i) os << (i ? "," : "") << values[i];
  os << ']';
}

TEST_F(OmegaPiHistContentTest, WritesFileAndExpectedContentsForJsroot) {
  const char* target = std::getenv("OMEGAPI_HIST_JSROOT_DIR");
  std::unique_ptr<InTempDir> tmp;
  fs::path dir;
  // Remembered before either branch changes the folder, so that it can be restored at the end.
  const fs::path previous = fs::current_path();
  if (target) {
    dir = target;
    // Deletes everything in the named folder, so the variable must point to one used for nothing
    // else. Files of an earlier run would otherwise upset the list checked at the end.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::current_path(dir);
  } else {
    tmp.reset(new InTempDir);
    dir = tmp->dir();
  }
  { OmegaPiHist hist(lh, params); }
  const std::vector<double> w = literalIntensities(*lh, params);
  {
    std::ofstream json("OmegaPi0Fit_jmax2_mom1940.json");
    // 17 significant digits let a double survive the way through text unchanged.
    json << std::setprecision(17) << "{\"file\":\"OmegaPi0Fit_jmax2_mom1940.root\",\"histograms\":[\n";
    const std::vector<ExpectedHist> want = expectedHistograms(*events, &w);
    for (size_t k = 0; k < want.size(); ++k) {
      const ExpectedHist& e = want[k];
      const bool accCor = std::string(e.name).find("AccCor") != std::string::npos;
      std::vector<double> errors;
      for (double s : e.cells.sumw2) errors.push_back(std::sqrt(s));
      json << (k ? ",\n" : "") << "{\"name\":\"" << e.name << "\",\"title\":\"" << e.title << "\",\"nbins\":101"
           << ",\"xmin\":" << e.lo << ",\"xmax\":" << e.hi << ",\"entries\":";
      // The ratio cells carry the data's entry count from the copy, which is no valid expectation,
      // so null marks the number as not to be compared.
      if (accCor)
        json << "null";
      else
        json << e.cells.entries;
      json << ",\"contents\":";
      writeJsonArray(json, e.cells.sumw);
      json << ",\"errors\":";
      writeJsonArray(json, errors);
      json << '}';
    }
    json << "\n]}\n";
  }
  // Going back comes before the listing because a relative target path resolves only from the
  // original folder. A temporary folder still exists at this point, as tmp lives until the test
  // ends.
  fs::current_path(previous);
  EXPECT_EQ(filesIn(dir),
            (std::vector<std::string>{"OmegaPi0Fit_jmax2_mom1940.json", "OmegaPi0Fit_jmax2_mom1940.root"}));
}

}  // namespace
