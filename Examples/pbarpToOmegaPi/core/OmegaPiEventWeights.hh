#ifndef OMEGAPI_OMEGAPIEVENTWEIGHTS_HH
#define OMEGAPI_OMEGAPIEVENTWEIGHTS_HH

// Per-event weights of the samples: data weights (sWeights, sideband
// weights) from a file beside the event file, a background sample whose
// events join the data with their own weights (usually negative) or one
// scale for all, and MC weights (an MC sample drawn from another
// distribution, or reweighted).  Weight files hold one number a line, in
// event order.

#include <cstddef>
#include <string>
#include <vector>

// Where the weights of a run come from; all empty: an unweighted run.
struct EventWeightInputs {
  std::string dataWeightsFile;
  std::string backgroundFile;         // events appended to the data sample
  std::string backgroundWeightsFile;  // one weight per background event
  bool hasBackgroundScale = false;    // else backgroundWeightsFile
  double backgroundScale = 0.;        // the weight of every background event
  std::string mcWeightsFile;
  bool weighted() const { return !dataWeightsFile.empty() || !backgroundFile.empty() || !mcWeightsFile.empty(); }
  // The files that set the weights (the background included), in this
  // order, and a text of the scale: what the basis cache is keyed by.
  std::vector<std::string> files() const;
  std::string text() const;
};

// The weight inputs as the user writes them (gradfit's switches, evofit's
// configuration file): file names, and the background scale as text ("":
// none).
struct EventWeightArguments {
  std::string dataWeights, background, backgroundWeights, backgroundScale, mcWeights;
};
// The inputs of the values; ends the process with an ALERT (exit status 1)
// when the scale is not a finite number or weighs a missing background.
EventWeightInputs eventWeightInputs(const EventWeightArguments& args);

// What the weights of a run add up to, for the summary and the page.
struct EventWeightSummary {
  bool weighted = false;
  size_t nData = 0;        // events of the data file
  size_t nBackground = 0;  // background events appended to them
  double dataSum = 0.;     // sum of the weights of the data file's events
  double backgroundSum = 0.;
  double negativeSum = 0.;  // sum of the negative weights (data and background)
  double sumSquares = 0.;   // sum of w^2 over all data events
  bool mcWeighted = false;
  double mcSum = 0.;
  // The weight taken away from the data: minus the negative weights.
  double subtracted() const { return -negativeSum; }
};

// One line of the log: the events, what their weights add up to and how
// much weight is subtracted.
std::string weightSummaryText(const EventWeightSummary& s);

// The weights of one file.  Ends the process with an ALERT (exit status 1)
// when it cannot be read, when a line is not one number, when a weight is not
// finite, or when it has not exactly nEvents numbers (`what` names the
// sample in the messages).
std::vector<double> readEventWeights(const std::string& file, size_t nEvents, const std::string& what);

// The same checks of weights in memory (the arrays of a Python session);
// source names them in the messages.  With positiveSum, also a sum <= 0 is an
// ALERT: no likelihood can be normalised on it.
void checkEventWeights(const std::vector<double>& weights, size_t nEvents, const std::string& source, bool positiveSum);

// The data weights of nData events of the data file followed by
// nBackground background events, and the MC weights of nMc events, as the
// inputs say (empty vectors for a sample without weights); every check above
// and that the data weights add up to more than 0.
struct SampleWeights {
  std::vector<double> data;
  std::vector<double> mc;
  EventWeightSummary summary;
};
SampleWeights sampleWeights(const EventWeightInputs& inputs, size_t nData, size_t nBackground, size_t nMc);
// The weights of samples in memory (the arrays of a Python session): data
// weights of nData events (null: 1 each), a background of nBackground events
// with its weights or one scale (without either: the scale -1), MC weights
// (null: none); the checks and messages of weight files.
SampleWeights weightsOfArrays(size_t nData, const std::vector<double>* data, size_t nBackground,
                              const std::vector<double>* background, const double* backgroundScale, size_t nMc,
                              const std::vector<double>* mc);
// The summary of weights given as arrays (nBackground of the data weights at
// the end being background).
EventWeightSummary summariseWeights(const std::vector<double>& data, size_t nBackground, const std::vector<double>& mc,
                                    size_t nData);

#endif
