// genOmegaPiEvents: writes the example data and MC event files of
// pbar p -> omega pi0, omega -> pi0 gamma for the omega pi0 fits, with the
// truth couplings of the data beside them.

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiBackground.hh"
#include "Examples/pbarpToOmegaPi/toymc/OmegaPiGenerator.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "PwaUtils/pbarpStates.hh"

#include <boost/program_options.hpp>

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <system_error>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace po = boost::program_options;

namespace {

// With the variable unset the default is the relative name "data", which resolves against the
// folder the program is started in.
std::string defaultOutput() {
  const char* source = std::getenv("CMAKE_SOURCE_DIR");
  return source ? std::string(source) + "/Examples/pbarpToOmegaPi/data" : std::string("data");
}

// Pads to at least four digits, so 600 gives "0600" and 1940 stays "1940". A longer number keeps
// its digits: the largest momentum run() lets through, 100000, gives "100000", which fits the 16
// characters with room for the final zero.
std::string momentumTag(unsigned int pbarMom) {
  char text[16];
  std::snprintf(text, sizeof text, "%04u", pbarMom);
  return text;
}

// "NAME=magnitude,phase"
bool parseCoupling(const std::string& text, std::string& name, double& magnitude, double& phase) {
  // Splits at the first '=' and the first ',' after it: "J3P1C-1L2S1S=0.9,0.5" gives that name,
  // 0.9 and 0.5. A second comma stays in the phase text, where strtod stops at it and the argument
  // is refused. Only the form is checked here: strtod also accepts "inf", "nan" and negative
  // numbers, so the caller has to test the values.
  const size_t eq = text.find('='), comma = text.find(',');
  if (eq == std::string::npos || comma == std::string::npos || comma < eq) return false;
  name = text.substr(0, eq);
  char* end = nullptr;
  const std::string m = text.substr(eq + 1, comma - eq - 1), p = text.substr(comma + 1);
  magnitude = std::strtod(m.c_str(), &end);
  // For an empty text strtod leaves end on the closing zero, just as after a complete number, so
  // emptiness needs its own test.
  if (m.empty() || *end) return false;
  phase = std::strtod(p.c_str(), &end);
  return !p.empty() && !*end;
}

// Whole numbers in [min, max], written as digits or in exponent form
// ("1e5"); no sign, no fraction, no trailing characters, so that "-1" cannot
// wrap around into a huge unsigned value.
bool parseWhole(const std::string& text, double min, double max, uint64_t& value) {
  // Asking for a leading digit also turns away blanks, "inf" and "nan", which the library
  // conversions below would accept. On failure value is left as it was.
  if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise be taken for one of this call.
  errno = 0;
  // Plain digits are converted as integers to keep the full 64 bits, which a large seed needs: as
  // a double, 9007199254740993 (2^53 + 1) would become 9007199254740992. Only the comparison with
  // the limits is made in double.
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || *end || double(v) < min || double(v) > max) return false;
    value = v;
    return true;
  }
  // Exponent form goes through double: "1e5" gives 100000, while "100.5" differs from its floor
  // and is refused. The limit 2^53 is where doubles stop representing each whole number, so a
  // larger value might not be the one that was typed.
  const double v = std::strtod(text.c_str(), &end);
  if (*end || !std::isfinite(v) || v != std::floor(v) || v < min || v > max || v > 9007199254740992.) return false;
  value = static_cast<uint64_t>(v);
  return true;
}

// Ends the run unless x is a finite number in [lo, hi) (hiOpen) or [lo, hi].
void requireRange(const char* option, double x, double lo, double hi, bool hiOpen, const char* unit) {
  // A NaN or an infinity fails whatever the limits are. With hiOpen the upper limit itself is
  // refused: 180 for an opening angle in [0, 180) ends the run, and the message shows the same
  // bracket. The unit brings its own leading blank.
  const bool ok = std::isfinite(x) && x >= lo && (hiOpen ? x < hi : x <= hi);
  if (!ok) {
    LogAlert << "--" << option << " " << x << ": must be a finite number in [" << lo << ", " << hi
             << (hiOpen ? ")" : "]") << unit << endmsg;
    exit(1);
  }
}

// The steady clock is not moved by changes of the system time, so the reported durations cannot
// jump or turn negative.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void reportCounters(const char* sample, const StageCounters& c) {
  // Kept as a double so that the ratios below are fractions and not integer divisions.
  const double n = static_cast<double>(c.generated);
  std::ostringstream os;
  os << sample << ": " << c.generated << " generated, " << c.accepted() << " reconstructed (efficiency "
     << c.accepted() / n << ")";
  // Relies on the loss stages being numbered from 0 with Accepted after them: each value below
  // Accepted is used both as index into count and as the stage to be named. The accepted events
  // are already in the efficiency.
  for (size_t s = 0; s < static_cast<size_t>(DetectorStage::Accepted); ++s)
    os << "; lost " << c.count[s] / n << " to " << detectorStageName(static_cast<DetectorStage>(s));
  // With nothing accepted the fraction is printed as 0 instead of dividing by zero.
  os << "; right photon assignment " << (c.accepted() ? double(c.rightAssignment) / double(c.accepted()) : 0.);
  LogInfo << os.str() << endmsg;
}

}  // namespace

int run(int argc, char* argv[]);

int main(int argc, char* argv[]) {
  // A capped file size then makes a write fail (and be reported) instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    // An allocation failure unwinds run() before the handler starts, so the samples held there are
    // already freed when the message is composed. Errors in the option syntax are handled inside
    // run(), and its exit(1) calls do not come back here.
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    LogAlert << "out of memory: the samples do not fit; ask for fewer events (--ndata, --nmc)" << endmsg;
    return 1;
  }
}

int run(int argc, char* argv[]) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  std::vector<std::string> momentumArgs;
  std::vector<std::string> couplingArgs;
  SampleSpec base;
  BackgroundSpec background;
  std::string output;
  // The option is given in MeV while the detector model holds GeV; the value is converted back
  // once its range has been checked.
  double thresholdMeV = base.detector.energyThreshold * 1000.;
  // The whole-number options are bound as text, so that parseWhole sees exactly what was typed and
  // the messages can quote it. The defaults of SampleSpec take the same way through text and back.
  std::string nDataArg = std::to_string(base.nData), nMcArg = std::to_string(base.nMc),
              jmaxArg = std::to_string(base.jmax), seedArg = std::to_string(base.seed);

  po::options_description options(
      "genOmegaPiEvents: example data and MC samples of pbar p -> omega pi0, omega -> pi0 gamma, pi0 -> gamma gamma "
      "(beam of momentum p along +z on a proton at rest, omega Breit-Wigner line shape, exact four-momentum "
      "conservation).\n"
      "MC: phase-space events through the detector model.  Data: the same chain, each event kept with probability "
      "I/I_max, I the model intensity of the generated kinematics for the truth couplings, which are scaled so that "
      "the mean intensity over the written MC sample is 1.\n"
      "Writes <output>/510_PPPP.dat (data), mc510_PPPP.dat (MC) and truth510_PPPP.json (the truth couplings) "
      "for each beam momentum PPPP in MeV/c: three lines 'E px py pz' in MeV per event, omega and recoil pi0 "
      "in random order, then the pi0 from the omega decay.\n"
      "Detector model: photons accepted for 12 deg < theta < 168 deg and measured energy above the threshold; "
      "two photons closer than the minimal opening angle merge and the event is lost; energy smearing "
      "sigma_E = 2.5% E (E/GeV)^-1/4, theta and phi smearing 20 mrad.  Reconstruction: of the 30 assignments "
      "(gamma gamma)(gamma gamma) gamma -> pi0 (pi0 gamma) the 3 with the best raw pi0 and omega masses get a 7C "
      "kinematic fit (energy-momentum, both pi0 masses, the omega mass); the best one is kept if its confidence "
      "level passes the cut.  The fitted vectors carry the nominal masses, inside the selection windows of the "
      "analysis (omega within 10 MeV of 0.78195 GeV, pi0 within 10 MeV of 0.13497 GeV).\n\nOptions");
  // The defaults are read from the bound variables at this point, so the help text shows those of
  // SampleSpec without repeating the numbers. --pbarmom has no default here; an empty list is
  // filled in after parsing.
  options.add_options()("help,h", "this text")(
      "output,o", po::value<std::string>(&output)->default_value(defaultOutput()),
      "output folder (default: $CMAKE_SOURCE_DIR/Examples/pbarpToOmegaPi/data)")(
      "pbarmom,p", po::value<std::vector<std::string>>(&momentumArgs)->multitoken(),
      "beam momenta in MeV/c, whole numbers from 1 to 100000 (default: 600 1940)")(
      "ndata", po::value<std::string>(&nDataArg)->default_value(nDataArg), "data events per momentum")(
      "nmc", po::value<std::string>(&nMcArg)->default_value(nMcArg), "MC events per momentum (at least 1)")(
      "jmax", po::value<std::string>(&jmaxArg)->default_value(jmaxArg),
      "maximal spin of the truth waves, 1 to 10")(
      "seed", po::value<std::string>(&seedArg)->default_value(seedArg),
      "seed; the same seed writes the same files")(
      "coupling,c", po::value<std::vector<std::string>>(&couplingArgs)->composing(),
      "truth coupling NAME=magnitude,phase (before the normalisation), NAME as listed by --list-couplings; "
      "may be repeated, the others keep their default values")(
      "list-couplings", "print the coupling names and default truth values for each momentum and stop")(
      "ethreshold", po::value<double>(&thresholdMeV)->default_value(thresholdMeV), "photon energy threshold (MeV)")(
      "min-opening", po::value<double>(&base.detector.minOpeningDeg)->default_value(base.detector.minOpeningDeg),
      "minimal photon opening angle (deg)")(
      "min-cl", po::value<double>(&base.detector.minConfidenceLevel)->default_value(base.detector.minConfidenceLevel),
      "minimal confidence level of the 7C fit, in [0, 1)")(
      "time-limit", po::value<double>(&base.timeLimitSeconds)->default_value(base.timeLimitSeconds),
      "longest time (s) a sample may take: the run stops early when the rate so far says it would take longer")(
      "background", po::value<double>(&background.fraction)->default_value(0.),
      "share of background among the data events of the omega signal region, in [0, 1): the data file then holds "
      "the signal region and the sidebands of the pi0 gamma mass (signal and a background of another angular "
      "distribution through the same detector), 510_PPPP.weights the sideband-subtraction weights and "
      "510_PPPP.mass the mass of each event with its truth (1: background)");

  po::variables_map vm;
  try {
    // store() only collects the values; notify() copies them, defaults included, into the bound
    // variables. The checks below therefore have to come after both.
    po::store(po::parse_command_line(argc, argv, options), vm);
    po::notify(vm);
  } catch (const std::exception& e) {
    std::cerr << "genOmegaPiEvents: " << e.what() << "\n" << options << std::endl;
    return 1;
  }
  // Answered before the range checks and before the output folder is made, so asking for help
  // leaves nothing behind.
  if (vm.count("help")) {
    std::cout << options << std::endl;
    return 0;
  }
  // Every option checked before anything is generated: a value out of range
  // would otherwise hang the accept loops or wrap around.
  std::vector<unsigned int> momenta;
  // The upper limit of 100000 makes the cast to unsigned int exact. The order given is kept, and a
  // momentum given twice is generated twice under the same file names.
  for (const std::string& text : momentumArgs) {
    uint64_t p = 0;
    if (!parseWhole(text, 1., 100000., p)) {
      LogAlert << "--pbarmom " << text << ": the beam momentum must be a whole number of MeV/c from 1 to 100000"
               << endmsg;
      exit(1);
    }
    momenta.push_back(static_cast<unsigned int>(p));
  }
  if (momenta.empty()) momenta = {600, 1940};
  // The event reader counts events in int.
  const double maxEvents = 2147483647.;
  uint64_t number = 0;
  // Zero data events are allowed, but the MC sample needs at least one, because the truth is
  // scaled to its mean intensity.
  if (!parseWhole(nDataArg, 0., maxEvents, number)) {
    LogAlert << "--ndata " << nDataArg << ": must be a whole number from 0 to 2147483647" << endmsg;
    exit(1);
  }
  base.nData = number;
  if (!parseWhole(nMcArg, 1., maxEvents, number)) {
    LogAlert << "--nmc " << nMcArg << ": must be a whole number from 1 to 2147483647 (the MC sample normalises the "
             << "truth)" << endmsg;
    exit(1);
  }
  base.nMc = number;
  if (!parseWhole(jmaxArg, minJMax, maxJMax, number)) {
    LogAlert << "--jmax " << jmaxArg << ": the maximal spin must be a whole number from " << minJMax << " to "
             << maxJMax << endmsg;
    exit(1);
  }
  base.jmax = static_cast<unsigned int>(number);
  // As a double this limit rounds up to 2^64, so the comparison alone would not stop a slightly
  // larger number; the overflow error of strtoull does. In exponent form a seed can only go up to
  // 2^53.
  if (!parseWhole(seedArg, 0., 18446744073709551615., base.seed)) {
    LogAlert << "--seed " << seedArg << ": must be a whole number from 0 to 2^64 - 1" << endmsg;
    exit(1);
  }
  // Checked while still in MeV, so that the message quotes the number and unit the user gave.
  requireRange("ethreshold", thresholdMeV, 0., 1e9, false, " MeV");
  requireRange("min-opening", base.detector.minOpeningDeg, 0., 180., true, " deg");
  requireRange("min-cl", base.detector.minConfidenceLevel, 0., 1., true, "");
  requireRange("background", background.fraction, 0., 1., true, "");
  // requireRange includes its lower limit, but a limit of 0 seconds has to be refused, hence a
  // separate test. The negated form also catches NaN.
  if (!(std::isfinite(base.timeLimitSeconds) && base.timeLimitSeconds > 0.)) {
    LogAlert << "--time-limit " << base.timeLimitSeconds << ": must be a finite number of seconds above 0" << endmsg;
    exit(1);
  }
  base.detector.energyThreshold = thresholdMeV / 1000.;

  // The samples are held in memory until they are written.
  const double needed = sampleMemoryBytes(base);
  // Multiplied as doubles to avoid integer overflow. If one of the two queries fails with -1 the
  // product is negative and the check is skipped. With 16 GB of memory, for example, a request
  // above 12.8 GB is refused.
  const double physical = double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGE_SIZE));
  if (physical > 0. && needed > 0.8 * physical) {
    LogAlert << "--ndata " << base.nData << " and --nmc " << base.nMc << " need about " << needed / 1e9
             << " GB of memory (" << sizeof(GeneratedEvent) << " bytes per event), more than 80% of the "
             << physical / 1e9 << " GB of this machine: ask for fewer events" << endmsg;
    exit(1);
  }

  // The output folder, with the folders above it, as for a fit's output.
  if (!vm.count("list-couplings")) {
    // Listing the couplings writes no files, so it does not create a folder either.
    std::error_code ec;
    // The error_code form reports a failure without throwing. Its return value is false also for a
    // folder that already exists, so success is judged by ec and by is_directory.
    std::filesystem::create_directories(output, ec);
    if (ec || !std::filesystem::is_directory(output)) {
      LogAlert << "the output folder " << output << " cannot be created: "
               << (ec ? ec.message() : std::string("the name is taken by something other than a folder")) << endmsg;
      exit(1);
    }
  }

  // The states depend on the maximal spin but not on the beam momentum, so one set serves the
  // whole loop.
  boost::shared_ptr<pbarpStates> initial(new pbarpStates(static_cast<int>(base.jmax)));
  boost::shared_ptr<const pbarpToOmegaPi0States> states(new pbarpToOmegaPi0States(initial));

  const auto start = std::chrono::steady_clock::now();
  for (unsigned int pbarMom : momenta) {
    // A copy for each momentum: only the momentum differs, and the seed is the same for each.
    SampleSpec spec = base;
    spec.pbarMomMeV = pbarMom;
    // The default truth depends on the momentum, so the list is rebuilt and the -c options are
    // applied again on each pass. They are parsed before generateSamples, so a bad one ends the
    // run before the first sample is made.
    std::vector<NamedCoupling> couplings = namedCouplings(*states, defaultTruth(*states, pbarMom, spec.seed));
    for (const std::string& arg : couplingArgs) {
      std::string name;
      double magnitude = 0., phase = 0.;
      // The negated comparison refuses a NaN magnitude as well as a negative one; infinity needs
      // the isfinite test. A magnitude of 0 is allowed and switches the wave off.
      if (!parseCoupling(arg, name, magnitude, phase) || !(magnitude >= 0.) || !std::isfinite(magnitude) ||
          !std::isfinite(phase)) {
        LogAlert << "bad coupling '" << arg << "': use NAME=magnitude,phase with a finite magnitude >= 0 and a "
                 << "finite phase" << endmsg;
        exit(1);
      }
      bool found = false;
      // Options are applied in the order given, so for a repeated name the last one wins.
      // Couplings not named keep their default truth.
      for (NamedCoupling& c : couplings)
        if (c.name == name) {
          c.magnitude = magnitude;
          c.phase = phase;
          found = true;
        }
      if (!found) {
        LogAlert << "unknown coupling " << name << " at jmax " << base.jmax << endmsg;
        exit(1);
      }
    }
    // Placed after the overrides, so the list shows the values a run with the same options would
    // start from, before the normalisation.
    if (vm.count("list-couplings")) {
      std::cout << "pbar momentum " << pbarMom << " MeV/c, jmax " << base.jmax << " (magnitude, phase):\n";
      for (const NamedCoupling& c : couplings) std::cout << "  " << c.name << " " << c.magnitude << " " << c.phase << "\n";
      continue;
    }

    const auto t0 = std::chrono::steady_clock::now();
    GeneratedSamples samples = generateSamples(spec, states, toFitParamVal(couplings));
    const std::string tag = momentumTag(pbarMom);
    const std::string dataFile = output + "/510_" + tag + ".dat", mcFile = output + "/mc510_" + tag + ".dat",
                      truthFile = output + "/truth510_" + tag + ".json";
    std::string error;
    // Taken before the background step replaces samples.data, so that the accept-reject efficiency
    // reported below counts signal events only.
    const size_t nAccepted = samples.data.size();
    if (background.fraction > 0.) {
      // Works on the finished signal sample and returns a new event list. The weights and mass
      // files are written from that same object as the list that later becomes the data file, and
      // a failure to write them ends the run before the three sample files are touched.
      const SampleWithBackground withBackground = addBackground(samples, spec, states, background, spec.seed);
      if (!writeBackgroundFiles(output + "/510_" + tag + ".weights", output + "/510_" + tag + ".mass",
                                withBackground, error)) {
        LogAlert << "the background files of " << pbarMom << " MeV/c are not written: " << error << endmsg;
        exit(1);
      }
      LogInfo << "background " << background.fraction << " of the signal region: " << withBackground.nSignalRegion
              << " events in the signal region (" << withBackground.nBackgroundInSignalRegion << " background), "
              << withBackground.nSideband << " in the sidebands (" << withBackground.nSignalInSidebands
              << " signal), sideband weight " << background.sidebandWeight() << endmsg;
      // Has to come before writeSampleFiles, so that the data file holds the signal region and
      // sidebands that the weights refer to.
      samples.data = withBackground.events;
    }
    const double tGen = seconds(t0);
    const auto t1 = std::chrono::steady_clock::now();
    // The truth text is composed after the background step, from the samples as they are written.
    // A failure ends the run, but files of momenta already finished stay in place.
    if (!writeSampleFiles(dataFile, mcFile, truthFile, samples.data, samples.mc, truthJson(spec, *states, samples),
                          error)) {
      LogAlert << "the files of " << pbarMom << " MeV/c in " << output << " are not written (older files are left "
               << "as they were): " << error << endmsg;
      exit(1);
    }
    const double tWrite = seconds(t1);

    LogInfo << "pbar momentum " << pbarMom << " MeV/c, seed " << spec.seed << endmsg;
    reportCounters("MC", samples.mcCounters);
    reportCounters("data (before accept-reject)", samples.dataCounters);
    // The divisor is at least 1, so a run without candidates reports an efficiency of 0 and not a
    // division by zero.
    LogInfo << "data accept-reject: " << nAccepted << " of " << samples.dataCandidates
            << " reconstructed candidates kept (efficiency "
            << double(nAccepted) / double(std::max<uint64_t>(1, samples.dataCandidates))
            << "), I_max " << samples.weightBound << ", bound raised " << samples.restarts << " times" << endmsg;
    LogInfo << "truth scale " << samples.scale << ", mean MC intensity " << samples.meanMcIntensity << endmsg;
    LogInfo << "wrote " << dataFile << " (" << samples.data.size() << " events), " << mcFile << " ("
            << samples.mc.size() << " events), " << truthFile << "; generation " << tGen << " s, writing " << tWrite
            << " s" << endmsg;
  }
  if (!vm.count("list-couplings")) {
    LogInfo << "total time " << seconds(start) << " s" << endmsg;
  }
  return 0;
}
