/*
 * Turns weight files, or weight vectors in memory, into one vector of data weights and one of MC
 * weights, together with their sums. Text from the user goes through eventWeightInputs to
 * sampleWeights, which reads the files; weightsOfArrays does the same for vectors. Both append the
 * background weights behind the data weights, so an event's position relative to nData is all that
 * tells the two apart afterwards. Both finish in summariseWeights, and faulty input ends the
 * process with an ALERT instead of returning an error.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "ErrLogger/ErrLogger.hh"

std::vector<std::string> EventWeightInputs::files() const {
  std::vector<std::string> f;
  for (const std::string* name : {&dataWeightsFile, &backgroundFile, &backgroundWeightsFile, &mcWeightsFile})
    if (!name->empty()) f.push_back(*name);
  return f;
}

// Says only which kinds of input are in use, not their file names: data weights and a background
// with scale -0.5 give "weights:databkg-:scale=-0.5".
std::string EventWeightInputs::text() const {
  if (!weighted()) return "";
  std::ostringstream os;
  // 17 significant digits keep any two different double scales different in the text.
  os.precision(17);
  os << "weights:" << (dataWeightsFile.empty() ? "-" : "data") << (backgroundFile.empty() ? "-" : "bkg")
     << (mcWeightsFile.empty() ? "-" : "mc");
  if (hasBackgroundScale) os << ":scale=" << backgroundScale;
  return os.str();
}

namespace {

// Declared noreturn, so callers carry on after their check without a return; this relies on
// exitAfterAlert ending the process.
[[noreturn]] void weightAlert(const std::string& text) {
  LogAlert << text << endmsg;
  exitAfterAlert();
}

}  // namespace

void checkEventWeights(const std::vector<double>& weights, size_t nEvents, const std::string& source,
                       bool positiveSum) {
  if (weights.size() != nEvents) {
    std::ostringstream os;
    os << source << " holds " << weights.size() << " weights for " << nEvents
       << " events: there must be one weight per event, in event order";
    weightAlert(os.str());
  }
  // The finiteness check runs whatever positiveSum is; the flag only decides whether the sum is
  // judged. An empty sample passes without it and fails with it, as its sum is 0.
  double sum = 0.;
  for (size_t i = 0; i < weights.size(); ++i) {
    if (!std::isfinite(weights[i])) {
      std::ostringstream os;
      os << source << ": the weight of event " << i << " is " << weights[i] << ": every weight must be finite";
      weightAlert(os.str());
    }
    sum += weights[i];
  }
  if (positiveSum && !(sum > 0.)) {
    std::ostringstream os;
    os << source << ": the weights add up to " << sum
       << ": a sample whose weights do not add up to more than 0 cannot be fitted";
    weightAlert(os.str());
  }
}

std::vector<double> readEventWeights(const std::string& file, size_t nEvents, const std::string& what) {
  std::ifstream in(file);
  if (!in) weightAlert("cannot read the " + what + " weights file " + file);
  std::vector<double> weights;
  std::string line;
  size_t lineNumber = 0;
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in the message matches the line in the file.
    ++lineNumber;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;  // blank lines (a last newline) carry no event
    const char* text = line.c_str() + first;
    char* end = nullptr;
    errno = 0;
    // strtod also accepts "nan" and "inf", and returns infinity for a number too large such as
    // 1e999; these pass the syntax test below and are stopped by checkEventWeights at the end.
    const double w = std::strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t' || *end == '\r')) ++end;
    // text starts at a non-blank character, so if nothing was converted the blank-skipping loop
    // cannot move end away from text. "0.5 0.7" fails because end stops at the second number.
    if (end == text || (end && *end != '\0')) {
      std::ostringstream os;
      os << "the " << what << " weights file " << file << ", line " << lineNumber << " (\"" << line
         << "\"): not one number; the file holds one weight a line";
      weightAlert(os.str());
    }
    weights.push_back(w);
  }
  // The sum is not judged here, since a background file normally adds up to a negative value.
  checkEventWeights(weights, nEvents, "the " + what + " weights file " + file, false);
  return weights;
}

EventWeightSummary summariseWeights(const std::vector<double>& data, size_t nBackground, const std::vector<double>& mc,
                                    size_t nData) {
  EventWeightSummary s;
  s.weighted = !data.empty() || !mc.empty();
  s.nBackground = nBackground;
  s.nData = nData;
  // Without data weights each data event counts 1, so the sum and the sum of squares both equal
  // nData.
  if (data.empty()) {
    s.dataSum = static_cast<double>(nData);
    s.sumSquares = static_cast<double>(nData);
  }
  // Example: data {1, 1, -0.5} with nData = 2 gives dataSum 2, backgroundSum -0.5, negativeSum
  // -0.5 and sumSquares 2.25.
  for (size_t i = 0; i < data.size(); ++i) {
    (i < nData ? s.dataSum : s.backgroundSum) += data[i];
    if (data[i] < 0.) s.negativeSum += data[i];
    s.sumSquares += data[i] * data[i];
  }
  s.mcWeighted = !mc.empty();
  for (double w : mc) s.mcSum += w;
  return s;
}

SampleWeights sampleWeights(const EventWeightInputs& inputs, size_t nData, size_t nBackground, size_t nMc) {
  SampleWeights w;
  // A background alone also needs explicit data weights, 1 each, because the joined vector must
  // cover every event. With neither input w.data stays empty, which means unweighted.
  if (!inputs.dataWeightsFile.empty() || !inputs.backgroundFile.empty()) {
    w.data = inputs.dataWeightsFile.empty() ? std::vector<double>(nData, 1.)
                                            : readEventWeights(inputs.dataWeightsFile, nData, "data");
    if (!inputs.backgroundFile.empty()) {
      // The two flags are equal when both sources are given or neither is; exactly one is
      // accepted.
      if (inputs.hasBackgroundScale == !inputs.backgroundWeightsFile.empty())
        weightAlert(
            "a background sample takes its weights from one of -backgroundweights FILE and "
            "-backgroundscale X (the weight of every background event, e.g. -0.5)");
      if (inputs.hasBackgroundScale && !std::isfinite(inputs.backgroundScale))
        weightAlert("the background scale must be a finite number");
      const std::vector<double> background =
          inputs.hasBackgroundScale ? std::vector<double>(nBackground, inputs.backgroundScale)
                                    : readEventWeights(inputs.backgroundWeightsFile, nBackground, "background");
      w.data.insert(w.data.end(), background.begin(), background.end());
    }
    // The sum is tested only after joining: 100 data events of weight 1 and 40 background events
    // at -0.5 leave 80, which passes.
    checkEventWeights(w.data, nData + nBackground, "the data weights (with the background)", true);
  }
  if (!inputs.mcWeightsFile.empty()) {
    w.mc = readEventWeights(inputs.mcWeightsFile, nMc, "MC");
    checkEventWeights(w.mc, nMc, "the MC weights file " + inputs.mcWeightsFile, true);
  }
  // Without a background file the caller's nBackground is ignored.
  w.summary = summariseWeights(w.data, inputs.backgroundFile.empty() ? 0 : nBackground, w.mc, nData);
  return w;
}

std::string weightSummaryText(const EventWeightSummary& s) {
  std::ostringstream os;
  os << "weighted data: " << s.nData << " events of weight sum " << s.dataSum;
  if (s.nBackground > 0) os << ", " << s.nBackground << " background events of weight sum " << s.backgroundSum;
  os << "; weight subtracted " << s.subtracted() << ", sum of w^2 " << s.sumSquares;
  if (s.mcWeighted) os << "; weighted MC of weight sum " << s.mcSum;
  return os.str();
}

EventWeightInputs eventWeightInputs(const EventWeightArguments& args) {
  EventWeightInputs in;
  in.dataWeightsFile = args.dataWeights;
  in.backgroundFile = args.background;
  in.backgroundWeightsFile = args.backgroundWeights;
  in.mcWeightsFile = args.mcWeights;
  // The flag records that a scale was given, so an explicit "0" differs from no scale. Giving both
  // a scale and a weights file passes here and is refused in sampleWeights.
  if (!args.backgroundScale.empty()) {
    char* end = nullptr;
    const double scale = std::strtod(args.backgroundScale.c_str(), &end);
    if (end == args.backgroundScale.c_str() || *end != '\0' || !std::isfinite(scale)) {
      LogAlert << "the value of -backgroundscale is not a finite number: " << args.backgroundScale << endmsg;
      exitAfterAlert();
    }
    in.hasBackgroundScale = true;
    in.backgroundScale = scale;
  }
  if ((!in.backgroundWeightsFile.empty() || in.hasBackgroundScale) && in.backgroundFile.empty()) {
    LogAlert << "-backgroundweights and -backgroundscale weigh the events of -background FILE, which is missing"
             << endmsg;
    exitAfterAlert();
  }
  return in;
}

SampleWeights weightsOfArrays(size_t nData, const std::vector<double>* data, size_t nBackground,
                              const std::vector<double>* background, const double* backgroundScale, size_t nMc,
                              const std::vector<double>* mc) {
  SampleWeights w;
  // Checked before joining, as the total alone would not reveal a shifted boundary: 3 data and 2
  // background weights also fill 2 + 3 events.
  if (data) checkEventWeights(*data, nData, "data_weights", false);
  if (data || nBackground > 0) {
    w.data = data ? *data : std::vector<double>(nData, 1.);
    if (nBackground > 0) {
      if (background) checkEventWeights(*background, nBackground, "background_weights", false);
      if (backgroundScale && !std::isfinite(*backgroundScale)) weightAlert("the background scale must be a finite number");
      // Background weights take precedence over a scale when both are given.
      const std::vector<double> b =
          background ? *background : std::vector<double>(nBackground, backgroundScale ? *backgroundScale : -1.);
      w.data.insert(w.data.end(), b.begin(), b.end());
    }
    checkEventWeights(w.data, nData + nBackground, "the data weights (with the background)", true);
  }
  if (mc) {
    checkEventWeights(*mc, nMc, "mc_weights", true);
    w.mc = *mc;
  }
  w.summary = summariseWeights(w.data, nBackground, w.mc, nData);
  return w;
}
