#ifndef OMEGAPI_OMEGAPIHIST_HH
#define OMEGAPI_OMEGAPIHIST_HH

// The comparison of data, MC and fit result in three angular distributions,
// written to "./OmegaPi0Fit_jmax<j>_mom<p>.root":
//
//   cos theta of the omega in the pbar p rest frame,
//   cos theta of the decay pi0 in the omega helicity frame,
//   the Treiman-Yang angle (azimuth of the decay pi0 in that frame),
//
// each as data, MC and MC weighted with the fitted intensity (scaled so that
// the fitted omega distribution has the integral of the data one), and the
// two cos theta distributions corrected for the acceptance (data / MC).
//
// The file is opened by the constructor and written and closed by
// writeAndClose() or, at the latest, by the destructor.  It is built under a
// temporary name and replaces an older file of the same name only when it is
// complete; a failed write leaves the older file as it was.  The histograms
// belong to the file; closing it deletes them.

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct FitFractions;
class FitParameterLayout;
class OmegaPiLh;
class TFile;
class TH1F;

class OmegaPiHist {
public:
  // Fills all eleven histograms; the fit histograms are weighted with the
  // event intensity of fitParam.  Ends the process with an ALERT when the
  // likelihood or its event list is missing.
  OmegaPiHist(boost::shared_ptr<OmegaPiLh> omegaPiLh, OmegaPiData::fitParamVal& fitParam);
  // With a file name, the histograms are written there instead of to
  // fileName(jmax, pbarmom).
  OmegaPiHist(boost::shared_ptr<OmegaPiLh> omegaPiLh, const OmegaPiData::fitParamVal& fitParam,
              const std::string& file = std::string());
  // Data, MC and acceptance-corrected histograms only; the fit histograms
  // stay empty.
  explicit OmegaPiHist(boost::shared_ptr<const OmegaPiEventList> theEvtList);
  // Writes every histogram into the file and closes it, unless
  // writeAndClose() did.
  virtual ~OmegaPiHist();

  // Writes every histogram into the file and closes it; true when the file
  // is complete under its name.  Later calls return the first answer.
  bool writeAndClose();

  OmegaPiHist(const OmegaPiHist&) = delete;
  OmegaPiHist& operator=(const OmegaPiHist&) = delete;

  void plotCosOmegaHeli(TH1F* theHisto, const OmegaPiData::OmPiEvtData& theEvtData, double weight);
  void plotCosPi0FromOmegaHeli(TH1F* theHisto, const OmegaPiData::OmPiEvtData& theEvtData, double weight);
  void plotTreimanYang(TH1F* theHisto, const OmegaPiData::OmPiEvtData& theEvtData, double weight);
  // The same for callers that hold the records by pointer.
  void plotCosOmegaHeli(TH1F* theHisto, const OmegaPiData::OmPiEvtData* theEvtData, double weight);
  void plotCosPi0FromOmegaHeli(TH1F* theHisto, const OmegaPiData::OmPiEvtData* theEvtData, double weight);
  void plotTreimanYang(TH1F* theHisto, const OmegaPiData::OmPiEvtData* theEvtData, double weight);

  // The fit decomposed by J^PC, for each of the three fit histograms and for
  // the acceptance-corrected fit (fit / MC, beside the two data / MC ones):
  // the MC weighted with the intensity of the couplings of one J^PC alone
  // (name suffix "_J<J>P<p|m>C<p|m>"), scaled like the fit result, and the
  // interference of the J^PC (suffix "_interference"), the fit result minus
  // the sum of the J^PC alone.
  void addWaveProjections(const OmegaPiLh& omegaPiLh, const OmegaPiData::fitParamVal& fitParam);
  // The fit fractions as histograms of one bin per J^PC, group and coupling
  // (value and error), the bin order given in the title:
  // _fitFractionsJPC, _fitFractionsGroups, _fitFractionsCouplings and
  // _fitFractionsCouplingInterference.
  // With waveSet (waveSetTitle of OmegaPiWaveSet.hh) the titles name the
  // fitted waves: "fit fractions per coupling [waves: all of jmax 3] (bin
  // by bin): ...".
  void addFitFractions(const FitFractions& fractions, const std::string& waveSet = "");

  // The fit over the full phase space, i.e. without the detector, from the
  // analytic projections of OmegaPiTrueProjections.hh, normalised to the
  // number of data events (the absolute acceptance is not known from an MC
  // sample of accepted events), with the error band of the covariance as
  // bin errors: _cosOmegaHeliTrueFit, _cosPi0FromOmegaTrueFit and
  // _treimanYangTrueFit, each also per J^PC alone and as the
  // interference of the J^PC (same suffixes as above).  Beside them the data
  // corrected for the acceptance through the fit, data x (fit over the full
  // phase space / accepted fit) bin by bin: _cosOmegaHeliDataCorrected,
  // _cosPi0FromOmegaDataCorrected, _treimanYangDataCorrected.  That
  // correction depends on the model; a bin without accepted fit intensity
  // has no correction and stays at 0 with error 0 (no MC event sees it).  Values and covariance
  // in layout order (an empty covariance gives no band).
  // The corrected data's bin errors add in quadrature the data (Poisson; an
  // empty bin gets its 68 % upper limit of 1.14 events), the MC statistics of
  // the accepted fit and, given the likelihood, the fit's covariance through
  // both the full and the accepted fit.
  void addTrueProjections(const FitParameterLayout& layout, const std::vector<double>& values,
                          const std::vector<std::vector<double>>& covariance, const OmegaPiLh* likelihood = nullptr);

  // The accepted fit of each parameter record in the bins of the three fit
  // histograms (bin 0 underflow, N + 1 overflow): sums of the intensity over
  // the MC events, not scaled.  [record][angle][bin]
  std::vector<std::vector<std::vector<double>>> acceptedFitBins(
      const OmegaPiLh& omegaPiLh, const std::vector<const OmegaPiData::fitParamVal*>& params) const;

  // "J1PmCm" for 1^{--}: the part of a histogram name that names a J^PC.
  static std::string waveKey(const JPCLS& state);

  // "./OmegaPi0Fit_jmax<jmax>_mom<pbarmom>.root"
  static std::string fileName(uint32_t jmax, uint32_t pbarmom);

  // The output file while the object lives (its histograms by member name).
  const TFile* file() const { return _theTFile; }

protected:
  // Creates the file (fileName(jmax, pbarmom) unless named) and the nine
  // filled histograms.
  void initRootStuff(const std::string& file = std::string());

private:
  void fillDataAndMc(const OmegaPiEventList& theEvtList);
  // Weighted data: the data before the subtraction (the events of positive
  // weight) and the weight subtracted, per angle, beside the data.
  void addUnsubtractedData(const OmegaPiEventList& theEvtList);
  void makeAcceptanceCorrected();
  void scaleFitToData();

  TFile* _theTFile = nullptr;
  TH1F* _cosOmegaHeliDataHist = nullptr;
  TH1F* _cosOmegaHeliMcHist = nullptr;
  TH1F* _cosOmegaHeliFittedHist = nullptr;
  TH1F* _cosOmegaAccCorHist = nullptr;
  TH1F* _cosPi0FromOmegaDataHeli = nullptr;
  TH1F* _cosPi0FromOmegaMcHeli = nullptr;
  TH1F* _cosPi0FromOmegaFittedHeli = nullptr;
  TH1F* _cosPi0FromOmegaAccCorHeli = nullptr;
  TH1F* _treimanYangDataHist = nullptr;
  TH1F* _treimanYangMcHist = nullptr;
  TH1F* _treimanYangFittedHist = nullptr;
  uint32_t _jmax = 0;
  uint32_t _pbarmom = 0;
  double _fitScale = 1.;  // the factor that scaled the fit histograms to the data
  bool _closed = false;
  bool _written = false;
};

#endif
