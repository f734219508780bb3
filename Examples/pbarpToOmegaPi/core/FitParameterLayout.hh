#ifndef OMEGAPI_FITPARAMETERLAYOUT_HH
#define OMEGAPI_FITPARAMETERLAYOUT_HH

// The fit parameters of the omega pi0 couplings, independent of the
// minimiser: per coupling a magnitude, then a phase, except for the first
// coupling of each group, whose phase is fixed at 0 (the common phase of a
// group is not measurable).  Groups in the order singlet, triplet M = 0,
// triplet |M| = 1.  Migrad's parameter vector, evofit's individual, the fit
// report and the generator's truth all use this one layout.
//
// A wave set (OmegaPiWaveSet.hh) may leave couplings out: they are fixed at
// 0 and have no parameter, and the fixed phase of a group is that of its
// first fitted coupling.  couplings() holds the fitted couplings only.

#include "Examples/pbarpToOmegaPi/core/OmegaPiWaveSet.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"
#include "PwaUtils/DataUtils.hh"

#include <boost/shared_ptr.hpp>

#include <string>
#include <vector>

class pbarpToOmegaPi0States;

struct FitParameter {
  std::string name;  // coupling name and "mag" or "phi"
  CouplingGroup group;
  size_t coupling;   // position within its group
  bool isPhase;
  double start, step, lower, upper;
};

// One coupling with where its values sit in the parameter vector.
struct FitCoupling {
  std::string name;  // JPCLS::name() and the group suffix, e.g. "J1P-1C-1L0S1" + "T0"
  CouplingGroup group;
  size_t coupling;
  boost::shared_ptr<const JPCLS> state;
  int reflection;       // e = (-1)^(L-J): B(-lambda, -M) = e B(lambda, M)*
  size_t magnitudeIndex;
  int phaseIndex;       // -1 for the fixed phase of a group's first coupling
};

class FitParameterLayout {
public:
  explicit FitParameterLayout(const pbarpToOmegaPi0States& states);
  // The couplings of the wave set only; ends the process with an ALERT that
  // lists the valid names when the request names no wave of the states.
  FitParameterLayout(const pbarpToOmegaPi0States& states, const WaveSetRequest& waves);
  // fitted: per coupling of the states in layout order (resolveWaveSet).
  FitParameterLayout(const pbarpToOmegaPi0States& states, const WaveSetRequest& waves,
                     const std::vector<bool>& fitted);

  // The wave set fitted, and the couplings it leaves out (names with the
  // group suffix, in layout order); empty when every coupling is fitted.
  const WaveSetRequest& waveSet() const { return _waveSet; }
  const std::vector<std::string>& excludedCouplings() const { return _excluded; }
  bool fitsAllWaves() const { return _excluded.empty(); }

  const std::vector<FitParameter>& parameters() const { return _parameters; }
  const std::vector<FitCoupling>& couplings() const { return _couplings; }
  size_t size() const { return _parameters.size(); }
  const std::vector<boost::shared_ptr<const JPCLS>>& groupCouplings(CouplingGroup g) const {
    return _groups[static_cast<int>(g)];
  }

  // "S", "T0", "T1".
  static const char* groupSuffix(CouplingGroup g);

  // The conversions of a parameter vector end the process with an ALERT
  // when it does not hold the layout's parameters, or when a group has no
  // coupling (its first coupling, the one with the fixed phase, would be
  // missing).
  //
  // The couplings c = r e^{i phi} of a parameter vector, in the basis's
  // order: what every likelihood evaluation of the minimisers uses.
  CouplingVector toCouplings(const std::vector<double>& par) const;
  // The record of a parameter vector: for the literal sums and the reports.
  OmegaPiData::fitParamVal toFitParamVal(const std::vector<double>& par) const;
  // The parameter vector of a record (0 for couplings it lacks).
  std::vector<double> toVector(const OmegaPiData::fitParamVal& values) const;
  // How far apart two parameter vectors are as couplings: the Euclidean
  // distance of their couplings r e^{i phi}, each group turned so that its
  // first coupling is real and >= 0.  Vectors with the same canonical values
  // (phases modulo 2 pi, a negative magnitude as a phase shift by pi, a
  // group's common phase) are 0 apart, and the phase of a small magnitude
  // counts little.
  double couplingDistance(const std::vector<double>& a, const std::vector<double>& b) const;

private:
  void build(const std::vector<bool>& fitted);
  void checkSize(const std::vector<double>& par) const;

  std::vector<boost::shared_ptr<const JPCLS>> _groups[3];
  std::vector<FitParameter> _parameters;
  std::vector<FitCoupling> _couplings;
  WaveSetRequest _waveSet;
  std::vector<std::string> _excluded;
  // Per group, the position of the coupling whose phase is fixed (-1: the
  // group has no fitted coupling).
  int _firstFitted[3] = {-1, -1, -1};
};

#endif
