#ifndef OMEGAPI_PYTHONANALYSIS_HH
#define OMEGAPI_PYTHONANALYSIS_HH

// One analysis of a Python session: gradfit's set-up road from the event
// files or from arrays, its likelihood and parameter layout, and the
// threads its sums run on.

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLikelihoodFactory.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"
#include "Examples/pbarpToOmegaPi/python/PythonEventArrays.hh"
#include "Utils/ThreadPool.hh"

#include <pybind11/pybind11.h>

#include <boost/shared_ptr.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The threads of the session.  The library has one pool of workers; each
// Analysis runs its sums on its own number of them (ThreadPool::ThreadLimit),
// so that one Analysis never changes another's.  An Analysis made with
// threads=None follows the session's default (set_threads; at first the
// machine's hardware threads).  The pool grows to the largest number asked
// for and never shrinks under a running Analysis.
namespace sessionThreads {
// More threads than this only cost memory and start-up time (gradfit's
// bound of -threads).
constexpr unsigned int maxThreads = 1024;
// n from Python: ValueError unless None or 0..maxThreads.
std::optional<unsigned int> checked(const pybind11::object& n);
void setDefault(const std::optional<unsigned int>& n);  // None or 0: the hardware threads
unsigned int defaultThreads();                           // resolved
// The pool has at least n threads (0: the hardware threads).
void ensurePool(unsigned int n);
}  // namespace sessionThreads

class Analysis {
public:
  // The set-up of gradfit: the event files of pbarmom under sourceDir (none:
  // CMAKE_SOURCE_DIR of the environment), as the plain likelihood factory
  // of a single process takes them; with cache, the prepared events from
  // and into the cache beside the data file (gradfit -cache).
  Analysis(const std::optional<std::string>& sourceDir, unsigned int jmax, unsigned int pbarmom, unsigned int threads,
           bool cache = false);
  // The same road from the four-vector tables on: for events from arrays
  // (a background's events join the data, with the weights).
  Analysis(const EventArray& data, const EventArray& mc, unsigned int jmax, unsigned int pbarmom,
           unsigned int threads, const ArrayWeights& weights = ArrayWeights());

  // The parameter layout (a wave set may replace it): code that runs with
  // the GIL released holds its own reference (layoutNow), so that a
  // set_waves of another Python thread cannot pull it away.
  const FitParameterLayout& layout() const { return *_layout; }
  std::shared_ptr<const FitParameterLayout> layoutNow() const { return std::atomic_load(&_layout); }
  // ValueError unless x fits layout (the one a call holds).
  static void requireLayoutSize(const FitParameterLayout& layout, const std::vector<double>& x);
  const OmegaPiAnalysis& analysis() const { return _analysis; }
  const boost::shared_ptr<OmegaPiLh>& likelihood() const { return _lh; }

  // Fit only the couplings of a wave set (the others fixed at 0), as
  // gradfit -waves / -exclude; an empty request fits every coupling again.
  void setWaves(const WaveSetRequest& waves);

  // The threads of its sums: its own (0: the session's default).
  unsigned int threadsAsked() const { return _threads.load(); }
  unsigned int threads() const {
    const unsigned int own = _threads.load();
    return own ? own : sessionThreads::defaultThreads();
  }
  void setThreads(unsigned int threads);
  // While it lives, the calling thread's sums run on this analysis' threads.
  ThreadPool::ThreadLimit threadScope() const { return ThreadPool::ThreadLimit(threads()); }

  // The function value, gradient and Hessian as gradfit's Migrad function
  // and its error road compute them, for x in the layout's order.
  double value(const std::vector<double>& x) const;
  double valueAndGradient(const std::vector<double>& x, std::vector<double>& gradient) const;
  double valueGradientAndHessian(const std::vector<double>& x, std::vector<double>& gradient,
                                 std::vector<double>& hessian) const;

  // x from a(x), a(*x) or a numpy array; ValueError unless it has the
  // layout's size.
  std::vector<double> parameterVector(const pybind11::tuple& args) const;
  // The n x n matrix cov (empty for None); ValueError for another shape, a
  // matrix that is not symmetric or one with a NaN or infinite element.
  std::vector<std::vector<double>> covarianceMatrix(const pybind11::object& cov) const;

  // The keyword arguments it was made from, a dict (pickling makes it
  // again from them), and which road: "files" or "arrays".  Set with the
  // GIL held, after the set-up.
  std::string inputKind;
  pybind11::object inputs;

private:
  void build();

  OmegaPiLikelihoodFactory _factory;  // the plain one: every event in this process
  OmegaPiAnalysis _analysis;
  boost::shared_ptr<OmegaPiLh> _lh;
  std::shared_ptr<const FitParameterLayout> _layout;
  std::atomic<unsigned int> _threads{0};  // set from one Python thread, read by others
};

#endif
