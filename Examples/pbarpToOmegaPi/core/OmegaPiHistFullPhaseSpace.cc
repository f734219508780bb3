// The fit over the full phase space and the data corrected through it, in
// the result file (OmegaPiHist.hh).
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiTrueProjections.hh"

#include "TFile.h"
#include "TH1F.h"

#include <string>
#include <vector>

namespace {

TH1F* emptyCopy(const TH1F* model, const std::string& name, const std::string& title) {
  TH1F* h = static_cast<TH1F*>(model->Clone(name.c_str()));
  h->Reset("");
  h->SetName(name.c_str());
  h->SetTitle(title.c_str());
  return h;
}

}  // namespace

void OmegaPiHist::addTrueProjections(const FitParameterLayout& layout, const std::vector<double>& values,
                                     const std::vector<std::vector<double>>& covariance) {
  if (!_theTFile || values.size() != layout.size()) return;
  _theTFile->cd();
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
       "cos(#Theta) #omega heli data corrected by the fit (model-dependent: data #times full / accepted fit)",
       ProjectedAngle::CosOmega},
      {_cosPi0FromOmegaDataHeli, _cosPi0FromOmegaFittedHeli, "_cosPi0FromOmegaTrueFit",
       "cos(#Theta) #pi^0 heli (#omega decay) fit over the full phase space", "_cosPi0FromOmegaDataCorrected",
       "cos(#Theta) #pi^0 heli (#omega decay) data corrected by the fit (model-dependent: data #times full / "
       "accepted fit)",
       ProjectedAngle::CosPi0},
      {_treimanYangDataHist, _treimanYangFittedHist, "_treimanYangTrueFit",
       "Treiman Yang angle fit over the full phase space", "_treimanYangDataCorrected",
       "Treiman Yang angle data corrected by the fit (model-dependent: data #times full / accepted fit)",
       ProjectedAngle::TreimanYang},
  };
  for (const auto& a : angles) {
    const int nBins = a.fitted->GetNbinsX();
    const double norm = a.data->Integral("");
    const std::vector<ProjectedHistogram> parts =
        trueProjections(layout, values, covariance, a.angle, static_cast<size_t>(nBins), norm);
    for (const ProjectedHistogram& p : parts) {
      const std::string name = std::string(a.trueName) + (p.key.empty() ? "" : "_" + p.key);
      const std::string title = std::string(a.trueTitle) +
                                (p.key.empty() ? "" : p.key == "interference" ? ", interference of the J^{PC}"
                                                                             : ", " + p.label + " alone");
      TH1F* h = emptyCopy(a.fitted, name, title);
      for (int i = 0; i < nBins; ++i) {
        h->SetBinContent(i + 1, p.content[static_cast<size_t>(i)]);
        h->SetBinError(i + 1, p.error.empty() ? 0. : p.error[static_cast<size_t>(i)]);
      }
      h->SetEntries(a.data->GetEntries());
    }
    TH1F* corrected = emptyCopy(a.data, a.correctedName, a.correctedTitle);
    for (int i = 1; i <= nBins; ++i) {
      const double accepted = a.fitted->GetBinContent(i);
      if (!(accepted > 0.)) continue;
      const double ratio = parts.front().content[static_cast<size_t>(i - 1)] / accepted;
      corrected->SetBinContent(i, a.data->GetBinContent(i) * ratio);
      corrected->SetBinError(i, a.data->GetBinError(i) * ratio);
    }
    corrected->SetEntries(a.data->GetEntries());
  }
}
