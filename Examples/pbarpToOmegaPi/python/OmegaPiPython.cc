// The omega pi0 analysis as a Python extension (_omegapi, wrapped by the
// package omegapi): the set-up road of the programs from the event files or
// from numpy arrays, the likelihood with its exact gradient and Hessian for
// iminuit, gradfit's errors, fit sequence and profiles, the fit fractions
// and the histograms of the result file.
//
// Evaluations release the GIL and run on the library's thread pool, on the
// threads of their Analysis.  An Analysis pickles as the inputs it was made
// from and is made again from them on loading.

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Examples/pbarpToOmegaPi/python/PythonAnalysis.hh"
#include "Examples/pbarpToOmegaPi/python/PythonErrors.hh"
#include "Examples/pbarpToOmegaPi/python/PythonEventArrays.hh"
#include "Examples/pbarpToOmegaPi/python/PythonFit.hh"
#include "Examples/pbarpToOmegaPi/python/PythonHistograms.hh"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

int integral(const Spin& s) { return static_cast<int>(std::lround(static_cast<double>(s))); }

// One fit parameter as Python sees it.
struct ParameterInfo {
  size_t index;
  std::string name;
  std::string kind;  // "magnitude" or "phase"
  double start, step, lower, upper;
  std::string group;     // "S", "T0", "T1"
  std::string coupling;  // JPCLS name and group suffix
  int J, P, C, L, S;
  int reflection;
};

std::vector<ParameterInfo> parameterList(const FitParameterLayout& layout) {
  std::vector<ParameterInfo> list;
  for (size_t i = 0; i < layout.size(); ++i) {
    const FitParameter& p = layout.parameters()[i];
    const FitCoupling* coupling = nullptr;
    for (const FitCoupling& c : layout.couplings())
      if (c.group == p.group && c.coupling == p.coupling) coupling = &c;
    const JPCLS& s = *coupling->state;
    list.push_back(ParameterInfo{i, p.name, p.isPhase ? "phase" : "magnitude", p.start, p.step, p.lower, p.upper,
                                 FitParameterLayout::groupSuffix(p.group), coupling->name, integral(s.J), s.P, s.C,
                                 integral(s.L), integral(s.S), coupling->reflection});
  }
  return list;
}

py::array_t<double> numpyArray(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }

py::object fromJson(const jsonio::Json& j) { return py::module_::import("json").attr("loads")(j.dump()); }

// The classes of the pure-Python part (omegapi._results).
py::object resultClass(const char* name) { return py::module_::import("omegapi._results").attr(name); }

// The source tree named by a str or a path; none for None.
std::optional<std::string> sourcePath(const py::object& sourceDir) {
  if (sourceDir.is_none()) return std::nullopt;
  return py::str(py::module_::import("os").attr("fspath")(sourceDir)).cast<std::string>();
}

bool setLogLevel(const std::string& word) {
  log4cpp::Priority::PriorityLevel level;
  if (word == "debugging") level = log4cpp::Priority::DEBUG;
  else if (word == "trace" || word == "routine") level = log4cpp::Priority::INFO;
  else if (word == "warning") level = log4cpp::Priority::WARN;
  else if (word == "error") level = log4cpp::Priority::ERROR;
  else
    throw py::value_error("the log level is one of gradfit's -msg words: debugging, trace, routine, warning, "
                          "error; not '" + word + "'");
  ErrLogger::instance()->setLevel(level);
  return true;
}

std::unique_ptr<Analysis> analysisFromFiles(const py::object& sourceDirObject, unsigned int jmax,
                                            unsigned int pbarmom, const py::object& threadsObject, bool cache) {
  const std::optional<std::string> sourceDir = sourcePath(sourceDirObject);
  const std::optional<unsigned int> threads = sessionThreads::checked(threadsObject);
  sessionThreads::ensurePool(threads.value_or(0));
  std::unique_ptr<Analysis> a;
  {
    py::gil_scoped_release release;
    a = std::make_unique<Analysis>(sourceDir, jmax, pbarmom, threads.value_or(0), cache);
  }
  // A copy loaded elsewhere reads the same tree, whatever the environment
  // says there.
  const char* fromEnvironment = std::getenv("CMAKE_SOURCE_DIR");
  a->inputKind = "files";
  a->inputs = py::dict();
  a->inputs["source_dir"] = sourceDir ? py::object(py::str(*sourceDir))
                                      : (fromEnvironment ? py::object(py::str(fromEnvironment)) : py::none());
  a->inputs["jmax"] = jmax;
  a->inputs["pbarmom"] = pbarmom;
  a->inputs["threads"] = threadsObject;
  a->inputs["cache"] = cache;
  return a;
}

std::unique_ptr<Analysis> analysisFromArrays(const py::object& data, const py::object& mc, unsigned int jmax,
                                             unsigned int pbarmom, const py::object& threadsObject,
                                             const std::optional<std::vector<double>>& dataWeights,
                                             const std::optional<std::vector<double>>& mcWeights,
                                             const py::object& background, const py::object& backgroundWeights) {
  const EventArray dataEvents = eventArray(data, "data");
  const EventArray mcEvents = eventArray(mc, "mc");
  ArrayWeights weights;
  weights.data = dataWeights;
  weights.mc = mcWeights;
  if (!background.is_none()) weights.backgroundEvents = eventArray(background, "background");
  if (py::isinstance<py::float_>(backgroundWeights) || py::isinstance<py::int_>(backgroundWeights))
    weights.backgroundScale = backgroundWeights.cast<double>();
  else if (!backgroundWeights.is_none())
    weights.background = backgroundWeights.cast<std::vector<double>>();
  const std::optional<unsigned int> threads = sessionThreads::checked(threadsObject);
  sessionThreads::ensurePool(threads.value_or(0));
  std::unique_ptr<Analysis> a;
  {
    py::gil_scoped_release release;
    a = std::make_unique<Analysis>(dataEvents, mcEvents, jmax, pbarmom, threads.value_or(0), weights);
  }
  // Copies: the caller may change its arrays afterwards.
  const py::object copy = py::module_::import("numpy").attr("array");
  a->inputKind = "arrays";
  a->inputs = py::dict();
  a->inputs["data"] = copy(dataEvents.array);
  a->inputs["mc"] = copy(mcEvents.array);
  a->inputs["jmax"] = jmax;
  a->inputs["pbarmom"] = pbarmom;
  a->inputs["threads"] = threadsObject;
  a->inputs["data_weights"] = py::cast(dataWeights);
  a->inputs["mc_weights"] = py::cast(mcWeights);
  a->inputs["background"] = weights.backgroundEvents ? copy(weights.backgroundEvents->array) : py::none();
  a->inputs["background_weights"] = weights.backgroundScale ? py::cast(*weights.backgroundScale)
                                                            : py::cast(weights.background);
  return a;
}

// The error fields of gradfit's result at x.
py::dict errorFields(const Analysis& a, const std::vector<double>& x) {
  jsonio::Json j;
  {
    py::gil_scoped_release release;
    j = errorsAt(a, x);
  }
  return fromJson(j);
}

}  // namespace

PYBIND11_MODULE(_omegapi, m) {
  m.doc() = "The pbar p -> omega pi0 partial-wave analysis: set-up, likelihood, gradient, Hessian, errors, fit, "
            "fractions, histograms";

  static py::exception<AnalysisError> analysisError(m, "AnalysisError", PyExc_ValueError);
  analysisError.doc() = "The analysis cannot be set up from this input (the programs' ALERT); a ValueError.";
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
      "set_threads", [](const py::object& threads) { sessionThreads::setDefault(sessionThreads::checked(threads)); },
      py::arg("threads") = py::none(),
      "set_threads(threads=None)\n\n"
      "The session's default number of threads: that of every Analysis made with threads=None, now and later "
      "(an Analysis with its own number keeps it).  None or 0: the machine's hardware threads.  TypeError "
      "unless a whole number, ValueError below 0 or above 1024.");
  m.def("threads", &sessionThreads::defaultThreads,
        "The session's default number of threads (see set_threads; a.threads is an Analysis' own).");
  m.def("set_log_level", &setLogLevel, py::arg("word"),
        "set_log_level(word)\n\n"
        "The level of the log on standard output by gradfit's -msg words: debugging, trace, routine (every "
        "INFO line), warning (the level after import), error.  ValueError for another word.");
  m.attr("errordef") = 0.5 * std::log10(std::exp(1.));

  py::class_<ParameterInfo>(m, "Parameter", "One fit parameter of the layout shared by gradfit and evofit.")
      .def_readonly("index", &ParameterInfo::index, "its place in x")
      .def_readonly("name", &ParameterInfo::name, "gradfit's name: the coupling and 'r' (magnitude) or 'phi'")
      .def_readonly("kind", &ParameterInfo::kind, "\"magnitude\" or \"phase\"")
      .def_readonly("start", &ParameterInfo::start, "gradfit's first start point")
      .def_readonly("step", &ParameterInfo::step, "gradfit's initial step")
      .def_readonly("lower", &ParameterInfo::lower, "gradfit's lower limit (0 or -pi)")
      .def_readonly("upper", &ParameterInfo::upper, "gradfit's upper limit (1 or pi)")
      .def_readonly("group", &ParameterInfo::group, "S (singlet), T0 (triplet M = 0), T1 (triplet |M| = 1)")
      .def_readonly("coupling", &ParameterInfo::coupling, "the coupling's name with the group suffix")
      .def_readonly("J", &ParameterInfo::J, "total angular momentum")
      .def_readonly("P", &ParameterInfo::P, "parity")
      .def_readonly("C", &ParameterInfo::C, "C-parity")
      .def_readonly("L", &ParameterInfo::L, "omega pi0 orbital angular momentum")
      .def_readonly("S", &ParameterInfo::S, "pbar p spin")
      .def_readonly("reflection", &ParameterInfo::reflection, "(-1)^(L-J)")
      .def_property_readonly("is_phase", [](const ParameterInfo& p) { return p.kind == "phase"; },
                             "True for a phase (radians), False for a magnitude")
      .def_property_readonly("limits", [](const ParameterInfo& p) { return py::make_tuple(p.lower, p.upper); },
                             "(lower, upper)")
      .def("__repr__",
           [](const ParameterInfo& p) {
             return "Parameter(" + std::to_string(p.index) + ", '" + p.name + "', " + p.kind + ", start " +
                    py::repr(py::float_(p.start)).cast<std::string>() + ", limits (" +
                    py::repr(py::float_(p.lower)).cast<std::string>() + ", " +
                    py::repr(py::float_(p.upper)).cast<std::string>() + "))";
           })
      .def("__eq__",
           [](const ParameterInfo& a, const ParameterInfo& b) {
             return a.index == b.index && a.name == b.name && a.coupling == b.coupling && a.start == b.start &&
                    a.lower == b.lower && a.upper == b.upper;
           })
      .def(py::pickle(
          [](const ParameterInfo& p) {
            return py::make_tuple(p.index, p.name, p.kind, p.start, p.step, p.lower, p.upper, p.group, p.coupling,
                                  py::make_tuple(p.J, p.P, p.C, p.L, p.S), p.reflection);
          },
          [](const py::tuple& t) {
            if (t.size() != 11) throw std::runtime_error("not the state of a Parameter");
            const py::tuple q = t[9].cast<py::tuple>();
            return ParameterInfo{t[0].cast<size_t>(),      t[1].cast<std::string>(), t[2].cast<std::string>(),
                                 t[3].cast<double>(),      t[4].cast<double>(),      t[5].cast<double>(),
                                 t[6].cast<double>(),      t[7].cast<std::string>(), t[8].cast<std::string>(),
                                 q[0].cast<int>(),         q[1].cast<int>(),         q[2].cast<int>(),
                                 q[3].cast<int>(),         q[4].cast<int>(),         t[10].cast<int>()};
          }));

  bindHistograms(m);

  py::class_<Analysis>(m, "Analysis",
                       "gradfit's analysis of pbar p -> omega pi0: its set-up, likelihood, errors and fit.\n\n"
                       "Analysis(source_dir=None, jmax=3, pbarmom=600, threads=None, cache=False)\n"
                       "    the event files of the beam momentum (600 or 1940 MeV/c) under the source tree "
                       "(None: $CMAKE_SOURCE_DIR) with the particle table, gradfit's checks and messages; "
                       "AnalysisError (a ValueError) where gradfit ends with an ALERT.\n"
                       "Analysis.from_arrays(data, mc, jmax=3, pbarmom=600, threads=None)\n"
                       "    the same from numpy arrays of events.\n"
                       "threads: of this analysis' sums (None: the session's default, see set_threads).\n"
                       "It pickles (and deep-copies) as its inputs and is set up again from them.")
      .def(py::init(&analysisFromFiles), py::arg("source_dir") = py::none(), py::arg("jmax") = 3,
           py::arg("pbarmom") = 600, py::arg("threads") = py::none(), py::arg("cache") = false,
           "Analysis(source_dir=None, jmax=3, pbarmom=600, threads=None, cache=False)\n\n"
           "gradfit's set-up from the event files: Particle/pdt.table and "
           "Examples/pbarpToOmegaPi/data/510_0600.dat with its MC file (pbarmom 600) or those of 1940 MeV/c "
           "under source_dir (a str or path; None: $CMAKE_SOURCE_DIR), the same checks and messages.  "
           "jmax: the largest J of the waves, 1 to 10.  threads: of this analysis' sums (None: the session's "
           "default, see set_threads; 1 to 1024).  cache: the prepared events from and into the cache beside the "
           "data file, as gradfit -cache (a second set-up of the same files, or of a pickle of this analysis, "
           "then skips preparing them).  Raises AnalysisError (a ValueError) with gradfit's ALERT for "
           "a missing or unreadable file, an unphysical event, an unknown momentum or jmax; ValueError or "
           "TypeError for bad threads.")
      .def_static("from_arrays", &analysisFromArrays, py::arg("data"), py::arg("mc"), py::arg("jmax") = 3,
                  py::arg("pbarmom") = 600, py::arg("threads") = py::none(), py::arg("data_weights") = py::none(),
                  py::arg("mc_weights") = py::none(), py::arg("background") = py::none(),
                  py::arg("background_weights") = py::none(),
                  "from_arrays(data, mc, jmax=3, pbarmom=600, threads=None, data_weights=None, mc_weights=None, "
                  "background=None, background_weights=None) -> Analysis\n\n"
                  "gradfit's set-up from events in arrays of the shape (N, 3, 4) of real floating-point numbers: "
                  "per event the omega and the recoil pi0 in either order, then the pi0 of the omega decay, each "
                  "(E, px, py, pz) in MeV, as in the event files (np.loadtxt(file).reshape(-1, 3, 4) reads "
                  "one).  The same event checks and records: the arrays of the event files give the file "
                  "set-up's likelihood to the last bit.\n"
                  "jmax: the largest J of the waves, 1 to 10.  pbarmom: the beam momentum in MeV/c, 600 or 1940 "
                  "as for the programs; it names the sample and the result file, the kinematics come from the "
                  "four-vectors.  threads: of this analysis' sums (None: the session's default).\n"
                  "data_weights, mc_weights: one weight per event; background: events (the same shape) that join "
                  "the data with background_weights (one per event, or one number for all; default -1): the "
                  "weighted likelihood, with sandwich errors in fit() and covariance().\n"
                  "Raises TypeError for complex, integer or non-numeric arrays, ValueError for another shape, "
                  "no event, or energies below the pi0 mass (GeV instead of MeV), AnalysisError (a "
                  "ValueError) naming the first event the kinematics cannot take, an unknown pbarmom or jmax, or bad weights.")
      .def(
          "set_waves",
          [](Analysis& a, const std::vector<std::string>& waves, const std::vector<std::string>& exclude) {
            a.setWaves(WaveSetRequest{waves, exclude});
          },
          py::arg("waves") = std::vector<std::string>(), py::arg("exclude") = std::vector<std::string>(),
          "set_waves(waves=[], exclude=[])\n\n"
          "Fit only these waves (coupling names, names without the group suffix, or J^PC such as '3+-'), without "
          "those of exclude, as gradfit -waves / -exclude; the others are fixed at 0 and have no parameter "
          "(a.parameters, x, the fit and the errors follow).  No names: every coupling.  AnalysisError naming "
          "the valid names for an unknown one.")
      .def_property_readonly(
          "fitted_couplings",
          [](const Analysis& a) {
            std::vector<std::string> names;
            for (const FitCoupling& c : a.layout().couplings()) names.push_back(c.name);
            return names;
          },
          "The couplings the parameters belong to, in their order (list of str).")
      .def(
          "__call__",
          [](const Analysis& a, const py::args& args) {
            const std::vector<double> x = a.parameterVector(args);
            py::gil_scoped_release release;
            return a.value(x);
          },
          "a(x) or a(*x): the negative log-likelihood (decimal logarithms) at x, as gradfit's Migrad function "
          "(its 'current LH = ').  x: the len(a.parameters) parameters in their order.")
      .def(
          "grad",
          [](const Analysis& a, const py::args& args) {
            const std::vector<double> x = a.parameterVector(args);
            py::array_t<double> result(x.size());
            {
              py::gil_scoped_release release;
              std::vector<double> g;
              a.valueAndGradient(x, g);
              std::copy(g.begin(), g.end(), result.mutable_data());
            }
            return result;
          },
          "grad(x) or grad(*x): the exact gradient of a(x), a numpy array of len(x).")
      .def(
          "value_and_grad",
          [](const Analysis& a, const py::args& args) {
            const std::vector<double> x = a.parameterVector(args);
            py::array_t<double> result(x.size());
            double value;
            {
              py::gil_scoped_release release;
              std::vector<double> g;
              value = a.valueAndGradient(x, g);
              std::copy(g.begin(), g.end(), result.mutable_data());
            }
            return py::make_tuple(value, result);
          },
          "(a(x), grad(x)) from one pass over the events.")
      .def(
          "hessian",
          [](const Analysis& a, const py::object& x) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            const size_t n = values.size();
            py::array_t<double> result({n, n});
            {
              py::gil_scoped_release release;
              std::vector<double> g, h;
              a.valueGradientAndHessian(values, g, h);
              std::copy(h.begin(), h.end(), result.mutable_data());
            }
            return result;
          },
          py::arg("x"),
          "hessian(x): the exact matrix of second derivatives of a(x), (n, n) numpy array, from one pass over "
          "the events: the matrix gradfit's errors come from (covariance 2 errordef H^-1 at a minimum).")
      .def(
          "covariance",
          [](const Analysis& a, const py::object& x) {
            return resultClass("Covariance")(errorFields(a, a.parameterVector(py::make_tuple(x))));
          },
          py::arg("x"),
          "covariance(x) -> Covariance: gradfit's errors at x, a minimum (e.g. iminuit's): the exact Hessian "
          "with every limit removed, the phases the data leave undetermined (tested by profile fits) and "
          "those without curvature held fixed (zero rows, error NaN), its status and condition number.  "
          "np.asarray(cov) is the (n, n) matrix; fit_fractions and projections take it.")
      .def(
          "errors",
          [](const Analysis& a, const py::object& x) -> py::object {
            const py::object cov = resultClass("Covariance")(errorFields(a, a.parameterVector(py::make_tuple(x))));
            return cov.attr("errors");
          },
          py::arg("x"), "errors(x): the errors of covariance(x), NaN for a parameter held fixed (numpy array).")
      .def(
          "fit",
          [](const Analysis& a, unsigned int nstarts, unsigned int seed, bool minos, bool profiles, bool gradient,
             const std::string& minimizer) {
            if (nstarts == 0) throw py::value_error("nstarts must be at least 1");
            if (minimizer != "migrad" && minimizer != "newton")
              throw py::value_error("the minimizer of the starts is 'migrad' or 'newton', not '" + minimizer + "'");
            GradfitRunConfig config;
            config.nStarts = nstarts;
            config.seed = seed;
            config.minos = minos;
            config.profiles = profiles;
            config.gradient = gradient;
            config.newton = minimizer == "newton";
            jsonio::Json j;
            {
              py::gil_scoped_release release;
              j = gradfitSequence(a, config);
            }
            return resultClass("FitResult")(fromJson(j));
          },
          py::arg("nstarts") = 1, py::arg("seed") = 1, py::arg("minos") = false, py::arg("profiles") = false,
          py::arg("gradient") = false, py::arg("minimizer") = "migrad",
          "fit(nstarts=1, seed=1, minos=False, profiles=False, gradient=False, minimizer='migrad') -> FitResult\n\n"
          "gradfit's whole fit in this process, with the switches of the program (-nstarts, -seed, -minos, "
          "-profiles, -gradient, -minimizer): Migrad (or Newton's minimiser) from the start point and nstarts - 1 random points, each continued "
          "without limits, the errors of the best one, MINOS and the profiles where asked for.  The result "
          "holds the fields of gradfit's JSON file (no file is written).  gradient=True gives Migrad the exact "
          "gradient and the errors the exact Hessian (faster; the program's default is False).")
      .def(
          "profile",
          [](const Analysis& a, const py::object& x, const py::object& parameter, const py::object& fraction,
             const py::object& cov, unsigned int points) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            if (parameter.is_none() == fraction.is_none())
              throw py::value_error("profile takes one of parameter= (a name or index) and fraction= (a J^PC)");
            // The errors set the range and first steps: from cov, else gradfit's at x.
            std::vector<std::vector<double>> covariance = a.covarianceMatrix(cov);
            if (covariance.empty())
              covariance = py::cast<std::vector<std::vector<double>>>(
                  resultClass("Covariance")(errorFields(a, values)).attr("matrix").attr("tolist")());
            std::vector<double> errors;
            for (size_t i = 0; i < values.size(); ++i) {
              const double e = std::sqrt(covariance[i][i]);
              // A parameter held fixed: a third of the circle for a phase.
              errors.push_back(e > 0. && std::isfinite(e) ? e
                                                          : (a.layout().parameters()[i].isPhase ? M_PI / 3. : 0.1));
            }
            jsonio::Json j;
            if (!fraction.is_none()) {
              const std::string wave = py::str(fraction);
              py::gil_scoped_release release;
              j = fractionProfileAt(a, values, errors, covariance, wave);
            } else {
              size_t index = values.size();
              if (py::isinstance<py::str>(parameter)) {
                const std::string name = parameter.cast<std::string>();
                for (size_t i = 0; i < values.size(); ++i)
                  if (a.layout().parameters()[i].name == name) index = i;
                if (index == values.size()) throw py::value_error("no parameter " + name + " (see .names)");
              } else {
                const long i = parameter.cast<long>();
                if (i < 0 || static_cast<size_t>(i) >= values.size())
                  throw py::value_error("parameter index " + std::to_string(i) + " outside 0.." +
                                        std::to_string(values.size() - 1));
                index = static_cast<size_t>(i);
              }
              if (points < 2) throw py::value_error("a profile takes at least 2 points");
              py::gil_scoped_release release;
              j = parameterProfileAt(a, values, errors, index, points);
            }
            return fromJson(j);
          },
          py::arg("x"), py::kw_only(), py::arg("parameter") = py::none(), py::arg("fraction") = py::none(),
          py::arg("cov") = py::none(), py::arg("points") = 13,
          "profile(x, *, parameter=None, fraction=None, cov=None, points=13) -> dict\n\n"
          "The profile likelihood around the minimum x, every other direction refitted without limits, as "
          "gradfit -profiles makes it.  parameter= (a name or index): the parameter from x - 3 to x + 3 errors "
          "in `points` steps: {'parameter', 'values', 'rise', 'valid'}, rise in likelihood units.  "
          "fraction= (a J^PC: '1--' or '1^{--}'): its interval where the profile rises by errordef: "
          "{'name', 'label', 'fraction', 'linearError', 'lower', 'upper', 'lowerFlag', 'upperFlag', 'curve', "
          "'nfcn'}.  The errors that set the ranges come from cov, else from covariance(x).")
      .def(
          "fit_fractions",
          [](const Analysis& a, const py::object& x, const py::object& cov) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            const std::vector<std::vector<double>> covariance = a.covarianceMatrix(cov);
            const FitFractions f = fitFractions(a.layout(), phaseSpaceIntegrals(a.layout()), values, covariance);
            return fromJson(fractionsJson(f));
          },
          py::arg("x"), py::arg("cov") = py::none(),
          "fit_fractions(x, cov=None) -> dict\n\n"
          "The fit fractions at x, as the 'fitFractions' of gradfit's JSON result: 'waves' (J^PC), 'groups', "
          "'couplings', their interferences; each with 'name', 'label', 'fraction' and 'error' (None without "
          "cov).  cov: the (n, n) covariance of x (a Covariance, iminuit's, ...); ValueError unless it is "
          "square of the parameters' size, symmetric and finite.")
      .def(
          "projections",
          [](const Analysis& a, const py::object& x, const py::object& cov, const py::object& rootFile) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            const std::vector<std::vector<double>> covariance = a.covarianceMatrix(cov);
            const std::string file = rootFile.is_none()
                                         ? std::string()
                                         : py::str(py::module_::import("os").attr("fspath")(rootFile)).cast<std::string>();
            std::vector<HistogramData> histograms;
            {
              py::gil_scoped_release release;
              const auto scope = a.threadScope();
              const auto layout = a.layoutNow();
              Analysis::requireLayoutSize(*layout, values);
              histograms = resultHistograms(a.analysis(), *layout, a.likelihood(), values, covariance, file);
            }
            py::dict result;
            for (const HistogramData& h : histograms) result[py::str(h.name)] = h;
            return result;
          },
          py::arg("x"), py::arg("cov") = py::none(), py::arg("root_file") = py::none(),
          "projections(x, cov=None, root_file=None) -> dict of name -> Histogram\n\n"
          "The histograms of gradfit's ROOT file for the couplings x (the fit fractions' errors and the band "
          "of the fit from cov); with root_file, that file is written too (OSError when it cannot be).")
      .def_property_readonly(
          "parameters", [](const Analysis& a) { return parameterList(a.layout()); },
          "The fit parameters in the order of x (list of Parameter): names, start values, limits, magnitude "
          "or phase, the coupling's quantum numbers.")
      .def_property_readonly(
          "names",
          [](const Analysis& a) {
            std::vector<std::string> names;
            for (const FitParameter& p : a.layout().parameters()) names.push_back(p.name);
            return names;
          },
          "The parameter names in the order of x (list of str), gradfit's.")
      .def_property_readonly(
          "start",
          [](const Analysis& a) {
            std::vector<double> start;
            for (const FitParameter& p : a.layout().parameters()) start.push_back(p.start);
            return numpyArray(start);
          },
          "gradfit's first start point: every magnitude 0.5, every phase 0 (numpy array).")
      .def_property_readonly(
          "limits",
          [](const Analysis& a) {
            py::list limits;
            for (const FitParameter& p : a.layout().parameters()) limits.append(py::make_tuple(p.lower, p.upper));
            return limits;
          },
          "gradfit's limits, a list of (lower, upper): magnitudes in [0, 1], phases in [-pi, pi].")
      // The parameter names for iminuit: func_code is what iminuit 2.11
      // reads, _parameters what later versions read (no limits: a fit sets
      // them itself, e.g. m.limits = a.limits).
      .def_property_readonly("func_code",
                             [](const Analysis& a) {
                               py::list names;
                               for (const FitParameter& p : a.layout().parameters()) names.append(p.name);
                               return py::module_::import("types").attr("SimpleNamespace")(
                                   py::arg("co_varnames") = py::tuple(names),
                                   py::arg("co_argcount") = a.layout().size());
                             },
                             "The parameter names as iminuit 2.11 reads them (co_varnames).")
      .def_property_readonly("_parameters",
                             [](const Analysis& a) {
                               py::dict parameters;
                               for (const FitParameter& p : a.layout().parameters())
                                 parameters[py::str(p.name)] = py::none();
                               return parameters;
                             })
      .def_property_readonly("errordef", [](const Analysis&) { return 0.5 * std::log10(std::exp(1.)); },
                             "0.5 log10(e): the rise of the decimal log-likelihood by one standard deviation.")
      .def_property_readonly(
          "jmax", [](const Analysis& a) { return a.analysis().events->jMax(); }, "The largest J of the waves.")
      .def_property_readonly(
          "pbarmom", [](const Analysis& a) { return a.analysis().events->pbarMom(); },
          "The beam momentum in MeV/c (600 or 1940): the sample's and its result file's name.")
      .def_property_readonly(
          "n_data", [](const Analysis& a) { return a.analysis().nData; }, "Data events taken into the fit.")
      .def_property_readonly(
          "n_mc", [](const Analysis& a) { return a.analysis().nMc; },
          "MC (phase-space) events of the normalisation.")
      .def_property(
          "threads", [](const Analysis& a) { return a.threads(); },
          [](Analysis& a, const py::object& threads) {
            a.setThreads(sessionThreads::checked(threads).value_or(0));
            a.inputs["threads"] = threads;
          },
          "The threads of this analysis' sums (set: None or 0 for the session's default, else 1 to 1024); "
          "other analyses keep theirs.")
      .def_property_readonly("input_files",
                             [](const Analysis& a) {
                               py::list files;
                               for (const EventFileRecord& f : a.analysis().inputFiles) {
                                 py::dict d;
                                 d["sample"] = f.sample;
                                 d["file"] = f.file;
                                 d["events"] = f.events;
                                 d["stoppedEarly"] = f.stoppedEarly;
                                 if (f.stoppedEarly) d["reason"] = f.reason;
                                 files.append(d);
                               }
                               return files;
                             },
                             "What each event file gave, as in the JSON result (empty for arrays).")
      .def("__reduce__",
           [](const Analysis& a) {
             const WaveSetRequest& waves = a.layout().waveSet();
             return py::make_tuple(py::module_::import("omegapi._results").attr("restored_analysis"),
                                   py::make_tuple(a.inputKind, a.inputs, waves.waves, waves.exclude));
           })
      .def("__repr__",
           [](const Analysis& a) {
             return "omegapi.Analysis(jmax " + std::to_string(a.analysis().events->jMax()) + ", pbarmom " +
                    std::to_string(a.analysis().events->pbarMom()) + ", " + std::to_string(a.analysis().nData) +
                    " data and " + std::to_string(a.analysis().nMc) + " MC events, " +
                    std::to_string(a.layout().size()) + " parameters)";
           })
      .def(
          "_cxx_seconds_per_call",
          [](const Analysis& a, const py::object& x, size_t calls, const std::string& what) {
            const std::vector<double> values = a.parameterVector(py::make_tuple(x));
            py::gil_scoped_release release;
            std::vector<double> g, h;
            volatile double sink = 0.;
            const auto start = std::chrono::steady_clock::now();
            for (size_t i = 0; i < calls; ++i)
              sink = what == "hessian" ? a.valueGradientAndHessian(values, g, h)
                     : what == "grad"  ? a.valueAndGradient(values, g)
                                       : a.value(values);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            (void)sink;
            return seconds / static_cast<double>(calls > 0 ? calls : 1);
          },
          py::arg("x"), py::arg("calls"), py::arg("what") = "value",
          "Seconds per call of the C++ path alone (what: value, grad or hessian), for the benchmarks.");
}
