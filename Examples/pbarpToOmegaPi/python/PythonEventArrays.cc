/*
 * Turns what Python hands in as events into the float table the set-up works on, and refuses
 * unusable input early. eventArray checks kind, shape and unit and keeps contiguous doubles, which
 * fourVectorTable scales and checkEvents then examines event by event. Errors of the argument
 * itself become TypeError or ValueError, those found by the kinematics or the beam momentum
 * AnalysisError.
 */
#include "Examples/pbarpToOmegaPi/python/PythonEventArrays.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"
#include "Examples/pbarpToOmegaPi/python/PythonErrors.hh"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace py = pybind11;

namespace {

const char* const eventShapeText =
    "(N, 3, 4): per event the omega and the recoil pi0 in either order, then the pi0 of the omega decay, "
    "each as (E, px, py, pz) in MeV, as in the event files";

// Every particle of an event in MeV has an energy of at least the pi0 mass.
const double pi0MassMeV = 134.9768;

// Written like a Python tuple: one dimension of 5 gives "(5,)", three give "(5, 3, 4)".
std::string shapeText(const py::buffer_info& info) {
  std::string shape = "(";
  for (size_t i = 0; i < info.shape.size(); ++i) shape += (i ? ", " : "") + std::to_string(info.shape[i]);
  return shape + (info.shape.size() == 1 ? ",)" : ")");
}

}  // namespace

EventArray eventArray(const py::object& object, const std::string& what) {
  const std::string numbers = what + " must be an array of real floating-point numbers of the shape " + eventShapeText;
  if (object.is_none()) throw py::type_error(numbers);
  // The numbers as numpy reads them, before any conversion to double.
  py::array given;
  try {
    given = py::module_::import("numpy").attr("asarray")(object);
  } catch (const py::error_already_set&) {
    throw py::type_error(numbers);
  }
  // Tested on the unconverted array, because forcecast below would turn integers and complex
  // numbers into doubles without an error.
  const char kind = given.dtype().kind();
  if (kind == 'c') throw py::type_error(what + " holds complex numbers; the four-vectors are real: " + eventShapeText);
  if (kind == 'i' || kind == 'u' || kind == 'b')
    throw py::type_error(what + " holds integers (dtype " + py::str(given.dtype()).cast<std::string>() +
                         "); pass floating-point numbers (e.g. .astype(float)): " + eventShapeText);
  // Strings and Python objects end here, among them ragged lists that numpy took as objects.
  // Narrower floats pass and are widened to double.
  if (kind != 'f') throw py::type_error(numbers);
  EventArray events;
  events.array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
  if (!events.array) throw py::type_error(numbers);
  const py::buffer_info info = events.array.request();
  if (info.ndim != 3 || info.shape[1] != 3 || info.shape[2] != 4)
    throw py::value_error(what + " has the shape " + shapeText(info) + ", not " + eventShapeText);
  if (info.shape[0] == 0) throw py::value_error(what + " holds no event");
  events.n = static_cast<size_t>(info.shape[0]);
  // Energies in GeV pass the checks of no event: say so at once.
  const double* v = events.array.data();
  double largest = -HUGE_VAL;
  // Element 4 * i is the energy of particle i, three particles to an event. If no energy is
  // finite, largest stays at -HUGE_VAL and the unit test below is skipped, leaving such events to
  // checkEvents. A single energy of at least 134.9768 is enough to accept the unit.
  for (size_t i = 0; i < 3 * events.n; ++i)
    if (std::isfinite(v[4 * i])) largest = std::max(largest, v[4 * i]);
  if (largest > 0. && largest < pi0MassMeV) {
    std::ostringstream text;
    text << what << ": the largest energy is " << largest << ", below the pi0 mass of " << pi0MassMeV
         << " MeV: the four-vectors must be in MeV (GeV times 1000?)";
    throw py::value_error(text.str());
  }
  return events;
}

FourVectorTable fourVectorTable(const EventArray& events) {
  const double mevToGev = 0.001;
  FourVectorTable table;
  table.particles = 3;
  table.values.reserve(12 * events.n);
  const double* v = events.array.data();
  // Event i starts at element 12 * i, three particles of four components. An energy of 134.9768
  // MeV becomes 0.1349768 GeV.
  for (size_t i = 0; i < 12 * events.n; ++i) table.values.push_back(float(v[i] * mevToGev));
  return table;
}

void checkEvents(const FourVectorTable& table, const std::string& source) {
  for (size_t number = 0; number < table.size(); ++number) {
    const float* v = table.event(number);
    const Vector4<float> p0(v[0], v[1], v[2], v[3]), p1(v[4], v[5], v[6], v[7]), p2(v[8], v[9], v[10], v[11]);
    std::string problem = OmegaPiEventList::unphysicalEventReason(p0, p1, p2);
    if (problem.empty()) {
      try {
        // The guard is used directly instead of alertsAsErrors, so that source and event number
        // can be put before the text. omega and piRec are discarded: only whether the selection
        // raises an ALERT counts. It runs only for events that passed the first check.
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

void checkBeamMomentum(unsigned int pbarmom) {
  if (pbarmom != 600 && pbarmom != 1940)
    throw AnalysisError("pbarmom " + unsupportedMomentumText(pbarmom) +
                        " (it names the sample and its result files; the beam comes from the four-vectors)");
}
