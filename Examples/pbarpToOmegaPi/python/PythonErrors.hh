#ifndef OMEGAPI_PYTHONERRORS_HH
#define OMEGAPI_PYTHONERRORS_HH

// A Python session must survive bad input: every step that ends a program
// with an ALERT runs inside an AlertsThrow guard here, and the AlertError it
// then throws becomes omegapi.AnalysisError (a ValueError).

#include "ErrLogger/ErrLogger.hh"

#include <cctype>
#include <stdexcept>
#include <string>

// Set-up failures: the ALERT of the programs, without its source location.
struct AnalysisError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A result file that could not be written (OSError).
struct WriteError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "/OmegaPiEventList.cc:80: text" -> "text"
inline std::string withoutLocation(const std::string& alert) {
  if (alert.empty() || alert[0] != '/') return alert;
  const size_t colon = alert.find(':');
  if (colon == std::string::npos) return alert;
  size_t end = colon + 1;
  while (end < alert.size() && std::isdigit(static_cast<unsigned char>(alert[end]))) ++end;
  if (end == colon + 1 || alert.compare(end, 2, ": ") != 0) return alert;
  return alert.substr(end + 2);
}

// Runs a step of the set-up road; its ALERT becomes an AnalysisError.
template <class Step>
auto alertsAsErrors(Step step) -> decltype(step()) {
  try {
    AlertsThrow guard;
    return step();
  } catch (const AlertError& e) {
    throw AnalysisError(withoutLocation(e.what()));
  }
}

#endif
