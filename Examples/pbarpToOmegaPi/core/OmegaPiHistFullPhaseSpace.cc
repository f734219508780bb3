// The fit over the full phase space and the data corrected through it, in
// the result file (OmegaPiHist.hh).
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiTrueProjections.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"

#include <algorithm>
#include <cmath>

#include "TFile.h"
#include "TH1F.h"

#include <string>
#include <vector>

namespace {

// The 68 % upper limit of a Poisson mean after 0 events: -ln 0.32.
const double emptyBinUpperLimit = 1.139;

// The clone keeps the model's binning and axis settings, and Reset drops its contents and errors.
// ROOT normally attaches a cloned histogram to the current directory, so the caller has to make
// the output file current first.
TH1F* emptyCopy(const TH1F* model, const std::string& name, const std::string& title) {
  TH1F* h = static_cast<TH1F*>(model->Clone(name.c_str()));
  h->Reset("");
  h->SetName(name.c_str());
  h->SetTitle(title.c_str());
  return h;
}

// d R / d p_a for the correction R = (full / its sum) / (accepted / the
// accepted sum of the omega histogram) of every angle and bin (histogram
// numbering), by central differences: the full fit analytic, the accepted
// one summed over the MC at each shifted point.  [parameter][angle * (nBins
// + 2) + bin]; empty without a likelihood or covariance, and for parameters
// the covariance does not vary.
std::vector<std::vector<double>> correctionSlopes(const OmegaPiHist& hist, const FitParameterLayout& layout,
                                                  const std::vector<double>& values,
                                                  const std::vector<std::vector<double>>& covariance,
                                                  const OmegaPiLh* likelihood, size_t nBins) {
  const size_t npar = values.size();
  // An empty result tells addTrueProjections to leave the covariance term out of the bin errors.
  if (!likelihood || covariance.size() != npar) return {};
  std::vector<size_t> varied;
  std::vector<double> steps;
  std::vector<OmegaPiData::fitParamVal> records;
  for (size_t a = 0; a < npar; ++a) {
    // A parameter without a positive variance is skipped. Its entry in slopes stays empty, which
    // is how ratioError recognises it.
    if (covariance[a].size() != npar || !(covariance[a][a] > 0.)) continue;
    // The step is relative for large values and absolute below 1: a value of 250 is shifted by
    // 0.025, one of 0.3 by 0.0001.
    const double h = 1e-4 * std::max(1., std::fabs(values[a]));
    // The upward shift comes first, so the k-th varied parameter owns records 2k (up) and 2k + 1
    // (down).
    for (double sign : {1., -1.}) {
      std::vector<double> v = values;
      v[a] += sign * h;
      records.push_back(layout.toFitParamVal(v));
    }
    varied.push_back(a);
    steps.push_back(h);
  }
  // Addresses are taken only once records is complete, because a push_back may reallocate the
  // vector and leave earlier pointers dangling.
  std::vector<const OmegaPiData::fitParamVal*> pointers;
  for (const OmegaPiData::fitParamVal& r : records) pointers.push_back(&r);
  const auto accepted = hist.acceptedFitBins(*likelihood, pointers);
  if (accepted.size() != records.size()) return {};
  const ProjectedAngle angles[3] = {ProjectedAngle::CosOmega, ProjectedAngle::CosPi0, ProjectedAngle::TreimanYang};
  // Underflow and overflow keep their slots, so ROOT bin numbers index directly: with 50 bins, bin
  // 3 of the second angle sits at 52 + 3 = 55.
  const size_t stride = nBins + 2;
  // The projections over the full phase space of every varied point, the
  // bin integrals made once per angle.
  std::vector<std::vector<double>> points;
  // The points must follow the same order as records, since correction uses one index for both the
  // projections and the accepted sums.
  for (size_t k = 0; k < varied.size(); ++k)
    for (double sign : {1., -1.}) {
      std::vector<double> v = values;
      v[varied[k]] += sign * steps[k];
      points.push_back(v);
    }
  std::vector<std::vector<std::vector<double>>> projections;
  for (ProjectedAngle a : angles) projections.push_back(trueProjectionsOf(layout, points, a, nBins));
  // Both fits are normalised, so a common factor on the intensity cancels. A bin holding 10 of 100
  // in the full fit and 4 of 80 in the accepted one gives 0.1 * 80 / 4 = 2. The accepted sum is
  // the omega one for all angles, matching the single scale of the fit histograms.
  auto correction = [&](size_t record) {
    std::vector<double> r(3 * stride, 0.);
    double acceptedSum = 0.;
    for (double b : accepted[record][0]) acceptedSum += b;
    for (size_t angle = 0; angle < 3; ++angle) {
      const std::vector<double>& full = projections[angle][record];
      double fullSum = 0.;
      for (double b : full) fullSum += b;
      // The full projection counts bins from 0, the accepted one from 1. Bins without accepted
      // intensity keep a correction of 0.
      for (size_t i = 1; i <= nBins; ++i) {
        const double f = accepted[record][angle][i];
        if (f > 0. && fullSum > 0.) r[angle * stride + i] = full[i - 1] / fullSum * acceptedSum / f;
      }
    }
    return r;
  };
  std::vector<std::vector<double>> slopes(npar);
  for (size_t k = 0; k < varied.size(); ++k) {
    const std::vector<double> ru = correction(2 * k), rd = correction(2 * k + 1);
    std::vector<double>& d = slopes[varied[k]];
    d.resize(ru.size());
    for (size_t i = 0; i < ru.size(); ++i) d[i] = (ru[i] - rd[i]) / (2. * steps[k]);
  }
  return slopes;
}

// The error of the correction in one bin through the covariance.
double ratioError(const std::vector<std::vector<double>>& slopes, const std::vector<std::vector<double>>& covariance,
                  size_t angle, size_t bin, size_t nBins) {
  // Propagates the slopes through the full covariance, correlations included. Slopes 2 and -1 with
  // variances 0.01 and 0.04 and covariance 0.01 give 0.04 + 0.04 - 0.04 = 0.04, an error of 0.2.
  const size_t at = angle * (nBins + 2) + bin;
  double var = 0.;
  for (size_t a = 0; a < slopes.size(); ++a) {
    if (slopes[a].empty()) continue;
    for (size_t b = 0; b < slopes.size(); ++b)
      if (!slopes[b].empty()) var += slopes[a][at] * covariance[a][b] * slopes[b][at];
  }
  // Rounding can push a cancelling sum slightly below zero, which the square root must not see.
  return std::sqrt(std::max(0., var));
}

}  // namespace

void OmegaPiHist::addTrueProjections(const FitParameterLayout& layout, const std::vector<double>& values,
                                     const std::vector<std::vector<double>>& covariance, const OmegaPiLh* likelihood) {
  // Values of the wrong length add nothing. The fit histograms must already be filled and scaled
  // to the data, because their contents are the denominator of the correction.
  if (!_theTFile || values.size() != layout.size()) return;
  // Makes the output file current so that the clones made below attach to it.
  _theTFile->cd();
  // The slopes of all three angles are laid out with this bin count, so the three histograms need
  // equal binning.
  const size_t histBins = static_cast<size_t>(_cosOmegaHeliFittedHist->GetNbinsX());
  // Computed once ahead of the loop, as it sums the MC for two shifted points per varied
  // parameter.
  const std::vector<std::vector<double>> ratioSlopes =
      correctionSlopes(*this, layout, values, covariance, likelihood, histBins);
  const struct {
    TH1F* data;
    TH1F* fitted;
    const char* trueName;
    const char* trueTitle;
    const char* correctedName;
    const char* correctedTitle;
    ProjectedAngle angle;
  } angles[] = {
      {_cosOmegaHeliDataHist, _cosOmegaHeliFittedHist, "_cosOmegaHeliTrueFit",
       "cos(#Theta) #omega heli fit over the full phase space", "_cosOmegaHeliDataCorrected",
       "cos(#Theta) #omega heli data corrected by the fit (model-dependent: data #times full / accepted fit, errors: "
       "data #oplus MC statistics #oplus fit covariance)",
       ProjectedAngle::CosOmega},
      {_cosPi0FromOmegaDataHeli, _cosPi0FromOmegaFittedHeli, "_cosPi0FromOmegaTrueFit",
       "cos(#Theta) #pi^0 heli (#omega decay) fit over the full phase space", "_cosPi0FromOmegaDataCorrected",
       "cos(#Theta) #pi^0 heli (#omega decay) data corrected by the fit (model-dependent: data #times full / "
       "accepted fit, errors: data #oplus MC statistics #oplus fit covariance)",
       ProjectedAngle::CosPi0},
      {_treimanYangDataHist, _treimanYangFittedHist, "_treimanYangTrueFit",
       "Treiman Yang angle fit over the full phase space", "_treimanYangDataCorrected",
       "Treiman Yang angle data corrected by the fit (model-dependent: data #times full / accepted fit, errors: data "
       "#oplus MC statistics #oplus fit covariance)",
       ProjectedAngle::TreimanYang},
  };
  for (size_t angle = 0; angle < 3; ++angle) {
    const auto& a = angles[angle];
    const int nBins = a.fitted->GetNbinsX();
    const double norm = a.data->Integral("");
    const std::vector<ProjectedHistogram> parts =
        trueProjections(layout, values, covariance, a.angle, static_cast<size_t>(nBins), norm);
    for (const ProjectedHistogram& p : parts) {
      // The part with an empty key is the whole fit and takes the bare name; the others append
      // their key, as in "_cosOmegaHeliTrueFit_interference".
      const std::string name = std::string(a.trueName) + (p.key.empty() ? "" : "_" + p.key);
      const std::string title = std::string(a.trueTitle) +
                                (p.key.empty() ? "" : p.key == "interference" ? ", interference of the J^{PC}"
                                                                             : ", " + p.label + " alone");
      TH1F* h = emptyCopy(a.fitted, name, title);
      for (int i = 0; i < nBins; ++i) {
        h->SetBinContent(i + 1, p.content[static_cast<size_t>(i)]);
        h->SetBinError(i + 1, p.error.empty() ? 0. : p.error[static_cast<size_t>(i)]);
      }
      // SetBinContent counts as an entry each time, so the number is set last.
      h->SetEntries(a.data->GetEntries());
    }
    TH1F* corrected = emptyCopy(a.data, a.correctedName, a.correctedTitle);
    for (int i = 1; i <= nBins; ++i) {
      const double accepted = a.fitted->GetBinContent(i);
      if (!(accepted > 0.)) continue;
      // The first part has to be the whole fit, normalised to the data integral like the scaled
      // accepted fit.
      const double ratio = parts.front().content[static_cast<size_t>(i - 1)] / accepted;
      const double n = a.data->GetBinContent(i);
      // data (Poisson), MC statistics of the accepted fit, fit covariance
      const double dataError = (n > 0. ? std::sqrt(n) : emptyBinUpperLimit) * ratio;
      // Carries over the relative error of the accepted fit: 100 events, ratio 2 and 50 ± 5
      // accepted give 100 * 2 * 5 / 50 = 20.
      const double mcError = n * ratio * a.fitted->GetBinError(i) / accepted;
      const double covError =
          ratioSlopes.empty() ? 0. : n * ratioError(ratioSlopes, covariance, angle, static_cast<size_t>(i), histBins);
      corrected->SetBinContent(i, n * ratio);
      // With a data error of 20, an MC error of 20 and a covariance error of 10, the bin gets
      // sqrt(900) = 30. An empty data bin stays at 0 but keeps its upper-limit error times the
      // ratio.
      corrected->SetBinError(i, std::sqrt(dataError * dataError + mcError * mcError + covError * covError));
    }
    corrected->SetEntries(a.data->GetEntries());
  }
}
