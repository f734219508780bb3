#include "Examples/pbarpToOmegaPi/mpi/MpiLikelihood.hh"

#include "ErrLogger/ErrLogger.hh"

#include <mpi.h>

#include <log4cpp/Appender.hh>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int chainTag = 1;

// The first value of a request broadcast by rank 0; the couplings follow.
enum Request {
  stopRequest = 0,
  valueRequest = 1,
  gradientRequest = 2,
  hessianRequest = 3,
  scoreRequest = 4,
  jobsRequest = 5
};

int runRank = -1;
int runSize = 0;

// Any end of a rank before MPI_Finalize (an ALERT's exit(1) included) takes
// the others with it: they would otherwise wait for it forever.
void abortUnlessFinalized() {
  int initialized = 0;
  int finalized = 0;
  MPI_Initialized(&initialized);
  MPI_Finalized(&finalized);
  if (!initialized || finalized) return;
  LogAlert << "rank " << runRank << " of " << runSize << " ended before the fit did: the whole job is stopped"
           << endmsg;
  std::cout.flush();
  MPI_Abort(MPI_COMM_WORLD, 1);
}

// Sums continued rank by rank: rank r receives the total of ranks 0..r-1,
// adds its own tasks in order and hands the result on.  The total ends on
// rank 0 (per evaluation) or on every rank (the set-up).
class RankChain : public OrderedSumChain {
public:
  RankChain(int rank, int size, bool everyRank) : _rank(rank), _size(size), _everyRank(everyRank) {}

  std::vector<double> total(const std::vector<double>& taskSums, size_t width) const override {
    std::vector<double> sums(width, 0.);
    const int n = static_cast<int>(width);
    if (_rank > 0) MPI_Recv(sums.data(), n, MPI_DOUBLE, _rank - 1, chainTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    addInTaskOrder(sums, taskSums);
    if (_size == 1) return sums;
    const int last = _size - 1;
    if (_rank < last) MPI_Send(sums.data(), n, MPI_DOUBLE, _rank + 1, chainTag, MPI_COMM_WORLD);
    if (_everyRank) {
      MPI_Bcast(sums.data(), n, MPI_DOUBLE, last, MPI_COMM_WORLD);
    } else if (_rank == last) {
      MPI_Send(sums.data(), n, MPI_DOUBLE, 0, chainTag, MPI_COMM_WORLD);
    } else if (_rank == 0) {
      MPI_Recv(sums.data(), n, MPI_DOUBLE, last, chainTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    }
    return sums;
  }

private:
  int _rank;
  int _size;
  bool _everyRank;
};

constexpr int digestBytes = 32;
using Digest = std::array<unsigned char, digestBytes>;

// The SHA-256 of a file's bytes; all zero when it cannot be read.
Digest fileSha256(const std::string& path) {
  Digest digest{};
  std::ifstream in(path, std::ios::binary);
  if (!in) return digest;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (in.gcount() > 0) EVP_DigestUpdate(context, buffer.data(), static_cast<size_t>(in.gcount()));
  }
  unsigned int length = 0;
  const bool read = in.eof() && !in.bad();
  EVP_DigestFinal_ex(context, digest.data(), &length);
  EVP_MD_CTX_free(context);
  if (!read) digest.fill(0);
  return digest;
}

std::string hexOf(const Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : d) {
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

// Every rank must have read the same bytes as rank 0: event files of the
// same size, with the same events in another order, would otherwise give a
// likelihood made of pieces of different samples.  Each rank compares the
// SHA-256 of its event files and particle table with rank 0's; where they
// differ, the rank names the file and the job ends.
void expectSameInputsAsRankZero(const OmegaPiAnalysis& analysis, int rank, int size) {
  std::vector<std::pair<std::string, std::string> > inputs;  // what, path
  for (const EventFileRecord& f : analysis.inputFiles) inputs.emplace_back(f.sample + " event file", f.file);
  inputs.emplace_back("particle table", analysis.particleTable);
  std::vector<unsigned char> mine(inputs.size() * digestBytes), rankZero;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const Digest d = fileSha256(inputs[i].second);
    std::memcpy(mine.data() + i * digestBytes, d.data(), digestBytes);
  }
  // The counts of files agree already (the samples' sizes were compared).
  int count = static_cast<int>(mine.size()), lowest = 0, highest = 0;
  MPI_Allreduce(&count, &lowest, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(&count, &highest, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  rankZero = mine;
  if (lowest == highest) MPI_Bcast(rankZero.data(), count, MPI_UNSIGNED_CHAR, 0, MPI_COMM_WORLD);
  int differs = lowest != highest || rankZero != mine ? 1 : 0, anyDiffers = 0;
  MPI_Allreduce(&differs, &anyDiffers, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (!anyDiffers) return;
  if (differs) {
    for (size_t i = 0; i < inputs.size() && lowest == highest; ++i) {
      Digest m, z;
      std::memcpy(m.data(), mine.data() + i * digestBytes, digestBytes);
      std::memcpy(z.data(), rankZero.data() + i * digestBytes, digestBytes);
      if (m != z) {
        LogAlert << "rank " << rank << " of " << size << ": its " << inputs[i].first << " " << inputs[i].second
                 << " is not the one of rank 0 (SHA-256 " << hexOf(m) << ", rank 0: " << hexOf(z) << ")" << endmsg;
      }
    }
    if (lowest != highest) {
      LogAlert << "rank " << rank << " of " << size << " read another number of input files than rank 0" << endmsg;
    }
  }
  if (rank == 0) {
    LogAlert << "the ranks did not all read the same input files (event files and particle table): the job is "
             << "stopped" << endmsg;
  }
  // The ranks that found a difference have said so before the job ends.
  MPI_Barrier(MPI_COMM_WORLD);
  exit(1);
}

size_t couplingCount(const OmegaPiAmplitudeBasis& basis) {
  return basis.nCouplings(CouplingGroup::Singlet) + basis.nCouplings(CouplingGroup::Triplet0) +
         basis.nCouplings(CouplingGroup::Triplet1);
}

// A request: its kind, then the real and imaginary part of every coupling.
void broadcastRequest(Request kind, const CouplingVector* c, size_t nCouplings) {
  std::vector<double> message(1 + 2 * nCouplings, 0.);
  message[0] = kind;
  if (c) {
    size_t i = 1;
    for (int g = 0; g < 3; ++g)
      for (const std::complex<double>& ck : c->group[g]) {
        message[i++] = ck.real();
        message[i++] = ck.imag();
      }
  }
  MPI_Bcast(message.data(), static_cast<int>(message.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

Request receiveRequest(const OmegaPiAmplitudeBasis& basis, CouplingVector& c) {
  std::vector<double> message(1 + 2 * couplingCount(basis));
  MPI_Bcast(message.data(), static_cast<int>(message.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  size_t i = 1;
  for (int g = 0; g < 3; ++g) {
    c.group[g].resize(basis.nCouplings(static_cast<CouplingGroup>(g)));
    for (std::complex<double>& ck : c.group[g]) {
      ck = std::complex<double>(message[i], message[i + 1]);
      i += 2;
    }
  }
  return static_cast<Request>(static_cast<int>(message[0]));
}

// Rank 0's view of the data sums: each call asks every rank for its part.
class RankDataSums : public OmegaPiLh::DataSums {
public:
  RankDataSums(boost::shared_ptr<const OmegaPiAmplitudeBasis> basis, int size, size_t nData, double weightSum)
      : _basis(basis), _chain(0, size, false), _nData(nData), _weightSum(weightSum),
        _nCouplings(couplingCount(*basis)) {}

  size_t nData() const override { return _nData; }
  double weightSum() const override { return _weightSum; }
  OmegaPiAmplitudeBasis::ScoreSums scoreSums(const CouplingVector& c) const override {
    broadcastRequest(scoreRequest, &c, _nCouplings);
    return _basis->scoreSums(_chain.total(_basis->dataTaskScoreSums(c), _basis->scoreSumsWidth()));
  }
  double log10Sum(const CouplingVector& c) const override {
    broadcastRequest(valueRequest, &c, _nCouplings);
    return _chain.total(_basis->dataTaskSums(c), 1)[0];
  }
  double log10SumAndGradient(const CouplingVector& c, CouplingVector& gradient) const override {
    broadcastRequest(gradientRequest, &c, _nCouplings);
    const std::vector<double> sums = _chain.total(_basis->dataTaskSumsAndGradient(c), _basis->dataSumsWidth());
    _basis->dataGradient(sums, gradient);
    return sums[0];
  }
  OmegaPiAmplitudeBasis::Derivatives log10SumDerivatives(const CouplingVector& c) const override {
    broadcastRequest(hessianRequest, &c, _nCouplings);
    return _basis->dataDerivatives(_chain.total(_basis->dataTaskSumsDerivatives(c), _basis->derivativeSumsWidth()));
  }

private:
  boost::shared_ptr<const OmegaPiAmplitudeBasis> _basis;
  RankChain _chain;
  size_t _nData;
  double _weightSum;
  size_t _nCouplings;
};

// The other ranks write only warnings and errors (whatever the level the
// user chose): their appenders drop the rest.
void setOutputThreshold(log4cpp::Priority::Value threshold) {
  for (log4cpp::Appender* appender : ErrLogger::instance()->logger().getAllAppenders())
    appender->setThreshold(threshold);
}

}  // namespace

bool launchedByMpi() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_SIZE"})
    if (std::getenv(name) != nullptr) return true;
  return false;
}

std::unique_ptr<MpiRun> MpiRun::start(int& argc, char**& argv) {
  if (!launchedByMpi()) return nullptr;
  // Only the main thread talks to the other ranks; the likelihood threads
  // never do.
  int provided = 0;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  int rank = 0;
  int size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  runRank = rank;
  runSize = size;
  // The logger first: handlers registered after it run before its static
  // parts are destroyed.
  ErrLogger::instance();
  std::atexit(abortUnlessFinalized);
  std::unique_ptr<MpiRun> run(new MpiRun(rank, size));
  if (size > 1) setDistributedJobs(run.get());
  MPI_Comm local;
  MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &local);
  MPI_Comm_size(local, &run->_localSize);
  MPI_Comm_free(&local);
  if (rank != 0) setOutputThreshold(log4cpp::Priority::WARN);
  return run;
}

std::unique_ptr<OmegaPiLikelihoodFactory> likelihoodFactory(int& argc, char**& argv) {
  if (std::unique_ptr<MpiRun> mpi = MpiRun::start(argc, argv)) return mpi;
  return std::unique_ptr<OmegaPiLikelihoodFactory>(new OmegaPiLikelihoodFactory);
}

MpiRun::MpiRun(int rank, int size) : _rank(rank), _size(size) {}

MpiRun::~MpiRun() {
  if (distributedJobs() == this) setDistributedJobs(nullptr);
  if (isRoot() && _basis && !_released) broadcastRequest(stopRequest, nullptr, couplingCount(*_basis));
  MPI_Finalize();
}

unsigned int MpiRun::threads(unsigned int requested) const {
  if (requested > 0) return requested;
  const unsigned int hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, hardware / static_cast<unsigned int>(std::max(1, _localSize)));
}

OmegaPiSetup MpiRun::share(const OmegaPiSetup& setup) const {
  OmegaPiSetup share = setup;
  if (isRoot()) return share;
  share.part = _rank;
  share.parts = _size;
  return share;
}

void MpiRun::logBlocks(const EventBlock& data, const EventBlock& mc, const OmegaPiAnalysis& analysis) const {
  LogInfo << "rank " << _rank << " of " << _size << " holds data events [" << data.begin << ", " << data.end
          << ") and MC events [" << mc.begin << ", " << mc.end << ") of " << analysis.nData << " and "
          << analysis.nMc << endmsg;
}

boost::shared_ptr<OmegaPiLh> MpiRun::likelihood(const OmegaPiAnalysis& analysis) {
  // The blocks only fit together when every rank read the same samples for
  // the same states: anything else would be a wrong likelihood, not an error.
  const OmegaPiEventList& events = *analysis.events;
  const size_t nCouplings = analysis.couplings->jpclsSinglet().size() + analysis.couplings->jpclsTriplet0().size() +
                            analysis.couplings->jpclsTriplet1().size();
  const double counts[4] = {static_cast<double>(analysis.nData), static_cast<double>(analysis.nMc),
                          static_cast<double>(nCouplings), static_cast<double>(events.pbarMom())};
  double lowest[4], highest[4];
  MPI_Allreduce(counts, lowest, 4, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(counts, highest, 4, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  if (!std::equal(lowest, lowest + 4, highest)) {
    LogAlert << "rank " << _rank << " of " << _size << ": the ranks did not all read the same samples for the "
             << "same states (this rank: " << analysis.nData << " data and " << analysis.nMc << " MC events, "
             << nCouplings << " couplings, pbar momentum " << events.pbarMom() << ")" << endmsg;
    exit(1);
  }
  expectSameInputsAsRankZero(analysis, _rank, _size);
  const EventBlock data = taskAlignedBlock(analysis.nData, OmegaPiAmplitudeBasis::taskEvents, _rank, _size);
  const EventBlock mc = taskAlignedBlock(analysis.nMc, OmegaPiAmplitudeBasis::mcTaskEvents, _rank, _size);
  // The other ranks' lines come first, then rank 0's, whichever rank is
  // ready first: the log does not depend on the speed of the ranks.
  if (!isRoot()) setOutputThreshold(log4cpp::Priority::NOTSET);
  if (!isRoot()) logBlocks(data, mc, analysis);
  std::cout.flush();
  MPI_Barrier(MPI_COMM_WORLD);
  if (isRoot()) logBlocks(data, mc, analysis);
  if (!isRoot()) setOutputThreshold(log4cpp::Priority::WARN);
  // The other ranks made records for their blocks only, rank 0 for all.
  const bool holdsBlocks = analysis.dataBlock.begin == data.begin && analysis.dataBlock.end == data.end &&
                           analysis.mcBlock.begin == mc.begin && analysis.mcBlock.end == mc.end;
  const bool holdsAll = analysis.dataBlock.begin == 0 && analysis.dataBlock.end == analysis.nData &&
                        analysis.mcBlock.begin == 0 && analysis.mcBlock.end == analysis.nMc;
  if (!holdsBlocks && !holdsAll) {
    LogAlert << "rank " << _rank << " of " << _size << " holds other events than its blocks" << endmsg;
    exit(1);
  }
  const boost::shared_ptr<const OmegaPiEventList> mine =
      holdsBlocks ? analysis.events : analysis.events->block(data.begin, data.end, mc.begin, mc.end);
  _blockEvents = mine;
  return blockLikelihood(analysis.events, *mine, analysis.couplings, analysis.nData);
}

boost::shared_ptr<OmegaPiLh> MpiRun::blockLikelihood(boost::shared_ptr<const OmegaPiEventList> events,
                                                     const OmegaPiEventList& blocks,
                                                     boost::shared_ptr<const pbarpToOmegaPi0States> states,
                                                     size_t nData) {
  const RankChain setupChain(_rank, _size, true);
  _events = events;
  _states = states;
  _basis.reset(new OmegaPiAmplitudeBasis(blocks, *states, &setupChain));
  boost::shared_ptr<OmegaPiLh> lh(new OmegaPiLh(events, states, _basis));
  // Rank 0 holds every data event with its weight.
  const std::vector<double>& weights = events->dataWeights();
  const double weightSum = weights.empty() ? static_cast<double>(nData) : weightSumInTaskOrder(weights, nData);
  if (isRoot())
    lh->setDataSums(
        boost::shared_ptr<const OmegaPiLh::DataSums>(new RankDataSums(_basis, _size, nData, weightSum)));
  return lh;
}

int MpiRun::serve() {
  const RankChain chain(_rank, _size, false);
  CouplingVector c;
  for (;;) {
    const Request request = receiveRequest(*_basis, c);
    if (request == valueRequest) {
      chain.total(_basis->dataTaskSums(c), 1);
    } else if (request == gradientRequest) {
      chain.total(_basis->dataTaskSumsAndGradient(c), _basis->dataSumsWidth());
    } else if (request == hessianRequest) {
      chain.total(_basis->dataTaskSumsDerivatives(c), _basis->derivativeSumsWidth());
    } else if (request == scoreRequest) {
      chain.total(_basis->dataTaskScoreSums(c), _basis->scoreSumsWidth());
    } else if (request == jobsRequest) {
      runJobs(std::string(), 0, 0);
    } else {
      _released = true;
      return 0;
    }
  }
}

std::vector<double> MpiRun::run(const std::string& input, size_t nJobs, size_t width) {
  broadcastRequest(jobsRequest, nullptr, couplingCount(*_basis));
  return runJobs(input, nJobs, width);
}

std::vector<double> MpiRun::runJobs(const std::string& input, size_t nJobs, size_t width) {
  // What rank 0 asks: the input's length, the jobs and their width, then the input.
  uint64_t header[3] = {input.size(), nJobs, width};
  MPI_Bcast(header, 3, MPI_UINT64_T, 0, MPI_COMM_WORLD);
  std::string text = input;
  text.resize(header[0]);
  MPI_Bcast(&text[0], static_cast<int>(header[0]), MPI_CHAR, 0, MPI_COMM_WORLD);
  nJobs = header[1];
  width = header[2];
  const boost::shared_ptr<OmegaPiLh>& likelihood = jobLikelihood();
  const DistributedJobRunner& runner = distributedJobRunner();
  if (!runner) {
    LogAlert << "rank " << _rank << " of " << _size << " was asked for jobs it cannot run" << endmsg;
    exit(1);
  }
  std::vector<size_t> mine;
  for (size_t j = static_cast<size_t>(_rank); j < nJobs; j += static_cast<size_t>(_size)) mine.push_back(j);
  std::vector<double> results = runner(text, likelihood, mine);
  if (results.size() != mine.size() * width) {
    LogAlert << "rank " << _rank << " of " << _size << ": its jobs gave " << results.size() << " values for "
             << mine.size() << " jobs of " << width << endmsg;
    exit(1);
  }
  // Rank r holds jobs r, r + R, ...: gathered rank by rank, then put in job order.
  std::vector<int> counts(static_cast<size_t>(_size)), offsets(static_cast<size_t>(_size));
  size_t total = 0;
  for (int r = 0; r < _size; ++r) {
    const size_t jobs = nJobs > static_cast<size_t>(r) ? (nJobs - static_cast<size_t>(r) + _size - 1) / _size : 0;
    counts[static_cast<size_t>(r)] = static_cast<int>(jobs * width);
    offsets[static_cast<size_t>(r)] = static_cast<int>(total);
    total += jobs * width;
  }
  std::vector<double> gathered(isRoot() ? total : 0);
  MPI_Gatherv(results.data(), static_cast<int>(results.size()), MPI_DOUBLE, gathered.data(), counts.data(),
              offsets.data(), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (!isRoot()) return {};
  std::vector<double> ordered(nJobs * width);
  for (size_t j = 0; j < nJobs; ++j) {
    const size_t r = j % static_cast<size_t>(_size), k = j / static_cast<size_t>(_size);
    std::copy_n(gathered.begin() + offsets[r] + static_cast<std::ptrdiff_t>(k * width), width,
                ordered.begin() + static_cast<std::ptrdiff_t>(j * width));
  }
  return ordered;
}

const boost::shared_ptr<OmegaPiLh>& MpiRun::jobLikelihood() {
  if (_jobLikelihood) return _jobLikelihood;
  // Each rank makes the rows of its block of MC events; the blocks follow
  // each other in rank order, so the gathered rows are in event order.
  const std::vector<OmegaPiData::OmPiEvtData>& mc = _blockEvents->getMcVecs();
  const size_t width = _basis->rowWidth();
  std::vector<std::complex<double>> block(mc.size() * width);
  _basis->rowsOf(mc, 0, mc.size(), block.data());
  const int count = static_cast<int>(2 * block.size());
  std::vector<int> counts(static_cast<size_t>(_size)), offsets(static_cast<size_t>(_size));
  MPI_Allgather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
  size_t total = 0;
  for (int r = 0; r < _size; ++r) {
    offsets[static_cast<size_t>(r)] = static_cast<int>(total);
    total += static_cast<size_t>(counts[static_cast<size_t>(r)]);
  }
  OmegaPiAmplitudeBasis::Arrays arrays = _basis->arrays();
  arrays.mcRows.assign(total / 2, 0.);
  MPI_Allgatherv(block.data(), count, MPI_DOUBLE, arrays.mcRows.data(), counts.data(), offsets.data(), MPI_DOUBLE,
                 MPI_COMM_WORLD);
  // No data rows: the toys bring their own.
  arrays.nData = 0;
  arrays.dataLanes.clear();
  arrays.dataWeights.clear();
  const boost::shared_ptr<const OmegaPiAmplitudeBasis> basis =
      OmegaPiAmplitudeBasis::fromArrays(*_states, nullptr, std::move(arrays));
  if (!basis) {
    LogAlert << "rank " << _rank << " of " << _size << ": the gathered MC rows (" << total / 2 << " values) do not "
             << "make the basis of " << _basis->nMc() << " MC events" << endmsg;
    exit(1);
  }
  _jobLikelihood.reset(new OmegaPiLh(_events, _states, basis));
  return _jobLikelihood;
}
