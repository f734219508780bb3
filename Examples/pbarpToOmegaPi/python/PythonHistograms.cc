/*
 * Turns the ROOT histograms of a fit result into plain C++ records and gives these to Python as
 * plottable objects. resultHistograms lets OmegaPiHist fill its file object, and histogramData
 * copies each TH1F into a HistogramData, so that nothing Python holds refers to ROOT memory.
 * bindHistograms then registers that record and a small axis type, which is built from the
 * record's edges and title whenever axes is read. The record stores bin errors; variances,
 * effective counts and centers are computed from it at each request.
 */
#include "Examples/pbarpToOmegaPi/python/PythonHistograms.hh"

#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitFractions.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitOutput.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiFitReport.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/python/PythonErrors.hh"

#include "TFile.h"
#include "TH1F.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <boost/shared_ptr.hpp>

#include <cstdlib>
#include <filesystem>

namespace py = pybind11;

namespace {

// Given no base object, pybind11 copies the values into a new array, so the array outlives the
// vector it came from and writing to it in Python leaves the histogram unchanged.
py::array_t<double> numpyArray(const std::vector<double>& v) { return py::array_t<double>(v.size(), v.data()); }

// ROOT numbers the bins from 1 to n and keeps the underflow in bin 0 and the overflow in bin n +
// 1. The vectors here start at 0, so element i belongs to ROOT bin i + 1.
HistogramData histogramData(const TH1F& h) {
  const int n = h.GetNbinsX();
  HistogramData d;
  d.name = h.GetName();
  d.title = h.GetTitle();
  for (int b = 1; b <= n; ++b) {
    d.edges.push_back(h.GetBinLowEdge(b));
    d.values.push_back(h.GetBinContent(b));
    d.errors.push_back(h.GetBinError(b));
  }
  // The loop gives n lower edges; the upper edge of the last bin closes the list at n + 1. Taking
  // edges rather than a width keeps variable binnings right.
  d.edges.push_back(h.GetXaxis()->GetBinUpEdge(n));
  d.underflow = h.GetBinContent(0);
  d.overflow = h.GetBinContent(n + 1);
  d.entries = h.GetEntries();
  return d;
}

// The one axis of a Histogram, as the protocol's PlottableAxis: bin i is
// the pair of its edges.
struct HistogramAxis {
  std::vector<double> edges;
  std::string label;
  // Four edges make three bins. The test for empty is needed because size() - 1 would wrap round
  // to a huge unsigned number.
  size_t size() const { return edges.empty() ? 0 : edges.size() - 1; }
};

std::vector<double> centers(const std::vector<double>& edges) {
  std::vector<double> c;
  // The bound is written i + 1 < size so that an empty list gives no centers instead of an
  // unsigned wrap. Edges 0, 0.5, 1 give centers 0.25 and 0.75.
  for (size_t i = 0; i + 1 < edges.size(); ++i) c.push_back(0.5 * (edges[i] + edges[i + 1]));
  return c;
}

// The bin contents are sums of events or of event weights: values**2 /
// variances is the effective number of entries (the entries themselves
// where there is no variance).
std::vector<double> effectiveCounts(const HistogramData& h) {
  std::vector<double> c;
  for (size_t i = 0; i < h.values.size(); ++i) {
    const double variance = h.errors[i] * h.errors[i];
    // Content 2 with error 1 gives 4 / 1 = 4, as four events of weight 0.5 would. The test keeps
    // an empty bin from becoming 0 / 0.
    c.push_back(variance > 0. ? h.values[i] * h.values[i] / variance : h.values[i]);
  }
  return c;
}

}  // namespace

// An empty file name selects a temporary folder, since OmegaPiHist needs a path in either case.
// The histograms are copied while the file is open, so the result does not depend on what remains
// on disk.
std::vector<HistogramData> resultHistograms(const OmegaPiAnalysis& analysis, const FitParameterLayout& layout,
                                            const boost::shared_ptr<OmegaPiLh>& likelihood,
                                            const std::vector<double>& values,
                                            const std::vector<std::vector<double>>& covariance,
                                            const std::string& file) {
  std::string path = file;
  std::string folder;
  if (path.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "omegapi-histograms-XXXXXX").string();
    // mkdtemp replaces the six X's in place, hence the mutable string, and creates a folder of a
    // unique name, so that sessions running side by side do not share one.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder for the histograms");
    folder = pattern;
    path = folder + "/" + OmegaPiHist::fileName(analysis.events->jMax(), analysis.events->pbarMom());
  }
  const OmegaPiData::fitParamVal params = alertsAsErrors([&] { return layout.toFitParamVal(values); });
  // Only the four fields set below are filled; the rest of the report stays as it is
  // default-constructed.
  FitReport report;
  report.jmax = analysis.events->jMax();  // the fraction histograms name the waves as gradfit's do
  report.values = values;
  report.covariance = covariance;
  report.fractions = fitFractions(layout, phaseSpaceIntegrals(layout), values, covariance);
  std::vector<HistogramData> histograms;
  bool written = false;
  {
    // The inner block ends the life of hist before the temporary folder is removed; written is
    // declared outside it to survive.
    OmegaPiHist hist(likelihood, params, path);
    addResultHistograms(hist, layout, *likelihood, params, report);
    // This must come before writeAndClose, because closing a TFile deletes the histograms it owns.
    // Objects of other types are skipped, and without a file the list stays empty, which is
    // reported at the end.
    if (hist.file())
      for (const TObject* object : hist.file()->GetListOfObjects())
        if (const TH1F* h = dynamic_cast<const TH1F*>(object)) histograms.push_back(histogramData(*h));
    written = hist.writeAndClose();
  }
  if (!folder.empty()) {
    std::error_code ignored;
    // The overload with an error code does not throw on a file system error, so a folder that
    // cannot be removed does not cost the caller the histograms.
    std::filesystem::remove_all(folder, ignored);
  }
  // A failed write counts only for a file the caller named; in the temporary case the copies in
  // memory are all that is wanted.
  if (!written && !file.empty()) throw WriteError("the histograms could not be written to " + file);
  if (histograms.empty()) throw std::runtime_error("the histograms could not be made");
  return histograms;
}

void bindHistograms(py::module_& m) {
  // No constructor is bound for this type or for Histogram: Python gets an axis from
  // Histogram.axes.
  py::class_<HistogramAxis>(m, "HistogramAxis",
                            "The bins of a Histogram: len(axis) bins, axis[i] the (lower, upper) edges of bin i, "
                            "edges and centers as numpy arrays (the protocol's PlottableAxis).")
      .def("__len__", &HistogramAxis::size)
      .def("__getitem__",
           [](const HistogramAxis& a, long i) {
             // The count is made signed so that negative indices compare properly. With 10 bins,
             // -1 becomes 9, while -11 becomes -1 and is refused.
             const long n = static_cast<long>(a.size());
             if (i < 0) i += n;
             if (i < 0 || i >= n) throw py::index_error("bin " + std::to_string(i) + " of " + std::to_string(n));
             return py::make_tuple(a.edges[static_cast<size_t>(i)], a.edges[static_cast<size_t>(i) + 1]);
           })
      .def("__iter__",
           [](const HistogramAxis& a) {
             // The iterator keeps the list alive by itself, so it stays valid when the axis object
             // is gone.
             py::list bins;
             for (size_t i = 0; i < a.size(); ++i) bins.append(py::make_tuple(a.edges[i], a.edges[i + 1]));
             return py::iter(bins);
           })
      .def("__eq__", [](const HistogramAxis& a, const HistogramAxis& b) { return a.edges == b.edges; })
      .def_property_readonly("edges", [](const HistogramAxis& a) { return numpyArray(a.edges); }, "n + 1 bin edges")
      .def_property_readonly("centers", [](const HistogramAxis& a) { return numpyArray(centers(a.edges)); },
                             "n bin centers")
      .def_readonly("label", &HistogramAxis::label, "the histogram's title")
      .def_property_readonly("traits",
                             [](const HistogramAxis&) {
                               // A SimpleNamespace offers the two attributes the protocol reads
                               // without a bound class of their own.
                               return py::module_::import("types").attr("SimpleNamespace")(
                                   py::arg("circular") = false, py::arg("discrete") = false);
                             },
                             "neither circular nor discrete: bins of a continuous variable")
      .def("__repr__", [](const HistogramAxis& a) {
        // Python's own float repr prints 0.1 where std::to_string would print 0.100000.
        return "HistogramAxis(" + std::to_string(a.size()) + " bins from " +
               py::repr(py::float_(a.edges.front())).cast<std::string>() + " to " +
               py::repr(py::float_(a.edges.back())).cast<std::string>() + ")";
      });

  py::class_<HistogramData>(
      m, "Histogram",
      "One histogram of gradfit's ROOT file: the bins 1..n of a TH1F (under- and overflow apart).  It follows "
      "the plottable-histogram protocol (values(), variances(), counts(), axes, kind), so that "
      "mplhep.histplot(h) or hist draw it, and h.to_numpy() gives (values, edges) as numpy.histogram does.")
      .def_readonly("name", &HistogramData::name, "the name in the ROOT file, e.g. _cosOmegaHeliDataHist")
      .def_readonly("title", &HistogramData::title, "the TH1F's title")
      .def_property_readonly("edges", [](const HistogramData& h) { return numpyArray(h.edges); },
                             "n + 1 bin edges (numpy array)")
      .def_property_readonly("centers", [](const HistogramData& h) { return numpyArray(centers(h.edges)); },
                             "n bin centers (numpy array)")
      .def_property_readonly("errors", [](const HistogramData& h) { return numpyArray(h.errors); },
                             "n bin errors, the square roots of variances() (numpy array)")
      .def("values", [](const HistogramData& h) { return numpyArray(h.values); }, "n bin contents (numpy array)")
      .def(
          "variances",
          [](const HistogramData& h) {
            // Squares the stored errors, so an error of 3 gives a variance of 9; effectiveCounts
            // uses the same product.
            std::vector<double> v;
            for (double e : h.errors) v.push_back(e * e);
            return numpyArray(v);
          },
          "n bin variances, the squares of errors (numpy array)")
      .def("counts", [](const HistogramData& h) { return numpyArray(effectiveCounts(h)); },
           "n effective entries per bin: values()**2 / variances() where the variance is not 0, else values()")
      .def_property_readonly("kind", [](const HistogramData&) { return "COUNT"; },
                             "\"COUNT\": the bins hold sums of (weighted) entries")
      .def_property_readonly("axes",
                             [](const HistogramData& h) { return py::make_tuple(HistogramAxis{h.edges, h.title}); },
                             "(axis,): the one HistogramAxis")
      .def(
          "to_numpy",
          [](const HistogramData& h) { return py::make_tuple(numpyArray(h.values), numpyArray(h.edges)); },
          "(values, edges), as numpy.histogram returns them")
      .def_readonly("underflow", &HistogramData::underflow, "the content below the first bin")
      .def_readonly("overflow", &HistogramData::overflow, "the content above the last bin")
      .def_readonly("entries", &HistogramData::entries, "the TH1F's number of entries")
      .def("__repr__",
           [](const HistogramData& h) {
             return "Histogram('" + h.name + "', " + std::to_string(h.values.size()) + " bins)";
           })
      .def(py::pickle(
          [](const HistogramData& h) {
            // The order of these eight fields is the pickle format: the function below reads them
            // by position, so a change here must be made there too.
            return py::make_tuple(h.name, h.title, h.edges, h.values, h.errors, h.underflow, h.overflow,
                                  h.entries);
          },
          [](const py::tuple& t) {
            // A tuple of another length is refused before any field is read; a field of the wrong
            // type makes its cast throw.
            if (t.size() != 8) throw std::runtime_error("not the state of a Histogram");
            HistogramData h;
            h.name = t[0].cast<std::string>();
            h.title = t[1].cast<std::string>();
            h.edges = t[2].cast<std::vector<double>>();
            h.values = t[3].cast<std::vector<double>>();
            h.errors = t[4].cast<std::vector<double>>();
            h.underflow = t[5].cast<double>();
            h.overflow = t[6].cast<double>();
            h.entries = t[7].cast<double>();
            return h;
          }));
}
