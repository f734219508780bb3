#ifndef OMEGAPI_OMEGAPIBOOTSTRAP_HH
#define OMEGAPI_OMEGAPIBOOTSTRAP_HH

// Toy-calibrated intervals: samples of the data's size drawn from the fitted
// model, each fitted as the data were.  Per parameter and per J^PC fraction
// the toys' results give the bias and the spread of the estimate, the
// central 68.27 % of the toys' values (the percentile interval), and how
// often the intervals the fit quotes cover the value the toys were drawn
// at: near 0.683 where the quoted interval can be trusted.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Utils/JsonWriter.hh"

#include <string>
#include <vector>

// What one toy fit gave, in layout order (parameters) and in the order of
// the data fit's J^PC fractions.
struct BootstrapToyRecord {
  unsigned int toy = 0;
  bool valid = false;
  double fmin = 0.;
  std::vector<double> values, errors;  // errors NaN where the fit gives none
  std::vector<double> lower, upper;    // the quoted intervals
  std::vector<double> fractions, fractionErrors;
};

// The toy's parameters on the reflection image of each coupling group that
// lies nearest the generating values (both images give the same
// intensities), with its quoted phase intervals mirrored alike; phases then
// wrapped to within pi of the generating value.
void toNearestImage(const FitParameterLayout& layout, const std::vector<double>& generated, BootstrapToyRecord& toy);

struct BootstrapQuantity {
  std::string name;
  bool isPhase = false;
  double generated = 0.;  // the fitted value the toys were drawn at
  size_t toys = 0;        // valid toys with a value
  double bias = 0., spread = 0.;  // mean and standard deviation of value - generated
  double median = 0., percentileLow = 0., percentileHigh = 0.;  // 15.87 %, 84.13 % of the values
  // Fractions of the toys whose value -+ error, and whose quoted interval,
  // covers the generated value (NaN without such toys), and their numbers.
  double hesseCoverage = 0., quotedCoverage = 0.;
  size_t hesseToys = 0, quotedToys = 0;
  // "percentile" where the quoted interval's coverage is off 0.683 by more
  // than the toys' statistics allow (two binomial errors, at least 0.05):
  // the interval to quote is then the toys' central 68.3 %; else "quoted".
  std::string recommended;
};

struct BootstrapSummary {
  unsigned int requested = 0, fitted = 0, valid = 0;
  double seconds = 0.;
  std::string file;  // the toys' results, one line each
  std::vector<BootstrapQuantity> parameters, fractions;
};

// One quantity over the toys: per toy its value, error (NaN: none) and
// quoted interval (NaN ends: none).
struct BootstrapSample {
  double value, error, lower, upper;
};
BootstrapQuantity bootstrapQuantity(const std::string& name, bool isPhase, double generated,
                                    const std::vector<BootstrapSample>& toys);

// The summary over valid toys: generated are the data fit's values and
// J^PC fractions (named by fractionNames).
BootstrapSummary bootstrapSummary(const FitParameterLayout& layout, const std::vector<double>& generated,
                                  const std::vector<std::string>& fractionNames,
                                  const std::vector<double>& generatedFractions,
                                  const std::vector<BootstrapToyRecord>& toys);

std::string bootstrapTable(const BootstrapSummary& summary);
jsonio::Json bootstrapJson(const BootstrapSummary& summary);

// A toy as one line of the results file, and back (false for a line that
// is not such a record).
jsonio::Json toyRecordJson(const BootstrapToyRecord& toy);
bool toyRecordFromJson(const jsonio::Json& j, BootstrapToyRecord& toy);

#endif
