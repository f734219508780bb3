#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Utils/JsonWriter.hh"
#include "Utils/ThreadPool.hh"
#include "Utils/RandomBits.hh"
#include "Utils/MathUtils.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/EventList.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "PwaUtils/KinUtils.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

using OmegaPiData::fitParamVal;
using OmegaPiData::OmPiEvtData;

namespace {
using math::pi;

Vector4<float> toFloat(const FourMomentum& p) {
  return Vector4<float>(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                        static_cast<float>(p[3]));
}

// As the reader stores a component: MeV text -> double -> GeV -> float.
Vector4<float> readBack(const FourMomentum& p) {
  return Vector4<float>(static_cast<float>(writtenMeV(p[0]) * 0.001), static_cast<float>(writtenMeV(p[1]) * 0.001),
                        static_cast<float>(writtenMeV(p[2]) * 0.001), static_cast<float>(writtenMeV(p[3]) * 0.001));
}


// f(i) for i in [0, n) on the program's thread pool; each result lands in
// its own slot, so the outcome does not depend on the number of threads.
template <class F>
void parallelFor(size_t n, std::vector<double>& out, F f) {
  out.resize(n);
  const size_t chunk = 1024;
  ThreadPool::instance().parallelFor((n + chunk - 1) / chunk, [&](size_t c) {
    for (size_t i = c * chunk; i < std::min(n, (c + 1) * chunk); ++i) out[i] = f(i);
  });
}

fitParamVal scaled(const fitParamVal& p, double factor) {
  fitParamVal result = p;
  for (int g = 0; g < 3; ++g)
    for (auto& entry : result.group(allCouplingGroups[g])) entry.second.first *= factor;
  return result;
}

// Ten significant digits: the truth reads back far below any fit error.
std::string number(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}
}  // namespace

// ------------------------------------------------------------ event source

OmegaPiEventSource::OmegaPiEventSource(double pbarMomMeV, const DetectorModel& model, uint64_t seed)
    : _pbarMomMeV(pbarMomMeV), _phaseSpace(pbarMomMeV, true, 0.05), _detector(pbarMomMeV, model), _rng(seed) {}

GeneratedEvent OmegaPiEventSource::next() {
  GeneratedEvent event;
  StageCounters lost;
  for (uint64_t tries = 1;; ++tries) {
    event.truth = _phaseSpace.generate(_rng);
    const FivePhotons photons = decayToPhotons(event.truth, _rng);
    ++_counters.generated;
    const DetectorStage stage = _detector.detect(photons, _rng, event.reco);
    ++_counters.count[static_cast<size_t>(stage)];
    if (stage == DetectorStage::Accepted) break;
    ++lost.count[static_cast<size_t>(stage)];
    if (tries == maxTriesPerEvent) {
      size_t worst = 0;
      for (size_t k = 1; k < static_cast<size_t>(DetectorStage::Accepted); ++k)
        if (lost.count[k] > lost.count[worst]) worst = k;
      LogAlert << "no event passed the detector and the reconstruction in " << maxTriesPerEvent << " tries at "
               << _pbarMomMeV << " MeV/c (" << lost.count[worst] << " lost to "
               << detectorStageName(static_cast<DetectorStage>(worst))
               << "): the acceptance of these options is zero or too small for a sample" << endmsg;
      exit(1);
    }
  }
  if (event.reco.rightAssignment) ++_counters.rightAssignment;
  event.omegaFirst = (_rng() >> 63) != 0;
  return event;
}

// ------------------------------------------------------------ file output

std::array<FourMomentum, 3> fileOrder(const GeneratedEvent& event) {
  if (event.omegaFirst) return {event.reco.omega, event.reco.pi0Recoil, event.reco.pi0FromOmega};
  return {event.reco.pi0Recoil, event.reco.omega, event.reco.pi0FromOmega};
}

namespace {
// Four decimals in MeV: finer than the float resolution of the analysis
// four-vectors (2.4e-4 MeV at 2.5 GeV).
const int decimals = 4;

char* formatMeV(char* out, char* end, double gev) {
  double mev = gev * 1000.;
  if (mev == 0.) mev = 0.;  // no "-0.0000"
  return std::to_chars(out, end, mev, std::chars_format::fixed, decimals).ptr;
}
}  // namespace

double writtenMeV(double gev) {
  char text[64];
  char* end = formatMeV(text, text + sizeof text, gev);
  double value = 0.;
  std::from_chars(text, end, value);
  return value;
}

void appendEvent(std::string& buffer, const GeneratedEvent& event) {
  char line[256];
  for (const FourMomentum& p : fileOrder(event)) {
    char* out = line;
    for (int k = 0; k < 4; ++k) {
      out = formatMeV(out, line + sizeof line, p[k]);
      *out++ = k < 3 ? ' ' : '\n';
    }
    buffer.append(line, out);
  }
}

bool writeEventFile(const std::string& fileName, const std::vector<GeneratedEvent>& events) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return false;
  std::string buffer;
  buffer.reserve(1 << 22);
  bool ok = true;
  for (size_t i = 0; i < events.size(); ++i) {
    appendEvent(buffer, events[i]);
    if (buffer.size() > (1 << 22) - 1024 || i + 1 == events.size()) {
      ok = ok && std::fwrite(buffer.data(), 1, buffer.size(), file) == buffer.size();
      buffer.clear();
    }
  }
  return (std::fclose(file) == 0) && ok;
}

namespace {

// A unique, empty file beside `path` that stays until it is renamed or
// removed; readable like a file made by fopen.
bool reserveTemporary(const std::string& path, std::string& temporary, std::string& error) {
  const int fd = jsonio::createFileBeside(path, temporary, error);
  if (fd < 0) return false;
  close(fd);
  return true;
}

bool writeText(const std::string& fileName, const std::string& text) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return (std::fclose(file) == 0) && ok;
}

}  // namespace

bool writeSampleFiles(const std::string& dataFile, const std::string& mcFile, const std::string& truthFile,
                      const std::vector<GeneratedEvent>& data, const std::vector<GeneratedEvent>& mc,
                      const std::string& truthText, std::string& error) {
  const std::string finals[3] = {dataFile, mcFile, truthFile};
  std::string temporaries[3];
  auto fail = [&](const std::string& why) {
    error = why;
    for (const std::string& t : temporaries)
      if (!t.empty()) std::remove(t.c_str());
    return false;
  };
  for (int i = 0; i < 3; ++i) {
    struct stat st;
    if (stat(finals[i].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(finals[i] + " is a folder");
  }
  for (int i = 0; i < 3; ++i) {
    std::string why;
    if (!reserveTemporary(finals[i], temporaries[i], why)) return fail(why);
    const bool ok = i == 0 ? writeEventFile(temporaries[i], data)
                  : i == 1 ? writeEventFile(temporaries[i], mc)
                           : writeText(temporaries[i], truthText);
    if (!ok) return fail("can not write " + finals[i] + ": " + std::strerror(errno));
  }
  for (int i = 0; i < 3; ++i) {
    if (std::rename(temporaries[i].c_str(), finals[i].c_str()) != 0) {
      const std::string why = "can not create " + finals[i] + ": " + std::strerror(errno);
      // Event files of this run beside an older truth file would pass for a
      // complete set: without a truth file the set is known to be incomplete.
      if (i > 0) std::remove(truthFile.c_str());
      return fail(why + (i > 0 ? " (the older truth file is removed)" : ""));
    }
    temporaries[i].clear();
  }
  return true;
}

// ------------------------------------------------------------ couplings

std::vector<NamedCoupling> namedCouplings(const pbarpToOmegaPi0States& states, const fitParamVal& p) {
  std::vector<NamedCoupling> result;
  const FitParameterLayout layout(states);
  for (const FitCoupling& c : layout.couplings()) {
    const OmegaPiData::CouplingMap& map = p.group(c.group);
    auto it = map.find(c.state);
    if (it == map.end()) continue;
    result.push_back(NamedCoupling{c.name, static_cast<int>(c.group), c.state, it->second.first, it->second.second});
  }
  return result;
}

fitParamVal toFitParamVal(const std::vector<NamedCoupling>& couplings) {
  fitParamVal p;
  for (const NamedCoupling& c : couplings)
    p.group(allCouplingGroups[c.group])[c.state] = std::make_pair(c.magnitude, c.phase);
  return p;
}

fitParamVal defaultTruth(const pbarpToOmegaPi0States& states, double pbarMomMeV, uint64_t seed) {
  // (magnitude, phase) by coupling name.  At 600 MeV/c the 1+- and 1-- waves
  // dominate with 3+- and 2-- below them; at 1940 MeV/c the J = 3 waves
  // carry most of the intensity.  Relative phases near 0 or pi.
  typedef std::map<std::string, std::pair<double, double>> Table;
  static const Table low = {
      {"J1P1C-1L0S1S", {0.80, 0.}},    {"J1P1C-1L2S1S", {0.35, 2.90}},  {"J3P1C-1L2S1S", {0.45, 0.25}},
      {"J3P1C-1L4S1S", {0.15, -2.95}}, {"J1P-1C-1L1S1T0", {0.70, 0.}},  {"J3P-1C-1L3S1T0", {0.30, 3.00}},
      {"J1P-1C-1L1S1T1", {0.60, 0.}},  {"J2P-1C-1L1S1T1", {0.50, 0.20}}, {"J2P-1C-1L3S1T1", {0.25, -2.90}},
      {"J3P-1C-1L3S1T1", {0.30, 0.15}}};
  static const Table high = {
      {"J1P1C-1L0S1S", {0.30, 0.}},    {"J1P1C-1L2S1S", {0.25, -2.95}}, {"J3P1C-1L2S1S", {0.85, 0.20}},
      {"J3P1C-1L4S1S", {0.55, 2.95}},  {"J1P-1C-1L1S1T0", {0.35, 0.}},  {"J3P-1C-1L3S1T0", {0.80, -0.20}},
      {"J1P-1C-1L1S1T1", {0.30, 0.}},  {"J2P-1C-1L1S1T1", {0.45, 3.05}}, {"J2P-1C-1L3S1T1", {0.60, 0.10}},
      {"J3P-1C-1L3S1T1", {0.75, -0.30}}};
  const Table& table = pbarMomMeV < 1200. ? low : high;
  std::mt19937_64 rng(sampleSeed(seed, pbarMomMeV, 3));
  fitParamVal p;
  const FitParameterLayout layout(states);
  for (const FitCoupling& c : layout.couplings()) {
    {
      const std::string& name = c.name;
      auto it = table.find(name);
      double magnitude, phase;
      if (it != table.end()) {
        magnitude = it->second.first;
        phase = it->second.second;
      } else {
        // Waves beyond the table (jmax > 3): smaller, phases near 0 or pi.
        magnitude = 0.05 + 0.3 * randombits::uniform53(rng);
        phase = (randombits::uniform53(rng) < 0.5 ? 0. : pi) + 0.3 * (randombits::uniform53(rng) - 0.5);
        if (phase > pi - 1e-3) phase -= 2. * pi;
      }
      if (c.phaseIndex < 0) phase = 0.;
      p.group(c.group)[c.state] = std::make_pair(magnitude, phase);
    }
  }
  return p;
}

// ------------------------------------------------------------ truth model

OmegaPiTruthModel::OmegaPiTruthModel(unsigned int jmax, double pbarMomMeV,
                                     boost::shared_ptr<const pbarpToOmegaPi0States> states,
                                     const fitParamVal& couplings)
    : _states(states) {
  EventList noData, noMc;
  _frames.reset(new OmegaPiEventList(noData, noMc, jmax, static_cast<unsigned int>(std::lround(pbarMomMeV))));
  _basis.reset(new OmegaPiAmplitudeBasis(*_frames, *_states));
  setCouplings(couplings);
}

void OmegaPiTruthModel::setCouplings(const fitParamVal& couplings) {
  if (!_basis->couplings(couplings, _c)) {
    LogAlert << "the truth holds a coupling that the omega pi0 states do not know" << endmsg;
    exit(1);
  }
}

OmPiEvtData OmegaPiTruthModel::truthRecord(const OmegaPiTrueEvent& event) const {
  return _frames->frameRecord(toFloat(event.omega), toFloat(event.pi0Recoil), toFloat(event.pi0FromOmega));
}

OmPiEvtData OmegaPiTruthModel::writtenRecord(const GeneratedEvent& event) const {
  const std::array<FourMomentum, 3> p = fileOrder(event);
  return _frames->makeRecord(readBack(p[0]), readBack(p[1]), readBack(p[2]), 0);
}

// ------------------------------------------------------------ samples

uint64_t sampleSeed(uint64_t seed, double pbarMomMeV, int stream) {
  return randombits::mixSeed(randombits::mixSeed(seed ^ (static_cast<uint64_t>(std::lround(pbarMomMeV)) << 20)) + stream);
}

double sampleMemoryBytes(const SampleSpec& spec) {
  // The events of both samples, the MC weights and a batch of data
  // candidates with their intensities.
  const double perEvent = sizeof(GeneratedEvent);
  return perEvent * (double(spec.nData) + double(spec.nMc)) + sizeof(double) * double(spec.nMc) +
         8192. * (perEvent + 2. * sizeof(double));
}

namespace {

// Ends the run when the part of a sample made so far says that the whole
// would take longer than the limit.
class TimeBudget {
public:
  TimeBudget(const char* sample, double limitSeconds)
      : _sample(sample), _limit(limitSeconds), _start(std::chrono::steady_clock::now()) {}

  void check(size_t done, size_t target) const {
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    if (elapsed < std::min(0.5, 0.1 * _limit) || done == 0 || done >= target) return;
    const double projected = elapsed * double(target) / double(done);
    if (projected <= _limit) return;
    LogAlert << "the " << _sample << " sample would take about " << std::lround(projected) << " s at the rate so far ("
             << done << " of " << target << " events in " << elapsed << " s), more than the limit of " << _limit
             << " s: fewer events, other detector options or a larger --time-limit" << endmsg;
    exit(1);
  }

private:
  const char* _sample;
  double _limit;
  std::chrono::steady_clock::time_point _start;
};

// Times the bound of the accept-reject step may be raised: each raise is by
// at least a quarter, so more means an intensity without bound.
const int maxRestarts = 40;

}  // namespace

GeneratedSamples generateSamples(const SampleSpec& spec, boost::shared_ptr<const pbarpToOmegaPi0States> states,
                                 const fitParamVal& truth) {
  GeneratedSamples out;
  OmegaPiTruthModel model(spec.jmax, spec.pbarMomMeV, states, truth);

  // MC: phase space through the detector; the mean intensity over the
  // events as written fixes the scale of the truth.
  OmegaPiEventSource mcSource(spec.pbarMomMeV, spec.detector, sampleSeed(spec.seed, spec.pbarMomMeV, 1));
  out.mc.reserve(spec.nMc);
  const TimeBudget mcBudget("MC", spec.timeLimitSeconds);
  for (size_t i = 0; i < spec.nMc; ++i) {
    out.mc.push_back(mcSource.next());
    if (i % 1024 == 1023) mcBudget.check(i + 1, spec.nMc);
  }
  std::vector<double> weights;
  parallelFor(out.mc.size(), weights, [&](size_t i) { return model.intensityOfWritten(out.mc[i]); });
  double sum = 0., maxWritten = 0.;
  for (double w : weights) {
    sum += w;
    maxWritten = std::max(maxWritten, w);
  }
  out.mcCounters = mcSource.counters();
  const double meanUnscaled = spec.nMc > 0 ? sum / static_cast<double>(spec.nMc) : 1.;
  // No data event could ever be accepted: the accept-reject step would not end.
  if (!std::isfinite(sum) || !std::isfinite(maxWritten)) {
    LogAlert << "the truth intensity is not finite on the MC events: check the truth couplings" << endmsg;
    exit(1);
  }
  if (spec.nData > 0 && !(meanUnscaled > 0.)) {
    LogAlert << "the truth intensity vanishes on every MC event (are all truth couplings 0?): no data event "
             << "could be accepted" << endmsg;
    exit(1);
  }
  out.scale = meanUnscaled > 0. ? 1. / std::sqrt(meanUnscaled) : 1.;
  out.truth = scaled(truth, out.scale);
  out.meanMcIntensity = meanUnscaled * out.scale * out.scale;

  // Data: accept-reject on the intensity of the generated kinematics.  The
  // bound starts above the largest MC intensity; an event above it raises the
  // bound and restarts the sample, so the result never depends on a bound
  // that was too low.
  double bound = 1.25 * (maxWritten > 0. ? maxWritten : 1.);
  for (;;) {
    const TimeBudget dataBudget("data", spec.timeLimitSeconds);
    OmegaPiEventSource dataSource(spec.pbarMomMeV, spec.detector, sampleSeed(spec.seed, spec.pbarMomMeV, 2));
    out.data.clear();
    out.data.reserve(spec.nData);
    out.dataCandidates = 0;
    bool bounded = true;
    // Candidates in batches, each with its accept-reject number drawn right
    // after it, as one event at a time would; intensities on several threads.
    std::vector<GeneratedEvent> batch;
    std::vector<double> uniforms, w;
    while (bounded && out.data.size() < spec.nData) {
      const size_t nBatch = std::max<size_t>(64, std::min<size_t>(8192, 8 * (spec.nData - out.data.size())));
      batch.clear();
      uniforms.clear();
      for (size_t i = 0; i < nBatch; ++i) {
        batch.push_back(dataSource.next());
        uniforms.push_back(randombits::uniform53(dataSource.rng()));
      }
      parallelFor(batch.size(), w, [&](size_t i) { return model.intensityOfTruth(batch[i].truth); });
      for (size_t i = 0; i < batch.size() && out.data.size() < spec.nData; ++i) {
        ++out.dataCandidates;
        if (!std::isfinite(w[i])) {
          LogAlert << "the truth intensity of a data candidate is not finite (" << w[i]
                   << "): check the truth couplings" << endmsg;
          exit(1);
        }
        if (w[i] > bound) {
          bound = 1.25 * w[i];
          bounded = false;
          break;
        }
        if (uniforms[i] * bound < w[i]) out.data.push_back(batch[i]);
      }
      if (out.data.empty() && out.dataCandidates >= OmegaPiEventSource::maxTriesPerEvent) {
        LogAlert << "no data event accepted among " << out.dataCandidates
                 << " candidates: the truth intensity nearly vanishes where the detector accepts" << endmsg;
        exit(1);
      }
      dataBudget.check(out.data.size(), spec.nData);
    }
    out.dataCounters = dataSource.counters();
    if (bounded) break;
    if (++out.restarts > maxRestarts) {
      LogAlert << "the bound of the data accept-reject step was raised " << maxRestarts
               << " times: the truth intensity has no useful maximum" << endmsg;
      exit(1);
    }
  }
  out.weightBound = bound * out.scale * out.scale;
  return out;
}

std::string truthJson(const SampleSpec& spec, const pbarpToOmegaPi0States& states, const GeneratedSamples& samples) {
  // Ten significant digits: the truth reads back far below any fit error.
  auto rounded = [](double v) { return jsonio::number(std::stod(number(v))); };
  jsonio::Json json;
  json["pbarMom"] = rounded(spec.pbarMomMeV);
  json["jmax"] = spec.jmax;
  json["seed"] = spec.seed;
  json["nData"] = samples.data.size();
  json["nMc"] = samples.mc.size();
  json["scale"] = rounded(samples.scale);
  json["meanMcIntensity"] = rounded(samples.meanMcIntensity);
  jsonio::Json couplings = jsonio::Json::array();
  for (const NamedCoupling& c : namedCouplings(states, samples.truth)) {
    jsonio::Json entry;
    entry["name"] = c.name;
    entry["group"] = FitParameterLayout::groupSuffix(allCouplingGroups[c.group]);
    entry["magnitude"] = rounded(c.magnitude);
    entry["phase"] = rounded(c.phase);
    couplings.push_back(entry);
  }
  json["couplings"] = couplings;
  return jsonio::format(json);
}
