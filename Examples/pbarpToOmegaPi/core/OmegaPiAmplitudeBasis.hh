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
//
// Reflection halves what is stored.  With d^j_{-m,-n} = (-1)^{m-n} d^j_{mn}
// and <L 0; 1 -l | J -l> = (-1)^{L+1-J} <L 0; 1 l | J l>,
//
//   B_k(-lambda_gamma, -M) = eta e_k B_k(lambda_gamma, M)^*,   e_k = (-1)^{L_k - J_k},
//
// with a sign eta common to all couplings of the amplitude.  So only the
// lambda_gamma = +1 amplitudes are kept, and the mirrored amplitude is
// sum_k e_k c_k^* B_k: the same four real sums over the stored components,
// split by e_k, give both.

#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/fitParamVal.hh"

#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class pbarpToOmegaPi0States;
struct FourVectorTable;
namespace boost {
namespace serialization {
class access;
}
}  // namespace boost

// Sums over fixed tasks of events, added in task order.  Where the events of
// a sample are split over processes in contiguous blocks aligned to the
// tasks, an implementation continues the sums of the blocks before this one,
// so that the total is the same to the last bit as in a single process.
class OrderedSumChain {
public:
  virtual ~OrderedSumChain() = default;
  // taskSums: this block's tasks in order, `width` values each.  Returns the
  // totals over all blocks, at least in the process that uses them.
  virtual std::vector<double> total(const std::vector<double>& taskSums, size_t width) const = 0;
};

// The one order of addition: to each of the sums, every task's value in turn.
void addInTaskOrder(std::vector<double>& sums, const std::vector<double>& taskSums);

// The events of part `part` of `parts`: the tasks of taskEvents events split
// into contiguous runs whose lengths differ by at most one (a part may be
// empty).
EventBlock taskAlignedBlock(size_t nEvents, size_t taskEvents, int part, int parts);

// The sum of the first n weights, in the data tasks (the sum of every
// process's block is then the same).
double weightSumInTaskOrder(const std::vector<double>& weights, size_t n);

class OmegaPiAmplitudeBasis {
public:
  // With mcChain, the events are one block of samples split over processes:
  // the MC Gram matrices and nMc() then cover every block.
  OmegaPiAmplitudeBasis(const OmegaPiEventList& events, const pbarpToOmegaPi0States& states,
                        const OrderedSumChain* mcChain = nullptr);
  // From the four-vectors of checked events (OmegaPiEventList::checkEvents)
  // without keeping records: on the thread pool each event's record is made
  // (frames.tableRecord), turned into its basis row and the three values of
  // the histograms (into dataAngles and mcAngles, 3 per event), and dropped.
  // The rows of the MC events are kept for mcIntensities.  Rows, Gram
  // matrices and every sum are those of the basis built from the records.
  OmegaPiAmplitudeBasis(const OmegaPiEventList& frames, const FourVectorTable& data, const FourVectorTable& mc,
                        const pbarpToOmegaPi0States& states, std::vector<float>& dataAngles,
                        std::vector<float>& mcAngles);

  // False when the record holds a coupling the state lists do not know.
  bool couplings(const OmegaPiData::fitParamVal& params, CouplingVector& c) const;

  // Sum of log10(intensity) over the data events [begin, end); events with
  // intensity <= 0 contribute nothing.
  double dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const;
  // The same over all data events on the program's thread pool: tasks of
  // taskEvents events, whatever the number of threads, added in task order,
  // so the sum is the same to the last bit on any number of threads.
  double dataLog10Sum(const CouplingVector& c) const;
  // Sum of the intensities of all MC events.
  double mcIntensitySum(const CouplingVector& c) const;

  // Derivatives with respect to the complex couplings are given as one
  // complex number Z_k per coupling, such that a change dc of the couplings
  // changes the sum by 2 Re sum_k Z_k dc_k.  Then d/dr_k = 2 Re(e^{i phi_k} Z_k)
  // and d/dphi_k = -2 Im(c_k Z_k).
  //
  // The data sum and its derivative times ln(10) (the sums of W_k / I),
  // over [begin, end); gradient is overwritten.
  double dataLog10SumAndGradient(const CouplingVector& c, size_t begin, size_t end, CouplingVector& gradient) const;
  // The same over all data events, threaded as dataLog10Sum(c).
  double dataLog10SumAndGradient(const CouplingVector& c, CouplingVector& gradient) const;
  // The per-task parts of the two threaded data sums, tasks in order: one
  // value per task, or dataSumsWidth() values per task (the sum, then the
  // gradient lanes).  addInTaskOrder of them from zeros gives the sums of
  // dataLog10Sum(c) and dataLog10SumAndGradient(c, gradient).
  std::vector<double> dataTaskSums(const CouplingVector& c) const;
  std::vector<double> dataTaskSumsAndGradient(const CouplingVector& c) const;
  size_t dataSumsWidth() const { return 1 + 8 * _width; }
  // The gradient of dataLog10SumAndGradient from such totals.
  void dataGradient(const std::vector<double>& sums, CouplingVector& gradient) const {
    couplingGradient(sums.data() + 1, gradient);
  }
  // The MC sum and its derivative (Z_k = ((G c)_k)^* with the Gram matrix G).
  double mcIntensitySumAndGradient(const CouplingVector& c, CouplingVector& gradient) const;

  // Second derivatives.  The couplings as real coordinates u: Re c_k, Im c_k
  // per coupling, couplings in list order, groups in the order singlet,
  // triplet M = 0, triplet |M| = 1 (uIndex gives the position of Re c_k).
  size_t uSize() const { return 2 * (_lists[0].size() + _lists[1].size() + _lists[2].size()); }
  size_t uIndex(CouplingGroup g, size_t k) const;
  // The data sum of log10 I with its gradient and Hessian in u (row-major,
  // uSize() squared), in one pass over the data events on the thread pool in
  // the tasks of dataLog10Sum(c), added in task order: the same bits on any
  // number of threads.  I is a quadratic form in u, so per event
  //   d2 ln I = H_I / I - (g_I / I)(g_I / I)^T,
  // and the part H_I / I is summed per group as the Gram matrix of the data
  // weighted with 1/I, its signs applied once at the end.
  struct Derivatives {
    double value = 0.;
    std::vector<double> gradient;
    std::vector<double> hessian;
  };
  Derivatives dataLog10SumDerivatives(const CouplingVector& c) const;
  // Its per-task parts, derivativeSumsWidth() values per task, tasks in
  // order, and the derivatives from their totals (addInTaskOrder from
  // zeros, or continued over the blocks of samples split over processes).
  std::vector<double> dataTaskSumsDerivatives(const CouplingVector& c) const;
  // The same task sums event by event (addDerivativeTerms): the reference
  // of the vector kernel that dataTaskSumsDerivatives runs.
  std::vector<double> dataTaskSumsDerivativesReference(const CouplingVector& c) const;
  size_t derivativeSumsWidth() const;
  Derivatives dataDerivatives(const std::vector<double>& sums) const;
  // The MC intensity sum (the Gram matrices: exact quadratic form) with its
  // gradient and Hessian in u.
  Derivatives mcIntensitySumDerivatives(const CouplingVector& c) const;

  // The intensity of one event record from its basis amplitudes (the same
  // value as the literal sum over helicities).
  double intensity(const OmegaPiData::OmPiEvtData& record, const CouplingVector& c) const;
  // The arrays that hold a basis's events, to keep a prepared basis in a
  // file (OmegaPiBasisCache).
  struct Arrays {
    uint64_t nData = 0, nMc = 0, width = 0;
    std::vector<double> dataLanes;
    std::vector<std::complex<double>> mcRows;
    std::vector<std::complex<double>> mcGram[3];
    // Empty without data weights; the MC weights are in the Gram matrices.
    std::vector<double> dataWeights;
    bool mcWeighted = false;
    double mcWeightSum = 0.;
    // The MC weights per event, for the histograms of a cache (the basis
    // keeps none: arrays() leaves this empty).
    std::vector<double> mcWeights;
  };
  Arrays arrays() const;
  // The arrays of a basis, moved out of it where nobody else holds it (the
  // basis is then released), copied otherwise: for a cache file written
  // from the largest samples without a second copy of them.
  static Arrays releaseArrays(boost::shared_ptr<const OmegaPiAmplitudeBasis>& basis);
  // A basis of the states over the arrays of one (arrays()); null when they
  // do not fit the states.  sampleRecord: a record of the frames the rows
  // were made in, for intensity() of records.
  static boost::shared_ptr<const OmegaPiAmplitudeBasis> fromArrays(const pbarpToOmegaPi0States& states,
                                                                   const OmegaPiData::OmPiEvtData* sampleRecord,
                                                                   Arrays arrays);

  // The rows of the records [begin, end) (width values each, as the MC rows
  // of a basis built from four-vector tables keep them), on the thread pool:
  // a process of an MPI run makes those of its block for toy samples.
  void rowsOf(const std::vector<OmegaPiData::OmPiEvtData>& records, size_t begin, size_t end,
              std::complex<double>* out) const;
  size_t rowWidth() const { return _width; }

  // Whether the basis keeps the MC rows (built from four-vector tables).
  bool holdsMcRows() const { return !_mcRows.empty() || _nMc == 0; }
  // The intensities of the MC events [begin, end) for the coupling vectors
  // c[0..n), event-major: the values of intensity() of their records.
  void mcIntensities(size_t begin, size_t end, const CouplingVector* const* c, size_t n, double* out) const;
  // Bytes held per MC event (its kept row).
  size_t bytesPerMcEvent() const { return _mcRows.empty() ? 0 : _width * sizeof(std::complex<double>); }
  // intensity(record, *c[k]) for k < n into out[k], from one basis row.
  void intensities(const OmegaPiData::OmPiEvtData& record, const CouplingVector* const* c, size_t n,
                   double* out) const;

  size_t nData() const { return _nData; }
  // The MC events summed into the Gram matrices.
  size_t nMc() const { return _nMc; }

  // Weighted events (the weights of the event list the basis was built on):
  // every data sum is a sum of w_i times its event term, and the MC Gram
  // matrices sum w_j B^* B.  Without weights none is stored and the sums run
  // through the unweighted kernels, to the last bit what they always were.
  bool dataWeighted() const { return !_dataWeights.empty(); }
  bool mcWeighted() const { return _mcWeighted; }
  // The weight of data event i of this basis (1 without weights).
  double dataWeight(size_t i) const { return _dataWeights.empty() ? 1. : _dataWeights[i]; }
  // Sum of the data weights of this basis's events (their number without
  // weights), and of the MC weights summed into the Gram matrices (nMc()
  // without weights): what the likelihood counts as its events.
  double dataWeightSum() const { return _dataWeights.empty() ? static_cast<double>(_nData) : _dataWeightSum; }
  double mcWeightSum() const { return _mcWeighted ? _mcWeightSum : static_cast<double>(_nMc); }
  // Over the data events [begin, end): sum of w^2, of w^2 v and of
  // w^2 v v^T (row-major, uSize() squared), v the gradient in u of
  // log10 I of one event; events with I <= 0 count for nothing.  The parts
  // of the spread of the per-event scores around their mean (the D of the
  // sandwich covariance), on the thread pool in fixed tasks.
  struct ScoreSums {
    double w2 = 0.;
    std::vector<double> w2v;
    std::vector<double> w2vv;
  };
  ScoreSums dataScoreSums(const CouplingVector& c) const;
  // Its per-task parts (scoreSumsWidth() values per task: w^2, w^2 v,
  // w^2 v v^T), and the sums from their totals.
  std::vector<double> dataTaskScoreSums(const CouplingVector& c) const;
  size_t scoreSumsWidth() const;
  ScoreSums scoreSums(const std::vector<double>& totals) const;
  // Per data event i (in order): log10 I_i for the couplings c (-infinity
  // where I <= 0), for the checks of negative weights.
  std::vector<double> dataLog10Intensities(const CouplingVector& c) const;
  // Sum over the MC events of B_k^* B_l of one group (row k, column l),
  // summed over its amplitudes and their mirrors.
  const std::vector<std::complex<double>>& mcGram(CouplingGroup g) const { return _mcGram[static_cast<int>(g)]; }
  size_t nCouplings(CouplingGroup g) const { return _lists[static_cast<int>(g)].size(); }
  // The data sum runs on the widest vector unit the processor has; this
  // switches every basis to the portable kernel (and back), to compare them.
  static void usePortableKernel(bool portable);

  // Bytes held per data event by the basis amplitudes.
  size_t bytesPerDataEvent() const;

  // Data events are stored in chunks of this many, component-major within a
  // chunk, so that the sum over couplings runs over contiguous event lanes.
  static constexpr size_t chunk = 8;
  // Data events per task of the threaded sums (a multiple of chunk).
  static constexpr size_t taskEvents = 512;
  // MC events per task of the Gram matrices.
  static constexpr size_t mcTaskEvents = 4 * taskEvents;
  static constexpr size_t maxBlocks = 4;

  // One stored block: a coupling group at photon helicity +1 and one
  // projection M (its mirror is lambda_gamma = -1, -M), with the weight of
  // its |A|^2 in the intensity folded in as a square root.  Its couplings are
  // ordered with e_k = +1 first.
  struct Block {
    int group;
    int M;
    double sqrtWeight;
    size_t offset;  // first component of the block in an event's basis row
    size_t nEven;   // components with e_k = +1
    size_t size;
  };

  // Compact archive form of evofit's networked clients (defined with its
  // archive support): the data rows and the MC sums, all that the
  // likelihood reads; the coupling constants and blocks follow from the
  // states (restoreLayout).  Without the event records, basisRow and
  // intensity() cannot be used on a basis read so.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int version);
  // After reading: the constants and blocks of states; false if the rows
  // and sums read do not have their sizes.
  bool restoreLayout(const pbarpToOmegaPi0States& states);

private:
  friend class boost::serialization::access;
  // Empty, for the archive reader and fromArrays.
  OmegaPiAmplitudeBasis() = default;

  // The steps of the constructor, in order.
  void setCouplingConstants(const pbarpToOmegaPi0States& states);
  void layOutBlocks();
  void findTablePositions(const OmegaPiData::OmPiEvtData* sampleRecord);
  // The record of event i: a stored one, or one made in scratch.
  typedef std::function<const OmegaPiData::OmPiEvtData&(size_t, OmegaPiData::OmPiEvtData&)> RecordSource;
  // With angles, the histogram values of every event go there (3 each).
  void storeDataRows(size_t n, const RecordSource& record, float* angles);
  // With keepRows, the rows of the MC events are kept in _mcRows.
  // mcWeights: empty, or one weight per MC event.
  void sumMcGramMatrices(size_t n, const RecordSource& record, const OrderedSumChain* mcChain, bool keepRows,
                         float* angles, const std::vector<double>& mcWeights);
  // Adds one MC event's B_k^* B_l + e_k e_l B_k B_l^* to the Gram matrices of
  // every block's group, times weight (exact for a weight of 1).
  void addGramTerms(const std::complex<double>* row, std::vector<std::complex<double>> (&grams)[3],
                    double weight = 1.) const;

  void basisRow(const OmegaPiData::OmPiEvtData& record, std::complex<double>* row) const;
  // Coupling coefficients per component of a basis row: real, then imaginary parts.
  void componentCoefficients(const CouplingVector& c, std::vector<double>& cre, std::vector<double>& cim) const;
  double kernelSum(const std::vector<double>& cre, const std::vector<double>& cim, size_t begin, size_t end) const;
  // Adds the per-component sums of W_k / I over [begin, end) to gradient
  // (re, im, four lanes each per component).
  double kernelSumAndGradient(const std::vector<double>& cre, const std::vector<double>& cim, size_t begin,
                              size_t end, double* gradient) const;
  // Per-component lane sums folded into one complex number per coupling.
  void couplingGradient(const double* gradient, CouplingVector& out) const;
  size_t nTasks() const { return (_nData + taskEvents - 1) / taskEvents; }
  // Adds events [begin, end) to one task's sums of dataLog10SumDerivatives:
  // sum of ln I, of g_I / I, of their outer products, and the 1/I-weighted
  // Gram matrices (real, imaginary parts) per group.
  void addDerivativeTerms(const CouplingVector& c, size_t begin, size_t end, double* sums) const;
  // The same sums by a vector kernel (OmegaPiBasisHessianKernel.cc): four
  // events per vector, the outer products and Gram matrices summed over
  // blocks of events with the partial sums in registers.
  void addDerivativeTermsLanes(const CouplingVector& c, size_t begin, size_t end, double* sums) const;
  // Hessian in u of a real quadratic form c^H G c per group, with G summed
  // over both amplitudes of the reflection pairs (as _mcGram), from its
  // Gram matrices given as real and imaginary parts.
  void addGramHessian(const double* grams, double factor, std::vector<double>& hessian) const;
  // |A|^2 + |mirrored A|^2 of one block from its stored components.
  double blockIntensity(const Block& b, const std::complex<double>* row, const CouplingVector& c) const;

  std::vector<boost::shared_ptr<const JPCLS>> _lists[3];
  std::map<boost::shared_ptr<const JPCLS>, int, zulvane::Collection::SharedPtrLess> _index[3];
  // Per coupling: J, L and sqrt(3) sqrt(2L+1) <L 0; 1 lw | J lw> for lw = -1, 0, 1.
  struct CouplingConstants {
    int J;
    double prodFactor[3];
    int reflection;  // e_k
  };
  std::vector<CouplingConstants> _constants[3];
  std::vector<Block> _blocks;
  std::vector<size_t> _componentCoupling;  // coupling index in its group, per component
  // Positions in the D tables of the layouts most records share: per
  // component D^J_{M lw} for lw = -1, 0, 1, and D^1_{lw, 1} of the decay
  // (-1 where the table holds no such key).
  const DTableLayout* _dfpLayout = nullptr;
  const DTableLayout* _dfdLayout = nullptr;
  std::vector<int> _dfpIndex;  // 3 per component
  int _dfdIndex[3] = {-1, -1, -1};
  size_t _width = 0;  // complex components per event

  size_t _nData = 0;
  size_t _nChunks = 0;
  std::vector<double> _dataLanes;  // [chunk][component][re, im][lane]

  // Empty without data weights; else one per data event, padded with zeros
  // to whole chunks (the weighted kernels read whole chunks).
  std::vector<double> _dataWeights;
  double _dataWeightSum = 0.;
  // Weights of at most 4 distinct values (sideband subtraction, a
  // background scale): the values and the index of each event's (255 on the
  // padding); empty for weights of more values.
  std::vector<uint8_t> _weightClasses;
  std::vector<double> _weightClassValues;
  bool _mcWeighted = false;
  double _mcWeightSum = 0.;
  // Takes the weights of the event list (data, MC) the basis is built on.
  void takeDataWeights(const std::vector<double>& weights);

  size_t _nMc = 0;
  // Per group: sum over MC events and blocks of the group of B_k^* B_l.
  std::vector<std::complex<double>> _mcGram[3];
  std::vector<std::complex<double>> _mcRows;  // _width per MC event, when kept
};

#endif
