/*
 * Fixes where the magnitude and phase of each fitted coupling sit in a flat parameter vector, and
 * converts between that vector, complex couplings and the record keyed by state. The constructors
 * copy the three state lists and hand build one flag per coupling; build then fills the tables
 * that the conversions walk. Conversions that read a vector check its size first, because they
 * index it without bounds checks. A mismatch ends the process instead of returning an error.
 */
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Utils/MathUtils.hh"

#include <cmath>
#include <complex>
#include <cstdlib>

FitParameterLayout::FitParameterLayout(const pbarpToOmegaPi0States& states) {
  _groups[0] = states.jpclsSinglet();
  _groups[1] = states.jpclsTriplet0();
  _groups[2] = states.jpclsTriplet1();
  build(std::vector<bool>(_groups[0].size() + _groups[1].size() + _groups[2].size(), true));
}

namespace {
// Runs while the delegating constructor's arguments are evaluated, so a request that cannot be
// resolved stops the process before any table is built.
std::vector<bool> resolvedOrAlert(const pbarpToOmegaPi0States& states, const WaveSetRequest& waves) {
  std::vector<bool> fitted;
  std::string error;
  if (!resolveWaveSet(states, waves, fitted, error)) {
    LogAlert << error << endmsg;
    exitAfterAlert();
  }
  return fitted;
}
}  // namespace

FitParameterLayout::FitParameterLayout(const pbarpToOmegaPi0States& states, const WaveSetRequest& waves)
    : FitParameterLayout(states, waves, resolvedOrAlert(states, waves)) {}

FitParameterLayout::FitParameterLayout(const pbarpToOmegaPi0States& states, const WaveSetRequest& waves,
                                       const std::vector<bool>& fitted)
    : _waveSet(waves) {
  _groups[0] = states.jpclsSinglet();
  _groups[1] = states.jpclsTriplet0();
  _groups[2] = states.jpclsTriplet1();
  // build reads one flag per coupling without a bounds check, so the count has to match here.
  if (fitted.size() != _groups[0].size() + _groups[1].size() + _groups[2].size()) {
    LogAlert << "the wave set has " << fitted.size() << " entries for "
             << _groups[0].size() + _groups[1].size() + _groups[2].size() << " couplings" << endmsg;
    exitAfterAlert();
  }
  build(fitted);
}

// Appends parameters in group order, magnitude before phase. Groups of 2, 1 and 1 couplings, all
// fitted, give mag, mag, phi, mag, mag: five entries.
void FitParameterLayout::build(const std::vector<bool>& fitted) {
  size_t position = 0;
  for (CouplingGroup g : allCouplingGroups) {
    const auto& list = groupCouplings(g);
    for (size_t i = 0; i < list.size(); ++i) {
      const JPCLS& state = *list[i];
      FitCoupling c;
      c.name = state.name() + groupSuffix(g);
      // The position counts through all groups and advances for left-out couplings too, which
      // keeps the flags aligned with the states.
      if (!fitted[position++]) {
        _excluded.push_back(c.name);
        continue;
      }
      c.group = g;
      c.coupling = i;
      c.state = list[i];
      // The exponent may be negative, which leaves the sign right: L=0, J=1 gives (-1)^-1 = -1,
      // and L=2, J=1 also gives -1.
      c.reflection = pow(-1, static_cast<int>(std::lround(static_cast<double>(state.L))) -
                                 static_cast<int>(std::lround(static_cast<double>(state.J))));
      c.magnitudeIndex = _parameters.size();
      _parameters.push_back(FitParameter{c.name + "mag", g, i, false, 0.5, 0.1, 0., 1.});
      c.phaseIndex = -1;
      // A reference, so the assignment below marks the group as started and later couplings get a
      // phase. The stored position counts left-out couplings as well.
      int& first = _firstFitted[static_cast<int>(g)];
      if (first >= 0) {
        c.phaseIndex = static_cast<int>(_parameters.size());
        _parameters.push_back(FitParameter{c.name + "phi", g, i, true, 0., 0.1, -math::pi, math::pi});
      } else {
        first = static_cast<int>(i);
      }
      _couplings.push_back(c);
    }
  }
}

const char* FitParameterLayout::groupSuffix(CouplingGroup g) {
  static const char* suffixes[3] = {"S", "T0", "T1"};
  return suffixes[static_cast<int>(g)];
}

void FitParameterLayout::checkSize(const std::vector<double>& par) const {
  // Each group declares twice its fitted couplings less one: with every
  // coupling fitted, that is 2 n - 3.  A group without couplings in the
  // states cannot be evaluated; one whose couplings the wave set leaves out
  // is 0 and declares nothing.
  long groupsFitted = 0;
  for (int g = 0; g < 3; ++g) groupsFitted += _firstFitted[g] >= 0 ? 1 : 0;
  const bool statesComplete = !_groups[0].empty() && !_groups[1].empty() && !_groups[2].empty();
  // Four fitted couplings in three groups need 2*4-3 = 5 values; leaving out a group's only
  // coupling gives 2*3-2 = 4.
  const long expected = 2 * static_cast<long>(_couplings.size()) - (statesComplete ? groupsFitted : 3);
  if (!statesComplete || par.size() != _parameters.size() || static_cast<long>(par.size()) != expected) {
    LogAlert << "size of parameters wrong!!! par.size()=" << par.size()
             << "\tJPCLSOmegaSinglet.size()+JPCLSOmegaTriplet0.size()+JPCLSOmegaTriplet1.size()-3=" << expected
             << endmsg;
    exitAfterAlert();
  }
}

CouplingVector FitParameterLayout::toCouplings(const std::vector<double>& par) const {
  checkSize(par);
  CouplingVector c;
  // Sized for every coupling of the states and zero-filled, so left-out couplings stay 0 and
  // positions match the group lists.
  for (CouplingGroup g : allCouplingGroups) c.group[static_cast<int>(g)].resize(groupCouplings(g).size());
  for (const FitCoupling& fc : _couplings) {
    const double r = par[fc.magnitudeIndex];
    const double phi = fc.phaseIndex < 0 ? 0. : par[static_cast<size_t>(fc.phaseIndex)];
    c.group[static_cast<int>(fc.group)][fc.coupling] = std::complex<double>(r * std::cos(phi), r * std::sin(phi));
  }
  return c;
}

double FitParameterLayout::couplingDistance(const std::vector<double>& a, const std::vector<double>& b) const {
  const CouplingVector ca = toCouplings(a), cb = toCouplings(b);
  double sum = 0.;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::complex<double>>& x = ca.group[g];
    const std::vector<std::complex<double>>& y = cb.group[g];
    if (x.empty()) continue;
    // The common phase of a group changes no intensity.
    auto turn = [](const std::complex<double>& first) {
      // A factor of modulus 1 that makes the first coupling real and non-negative: -0.5 gives -1,
      // flipping the whole group. A zero coupling has no phase to remove, so its group stays
      // unturned.
      const double r = std::abs(first);
      return r > 0. ? std::conj(first) / r : std::complex<double>(1., 0.);
    };
    // With nothing fitted both sides are all 0 and add nothing, and -1 must not become an index.
    if (_firstFitted[g] < 0) continue;
    const size_t first = static_cast<size_t>(_firstFitted[g]);
    const std::complex<double> tx = turn(x[first]), ty = turn(y[first]);
    for (size_t k = 0; k < x.size(); ++k) sum += std::norm(x[k] * tx - y[k] * ty);
  }
  return std::sqrt(sum);
}

OmegaPiData::fitParamVal FitParameterLayout::toFitParamVal(const std::vector<double>& par) const {
  checkSize(par);
  OmegaPiData::fitParamVal values;
  for (const FitCoupling& c : _couplings) {
    const double phase = c.phaseIndex < 0 ? 0. : par[static_cast<size_t>(c.phaseIndex)];
    // Left-out couplings get no entry, and magnitude and phase are stored as given, without
    // normalising signs or wrapping angles.
    values.group(c.group)[c.state] = std::make_pair(par[c.magnitudeIndex], phase);
  }
  return values;
}

std::vector<double> FitParameterLayout::toVector(const OmegaPiData::fitParamVal& values) const {
  std::vector<double> par(_parameters.size(), 0.);
  for (const FitCoupling& c : _couplings) {
    const auto& map = values.group(c.group);
    const auto it = map.find(c.state);
    if (it == map.end()) continue;
    par[c.magnitudeIndex] = it->second.first;
    // The first fitted coupling of a group has no phase slot, so a phase the record holds for it
    // is not carried over.
    if (c.phaseIndex >= 0) par[static_cast<size_t>(c.phaseIndex)] = it->second.second;
  }
  return par;
}
