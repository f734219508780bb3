// The omega pi0 analysis as a Python extension (_omegapi, wrapped by the
// package omegapi): the set-up road of the programs from the event files or
// from numpy arrays, the likelihood and its exact gradient for iminuit, the
// fit fractions and the histograms of the result file.
//
// A Python session must survive bad input: every step that ends a program
// with an ALERT runs inside an AlertsThrow guard here, and the AlertError it
// then throws becomes omegapi.AnalysisError (a ValueError).  Evaluations
// release the GIL and run on the library's thread pool.

#include "ErrLogger/ErrLogger.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Utils/ThreadPool.hh"

#include "TFile.h"
#include "TH1F.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <boost/shared_ptr.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

// Set-up failures: the ALERT of the programs, without its source location.
struct AnalysisError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "/OmegaPiEventList.cc:80: text" -> "text"
std::string withoutLocation(const std::string& alert) {
  // Only text that opens with a slash can carry a source location. Any other alert is returned
  // whole, and so is one that fails either test below, so a message is never cut by mistake.
  if (alert.empty() || alert[0] != '/') return alert;
  const size_t colon = alert.find(':');
  if (colon == std::string::npos) return alert;
  // For "/OmegaPiEventList.cc:80: text" the colon is at 20, so the scan starts at 21, passes the
  // two digits and stops at 23. The ": " found there lets the text from 25 on be returned.
  size_t end = colon + 1;
  while (end < alert.size() && std::isdigit(static_cast<unsigned char>(alert[end]))) ++end;
  // At least one digit and then ": " must follow the first colon. If the digits run to the end of
  // the string, compare sees an empty rest and reports a difference instead of throwing, so the
  // alert comes back unchanged.
  if (end == colon + 1 || alert.compare(end, 2, ": ") != 0) return alert;
  return alert.substr(end + 2);
}

// Runs a step of the set-up road; its ALERT becomes an AnalysisError.
template <class Step>
auto alertsAsErrors(Step step) -> decltype(step()) {
  // The guard lives only inside the try block, so it is already gone when the handler builds the
  // new exception. Exceptions other than AlertError pass through untouched. Steps without a result
  // work too, because returning a void call is allowed in a void function.
  try {
    AlertsThrow guard;
    return step();
  } catch (const AlertError& e) {
    throw AnalysisError(withoutLocation(e.what()));
  }
}

// Rounds to the nearest integer instead of truncating, so a spin held as a floating value slightly
// below 2 still gives 2.
int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

const char* groupName(CouplingGroup g) { return FitParameterLayout::groupSuffix(g); }

// One fit parameter as Python sees it.
struct ParameterInfo {
  // Position of the parameter in x, and so also its row and column in a covariance handed to
  // fit_fractions or projections. It is valid only for the wave set that was active when the
  // record was made.
  size_t index;
  std::string name;
  std::string kind;  // "magnitude" or "phase"
  double start, step, lower, upper;
  std::string group;     // "S", "T0", "T1"
  std::string coupling;  // JPCLS name and group suffix
  int J, P, C, L, S;
  int reflection;
};

// One histogram of the result file: the bins 1..n of a TH1F.
struct HistogramData {
  std::string name, title;
  // The edges number one more than the values and the errors: bin i (from 0) lies between edges[i]
  // and edges[i + 1].
  std::vector<double> edges, values, errors;
  double underflow = 0., overflow = 0., entries = 0.;
};

// A result file that could not be written.
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No owner object is passed, so numpy copies the numbers and the array stays valid after the
// vector is gone.
py::array_t<double> numpyArray(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }

// Four-vectors of events as numpy arrays (N, 3, 4) in MeV; events.
struct EventArray {
  // The flags make numpy convert any numeric input to doubles in one contiguous row-major block.
  // The flat indexing in fourVectorTable depends on that layout.
  py::array_t<double, py::array::c_style | py::array::forcecast> array;
  size_t n = 0;
};

const char* const eventShapeText =
    "(N, 3, 4): per event the omega and the recoil pi0 in either order, then the pi0 of the omega decay, "
    "each as (E, px, py, pz) in MeV, as in the event files";

// Checks type and shape while the GIL is held, so that the later set-up can read the raw numbers
// without calling Python. A failed ensure yields an empty array and clears numpy's own error,
// which is why the message is raised here with the name of the argument.
EventArray eventArray(const py::object& object, const std::string& what) {
  EventArray events;
  if (!object.is_none()) events.array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(object);
  if (object.is_none() || !events.array) throw py::type_error(what + " must be an array of numbers of the shape " + eventShapeText);
  const py::buffer_info info = events.array.request();
  // Spells the shape as Python prints a tuple, including the comma after a single dimension: (12,)
  // for a flat array of twelve numbers, (5, 4) for a two-dimensional one.
  std::string shape = "(";
  for (size_t i = 0; i < info.shape.size(); ++i) shape += (i ? ", " : "") + std::to_string(info.shape[i]);
  shape += info.shape.size() == 1 ? ",)" : ")";
  // The number of dimensions is tested first, because the second and third extents exist only when
  // it is 3.
  if (info.ndim != 3 || info.shape[1] != 3 || info.shape[2] != 4)
    throw py::value_error(what + " has the shape " + shape + ", not " + eventShapeText);
  if (info.shape[0] == 0) throw py::value_error(what + " holds no event");
  events.n = static_cast<size_t>(info.shape[0]);
  return events;
}

// The four-vectors as the event file reader stores them: MeV times 0.001 in
// double, then in float.
FourVectorTable fourVectorTable(const EventArray& events) {
  // The product has to be formed in double and rounded once to float. Scaling in float instead
  // could change the last bit, and events from arrays would then differ from the same events read
  // from a file.
  const double mevToGev = 0.001;
  FourVectorTable table;
  table.particles = 3;
  table.values.reserve(12 * events.n);
  const double* v = events.array.data();
  // Each event takes 3 particles times 4 components, so component c of particle p in event i is at
  // 12 i + 4 p + c. The energy of the second particle of event 1, for instance, is element 16. An
  // energy of 600 MeV is stored as 0.6.
  for (size_t i = 0; i < 12 * events.n; ++i) table.values.push_back(float(v[i] * mevToGev));
  return table;
}

// The first event of a table that the kinematics cannot take, by the checks
// of the set-up, named by source and number (the set-up's own ALERT names
// neither for a failed particle selection).
void checkEvents(const FourVectorTable& table, const std::string& source) {
  // Stops at the first bad event. Background events have been appended to the data table by then,
  // so with 100 data events the first background event is reported as event 100 of the data array.
  for (size_t number = 0; number < table.size(); ++number) {
    const float* v = table.event(number);
    const Vector4<float> p0(v[0], v[1], v[2], v[3]), p1(v[4], v[5], v[6], v[7]), p2(v[8], v[9], v[10], v[11]);
    // An empty reason means that the four-vectors passed this check. The particle selection is
    // tried only then, so a message about unphysical vectors takes precedence.
    std::string problem = OmegaPiEventList::unphysicalEventReason(p0, p1, p2);
    if (problem.empty()) {
      // The alert is caught here and not by alertsAsErrors, because its text must still get the
      // source and the event number in front. The selected omega and pi0 are thrown away; only
      // whether the selection raises an alert matters.
      try {
        AlertsThrow guard;
        Vector4<float> omega, piRec;
        OmegaPiEventList::selectParticles(p0, p1, p2, number, omega, piRec);
      } catch (const AlertError& alert) {
        problem = withoutLocation(alert.what());
      }
    }
    if (!problem.empty())
      throw AnalysisError(source + ", event " + std::to_string(number) + " (counted from 0): " + problem);
  }
}

// The weights of from_arrays, as numbers per event (or one background scale).
struct ArrayWeights {
  // An absent optional means that the argument was not given, which differs from a list that is
  // present but empty. For the background, from_arrays fills either the list or the scale, never
  // both.
  std::optional<std::vector<double>> data, mc, background;
  std::optional<double> backgroundScale;
  std::optional<EventArray> backgroundEvents;
  // The pointer refers to a member of this object, so it must not be kept longer than the
  // ArrayWeights itself.
  const EventArray* backgroundArray() const { return backgroundEvents ? &*backgroundEvents : nullptr; }
  SampleWeights of(size_t nData, size_t nMc) const {
    // With neither data weights, MC weights nor background events the default SampleWeights is
    // returned and weightsOfArrays is not called.
    if (!data && !mc && !backgroundEvents) return SampleWeights();
    // Absent weights go on as null pointers and an absent background as zero events, so
    // weightsOfArrays can tell what was given. The counts are passed along with the lists they
    // belong to.
    const size_t nBackground = backgroundEvents ? backgroundEvents->n : 0;
    return weightsOfArrays(nData, data ? &*data : nullptr, nBackground, background ? &*background : nullptr,
                           backgroundScale ? &*backgroundScale : nullptr, nMc, mc ? &*mc : nullptr);
  }
};

// Owns what one analysis needs. Both constructors fill _analysis and end in build(), which makes
// the likelihood and then the layout from the likelihood's states. Evaluations are const and read
// these members. Only setWaves changes the object later: it replaces the layout, and with it the
// length and meaning of x, while events and likelihood stay.
class Analysis {
public:
  // The set-up of gradfit: the event files of pbarmom under sourceDir (none:
  // CMAKE_SOURCE_DIR of the environment), as the plain likelihood factory
  // of a single process takes them.
  Analysis(const std::optional<std::string>& sourceDir, unsigned int jmax, unsigned int pbarmom) {
    // The environment is consulted only when no directory was given, and the pointer is null if
    // the variable is not set either. The string behind c_str() belongs to the caller's optional,
    // which outlives this constructor.
    const char* tree = sourceDir ? sourceDir->c_str() : std::getenv("CMAKE_SOURCE_DIR");
    const OmegaPiSetup setup = alertsAsErrors([&] { return omegaPiSetup(tree, jmax, pbarmom); });
    LogInfo << "data file: " << setup.files.data << endmsg;
    LogInfo << "mc file: " << setup.files.mc << endmsg;
    _analysis = alertsAsErrors([&] { return loadAnalysis(_factory.share(setup)); });
    build();
  }

  // The same road from the four-vector tables on: for events from arrays
  // (a background's events join the data, with the weights).
  Analysis(const EventArray& data, const EventArray& mc, unsigned int jmax, unsigned int pbarmom,
           const ArrayWeights& weights = ArrayWeights()) {
    // Done before any table is filled, so an unusable jmax is refused without first copying all
    // events.
    alertsAsErrors([&] { checkMaximalSpin(jmax); });
    FourVectorTable dataTable = fourVectorTable(data);
    const FourVectorTable mcTable = fourVectorTable(mc);
    // The counts are those of the data and MC arrays alone. The background is counted separately
    // inside of(), so this must not be given the size of the data table after the background has
    // joined it.
    const SampleWeights sampleWeights = alertsAsErrors([&] { return weights.of(data.n, mc.n); });
    if (weights.backgroundArray()) {
      const FourVectorTable background = fourVectorTable(*weights.backgroundArray());
      // The background rows go behind the data rows, so the numbers of the data events do not
      // change.
      dataTable.values.insert(dataTable.values.end(), background.values.begin(), background.values.end());
    }
    OmegaPiSetup setup;
    setup.jMax = jmax;
    setup.pbarMom = pbarmom;
    // These labels stand in for file names, and checkEvents puts them in front of its messages.
    setup.files = OmegaPiDataFiles{"data array", "MC array"};
    // Runs before analysisOfTables, so that a bad event is reported with its source and number and
    // not by the set-up's less specific alert.
    checkEvents(dataTable, setup.files.data);
    checkEvents(mcTable, setup.files.mc);
    _analysis =
        alertsAsErrors([&] { return analysisOfTables(dataTable, mcTable, _factory.share(setup), {}, sampleWeights); });
    build();
  }

  // The reference is good only until the next setWaves, which destroys the layout it points to.
  const FitParameterLayout& layout() const { return *_layout; }
  const OmegaPiAnalysis& analysis() const { return _analysis; }
  const boost::shared_ptr<OmegaPiLh>& likelihood() const { return _lh; }

  // The function value and gradient as gradfit's Migrad function computes
  // them, for x in the layout's order.
  double value(const std::vector<double>& x) const {
    // x must have the size of the layout; callers from Python get that from parameterVector. An
    // alert during the evaluation becomes an AnalysisError, so a bad point in a fit does not end
    // the session.
    return alertsAsErrors([&] { return _lh->calcLogLh(_layout->toCouplings(x)); });
  }
  double valueAndGradient(const std::vector<double>& x, std::vector<double>& gradient) const {
    return alertsAsErrors([&] { return _lh->calcLogLhAndGradient(*_layout, x, gradient); });
  }

  // x from a(x), a(*x) or a numpy array; ValueError unless it has the
  // layout's size.
  std::vector<double> parameterVector(const py::tuple& args) const {
    // Accepts both calling styles: one argument that is not a plain number is taken as the whole
    // vector, anything else as one number per argument. The result is a copy in C++ memory, so the
    // callers can release the GIL before they evaluate.
    const size_t n = _layout->size();
    std::vector<double> x;
    if (args.size() == 1 && !isScalar(args[0])) {
      const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(args[0]);
      if (!array) throw py::type_error("the parameters must be numbers");
      if (array.ndim() != 1) throw py::value_error("the parameters must be a sequence of " + std::to_string(n) +
                                                   " numbers, not an array of " + std::to_string(array.ndim()) +
                                                   " dimensions");
      x.assign(array.data(), array.data() + array.size());
    } else {
      x.reserve(args.size());
      for (const py::handle& a : args) x.push_back(py::cast<double>(a));
    }
    // Both branches meet here, so a(0.5) for a layout of several parameters is refused with the
    // count and does not read past the end of the vector later.
    if (x.size() != n)
      throw py::value_error("the likelihood takes " + std::to_string(n) + " parameters (see .parameters), not " +
                            std::to_string(x.size()));
    return x;
  }

  // None gives an empty matrix, which stands for no errors further on. Any other input must be n
  // by n for the current wave set, so a covariance from a fit with other waves is refused if its
  // size differs.
  std::vector<std::vector<double>> covarianceMatrix(const py::object& cov) const {
    std::vector<std::vector<double>> matrix;
    if (cov.is_none()) return matrix;
    const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cov);
    const size_t n = _layout->size();
    if (!array || array.ndim() != 2 || static_cast<size_t>(array.shape(0)) != n ||
        static_cast<size_t>(array.shape(1)) != n)
      throw py::value_error("the covariance must be a " + std::to_string(n) + " x " + std::to_string(n) +
                            " matrix in the order of the parameters");
    // The array is contiguous by rows, so row i starts at element i n. With n = 3, row 1 takes
    // elements 3 to 5.
    for (size_t i = 0; i < n; ++i) matrix.emplace_back(array.data() + i * n, array.data() + (i + 1) * n);
    return matrix;
  }

  std::vector<ParameterInfo> parameters() const {
    std::vector<ParameterInfo> list;
    for (size_t i = 0; i < _layout->size(); ++i) {
      const FitParameter& p = _layout->parameters()[i];
      // Finds the coupling that a parameter belongs to by comparing both the group and the
      // coupling. The dereference after the loop relies on the layout listing a coupling for each
      // of its parameters.
      const FitCoupling* coupling = nullptr;
      for (const FitCoupling& c : _layout->couplings())
        if (c.group == p.group && c.coupling == p.coupling) coupling = &c;
      const JPCLS& s = *coupling->state;
      list.push_back(ParameterInfo{i, p.name, p.isPhase ? "phase" : "magnitude", p.start, p.step, p.lower, p.upper,
                                   groupName(p.group), coupling->name, integral(s.J), s.P, s.C, integral(s.L),
                                   integral(s.S), coupling->reflection});
    }
    return list;
  }

  // Fit only the couplings of a wave set (the others fixed at 0), as
  // gradfit -waves / -exclude; an empty request fits every coupling again.
  void setWaves(const WaveSetRequest& waves) {
    // The new layout is built completely before reset drops the old one. If the request raises an
    // alert, the exception leaves first and the previous wave set stays in force.
    _layout.reset(alertsAsErrors([&] { return new FitParameterLayout(*_lh->omegaPi0States(), waves); }));
  }

private:
  static bool isScalar(const py::handle& h) {
    // A numpy array without dimensions counts as one number, like a Python float or int. Treated
    // as a vector, it would be refused for its zero dimensions.
    return PyFloat_Check(h.ptr()) || PyLong_Check(h.ptr()) || (py::isinstance<py::array>(h) &&
                                                                py::reinterpret_borrow<py::array>(h).ndim() == 0);
  }

  void build() {
    // The likelihood has to come first, because the layout is built from the states it holds.
    _lh = alertsAsErrors([&] { return _factory.likelihood(_analysis); });
    _layout.reset(new FitParameterLayout(*_lh->omegaPi0States()));
    // A layout the likelihood cannot evaluate (a coupling group left empty
    // by a small jmax) is refused here, as at gradfit's first call.
    std::vector<double> start;
    for (const FitParameter& p : _layout->parameters()) start.push_back(p.start);
    // Only the alert this may raise is of interest; the couplings are discarded. Without the trial
    // call the object would be constructed and fail at its first evaluation.
    alertsAsErrors([&] { return _layout->toCouplings(start); });
  }

  OmegaPiLikelihoodFactory _factory;  // the plain one: every event in this process
  OmegaPiAnalysis _analysis;
  boost::shared_ptr<OmegaPiLh> _lh;
  // Set by build() and afterwards only exchanged for a finished layout, so it is not null in a
  // constructed object.
  std::unique_ptr<FitParameterLayout> _layout;
};

// The source tree named by a str or a path; none for None.
std::optional<std::string> sourcePath(const py::object& sourceDir) {
  if (sourceDir.is_none()) return std::nullopt;
  // os.fspath takes strings and path objects and raises a TypeError for other types, such as a
  // number passed by mistake. It calls Python, so the GIL must be held.
  return py::str(py::module_::import("os").attr("fspath")(sourceDir)).cast<std::string>();
}

// The pool runs on the machine's hardware threads (gradfit's default) until
// a number is asked for; then that number holds until another is asked for.
void setThreads(const std::optional<unsigned int>& threads) {
  // Shared by the whole process and not kept per Analysis. It is read and set before the GIL is
  // released, so two Python threads cannot change it at the same time. After set_threads(4), an
  // Analysis made with threads=None returns early and the pool keeps 4; if that Analysis is the
  // first request, 0 is passed on.
  static bool settled = false;
  if (settled && !threads) return;
  settled = true;
  py::gil_scoped_release release;
  ThreadPool::instance().setThreads(threads.value_or(0));
}

// The words must match exactly. The level variable has no value on the path for unknown words,
// which returns before it is used.
bool setLogLevel(const std::string& word) {
  log4cpp::Priority::PriorityLevel level;
  if (word == "debugging") level = log4cpp::Priority::DEBUG;
  else if (word == "trace" || word == "routine") level = log4cpp::Priority::INFO;
  else if (word == "warning") level = log4cpp::Priority::WARN;
  else if (word == "error") level = log4cpp::Priority::ERROR;
  else return false;
  ErrLogger::instance()->setLevel(level);
  return true;
}

// Goes through text: the C++ value is written as JSON and read by Python's json module, which
// gives ordinary dicts, lists and numbers. Needs the GIL.
py::object fromJson(const jsonio::Json& j) { return py::module_::import("json").attr("loads")(j.dump()); }

HistogramData histogramData(const TH1F& h) {
  const int n = h.GetNbinsX();
  HistogramData d;
  d.name = h.GetName();
  d.title = h.GetTitle();
  // ROOT numbers the bins from 1, with bin 0 for the underflow and n + 1 for the overflow, so the
  // loop covers the regular bins only. Reading each low edge also works for bins of unequal width.
  for (int b = 1; b <= n; ++b) {
    d.edges.push_back(h.GetBinLowEdge(b));
    d.values.push_back(h.GetBinContent(b));
    d.errors.push_back(h.GetBinError(b));
  }
  // The upper edge of the last bin closes the list: 50 bins give 51 edges.
  d.edges.push_back(h.GetXaxis()->GetBinUpEdge(n));
  d.underflow = h.GetBinContent(0);
  d.overflow = h.GetBinContent(n + 1);
  d.entries = h.GetEntries();
  return d;
}

// The histograms OmegaPiHist writes for the couplings values, read from the
// file object before it is written: to file, or to a temporary folder that
// is removed again.
std::vector<HistogramData> resultHistograms(const Analysis& a, const std::vector<double>& values,
                                            const std::vector<std::vector<double>>& covariance,
                                            const std::string& file) {
  // An empty path asks for the temporary folder. The folder name stays empty when the caller named
  // a file, and the clean-up below uses that to leave the caller's directory alone.
  std::string path = file;
  std::string folder;
  if (path.empty()) {
    // mkdtemp replaces the six X in place with characters that make the name unique, so it needs a
    // writable string, and afterwards the pattern itself holds the name of the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "omegapi-histograms-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the histograms");
    folder = pattern;
    path = folder + "/" + OmegaPiHist::fileName(a.analysis().events->jMax(), a.analysis().events->pbarMom());
  }
  const OmegaPiData::fitParamVal params = alertsAsErrors([&] { return a.layout().toFitParamVal(values); });
  FitReport report;
  report.values = values;
  report.covariance = covariance;
  // The covariance may be empty, in which case the fractions carry no errors. The phase-space
  // integrals are computed anew at each call.
  report.fractions = fitFractions(a.layout(), phaseSpaceIntegrals(a.layout()), values, covariance);
  std::vector<HistogramData> histograms;
  bool written = false;
  {
    // The block ends the life of hist before the temporary folder is removed, so the file is no
    // longer in use by then.
    OmegaPiHist hist(a.likelihood(), params, path);
    addResultHistograms(hist, a.layout(), *a.likelihood(), params, report);
    // The histograms are copied into plain vectors before writeAndClose, because ROOT deletes the
    // objects a file owns when it is closed. Without a file the list stays empty, which is
    // reported below. Objects that are not TH1F are passed over.
    if (hist.file())
      for (const TObject* object : hist.file()->GetListOfObjects())
        if (const TH1F* h = dynamic_cast<const TH1F*>(object)) histograms.push_back(histogramData(*h));
    written = hist.writeAndClose();
  }
  if (!folder.empty()) {
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // cost the caller the histograms already read.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  // A failed write matters only for a file the caller asked for. For the temporary one the bins
  // are already in memory, and the result is returned all the same.
  if (!written && !file.empty()) throw WriteError("the histograms could not be written to " + file);
  if (histograms.empty()) throw std::runtime_error("the histograms could not be made");
  return histograms;
}

}  // namespace

PYBIND11_MODULE(_omegapi, m) {
  m.doc() = "The pbar p -> omega pi0 partial-wave analysis: set-up, likelihood, gradient, fractions, histograms";

  // Static, because the translator below is a lambda without captures, which pybind11 keeps as a
  // plain function pointer and calls long after this initialisation has returned.
  static py::exception<AnalysisError> analysisError(m, "AnalysisError", PyExc_ValueError);
  analysisError.doc() = "The analysis cannot be set up from this input (the programs' ALERT).";
  // pybind11 tries the translator registered last first, so these types are handled before its
  // default rule turns a runtime_error into RuntimeError. An exception that matches no handler
  // leaves the lambda and goes on to the next translator.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const AnalysisError& e) {
      PyErr_SetString(analysisError.ptr(), e.what());
    } catch (const AlertError& e) {
      PyErr_SetString(analysisError.ptr(), withoutLocation(e.what()).c_str());
    } catch (const WriteError& e) {
      PyErr_SetString(PyExc_OSError, e.what());
    }
  });

  m.def(
      "set_threads",
      [](const std::optional<unsigned int>& threads) { setThreads(threads ? *threads : 0u); },
      py::arg("threads") = py::none(),
      "Threads of the library's one pool (the likelihood sums and the event set-up), for every Analysis of the "
      "process; None or 0: the machine's hardware threads.  An Analysis made with threads=None keeps the "
      "number.");
  m.def("threads", [] { return ThreadPool::instance().threads(); }, "Threads of the library's pool.");
  m.def("set_log_level", &setLogLevel, py::arg("word"),
        "The log level by gradfit's -msg words: debugging, trace, routine, warning, error; False for another "
        "word (the level is then unchanged).");
  // One standard deviation raises the negative natural log-likelihood by 0.5. The function here
  // uses decimal logarithms, so the rise is 0.5 log10(e), about 0.217. A minimiser left at 0.5
  // would report errors that are too large.
  m.attr("errordef") = 0.5 * std::log10(std::exp(1.));

  py::class_<ParameterInfo>(m, "Parameter", "One fit parameter of the layout shared by gradfit and evofit.")
      .def_readonly("index", &ParameterInfo::index)
      .def_readonly("name", &ParameterInfo::name)
      .def_readonly("kind", &ParameterInfo::kind, "\"magnitude\" or \"phase\"")
      .def_readonly("start", &ParameterInfo::start, "gradfit's first start point")
      .def_readonly("step", &ParameterInfo::step, "gradfit's initial step")
      .def_readonly("lower", &ParameterInfo::lower)
      .def_readonly("upper", &ParameterInfo::upper)
      .def_readonly("group", &ParameterInfo::group, "S (singlet), T0 (triplet M = 0), T1 (triplet |M| = 1)")
      .def_readonly("coupling", &ParameterInfo::coupling, "the coupling's name with the group suffix")
      .def_readonly("J", &ParameterInfo::J)
      .def_readonly("P", &ParameterInfo::P)
      .def_readonly("C", &ParameterInfo::C)
      .def_readonly("L", &ParameterInfo::L, "omega pi0 orbital angular momentum")
      .def_readonly("S", &ParameterInfo::S, "pbar p spin")
      .def_readonly("reflection", &ParameterInfo::reflection, "(-1)^(L-J)")
      .def_property_readonly("is_phase", [](const ParameterInfo& p) { return p.kind == "phase"; })
      .def_property_readonly("limits", [](const ParameterInfo& p) { return py::make_tuple(p.lower, p.upper); })
      .def("__repr__", [](const ParameterInfo& p) {
        // The numbers go through Python's own repr, which prints the shortest form that reads back
        // to the same double, where std::to_string would cut to six decimals. A magnitude ends in
        // "start 0.5, limits (0.0, 1.0))".
        return "Parameter(" + std::to_string(p.index) + ", '" + p.name + "', " + p.kind + ", start " +
               py::repr(py::float_(p.start)).cast<std::string>() + ", limits (" +
               py::repr(py::float_(p.lower)).cast<std::string>() + ", " +
               py::repr(py::float_(p.upper)).cast<std::string>() + "))";
      });

  // The array properties build a new numpy array at each access, so changing a returned array does
  // not change the histogram. Code that reads one in a loop should keep it in a variable.
  py::class_<HistogramData>(m, "Histogram", "One histogram of the result file: bins 1..n of a TH1F.")
      .def_readonly("name", &HistogramData::name)
      .def_readonly("title", &HistogramData::title)
      .def_property_readonly("edges", [](const HistogramData& h) { return numpyArray(h.edges); }, "n + 1 bin edges")
      .def_property_readonly("values", [](const HistogramData& h) { return numpyArray(h.values); },
                             "n bin contents")
      .def_property_readonly("errors", [](const HistogramData& h) { return numpyArray(h.errors); }, "n bin errors")
      .def_readonly("underflow", &HistogramData::underflow)
      .def_readonly("overflow", &HistogramData::overflow)
      .def_readonly("entries", &HistogramData::entries)
      .def_property_readonly("centers",
                             [](const HistogramData& h) {
                               std::vector<double> c;
                               // Written as i + 1 < size, so that an empty list of edges gives no
                               // centre instead of wrapping around below zero. Edges 0, 2 and 6
                               // give the centres 1 and 4.
                               for (size_t i = 0; i + 1 < h.edges.size(); ++i)
                                 c.push_back(0.5 * (h.edges[i] + h.edges[i + 1]));
                               return numpyArray(c);
                             })
      .def("__repr__", [](const HistogramData& h) {
        return "Histogram('" + h.name + "', " + std::to_string(h.values.size()) + " bins)";
      });

  py::class_<Analysis>(m, "Analysis")
      .def(py::init([](const py::object& sourceDirObject, unsigned int jmax, unsigned int pbarmom,
                       const std::optional<unsigned int>& threads) {
             // The order matters: the path is converted and setThreads called while the GIL is
             // held, since setThreads releases it itself. Only then is it released for the long
             // set-up, which works on C++ data alone.
             const std::optional<std::string> sourceDir = sourcePath(sourceDirObject);
             setThreads(threads);
             py::gil_scoped_release release;
             return std::make_unique<Analysis>(sourceDir, jmax, pbarmom);
           }),
           py::arg("source_dir") = py::none(), py::arg("jmax") = 3, py::arg("pbarmom") = 600, py::arg("threads") = py::none())
      .def_static(
          "from_arrays",
          [](const py::object& data, const py::object& mc, unsigned int jmax, unsigned int pbarmom,
             const std::optional<unsigned int>& threads, const std::optional<std::vector<double>>& dataWeights,
             const std::optional<std::vector<double>>& mcWeights, const py::object& background,
             const py::object& backgroundWeights) {
            // The arrays are checked before anything else happens, so input of the wrong shape
            // leaves the thread number as it was.
            const EventArray dataEvents = eventArray(data, "data");
            const EventArray mcEvents = eventArray(mc, "mc");
            ArrayWeights weights;
            weights.data = dataWeights;
            weights.mc = mcWeights;
            if (!background.is_none()) weights.backgroundEvents = eventArray(background, "background");
            // A single number is one scale for all background events, so -0.5 sets
            // backgroundScale. Any other value except None is read as a list with one weight per
            // event. None leaves both unset.
            if (py::isinstance<py::float_>(backgroundWeights) || py::isinstance<py::int_>(backgroundWeights))
              weights.backgroundScale = backgroundWeights.cast<double>();
            else if (!backgroundWeights.is_none())
              weights.background = backgroundWeights.cast<std::vector<double>>();
            setThreads(threads);
            // Declared after the arrays, so it is destroyed first and the GIL is held again when
            // they drop their Python references. The constructor takes them by reference for the
            // same reason: copying an EventArray there would change a reference count without the
            // GIL.
            py::gil_scoped_release release;
            return std::make_unique<Analysis>(dataEvents, mcEvents, jmax, pbarmom, weights);
          },
          py::arg("data"), py::arg("mc"), py::arg("jmax") = 3, py::arg("pbarmom") = 600,
          py::arg("threads") = py::none(), py::arg("data_weights") = py::none(), py::arg("mc_weights") = py::none(),
          py::arg("background") = py::none(), py::arg("background_weights") = py::none(),
          "Events from arrays; data_weights, mc_weights: one weight per event; background: events that join the "
          "data with background_weights (one per event, or one number for all; default -1)")
      .def(
          "set_waves",
          [](Analysis& a, const std::vector<std::string>& waves, const std::vector<std::string>& exclude) {
            a.setWaves(WaveSetRequest{waves, exclude});
          },
          py::arg("waves") = std::vector<std::string>(), py::arg("exclude") = std::vector<std::string>(),
          "Fit only these waves (coupling names, names without the group suffix, or J^PC such as '3+-'), without "
          "those of exclude; the others are fixed at 0 and have no parameter. No names: every coupling.")
      .def_property_readonly(
          "fitted_couplings",
          [](const Analysis& a) {
            std::vector<std::string> names;
            for (const FitCoupling& c : a.layout().couplings()) names.push_back(c.name);
            return names;
          },
          "The couplings the parameters belong to, in their order.")
      .def(
          "__call__",
          [](const Analysis& a, const py::args& args) {
            // The arguments are Python objects and must be converted before the GIL is released;
            // the evaluation then needs only the C++ vector. Other Python threads can run
            // meanwhile.
            const std::vector<double> x = a.parameterVector(args);
            py::gil_scoped_release release;
            return a.value(x);
          },
          "The negative log-likelihood (decimal logarithms) at x, as gradfit's Migrad function: a(x) or a(*x).")
      .def(
          "grad",
          [](const Analysis& a, const py::args& args) {
            const std::vector<double> x = a.parameterVector(args);
            // The array is allocated while the GIL is held, because that creates a Python object.
            // The inner block then only writes numbers into its memory, and it ends before the
            // array is returned.
            py::array_t<double> result(x.size());
            {
              py::gil_scoped_release release;
              std::vector<double> g;
              a.valueAndGradient(x, g);
              // The result was sized from x, so this relies on the gradient having exactly one
              // entry per parameter.
              std::copy(g.begin(), g.end(), result.mutable_data());
            }
            return result;
          },
          "The exact gradient of a(x) with respect to the parameters: grad(x) or grad(*x).")
      .def(
          "value_and_grad",
          [](const Analysis& a, const py::args& args) {
            const std::vector<double> x = a.parameterVector(args);
            py::array_t<double> result(x.size());
            // Declared outside the block, because the tuple that takes it can be made only after
            // the GIL has been taken back.
            double value;
            {
              py::gil_scoped_release release;
              std::vector<double> g;
              value = a.valueAndGradient(x, g);
              std::copy(g.begin(), g.end(), result.mutable_data());
            }
            return py::make_tuple(value, result);
          },
          "a(x) and grad(x) from one pass over the data.")
      .def(
          "fit_fractions",
          [](const Analysis& a, const py::object& x, const py::object& cov) {
            // Wrapping x in a tuple of one sends it through the same conversion and size check as
            // a(x). The separate-numbers style is not available here, since the second argument is
            // the covariance.
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            const std::vector<std::vector<double>> covariance = a.covarianceMatrix(cov);
            const FitFractions f = fitFractions(a.layout(), phaseSpaceIntegrals(a.layout()), values, covariance);
            return fromJson(fractionsJson(f));
          },
          py::arg("x"), py::arg("cov") = py::none(),
          "The fit fractions at x with errors from the covariance cov (None: no errors), as the fitFractions of "
          "gradfit's JSON result.")
      .def(
          "projections",
          [](const Analysis& a, const py::object& x, const py::object& cov, const py::object& rootFile) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            const std::vector<std::vector<double>> covariance = a.covarianceMatrix(cov);
            // A path object is accepted as well, through its string form. None gives an empty
            // path, which makes resultHistograms work in a temporary folder.
            const std::string file = rootFile.is_none() ? std::string() : py::str(rootFile).cast<std::string>();
            std::vector<HistogramData> histograms;
            {
              py::gil_scoped_release release;
              histograms = resultHistograms(a, values, covariance, file);
            }
            py::dict result;
            // The dict gets copies, independent of the vector that ends with this call. Histograms
            // are found by name, so of two with the same name only the later one would remain.
            for (const HistogramData& h : histograms) result[py::str(h.name)] = h;
            return result;
          },
          py::arg("x"), py::arg("cov") = py::none(), py::arg("root_file") = py::none(),
          "The histograms of gradfit's ROOT file for the couplings x (with the fit fractions' errors from cov), "
          "as a dict of name -> Histogram; with root_file, that file is written too.")
      .def_property_readonly("parameters", &Analysis::parameters,
                             "The fit parameters in the order of x: names, start values, limits, magnitude or "
                             "phase, the coupling's quantum numbers.")
      .def_property_readonly("names",
                             [](const Analysis& a) {
                               std::vector<std::string> names;
                               for (const FitParameter& p : a.layout().parameters()) names.push_back(p.name);
                               return names;
                             })
      .def_property_readonly("start",
                             [](const Analysis& a) {
                               std::vector<double> start;
                               for (const FitParameter& p : a.layout().parameters()) start.push_back(p.start);
                               return numpyArray(start);
                             },
                             "gradfit's first start point: every magnitude 0.5, every phase 0.")
      .def_property_readonly("limits",
                             [](const Analysis& a) {
                               py::list limits;
                               for (const FitParameter& p : a.layout().parameters())
                                 limits.append(py::make_tuple(p.lower, p.upper));
                               return limits;
                             },
                             "gradfit's limits: magnitudes in [0, 1], phases in [-pi, pi].")
      // The parameter names for iminuit: func_code is what iminuit 2.11
      // reads, _parameters what later versions read (no limits: a fit sets
      // them itself, e.g. m.limits = a.limits).
      .def_property_readonly("func_code",
                             [](const Analysis& a) {
                               // Made from the current layout at each access, so it follows
                               // set_waves. A minimiser that read the names earlier keeps the old
                               // ones and has to be created again.
                               py::list names;
                               for (const FitParameter& p : a.layout().parameters()) names.append(p.name);
                               return py::module_::import("types").attr("SimpleNamespace")(
                                   py::arg("co_varnames") = py::tuple(names),
                                   py::arg("co_argcount") = a.layout().size());
                             })
      .def_property_readonly("_parameters",
                             [](const Analysis& a) {
                               py::dict parameters;
                               // A Python dict keeps the order of insertion, so the names come out
                               // in the order of x. The values are None because no limits are
                               // passed on this way.
                               for (const FitParameter& p : a.layout().parameters())
                                 parameters[py::str(p.name)] = py::none();
                               return parameters;
                             })
      .def_property_readonly("errordef", [](const Analysis&) { return 0.5 * std::log10(std::exp(1.)); },
                             "0.5 log10(e): the rise of the decimal log-likelihood by one standard deviation.")
      .def_property_readonly("jmax", [](const Analysis& a) { return a.analysis().events->jMax(); })
      .def_property_readonly("pbarmom", [](const Analysis& a) { return a.analysis().events->pbarMom(); })
      .def_property_readonly("n_data", [](const Analysis& a) { return a.analysis().nData; })
      .def_property_readonly("n_mc", [](const Analysis& a) { return a.analysis().nMc; })
      .def_property_readonly("input_files",
                             [](const Analysis& a) {
                               py::list files;
                               for (const EventFileRecord& f : a.analysis().inputFiles) {
                                 py::dict d;
                                 d["sample"] = f.sample;
                                 d["file"] = f.file;
                                 d["events"] = f.events;
                                 d["stoppedEarly"] = f.stoppedEarly;
                                 // The key exists only for a file whose reading stopped early, so
                                 // callers should look at stoppedEarly before they ask for the
                                 // reason.
                                 if (f.stoppedEarly) d["reason"] = f.reason;
                                 files.append(d);
                               }
                               return files;
                             },
                             "What each event file gave, as in the JSON result (empty for arrays).")
      .def("__repr__",
           [](const Analysis& a) {
             return "omegapi.Analysis(jmax " + std::to_string(a.analysis().events->jMax()) + ", pbarmom " +
                    std::to_string(a.analysis().events->pbarMom()) + ", " +
                    std::to_string(a.analysis().nData) + " data and " +
                    std::to_string(a.analysis().nMc) + " MC events, " +
                    std::to_string(a.layout().size()) + " parameters)";
           })
      .def(
          "_cxx_seconds_per_call",
          [](const Analysis& a, const py::object& x, size_t calls, bool gradient) {
            // Conversion and size check happen before the clock starts, so the time contains
            // neither Python objects nor the GIL handling.
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            py::gil_scoped_release release;
            std::vector<double> g;
            // Volatile, so that each result has to be stored and the compiler cannot drop calls
            // whose value nobody reads.
            volatile double sink = 0.;
            const auto start = std::chrono::steady_clock::now();
            // The gradient vector is reused from call to call, so its memory need not be allocated
            // again for each one.
            for (size_t i = 0; i < calls; ++i) sink = gradient ? a.valueAndGradient(values, g) : a.value(values);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (void)sink;
            // With calls = 0 the division is by 1 and the result is just the time of the empty
            // loop, not a division by zero.
            return seconds / static_cast<double>(calls > 0 ? calls : 1);
          },
          py::arg("x"), py::arg("calls"), py::arg("gradient") = false,
          "Seconds per call of the C++ value (or value and gradient) path alone, for the call-overhead "
          "benchmark.");
}
