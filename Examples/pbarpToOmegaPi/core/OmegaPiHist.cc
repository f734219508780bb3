/*
 * Histograms three angles of the data, of the MC and of the MC weighted with the fitted intensity,
 * and stores them in a ROOT file. A constructor opens the file, fills and forms data over MC; the
 * one with a fit also scales the fit to the data. addWaveProjections and addFitFractions add to
 * the open file, so they belong before writeAndClose, which deletes the histograms. The event
 * loops go block by block: the thread pool computes weights and angles into arrays, and the
 * calling thread alone fills the histograms.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include "TFile.h"
#include "TH1F.h"
#include "TMath.h"
#include "Utils/ThreadPool.hh"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <tuple>
#include <vector>

using OmegaPiData::OmPiEvtData;
using OmegaPiData::fitParamVal;

namespace {

// An odd number puts the centre of the middle bin, number 51, at 0 on these symmetric axes; a cos
// theta bin is 2/101, about 0.0198, wide.
const int nBins = 101;

// The fitted intensities of the MC records [begin, end) for each parameter
// record, event-major (params.size() values per event), on the thread pool:
// values independent of the number of threads, filled in event order.
std::vector<double> fittedIntensities(const OmegaPiLh& lh, const std::vector<const fitParamVal*>& params,
                                      const OmegaPiEventList& events, size_t begin, size_t end);
// cos theta of the omega, cos theta and phi of the decay pi0 (3 per event)
// of the records [begin, end), the values the histograms are filled with.
std::vector<float> angleValues(const OmegaPiEventList& events, bool mc, size_t begin, size_t end);
// Events per block of the weights and angles held at once.
const size_t weightBlock = size_t(1) << 16;

}  // namespace

// The cast selects the const overload. Without it the non-const argument would match this
// constructor again and it would delegate to itself.
OmegaPiHist::OmegaPiHist(boost::shared_ptr<OmegaPiLh> omegaPiLh, fitParamVal& fitParam)
    : OmegaPiHist(omegaPiLh, static_cast<const fitParamVal&>(fitParam)) {}

OmegaPiHist::OmegaPiHist(boost::shared_ptr<OmegaPiLh> omegaPiLh, const fitParamVal& fitParam, const std::string& file) {
  if (!omegaPiLh) {
    LogAlert << "OmegaPiLh* omegaPiLh is a 0 pointer !!!!" << endmsg;
    exit(1);
  }
  boost::shared_ptr<const OmegaPiEventList> theEvtList = omegaPiLh->getEventList();
  if (!theEvtList) {
    LogAlert << "OmegaPiEventList* theEvtList is a 0 pointer !!!!" << endmsg;
    exit(1);
  }
  // Both values must be set before initRootStuff, which builds the default file name from them.
  _jmax = theEvtList->jMax();
  _pbarmom = theEvtList->pbarMom();
  initRootStuff(file);

  fillDataAndMc(*theEvtList);
  // Weights computed on the thread pool a block at a time, filled in event
  // order: the bins are the same on any number of threads.
  const size_t nMc = theEvtList->nMc();
  for (size_t begin = 0; begin < nMc; begin += weightBlock) {
    const size_t end = std::min(nMc, begin + weightBlock);
    // With one parameter record the event-major result has one value per event, so w[i] belongs to
    // event begin + i.
    const std::vector<double> w = fittedIntensities(*omegaPiLh, {&fitParam}, *theEvtList, begin, end);
    const std::vector<float> x = angleValues(*theEvtList, true, begin, end);
    const std::vector<double>& mcWeights = theEvtList->mcWeights();
    for (size_t i = 0; i < end - begin; ++i) {
      // w and x are indexed within the block, the MC weights over the whole sample. An intensity
      // of 2.0 with an MC weight of 0.5 fills 1.0; an empty weight list counts as weight 1.
      const double wi = mcWeights.empty() ? w[i] : w[i] * mcWeights[begin + i];
      _cosOmegaHeliFittedHist->Fill(x[3 * i], wi);
      _cosPi0FromOmegaFittedHeli->Fill(x[3 * i + 1], wi);
      _treimanYangFittedHist->Fill(x[3 * i + 2], wi);
    }
  }

  makeAcceptanceCorrected();
  scaleFitToData();
}

// Without a fit the fitted histograms are still created by initRootStuff but stay empty, and there
// is nothing to scale.
OmegaPiHist::OmegaPiHist(boost::shared_ptr<const OmegaPiEventList> theEvtList) {
  if (!theEvtList) {
    LogAlert << "OmegaPiEventList* theEvtList is a 0 pointer !!!!" << endmsg;
    exit(1);
  }
  _jmax = theEvtList->jMax();
  _pbarmom = theEvtList->pbarMom();
  initRootStuff();
  fillDataAndMc(*theEvtList);
  makeAcceptanceCorrected();
}

// If writeAndClose was already called, the call here does nothing more and only the file object is
// left to delete.
OmegaPiHist::~OmegaPiHist() {
  writeAndClose();
  delete _theTFile;
}

bool OmegaPiHist::writeAndClose() {
  // The outcome is kept in _written, so a repeated call returns the first result and does not
  // touch histograms that are already gone.
  if (_closed || !_theTFile) return _written;
  _closed = true;
  if (_theTFile->IsZombie()) {
    // The histograms stayed in memory: they are ours to delete.
    for (TH1F* h : {_cosOmegaHeliDataHist, _cosOmegaHeliMcHist, _cosOmegaHeliFittedHist, _cosOmegaAccCorHist,
                    _cosPi0FromOmegaDataHeli, _cosPi0FromOmegaMcHeli, _cosPi0FromOmegaFittedHeli,
                    _cosPi0FromOmegaAccCorHeli, _treimanYangDataHist, _treimanYangMcHist, _treimanYangFittedHist})
      delete h;
    return _written = false;
  }
  // Writing has to come before closing, because the histograms no longer exist afterwards.
  _theTFile->Write(nullptr, 0, 0);
  // Closing deletes the histograms the file owns.
  _theTFile->Close("");
  return _written = _theTFile->IsWritten();
}

std::string OmegaPiHist::fileName(uint32_t jmax, uint32_t pbarmom) {
  return outputStem(jmax, pbarmom) + ".root";
}

void OmegaPiHist::initRootStuff(const std::string& file) {
  // An empty name selects the default one. The mode "recreate" replaces an existing file of the
  // same name.
  _theTFile = new TFile((file.empty() ? fileName(_jmax, _pbarmom) : file).c_str(), "recreate", "", 1);

  // Created while the file is the current directory: they belong to it.
  _cosOmegaHeliDataHist = new TH1F("_cosOmegaHeliDataHist", "cos(#Theta) #omega heli data", nBins, -1., 1.);
  _cosOmegaHeliMcHist = new TH1F("_cosOmegaHeliMcHist", "cos(#Theta) #omega heli MC", nBins, -1., 1.);
  _cosOmegaHeliFittedHist =
      new TH1F("_cosOmegaHeliFittedHist", "cos(#Theta) #omega heli fit result", nBins, -1., 1.);
  _cosPi0FromOmegaDataHeli =
      new TH1F("_cosPi0FromOmegaDataHeli", "cos(#Theta) #pi^{0} heli (#omega decay) data", nBins, -1., 1.);
  _cosPi0FromOmegaMcHeli =
      new TH1F("_cosPi0FromOmegaMcHeli", "cos(#Theta) #pi^0 heli (#omega decay) MC", nBins, -1., 1.);
  _cosPi0FromOmegaFittedHeli =
      new TH1F("_cosPi0FromOmegaFittedHeli", "cos(#Theta) #pi^0 heli (#omega decay) fit result", nBins, -1., 1.);
  _treimanYangDataHist =
      new TH1F("_treimanYangDataHist", "Treiman Yang angle data", nBins, -TMath::Pi(), TMath::Pi());
  _treimanYangMcHist = new TH1F("_treimanYangMcHist", "Treiman Yang angle MC", nBins, -TMath::Pi(), TMath::Pi());
  _treimanYangFittedHist =
      new TH1F("_treimanYangFittedHist", "Treiman Yang angle fit result", nBins, -TMath::Pi(), TMath::Pi());
}

// The first index of hists, sizes and weights is the sample (0 data, 1 MC). The second index of
// hists is the angle, in the order in which angleValues delivers the three values of an event;
// changing one order without the other would fill the wrong histograms.
void OmegaPiHist::fillDataAndMc(const OmegaPiEventList& theEvtList) {
  const size_t sizes[2] = {theEvtList.nData(), theEvtList.nMc()};
  TH1F* hists[2][3] = {{_cosOmegaHeliDataHist, _cosPi0FromOmegaDataHeli, _treimanYangDataHist},
                       {_cosOmegaHeliMcHist, _cosPi0FromOmegaMcHeli, _treimanYangMcHist}};
  // Weighted samples: each event with its weight, errors sqrt(sum w^2)
  // (kept from the first fill on).  The weighted data are the
  // background-subtracted data.
  const std::vector<double>* weights[2] = {&theEvtList.dataWeights(), &theEvtList.mcWeights()};
  for (int s = 0; s < 2; ++s)
    if (!weights[s]->empty())
      for (TH1F* h : hists[s]) h->Sumw2();
  // This must stand between Sumw2 and the fill loop: the method clones the data histograms, which
  // have to be empty still but should already keep the sums of squared weights.
  if (!theEvtList.dataWeights().empty()) addUnsubtractedData(theEvtList);
  for (int s = 0; s < 2; ++s)
    for (size_t begin = 0; begin < sizes[s]; begin += weightBlock) {
      const size_t end = std::min(sizes[s], begin + weightBlock);
      const std::vector<float> x = angleValues(theEvtList, s == 1, begin, end);
      for (size_t i = 0; i < end - begin; ++i) {
        // An unweighted sample has an empty weight vector, and each of its events counts 1.
        const double w = weights[s]->empty() ? 1. : (*weights[s])[begin + i];
        for (int a = 0; a < 3; ++a) hists[s][a]->Fill(x[3 * i + a], w);
      }
    }
}

void OmegaPiHist::addUnsubtractedData(const OmegaPiEventList& theEvtList) {
  // The events of positive weight and what the negative weights take away,
  // beside the subtracted data.
  const char* names[3] = {"_cosOmegaHeliDataUnsubtractedHist", "_cosPi0FromOmegaDataUnsubtractedHeli",
                          "_treimanYangDataUnsubtractedHist"};
  const char* subtractedNames[3] = {"_cosOmegaHeliSubtractedHist", "_cosPi0FromOmegaSubtractedHeli",
                                    "_treimanYangSubtractedHist"};
  TH1F* data[3] = {_cosOmegaHeliDataHist, _cosPi0FromOmegaDataHeli, _treimanYangDataHist};
  TH1F* positive[3];
  TH1F* negative[3];
  for (int a = 0; a < 3; ++a) {
    // The clones take over the binning of the data histograms, so the three can be compared bin by
    // bin.
    positive[a] = static_cast<TH1F*>(data[a]->Clone(names[a]));
    positive[a]->SetTitle((std::string(data[a]->GetTitle()) + " before the background subtraction").c_str());
    negative[a] = static_cast<TH1F*>(data[a]->Clone(subtractedNames[a]));
    negative[a]->SetTitle((std::string(data[a]->GetTitle()) + ": weight subtracted (minus the negative weights)").c_str());
  }
  const std::vector<double>& weights = theEvtList.dataWeights();
  for (size_t begin = 0; begin < weights.size(); begin += weightBlock) {
    const size_t end = std::min(weights.size(), begin + weightBlock);
    const std::vector<float> x = angleValues(theEvtList, false, begin, end);
    for (size_t i = 0; i < end - begin; ++i) {
      const double w = weights[begin + i];
      // Both histograms receive the absolute weight. Events of weight 1 and -0.3 in one bin give 1
      // in positive and 0.3 in negative, and their difference, 0.7, is the content of the
      // subtracted data histogram. A weight of 0 goes to negative and adds nothing to the content.
      for (int a = 0; a < 3; ++a) (w > 0. ? positive[a] : negative[a])->Fill(x[3 * i + a], std::fabs(w));
    }
  }
}

// Divides the data by the MC bin by bin for the two cos theta angles; the Treiman Yang angle gets
// no such histogram. Sumw2 after filling takes the bin contents as the squared errors, which is
// right for unit weights, and it must precede the clone so that the ratio gets propagated errors.
// For example, 40 data over 100 MC events give 0.4 with an error of about 0.075. ROOT sets the
// ratio to 0 where the MC bin is empty.
void OmegaPiHist::makeAcceptanceCorrected() {
  if (_cosOmegaHeliDataHist->GetSumw2N() == 0) _cosOmegaHeliDataHist->Sumw2();  // weighted samples made it before filling
  if (_cosOmegaHeliMcHist->GetSumw2N() == 0) _cosOmegaHeliMcHist->Sumw2();  // weighted samples made it before filling
  _cosOmegaAccCorHist = static_cast<TH1F*>(_cosOmegaHeliDataHist->Clone(""));
  _cosOmegaAccCorHist->Divide(_cosOmegaHeliMcHist);
  _cosOmegaAccCorHist->SetName("_cosOmegaAccCorHist");
  _cosOmegaAccCorHist->SetTitle("cos(#Theta) #omega heli acc cor");

  if (_cosPi0FromOmegaDataHeli->GetSumw2N() == 0) _cosPi0FromOmegaDataHeli->Sumw2();  // weighted samples made it before filling
  if (_cosPi0FromOmegaMcHeli->GetSumw2N() == 0) _cosPi0FromOmegaMcHeli->Sumw2();  // weighted samples made it before filling
  _cosPi0FromOmegaAccCorHeli = static_cast<TH1F*>(_cosPi0FromOmegaDataHeli->Clone(""));
  _cosPi0FromOmegaAccCorHeli->Divide(_cosPi0FromOmegaMcHeli);
  _cosPi0FromOmegaAccCorHeli->SetName("_cosPi0FromOmegaAccCorHeli");
  _cosPi0FromOmegaAccCorHeli->SetTitle("cos(#Theta) #pi^0 heli (#omega decay) acc cor");
}

// The integrals run over the bins 1 to nBins without underflow and overflow, and come from the
// omega histograms alone. With 5000 in the data and 250 in the fit, the factor is 20.
void OmegaPiHist::scaleFitToData() {
  const double integralData = _cosOmegaHeliDataHist->Integral("");
  LogDebug << "integralData= " << integralData << endmsg;
  const double integralFitted = _cosOmegaHeliFittedHist->Integral("");
  LogDebug << "integralFittedHists= " << integralFitted << endmsg;

  // With a vanishing fitted intensity the factor is not finite and would turn
  // every bin into NaN; the (empty) fit histograms are then kept as they are.
  const double factor = integralData / integralFitted;
  // Catches both a division by zero and 0/0. Returning here also leaves _fitScale as it was.
  if (!std::isfinite(factor)) {
    LogWarn << "the fitted intensity vanishes in the omega histogram (integralFittedHists= " << integralFitted
            << "): the fit histograms are not scaled to the data" << endmsg;
    return;
  }
  // One factor for all three: the omega fit histogram's integral then equals
  // the data one, and the three fit distributions keep a common normalisation.
  _cosOmegaHeliFittedHist->Scale(factor, "");
  _cosPi0FromOmegaFittedHeli->Scale(factor, "");
  _treimanYangFittedHist->Scale(factor, "");
  // Kept because addWaveProjections multiplies its own histograms by the same factor.
  _fitScale = factor;
}

// Spells the signs as letters, so that the key can be part of a histogram name: J = 1, P = +1, C =
// -1 gives "J1PpCm".
std::string OmegaPiHist::waveKey(const JPCLS& state) {
  std::ostringstream key;
  key << "J" << std::lround(static_cast<double>(state.J)) << "P" << (state.P > 0 ? "p" : "m") << "C"
      << (state.C > 0 ? "p" : "m");
  return key.str();
}

namespace {

// The model may already be filled; Reset drops the copied contents and keeps the binning.
TH1F* emptyCopy(const TH1F* model, const std::string& name, const std::string& title) {
  TH1F* h = static_cast<TH1F*>(model->Clone(name.c_str()));
  h->Reset("");
  h->SetName(name.c_str());
  h->SetTitle(title.c_str());
  return h;
}

// h / mc bin by bin, as a new histogram.
TH1F* dividedByMc(const TH1F* h, const TH1F* mc, const std::string& name, const std::string& title) {
  TH1F* ratio = static_cast<TH1F*>(h->Clone(name.c_str()));
  ratio->Divide(mc);
  ratio->SetName(name.c_str());
  ratio->SetTitle(title.c_str());
  return ratio;
}

}  // namespace

// Splits the fitted distributions into each J^PC alone and the interference between them. All
// intensities of an event are computed together, and the interference is the full intensity minus
// the sum of the single ones. Uses the filled and scaled fit histograms as models and numerators,
// so it needs an object built with a fit.
void OmegaPiHist::addWaveProjections(const OmegaPiLh& omegaPiLh, const fitParamVal& fitParam) {
  boost::shared_ptr<const OmegaPiEventList> events = omegaPiLh.getEventList();
  if (!events || !_theTFile) return;
  // Makes the file the current directory, so that the histograms created below belong to it and
  // are written and deleted with it.
  _theTFile->cd();

  // The couplings of each J^PC, in the order of J, P, C.
  struct Wave {
    std::string key, label;
    fitParamVal params;
  };
  std::map<std::tuple<long, int, int>, Wave> waves;
  for (CouplingGroup g : allCouplingGroups)
    for (const auto& entry : fitParam.group(g)) {
      const JPCLS& s = *entry.first;
      // States that agree in J, P and C share one entry, whatever else distinguishes them, and so
      // do their couplings from different groups. Their mutual interference therefore stays inside
      // that J^PC.
      Wave& w = waves[std::make_tuple(std::lround(static_cast<double>(s.J)), s.P, s.C)];
      w.key = waveKey(s);
      w.label = waveLabel(s);
      w.params.group(g).insert(entry);
    }

  struct Angle {
    TH1F* fitted;
    TH1F* mc;  // null where no acceptance-corrected histogram is made
    const char* accCorName;
    const char* accCorTitle;
  };
  // The order must be that of the three values from angleValues, since the fill loop uses the same
  // index a for the angle and for parts.
  const Angle angles[] = {
      {_cosOmegaHeliFittedHist, _cosOmegaHeliMcHist, "_cosOmegaAccCorFitted",
       "cos(#Theta) #omega heli acc cor fit result"},
      {_cosPi0FromOmegaFittedHeli, _cosPi0FromOmegaMcHeli, "_cosPi0FromOmegaAccCorFitted",
       "cos(#Theta) #pi^0 heli (#omega decay) acc cor fit result"},
      {_treimanYangFittedHist, nullptr, nullptr, nullptr},
  };

  // The full fit first, then each J^PC alone.
  std::vector<const fitParamVal*> params{&fitParam};
  // The pointers stay valid because the map is not changed after this point. Record 0 is the full
  // fit, and record i + 1 is the wave at position i of the map.
  for (const auto& w : waves) params.push_back(&w.second.params);

  // Per angle the histograms of the J^PC alone, then the interference.
  std::vector<std::vector<TH1F*>> parts;
  for (const Angle& a : angles) {
    const std::string name = a.fitted->GetName();
    const std::string title = a.fitted->GetTitle();
    std::vector<TH1F*> hists;
    for (const auto& w : waves)
      hists.push_back(emptyCopy(a.fitted, name + "_" + w.second.key, title + ", " + w.second.label + " alone"));
    // The interference goes last, matching weights.back() in the event loop.
    hists.push_back(emptyCopy(a.fitted, name + "_interference", title + ", interference of the J^{PC}"));
    parts.push_back(hists);
  }
  const size_t nMc = events->nMc();
  const size_t nParams = params.size();
  std::vector<double> weights(waves.size() + 1);
  for (size_t begin = 0; begin < nMc; begin += weightBlock) {
    const size_t end = std::min(nMc, begin + weightBlock);
    const std::vector<double> block = fittedIntensities(omegaPiLh, params, *events, begin, end);
    const std::vector<float> x = angleValues(*events, true, begin, end);
    for (size_t e = begin; e < end; ++e) {
      const double* w = &block[(e - begin) * nParams];
      // Starts from the full intensity and subtracts each J^PC: a full value of 10 with 6 and 3
      // alone leaves 1. The rest is negative where the waves interfere destructively, so these
      // bins can be negative too.
      double rest = w[0];
      for (size_t i = 0; i + 1 < nParams; ++i) {
        weights[i] = w[i + 1];
        rest -= weights[i];
      }
      weights.back() = rest;
      for (size_t a = 0; a < parts.size(); ++a)
        for (size_t i = 0; i < weights.size(); ++i) parts[a][i]->Fill(x[3 * (e - begin) + a], weights[i]);
    }
  }

  for (size_t a = 0; a < parts.size(); ++a) {
    for (TH1F* h : parts[a]) h->Scale(_fitScale, "");
    const Angle& angle = angles[a];
    if (!angle.mc) continue;
    // The full fit was already scaled in the constructor, so it is divided as it stands, while the
    // parts were scaled just above.
    dividedByMc(angle.fitted, angle.mc, angle.accCorName, angle.accCorTitle);
    size_t i = 0;
    // Walks the map in the same order as when the parts were created, so i++ pairs each histogram
    // with its wave.
    for (const auto& w : waves)
      dividedByMc(parts[a][i++], angle.mc, std::string(angle.accCorName) + "_" + w.second.key,
                  std::string(angle.accCorTitle) + ", " + w.second.label + " alone");
    dividedByMc(parts[a].back(), angle.mc, std::string(angle.accCorName) + "_interference",
                std::string(angle.accCorTitle) + ", interference of the J^{PC}");
  }
}

// Stores each list of fractions as a histogram with one bin per term. The bins carry no labels of
// their own; the title names the terms in bin order. An empty list gives no histogram.
void OmegaPiHist::addFitFractions(const FitFractions& fractions, const std::string& waveSet) {
  if (!_theTFile || fractions.empty()) return;
  _theTFile->cd();
  const struct {
    const char* name;
    const char* what;
    const std::vector<FractionTerm>* terms;
  } lists[] = {{"_fitFractionsJPC", "fit fractions per J^{PC}", &fractions.waves},
               {"_fitFractionsGroups", "fit fractions per coupling group", &fractions.groups},
               {"_fitFractionsCouplings", "fit fractions per coupling", &fractions.couplings},
               {"_fitFractionsCouplingInterference", "interference of couplings", &fractions.couplingInterferences}};
  for (const auto& l : lists) {
    if (l.terms->empty()) continue;
    // (a ';' would start the axis titles)
    std::string title = std::string(l.what) + (waveSet.empty() ? "" : " [waves: " + waveSet + "]") + " (bin by bin):";
    for (size_t i = 0; i < l.terms->size(); ++i) title += (i ? ", " : " ") + (*l.terms)[i].label;
    const int n = static_cast<int>(l.terms->size());
    TH1F* h = new TH1F(l.name, title.c_str(), n, 0., n);
    for (int i = 0; i < n; ++i) {
      const FractionTerm& t = (*l.terms)[static_cast<size_t>(i)];
      // ROOT counts bins from 1, with 0 as the underflow, so term i goes into bin i + 1, which
      // covers i to i + 1 on the axis.
      h->SetBinContent(i + 1, t.value);
      // A term without an error carries NaN, which is stored as 0. A bin error of 0 here can thus
      // mean that the error is unknown.
      h->SetBinError(i + 1, std::isnan(t.error) ? 0. : t.error);
    }
    h->SetEntries(n);
  }
}

void OmegaPiHist::plotCosOmegaHeli(TH1F* theHisto, const OmPiEvtData& theEvtData, double weight) {
  theHisto->Fill(theEvtData.omegaHeliCm4Vec.CosTheta(), weight);
}

void OmegaPiHist::plotCosPi0FromOmegaHeli(TH1F* theHisto, const OmPiEvtData& theEvtData, double weight) {
  theHisto->Fill(theEvtData.pi0HeliOmega4Vec.CosTheta(), weight);
}

// The Treiman Yang angle is taken as the azimuth of the same pi0 vector whose polar angle
// plotCosPi0FromOmegaHeli fills.
void OmegaPiHist::plotTreimanYang(TH1F* theHisto, const OmPiEvtData& theEvtData, double weight) {
  theHisto->Fill(theEvtData.pi0HeliOmega4Vec.Phi(), weight);
}

// The pointer overloads only dereference and forward, so the record must not be null.
void OmegaPiHist::plotCosOmegaHeli(TH1F* theHisto, const OmPiEvtData* theEvtData, double weight) {
  plotCosOmegaHeli(theHisto, *theEvtData, weight);
}

void OmegaPiHist::plotCosPi0FromOmegaHeli(TH1F* theHisto, const OmPiEvtData* theEvtData, double weight) {
  plotCosPi0FromOmegaHeli(theHisto, *theEvtData, weight);
}

void OmegaPiHist::plotTreimanYang(TH1F* theHisto, const OmPiEvtData* theEvtData, double weight) {
  plotTreimanYang(theHisto, *theEvtData, weight);
}

namespace {

std::vector<double> fittedIntensities(const OmegaPiLh& lh, const std::vector<const fitParamVal*>& params,
                                      const OmegaPiEventList& events, size_t begin, size_t end) {
  const std::vector<OmPiEvtData>& mc = events.getMcVecs();
  // Through the precomputed amplitude basis when it knows every coupling of
  // the parameters (one basis row per event for all of them), else the
  // literal sums; both give the same values.
  const size_t n = params.size();
  // Sized once and never resized, because fast holds pointers to its elements.
  std::vector<CouplingVector> couplings(n);
  std::vector<const CouplingVector*> fast;
  for (size_t k = 0; k < n; ++k)
    if (lh.basis() && lh.basis()->couplings(*params[k], couplings[k])) fast.push_back(&couplings[k]);
  // A record that the basis cannot express is missing from fast, which shifts the later ones. The
  // list may therefore be used only when it is complete; otherwise all records take the literal
  // sums.
  const bool allFast = fast.size() == n;
  // The literal sums need the event records. A list without them can only go through the basis, so
  // there is no way to continue here.
  if (!events.holdsRecords() && !allFast) {
    LogAlert << "the fit parameters hold couplings outside the amplitude basis of events without records" << endmsg;
    exit(1);
  }
  std::vector<double> out((end - begin) * n);
  const size_t taskEvents = 1024;
  // The number of tasks is rounded up: 2500 events make three tasks, the last with 452 events. An
  // empty range makes none.
  ThreadPool::instance().parallelFor((end - begin + taskEvents - 1) / taskEvents, [&](size_t task) {
    const size_t first = begin + task * taskEvents;
    const size_t last = std::min(end, first + taskEvents);
    for (size_t e = first; e < last; ++e) {
      // Each event owns n consecutive values of out, so the tasks write to separate places and
      // need no lock.
      double* w = &out[(e - begin) * n];
      if (!events.holdsRecords()) {
        lh.basis()->mcIntensities(e, e + 1, fast.data(), n, w);  // a lean list: the basis's MC rows
      } else if (allFast) {
        lh.basis()->intensities(mc[e], fast.data(), n, w);
      } else {
        for (size_t k = 0; k < n; ++k) w[k] = lh.calcEvtIntensity(mc[e], *params[k]);
      }
    }
  });
  return out;
}

}  // namespace

namespace {

// Returns three floats per event, counted from begin. A list without records already stores the
// angles in this layout, so a slice is copied: begin = 2 and end = 4 take the floats 6 to 11.
// Otherwise they are computed from the records on the thread pool.
std::vector<float> angleValues(const OmegaPiEventList& events, bool mc, size_t begin, size_t end) {
  if (!events.holdsRecords()) {
    const std::vector<float>& angles = mc ? events.mcAngles() : events.dataAngles();
    return std::vector<float>(angles.begin() + 3 * begin, angles.begin() + 3 * end);
  }
  const std::vector<OmPiEvtData>& records = mc ? events.getMcVecs() : events.getDataVecs();
  std::vector<float> x(3 * (end - begin));
  const size_t taskEvents = 4096;
  ThreadPool::instance().parallelFor((end - begin + taskEvents - 1) / taskEvents, [&](size_t task) {
    const size_t first = begin + task * taskEvents;
    const size_t last = std::min(end, first + taskEvents);
    for (size_t e = first; e < last; ++e) {
      // Writes the three values of event e into its own place in x, so the order of the result
      // does not depend on which task finishes first.
      OmegaPiEventList::histogramAngles(records[e], &x[3 * (e - begin)]);
    }
  });
  return x;
}

}  // namespace

// Sums the fitted intensities per bin for several parameter records in one pass over the MC, as
// bins[record][angle][bin]. The histograms serve only for their binning and are not filled, and
// _fitScale is not applied to the sums. The result is empty without an event list or fit
// histograms.
std::vector<std::vector<std::vector<double>>> OmegaPiHist::acceptedFitBins(
    const OmegaPiLh& omegaPiLh, const std::vector<const fitParamVal*>& params) const {
  const TH1F* fitted[3] = {_cosOmegaHeliFittedHist, _cosPi0FromOmegaFittedHeli, _treimanYangFittedHist};
  std::vector<std::vector<std::vector<double>>> bins(params.size(), std::vector<std::vector<double>>(3));
  boost::shared_ptr<const OmegaPiEventList> events = omegaPiLh.getEventList();
  if (!events || !fitted[0]) return {};
  for (auto& record : bins)
    for (int a = 0; a < 3; ++a) record[a].assign(static_cast<size_t>(fitted[a]->GetNbinsX()) + 2, 0.);
  const size_t nMc = events->nMc(), n = params.size();
  for (size_t begin = 0; begin < nMc; begin += weightBlock) {
    const size_t end = std::min(nMc, begin + weightBlock);
    const std::vector<double> w = fittedIntensities(omegaPiLh, params, *events, begin, end);
    const std::vector<float> x = angleValues(*events, true, begin, end);
    for (size_t e = 0; e < end - begin; ++e)
      for (int a = 0; a < 3; ++a) {
        // FindBin returns 0 for the underflow and nBins + 1 for the overflow, hence the two extra
        // entries above: 103 for 101 bins. The bin depends only on the angle, so it is looked up
        // once for all records.
        const size_t bin = static_cast<size_t>(fitted[a]->FindBin(x[3 * e + a]));
        for (size_t k = 0; k < n; ++k) bins[k][a][bin] += w[e * n + k];
      }
  }
  return bins;
}
