#ifndef OMEGAPI_PYTHONEVENTARRAYS_HH
#define OMEGAPI_PYTHONEVENTARRAYS_HH

// Events from numpy arrays of the shape (N, 3, 4): per event the omega and
// the recoil pi0 in either order, then the pi0 of the omega decay, each as
// (E, px, py, pz) in MeV, as in the event files.

#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventWeights.hh"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

struct EventArray {
  pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast> array;
  size_t n = 0;
};

// The events of object (named `what` in messages).  TypeError unless it is
// an array (or nested sequence) of real floating-point numbers: complex
// numbers would lose their imaginary parts and integers their fractions of
// an MeV; ValueError for another shape, no event, or energies that can only
// be GeV (every one below the pi0 mass in MeV).
EventArray eventArray(const pybind11::object& object, const std::string& what);

// The four-vectors as the event file reader stores them: MeV times 0.001 in
// double, then in float.
FourVectorTable fourVectorTable(const EventArray& events);

// AnalysisError naming the first event of a table that the kinematics cannot
// take, by the checks of the set-up, with its source and number.
void checkEvents(const FourVectorTable& table, const std::string& source);

// The weights of from_arrays, as numbers per event (or one background scale).
struct ArrayWeights {
  std::optional<std::vector<double>> data, mc, background;
  std::optional<double> backgroundScale;
  std::optional<EventArray> backgroundEvents;
  const EventArray* backgroundArray() const { return backgroundEvents ? &*backgroundEvents : nullptr; }
  SampleWeights of(size_t nData, size_t nMc) const {
    if (!data && !mc && !backgroundEvents) return SampleWeights();
    const size_t nBackground = backgroundEvents ? backgroundEvents->n : 0;
    return weightsOfArrays(nData, data ? &*data : nullptr, nBackground, background ? &*background : nullptr,
                           backgroundScale ? &*backgroundScale : nullptr, nMc, mc ? &*mc : nullptr);
  }
};

// AnalysisError unless the programs know the beam momentum (600 or 1940
// MeV/c): it names the sample and its result files, the likelihood takes the
// beam from the four-vectors.
void checkBeamMomentum(unsigned int pbarmom);

#endif
