// The JSON of what a weighted fit adds: the sums of the weights, the weight
// subtracted, which covariance the errors are, and the naive one beside it.

#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"

jsonio::Json weightedFitJson(const FitReport& report) {
  using jsonio::Json;
  using jsonio::number;
  const WeightedFitErrors& w = report.weighted;
  const EventWeightSummary& s = w.summary;
  Json j;
  j["dataEvents"] = s.nData;
  j["dataWeightSum"] = number(s.dataSum);
  j["backgroundEvents"] = s.nBackground;
  j["backgroundWeightSum"] = number(s.backgroundSum);
  j["weightSubtracted"] = number(s.subtracted());
  j["sumOfSquaredWeights"] = number(s.sumSquares);
  j["mcWeighted"] = s.mcWeighted;
  j["mcWeightSum"] = s.mcWeighted ? number(s.mcSum) : Json();
  // With weights the inverse Hessian does not give the covariance of the
  // fitted values; the sandwich H^-1 D H^-1 does, asymptotically.
  j["covariance"] = w.sandwich ? "sandwich" : report.covariance.empty() ? "none" : "inverse Hessian";
  Json naive = Json::array();
  for (const std::vector<double>& row : w.naiveCovariance) {
    Json r = Json::array();
    for (double v : row) r.push_back(number(v));
    naive.push_back(r);
  }
  j["naiveCovariance"] = naive;
  Json errors = Json::array();
  for (double e : w.naiveErrors) errors.push_back(number(e));
  j["naiveErrors"] = errors;
  j["minosScaledBySandwichRatio"] = w.minosScaled;
  Json folded = Json::array();
  for (size_t i : w.folded) folded.push_back(i);  // parameter indices, as in "parameters"
  j["naiveErrorAtFold"] = folded;
  // Profiles (-profiles) are profiles of the weighted likelihood, rescaled
  // by the sandwich-to-naive error ratio of their quantity; the contours are
  // not rescaled.
  j["profilesScaledBySandwichRatio"] = w.profilesScaled;
  j["contoursOfWeightedLikelihood"] = !report.contours.empty();
  j["negativeWeightsAtVanishingIntensity"] = w.negativeAtVanishingIntensity;
  return j;
}
