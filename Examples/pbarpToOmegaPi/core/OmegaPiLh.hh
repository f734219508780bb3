#ifndef OMEGAPI_OMEGAPILH_HH
#define OMEGAPI_OMEGAPILH_HH

// The negative log-likelihood of the omega pi0 fit (decimal logarithms):
//
//   N_data log10 <I>_MC - sum_data log10 I + N_data/2 (<I>_MC - 1)^2,
//
// With weighted events (OmegaPiEventList::dataWeights, mcWeights) every sum
// over data events is a sum of w_i times its term, N_data is sum w_i, and
// <I>_MC the weighted mean sum w_j I_j / sum w_j.
//
// with the event intensity an incoherent sum of coherent helicity amplitudes.
// calcCoherentAmp and calcEvtIntensity are the literal sums over helicities
// and couplings; calcLogLh evaluates the same likelihood through the
// precomputed amplitude basis.

#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"
#include "qft/relativistic-quantum-mechanics/Spin.hh"

#include <boost/shared_ptr.hpp>

#include <complex>
#include <ostream>
#include <vector>

class pbarpToOmegaPi0States;
namespace boost {
namespace serialization {
class access;
}
}  // namespace boost

class OmegaPiLh {
public:
  // Ends the process with an ALERT when the MC sample is empty: the
  // likelihood cannot be normalised without it.
  OmegaPiLh(boost::shared_ptr<const OmegaPiEventList> theEvtList,
            boost::shared_ptr<const pbarpToOmegaPi0States> theStates);
  // Over a basis built elsewhere, e.g. on one process's block of samples
  // split over several (the data sums then come from setDataSums);
  // theEvtList is what the histograms and the literal sums see.
  OmegaPiLh(boost::shared_ptr<const OmegaPiEventList> theEvtList,
            boost::shared_ptr<const pbarpToOmegaPi0States> theStates,
            boost::shared_ptr<const OmegaPiAmplitudeBasis> theBasis);
  // Shares the events, the states and the precomputed basis of another one.
  explicit OmegaPiLh(boost::shared_ptr<OmegaPiLh> theOmegaPiLhPtr);
  virtual ~OmegaPiLh();

  // The quantity to minimise; writes one "current LH = " line.
  double calcLogLh(const OmegaPiData::fitParamVal& theParamVal) const;
  // The same at the couplings of FitParameterLayout::toCouplings, the form
  // the minimisers evaluate; ends the process with an ALERT when they do not
  // fit this likelihood's states.
  double calcLogLh(const CouplingVector& c) const;
  // The same through the literal per-event sums (the reference).
  double calcLogLhLiteral(const OmegaPiData::fitParamVal& theParamVal) const;
  // The value and its exact gradient with respect to the parameters of
  // layout (built on this likelihood's states) at par, in one pass over the
  // data; writes one "current LH = " line, as one evaluation.
  double calcLogLhAndGradient(const FitParameterLayout& layout, const std::vector<double>& par,
                              std::vector<double>& gradient) const;

  // The value, the gradient and the exact Hessian (row-major, layout.size()
  // squared) with respect to the parameters of layout at par, from one pass
  // over the data (over every process's events where they are split); writes
  // one "current LH = " line.  The value equals calcLogLh's to
  // rounding (its sum runs in another order within each task).
  void calcLogLhGradientAndHessian(const FitParameterLayout& layout, const std::vector<double>& par, double& value,
                                   std::vector<double>& gradient, std::vector<double>& hessian) const;

  // Weighted events.  The likelihood is F = sum_i w_i f_i, f_i the term of
  // data event i (its share of the normalisation included).  With
  // weights the inverse Hessian is not the covariance of the fitted
  // parameters; the sandwich H^-1 D H^-1 is, with
  //   D = sum_i w_i^2 grad f_i grad f_i^T
  // (row-major, layout.size() squared), which this returns at par in one
  // pass over the data.  Without weights D is the same sum with w = 1.
  void calcWeightedScoreMatrix(const FitParameterLayout& layout, const std::vector<double>& par,
                               std::vector<double>& scoreMatrix) const;
  bool weighted() const { return _basis->dataWeighted() || _basis->mcWeighted(); }
  // The data events of the likelihood (over every process of an MPI run).
  size_t nData() const { return _dataSums ? _dataSums->nData() : _basis->nData(); }
  // The data events (index, weight, intensity relative to the mean MC
  // intensity) of negative weight whose intensity at par is below
  // relativeFloor of the mean: there the weighted likelihood has no lower
  // bound (the fit can gain without limit by driving I to 0).
  struct NegativeWeightEvent {
    size_t index;
    double weight;
    double relativeIntensity;
  };
  std::vector<NegativeWeightEvent> negativeWeightsAtVanishingIntensity(const FitParameterLayout& layout,
                                                                       const std::vector<double>& par,
                                                                       double relativeFloor = 1e-3) const;

  double calcEvtIntensity(const OmegaPiData::OmPiEvtData& theData, const OmegaPiData::fitParamVal& theParamVal) const;
  std::complex<double> calcCoherentAmp(Spin lamgamma, Spin Minit, const OmegaPiData::CouplingMap& fitParm,
                                       const OmegaPiData::OmPiEvtData& theData) const;

  // The parts of calcLogLh, so that the data sum can be split over threads
  // or processes: sum of log10 I over data events [begin, end), the MC sum,
  // and the combination of the sums.  calcLogLh itself sums the data on the
  // program's thread pool in fixed tasks: its value does not depend on the
  // number of threads.
  double dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const {
    return _basis->dataLog10Sum(c, begin, end);
  }
  double mcIntensitySum(const CouplingVector& c) const { return _basis->mcIntensitySum(c); }
  static double combine(double nData, double nMc, double dataLog10Sum, double mcIntensitySum);

  // The data sums over every data event where they are split over
  // processes: each call evaluates them all, in the order of the tasks of
  // the single-process sums.
  class DataSums {
  public:
    virtual ~DataSums() = default;
    virtual size_t nData() const = 0;
    // The sum of the data weights over every process (nData() without
    // weights).
    virtual double weightSum() const { return static_cast<double>(nData()); }
    virtual double log10Sum(const CouplingVector& c) const = 0;
    virtual double log10SumAndGradient(const CouplingVector& c, CouplingVector& gradient) const = 0;
    // The sum with its gradient and Hessian in the couplings' real
    // coordinates (OmegaPiAmplitudeBasis::dataLog10SumDerivatives).
    virtual OmegaPiAmplitudeBasis::Derivatives log10SumDerivatives(const CouplingVector& c) const = 0;
    // The score sums of weighted data (OmegaPiAmplitudeBasis::dataScoreSums)
    // over every process.
    virtual OmegaPiAmplitudeBasis::ScoreSums scoreSums(const CouplingVector& c) const = 0;
  };
  // Evaluates the data sums through sums instead of the own basis.
  void setDataSums(boost::shared_ptr<const DataSums> sums) { _dataSums = sums; }

  boost::shared_ptr<const OmegaPiEventList> getEventList() const { return _omegaPiEventListPtr; }
  boost::shared_ptr<const pbarpToOmegaPi0States> omegaPi0States() const { return _omegaPi0StatesPtr; }
  boost::shared_ptr<const OmegaPiAmplitudeBasis> basis() const { return _basis; }

  void print(std::ostream& os) const;

  // Archive form of evofit (defined with its archive support): the event list
  // and the states; the amplitude basis is rebuilt on reading.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int version);

private:
  friend class boost::serialization::access;
  // Without events and states, for the archive reader.
  OmegaPiLh();
  void buildBasis();
  // Ends the process with an ALERT unless c has this likelihood's couplings.
  void checkCouplings(const CouplingVector& c) const;
  // The event counts of the likelihood: sums of the weights (the numbers of
  // events without weights).
  double dataWeightSum() const { return _dataSums ? _dataSums->weightSum() : _basis->dataWeightSum(); }
  double mcWeightSum() const { return _basis->mcWeightSum(); }
  double logged(double result) const;

  boost::shared_ptr<const OmegaPiEventList> _omegaPiEventListPtr;
  boost::shared_ptr<const pbarpToOmegaPi0States> _omegaPi0StatesPtr;
  boost::shared_ptr<const OmegaPiAmplitudeBasis> _basis;
  boost::shared_ptr<const DataSums> _dataSums;
};

#endif
