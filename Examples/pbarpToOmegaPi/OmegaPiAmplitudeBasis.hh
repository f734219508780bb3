#ifndef OMEGAPI_OMEGAPIAMPLITUDEBASIS_HH
#define OMEGAPI_OMEGAPIAMPLITUDEBASIS_HH

// The amplitudes are linear in the complex couplings c = r e^{i phi}:
//
//   A(lambda_gamma, M) = sum_k c_k B_k(lambda_gamma, M),
//
// where B_k holds everything that is fixed per event: the square roots, both
// Clebsch-Gordan coefficients and the conjugated D functions, summed over the
// omega helicity.  The basis computes B once per data event, and for the MC
// sample only the sums over events of B_k^* B_l: the MC part of a likelihood
// call then costs O(K^2) in the number K of couplings, whatever the size of
// the MC sample.

#include "Examples/pbarpToOmegaPi/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/fitParamVal.hh"

#include <complex>
#include <map>
#include <vector>

class pbarpToOmegaPi0States;

// The three coupling groups in the order of the fit parameters.
enum class CouplingGroup { Singlet = 0, Triplet0 = 1, Triplet1 = 2 };

// The couplings of one parameter record as complex numbers, in the order of
// the state lists.
struct CouplingVector {
  std::vector<std::complex<double>> group[3];
};

class OmegaPiAmplitudeBasis {
public:
  OmegaPiAmplitudeBasis(const OmegaPiEventList& events, const pbarpToOmegaPi0States& states);

  // False when the record holds a coupling the state lists do not know.
  bool couplings(const OmegaPiData::fitParamVal& params, CouplingVector& c) const;

  // Sum of log10(intensity) over the data events [begin, end); events with
  // intensity <= 0 contribute nothing.
  double dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const;
  // Sum of the intensities of all MC events.
  double mcIntensitySum(const CouplingVector& c) const;

  // The intensity of one event record from its basis amplitudes (the same
  // value as the literal sum over helicities).
  double intensity(const OmegaPiData::OmPiEvtData& record, const CouplingVector& c) const;

  size_t nData() const { return _nData; }
  size_t nMc() const { return _nMc; }
  size_t nCouplings(CouplingGroup g) const { return _lists[static_cast<int>(g)].size(); }
  // Bytes held per data event by the basis amplitudes.
  size_t bytesPerDataEvent() const;

  // Data events are stored in chunks of this many, component-major within a
  // chunk, so that the sum over couplings runs over contiguous event lanes.
  static constexpr size_t chunk = 16;

private:
  // One block: a coupling group at one photon helicity and one projection M,
  // with the weight of its |A|^2 in the intensity folded in as a square root.
  struct Block {
    int group;
    int twoLambdaGamma;
    int M;
    double sqrtWeight;
    size_t offset;  // first component of the block in an event's basis row
  };

  void basisRow(const OmegaPiData::OmPiEvtData& record, std::complex<double>* row) const;

  std::vector<boost::shared_ptr<const JPCLS>> _lists[3];
  std::map<boost::shared_ptr<const JPCLS>, int, zulvane::Collection::SharedPtrLess> _index[3];
  // Per coupling: J, L and sqrt(3) sqrt(2L+1) <L 0; 1 lw | J lw> for lw = -1, 0, 1.
  struct CouplingConstants {
    int J;
    double prodFactor[3];
  };
  std::vector<CouplingConstants> _constants[3];
  std::vector<Block> _blocks;
  size_t _width = 0;  // complex components per event

  size_t _nData = 0;
  size_t _nChunks = 0;
  std::vector<double> _dataLanes;  // [chunk][component][re, im][lane]

  size_t _nMc = 0;
  // Per group: sum over MC events and blocks of the group of B_k^* B_l.
  std::vector<std::complex<double>> _mcGram[3];
};

#endif
