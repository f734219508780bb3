/*
 * Sets up one analysis from event files or from arrays, then answers Python's calls for the
 * function value and its derivatives. Both constructors end in build, which needs _analysis in
 * place and makes the likelihood before the layout. A call opens a thread scope, takes its own
 * reference to the layout, checks the size of x against it and runs the likelihood inside
 * alertsAsErrors, so that an ALERT reaches Python as an exception. The session's default thread
 * number lives behind one mutex, and ensurePool grows the shared pool to what an analysis or the
 * default needs.
 */
#include "Examples/pbarpToOmegaPi/python/PythonAnalysis.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/python/PythonErrors.hh"

#include <pybind11/numpy.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace sessionThreads {

namespace {
std::mutex mutex;
unsigned int defaultNumber = 0;  // 0: the hardware threads
bool poolSettled = false;        // the pool was sized at least once

unsigned int resolved(unsigned int n) { return n ? n : std::max(1u, std::thread::hardware_concurrency()); }
}  // namespace

std::optional<unsigned int> checked(const py::object& n) {
  if (n.is_none()) return std::nullopt;
  // A Python bool is an int and has __index__, so True would pass as 1 thread without its own
  // test. Numpy integers pass through __index__; a float such as 2.0 is refused.
  if (PyBool_Check(n.ptr()) || !PyIndex_Check(n.ptr()))
    throw py::type_error("threads must be None or a whole number, not " +
                         py::str(py::type::of(n).attr("__name__")).cast<std::string>());
  const long long value = py::int_(n.attr("__index__")()).cast<long long>();
  // The comparison is made in long long, before the cast: -1 is still negative here, where an
  // unsigned int would have wrapped it to a huge number.
  if (value < 0 || value > static_cast<long long>(maxThreads))
    throw py::value_error("threads must be None (the machine's hardware threads), 0 (the same) or from 1 to " +
                          std::to_string(maxThreads) + ", not " + std::to_string(value));
  return static_cast<unsigned int>(value);
}

void setDefault(const std::optional<unsigned int>& n) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    defaultNumber = n.value_or(0);
  }
  // Outside the lock: ensurePool takes the same mutex, which is not recursive. The default is
  // stored first, so that the first sizing of the pool already sees it.
  ensurePool(n.value_or(0));
}

unsigned int defaultThreads() {
  std::lock_guard<std::mutex> lock(mutex);
  return resolved(defaultNumber);
}

void ensurePool(unsigned int n) {
  ThreadPool& pool = ThreadPool::instance();
  unsigned int wanted = resolved(n);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the first call also allows for the session's default. With 8 hardware threads and a
    // first request for 2, the pool gets max(2, 8) = 8, so an analysis that follows the default
    // finds its workers.
    if (!poolSettled) wanted = std::max(wanted, resolved(defaultNumber));
    poolSettled = true;
  }
  if (pool.threads() < wanted) {
    // The caller must hold the GIL; other Python threads run while the pool is resized. The mutex
    // is already free here, so nobody can hold the GIL and wait for the mutex while this thread
    // holds the mutex and waits for the GIL.
    py::gil_scoped_release release;
    pool.setThreads(wanted);
  }
}

}  // namespace sessionThreads

Analysis::Analysis(const std::optional<std::string>& sourceDir, unsigned int jmax, unsigned int pbarmom,
                   unsigned int threads, bool cache)
    : _threads(threads) {
  // Needs _threads from the initialiser list, and must stay a named variable: the limit ends with
  // its lifetime, and loadAnalysis and build should run under it.
  const auto scope = threadScope();
  const char* tree = sourceDir ? sourceDir->c_str() : std::getenv("CMAKE_SOURCE_DIR");
  OmegaPiSetup setup = alertsAsErrors([&] { return omegaPiSetup(tree, jmax, pbarmom); });
  setup.basisCache = cache;
  LogInfo << "data file: " << setup.files.data << endmsg;
  LogInfo << "mc file: " << setup.files.mc << endmsg;
  _analysis = alertsAsErrors([&] { return loadAnalysis(_factory.share(setup)); });
  build();
}

Analysis::Analysis(const EventArray& data, const EventArray& mc, unsigned int jmax, unsigned int pbarmom,
                   unsigned int threads, const ArrayWeights& weights)
    : _threads(threads) {
  const auto scope = threadScope();
  alertsAsErrors([&] { checkMaximalSpin(jmax); });
  checkBeamMomentum(pbarmom);
  FourVectorTable dataTable = fourVectorTable(data);
  const FourVectorTable mcTable = fourVectorTable(mc);
  // data.n counts the data alone, and of() adds the background's own count. With 100 data and 20
  // background events it gets 100 and 20, while dataTable grows to 120 events below, data first;
  // the weights rely on that order.
  const SampleWeights sampleWeights = alertsAsErrors([&] { return weights.of(data.n, mc.n); });
  if (weights.backgroundArray()) {
    const FourVectorTable background = fourVectorTable(*weights.backgroundArray());
    dataTable.values.insert(dataTable.values.end(), background.values.begin(), background.values.end());
  }
  OmegaPiSetup setup;
  setup.jMax = jmax;
  setup.pbarMom = pbarmom;
  setup.files = OmegaPiDataFiles{"data array", "MC array"};
  checkEvents(dataTable, setup.files.data);
  checkEvents(mcTable, setup.files.mc);
  _analysis =
      alertsAsErrors([&] { return analysisOfTables(dataTable, mcTable, _factory.share(setup), {}, sampleWeights); });
  build();
}

void Analysis::setThreads(unsigned int threads) {
  // The pool grows before the new number is stored, so that a sum reading _threads from another
  // thread finds enough workers.
  sessionThreads::ensurePool(threads);
  _threads = threads;
}

void Analysis::setWaves(const WaveSetRequest& waves) {
  // The new layout is complete before it is published. A refused request throws here and leaves
  // the old one in use; calls already running keep the old one alive through their own reference.
  std::shared_ptr<const FitParameterLayout> layout(
      alertsAsErrors([&] { return new FitParameterLayout(*_lh->omegaPi0States(), waves); }));
  std::atomic_store(&_layout, layout);
}

void Analysis::build() {
  _lh = alertsAsErrors([&] { return _factory.likelihood(_analysis); });
  _layout = std::make_shared<const FitParameterLayout>(*_lh->omegaPi0States());
  // A layout the likelihood cannot evaluate (a coupling group left empty
  // by a small jmax) is refused here, as at gradfit's first call.
  std::vector<double> start;
  for (const FitParameter& p : _layout->parameters()) start.push_back(p.start);
  alertsAsErrors([&] { return _layout->toCouplings(start); });
}

namespace {
// x was checked against the layout of its call; a set_waves of another
// Python thread may have replaced that layout since.
void requireSize(const FitParameterLayout& layout, const std::vector<double>& x) {
  if (x.size() != layout.size())
    throw py::value_error("the wave set changed during the call: " + std::to_string(layout.size()) +
                          " parameters now, not " + std::to_string(x.size()));
}
}  // namespace

double Analysis::value(const std::vector<double>& x) const {
  const auto scope = threadScope();
  // Loaded once for both the size check and the conversion: two loads could straddle a set_waves
  // and give two different layouts.
  const auto layout = layoutNow();
  requireSize(*layout, x);
  return alertsAsErrors([&] { return _lh->calcLogLh(layout->toCouplings(x)); });
}

double Analysis::valueAndGradient(const std::vector<double>& x, std::vector<double>& gradient) const {
  const auto scope = threadScope();
  const auto layout = layoutNow();
  requireSize(*layout, x);
  return alertsAsErrors([&] { return _lh->calcLogLhAndGradient(*layout, x, gradient); });
}

void Analysis::requireLayoutSize(const FitParameterLayout& layout, const std::vector<double>& x) {
  requireSize(layout, x);
}

double Analysis::valueGradientAndHessian(const std::vector<double>& x, std::vector<double>& gradient,
                                         std::vector<double>& hessian) const {
  const auto scope = threadScope();
  double value = 0.;
  const auto layout = layoutNow();
  requireSize(*layout, x);
  alertsAsErrors([&] { _lh->calcLogLhGradientAndHessian(*layout, x, value, gradient, hessian); });
  return value;
}

namespace {
// Tells a(0.5), one parameter given as a number, from a(x) with a sequence. A numpy array of zero
// dimensions counts as a number.
bool isScalar(const py::handle& h) {
  return PyFloat_Check(h.ptr()) || PyLong_Check(h.ptr()) ||
         (py::isinstance<py::array>(h) && py::reinterpret_borrow<py::array>(h).ndim() == 0);
}
}  // namespace

std::vector<double> Analysis::parameterVector(const py::tuple& args) const {
  const size_t n = _layout->size();
  std::vector<double> x;
  if (args.size() == 1 && !isScalar(args[0])) {
    // c_style makes the numbers contiguous, copying where needed, so that a slice like x[::2] can
    // be read below as one flat range. ensure returns an empty handle on failure instead of
    // throwing, hence the test that follows.
    const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(args[0]);
    if (!array) throw py::type_error("the parameters must be numbers");
    if (array.ndim() != 1)
      throw py::value_error("the parameters must be a sequence of " + std::to_string(n) +
                            " numbers, not an array of " + std::to_string(array.ndim()) + " dimensions");
    x.assign(array.data(), array.data() + array.size());
  } else {
    x.reserve(args.size());
    for (const py::handle& a : args) x.push_back(py::cast<double>(a));
  }
  if (x.size() != n)
    throw py::value_error("the likelihood takes " + std::to_string(n) + " parameters (see .parameters), not " +
                          std::to_string(x.size()));
  return x;
}

std::vector<std::vector<double>> Analysis::covarianceMatrix(const py::object& cov) const {
  std::vector<std::vector<double>> matrix;
  if (cov.is_none()) return matrix;
  const auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(cov);
  const size_t n = _layout->size();
  if (!array || array.ndim() != 2 || static_cast<size_t>(array.shape(0)) != n ||
      static_cast<size_t>(array.shape(1)) != n)
    throw py::value_error("the covariance must be a " + std::to_string(n) + " x " + std::to_string(n) +
                          " matrix in the order of the parameters");
  // The array is stored row by row: for n = 3, row 1 is the elements 3 to 5.
  for (size_t i = 0; i < n; ++i) matrix.emplace_back(array.data() + i * n, array.data() + (i + 1) * n);
  // A covariance is symmetric and finite; the errors of a fraction would
  // otherwise depend on which triangle is read, or be NaN without a word.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j) {
      const double a = matrix[i][j], b = matrix[j][i];
      if (!std::isfinite(a))
        throw py::value_error("the covariance has the element " + py::repr(py::float_(a)).cast<std::string>() +
                              " at (" + std::to_string(i) + ", " + std::to_string(j) + ")");
      // Refused only if the difference exceeds both bounds, relative to the elements and to the
      // diagonal. With unit variances, 0.5 against 0.50001 fails both, while 1e-14 against 2e-14
      // is rounding noise below 1e-12 and passes. A NaN or infinite b makes the test false and is
      // reported when the loop reaches it as a.
      if (j > i && std::fabs(a - b) > 1e-9 * std::max({std::fabs(a), std::fabs(b), 1e-300}) &&
          std::fabs(a - b) > 1e-12 * std::sqrt(std::fabs(matrix[i][i] * matrix[j][j])))
        throw py::value_error("the covariance is not symmetric: (" + std::to_string(i) + ", " + std::to_string(j) +
                              ") is " + py::repr(py::float_(a)).cast<std::string>() + ", (" + std::to_string(j) +
                              ", " + std::to_string(i) + ") is " + py::repr(py::float_(b)).cast<std::string>());
    }
  return matrix;
}
