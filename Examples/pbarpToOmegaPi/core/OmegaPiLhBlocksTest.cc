// The likelihood of samples split into task-aligned blocks, as processes
// hold them: the sums continued block by block in task order are the sums of
// one list to the last bit, for any number of blocks and threads.
#include "Examples/pbarpToOmegaPi/core/FitParameterLayout.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Event/EventList.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace omegapi_test;

namespace {

// Needed because == would let a zero of the wrong sign pass and would reject equal NaNs.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(TaskAlignedBlock, PartsCoverTheEventsInOrderOnTaskBoundaries) {
  // The sizes lie just below, on and just above one task of 512 events, with the empty sample and
  // a larger one besides.
  for (size_t nEvents : {0ul, 1ul, 511ul, 512ul, 513ul, 5000ul})
    for (int parts : {1, 2, 3, 7, 12}) {
      size_t next = 0;
      for (int p = 0; p < parts; ++p) {
        const EventBlock b = taskAlignedBlock(nEvents, 512, p, parts);
        // Each part must begin where the one before ended, which rules out gaps and overlaps.
        EXPECT_EQ(b.begin, next) << nEvents << " events, part " << p << " of " << parts;
        EXPECT_LE(b.begin, b.end);
        // More parts than tasks leave some parts empty: 513 events make two tasks, so at least ten
        // of twelve parts hold nothing. An empty part may begin at the end of the sample, which
        // need not be a multiple of 512.
        EXPECT_TRUE(b.begin % 512 == 0 || b.begin == nEvents);
        next = b.end;
      }
      EXPECT_EQ(next, nEvents) << nEvents << " events in " << parts << " parts";
    }
}

// A list made with records for the kept events only holds the records of
// the whole list there; the check of every event is not affected.
TEST(KeptEvents, RecordsOfTheKeptEventsAreThoseOfTheWholeList) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  EventList data, mc;
  fillPhaseSpace(data, 1300, 600., 5);
  fillPhaseSpace(mc, 2100, 600., 6);
  const OmegaPiEventList whole(data, mc, 2, 600);
  // Building the whole list has read both event lists to their end; without rewinding, the second
  // list would find no events.
  data.rewind();
  mc.rewind();
  const EventBlock dataKept{512, 1024};
  const EventBlock mcKept{2048, 5000};  // runs past the end
  const OmegaPiEventList kept(data, mc, 2, 600, dataKept, mcKept, "data", "MC");
  ASSERT_EQ(kept.getDataVecs().size(), 512u);
  // The kept range is cut at the end of the sample: 2100 - 2048 leaves 52 records.
  ASSERT_EQ(kept.getMcVecs().size(), 2100u - 2048u);
  // Compares four-vectors and D function values exactly, without a tolerance.
  auto same = [](const OmegaPiData::OmPiEvtData& a, const OmegaPiData::OmPiEvtData& b) {
    for (int k = 0; k < 4; ++k)
      if (a.pi0HeliOmega4Vec[k] != b.pi0HeliOmega4Vec[k] || a.omegaHeliCm4Vec[k] != b.omegaHeliCm4Vec[k]) return false;
    return a.Dfp.values() == b.Dfp.values() && a.Dfd.values() == b.Dfd.values();
  };
  // Record i of the kept list is event begin + i of the whole one, so the first kept data record
  // is event 512.
  for (size_t i = 0; i < kept.getDataVecs().size(); ++i)
    EXPECT_TRUE(same(kept.getDataVecs()[i], whole.getDataVecs()[dataKept.begin + i])) << "data event " << i;
  for (size_t i = 0; i < kept.getMcVecs().size(); ++i)
    EXPECT_TRUE(same(kept.getMcVecs()[i], whole.getMcVecs()[mcKept.begin + i])) << "MC event " << i;
  ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
}

// The blocks of one process after another in one process: each continues
// the running sums of the blocks before it.
class RunningChain : public OrderedSumChain {
public:
  // Returns the sums of all blocks so far, this one included. Block 0 gets its own sums, the last
  // block the totals, so the blocks have to come in ascending order.
  std::vector<double> total(const std::vector<double>& taskSums, size_t width) const override {
    // Starts from zero at the first call or when the width changes; calls of equal width go on
    // adding.
    if (_sums.size() != width) _sums.assign(width, 0.);
    addInTaskOrder(_sums, taskSums);
    return _sums;
  }

private:
  // Mutable because total is const in the interface but has to carry the sums from call to call.
  mutable std::vector<double> _sums;
};

// The data sums over the bases of every block, as rank 0 gathers them.
class BlockDataSums : public OmegaPiLh::DataSums {
public:
  // The bases must be in block order and at least one is needed, as front() is used below. nData
  // is the size of the whole sample, not of one block.
  BlockDataSums(std::vector<boost::shared_ptr<const OmegaPiAmplitudeBasis>> bases, size_t nData)
      : _bases(bases), _nData(nData) {}
  size_t nData() const override { return _nData; }
  double log10Sum(const CouplingVector& c) const override {
    std::vector<double> sum(1, 0.);
    // Adds the sums of the tasks and not a subtotal per block, because rounding depends on the
    // grouping: (1e16 + 1) + 1 stays 1e16, while 1e16 + (1 + 1) does not.
    for (const auto& b : _bases) addInTaskOrder(sum, b->dataTaskSums(c));
    return sum[0];
  }
  double log10SumAndGradient(const CouplingVector& c, CouplingVector& gradient) const override {
    // Element 0 is the sum itself, and dataGradient unpacks the gradient from the same vector. Any
    // of the bases could do that, since all are built on the same states.
    std::vector<double> sums(_bases.front()->dataSumsWidth(), 0.);
    for (const auto& b : _bases) addInTaskOrder(sums, b->dataTaskSumsAndGradient(c));
    _bases.front()->dataGradient(sums, gradient);
    return sums[0];
  }
  OmegaPiAmplitudeBasis::Derivatives log10SumDerivatives(const CouplingVector& c) const override {
    std::vector<double> sums(_bases.front()->derivativeSumsWidth(), 0.);
    for (const auto& b : _bases) addInTaskOrder(sums, b->dataTaskSumsDerivatives(c));
    // The conversion comes after the last block: it needs the finished totals of value, gradient
    // and Hessian.
    return _bases.front()->dataDerivatives(sums);
  }
  OmegaPiAmplitudeBasis::ScoreSums scoreSums(const CouplingVector& c) const override {
    std::vector<double> sums(_bases.front()->scoreSumsWidth(), 0.);
    for (const auto& b : _bases) addInTaskOrder(sums, b->dataTaskScoreSums(c));
    return _bases.front()->scoreSums(sums);
  }

private:
  std::vector<boost::shared_ptr<const OmegaPiAmplitudeBasis>> _bases;
  size_t _nData;
};

struct BlocksCase {
  int parts;
  unsigned int threads;
};

class OmegaPiLhBlocks : public testing::TestWithParam<BlocksCase> {
protected:
  // Runs once for all cases, so the events and the reference likelihood are built a single time
  // and every case is compared with the same objects.
  static void SetUpTestSuite() {
    ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
    states = new boost::shared_ptr<const pbarpToOmegaPi0States>(omegaPiStates(2));
    // Data and MC sizes that are no multiples of the tasks.
    events = new boost::shared_ptr<const OmegaPiEventList>(phaseSpaceEvents(2900, 7000, 2, 11));
    whole = new boost::shared_ptr<OmegaPiLh>(new OmegaPiLh(*events, *states));
  }
  static void TearDownTestSuite() {
    // The members are plain pointers to shared pointers, so deleting them here releases the
    // objects before the program ends.
    delete whole;
    delete events;
    delete states;
    ThreadPool::instance().setThreads(1);
    ErrLogger::instance()->setLevel(log4cpp::Priority::INFO);
  }
  static boost::shared_ptr<const pbarpToOmegaPi0States>* states;
  static boost::shared_ptr<const OmegaPiEventList>* events;
  static boost::shared_ptr<OmegaPiLh>* whole;
};
boost::shared_ptr<const pbarpToOmegaPi0States>* OmegaPiLhBlocks::states = nullptr;
boost::shared_ptr<const OmegaPiEventList>* OmegaPiLhBlocks::events = nullptr;
boost::shared_ptr<OmegaPiLh>* OmegaPiLhBlocks::whole = nullptr;

TEST_P(OmegaPiLhBlocks, ValueGradientHessianAndGramMatricesHaveTheBitsOfOneList) {
  const BlocksCase& param = GetParam();
  const OmegaPiEventList& all = **events;
  const size_t nData = all.getDataVecs().size();
  const size_t nMc = all.getMcVecs().size();

  // The reference on one thread, the blocks on the case's threads.
  ThreadPool::instance().setThreads(1);
  const FitParameterLayout layout(**states);
  std::mt19937_64 rng(7);
  std::vector<std::vector<double>> points;
  // Scaled to a mean MC intensity of 1, so that the data sum is not lost in
  // the rounding of the normalisation term.
  for (int i = 0; i < 3; ++i) {
    std::vector<double> par = layout.toVector(randomParams(**states, rng));
    CouplingVector c;
    (*whole)->basis()->couplings(layout.toFitParamVal(par), c);
    // The intensity is quadratic in the couplings, so magnitudes scale with the root: a mean of 4
    // gives a factor of 0.5 and a new mean of 1. Phases are left alone, as they do not set the
    // size.
    const double scale = 1. / std::sqrt((*whole)->basis()->mcIntensitySum(c) / static_cast<double>(nMc));
    for (size_t k = 0; k < par.size(); ++k)
      if (!layout.parameters()[k].isPhase) par[k] *= scale;
    points.push_back(par);
  }
  // Per point there are three values (Hessian, gradient and plain evaluation), two gradients and
  // one Hessian. The ways are kept apart because their sums may differ in the last bits; each is
  // compared with its own kind.
  std::vector<double> values, gradients, hessians;
  for (const auto& par : points) {
    std::vector<double> g, h;
    double v = 0.;
    (*whole)->calcLogLhGradientAndHessian(layout, par, v, g, h);
    values.push_back(v);
    hessians.insert(hessians.end(), h.begin(), h.end());
    // Has to stand before the next evaluation, which overwrites g with its own gradient.
    gradients.insert(gradients.end(), g.begin(), g.end());
    values.push_back((*whole)->calcLogLhAndGradient(layout, par, g));
    values.push_back((*whole)->calcLogLh(layout.toFitParamVal(par)));
    gradients.insert(gradients.end(), g.begin(), g.end());
  }

  ThreadPool::instance().setThreads(param.threads);
  RunningChain chain;
  std::vector<boost::shared_ptr<const OmegaPiAmplitudeBasis>> bases;
  // Ascending order matters: each new basis continues the totals that the chain holds from the
  // blocks before.
  for (int p = 0; p < param.parts; ++p) {
    // Data and MC have task sizes of their own, and each sample is cut on its own task boundaries.
    // A cut inside a task would regroup its sum and change the last bits.
    const EventBlock data = taskAlignedBlock(nData, OmegaPiAmplitudeBasis::taskEvents, p, param.parts);
    const EventBlock mc = taskAlignedBlock(nMc, OmegaPiAmplitudeBasis::mcTaskEvents, p, param.parts);
    bases.emplace_back(new OmegaPiAmplitudeBasis(*all.block(data.begin, data.end, mc.begin, mc.end), **states, &chain));
  }
  // The last block has the totals of the Gram matrices.
  const OmegaPiAmplitudeBasis& last = *bases.back();
  // With the chain, nMc too is the count over all blocks and not that of the last one.
  ASSERT_EQ(last.nMc(), nMc);
  for (CouplingGroup g : allCouplingGroups) {
    const auto& expected = (*whole)->basis()->mcGram(g);
    const auto& got = last.mcGram(g);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(sameBits(got[i].real(), expected[i].real()) && sameBits(got[i].imag(), expected[i].imag()))
          << "Gram matrix element " << i;
    }
  }

  // Rank 0's likelihood: all events for the histograms, its own basis with
  // the totals, the data sums of every block.
  boost::shared_ptr<const OmegaPiAmplitudeBasis> rootBasis(
      new OmegaPiAmplitudeBasis(*all.block(0, 0, 0, nMc), **states));
  OmegaPiLh lh(*events, *states, rootBasis);
  // rootBasis was built with the empty data range [0, 0), so the data sums and the event count
  // must both come from the blocks. The count is nData, through the default weightSum.
  lh.setDataSums(boost::shared_ptr<const OmegaPiLh::DataSums>(new BlockDataSums(bases, nData)));
  // Both counters run on over all points, so the comparisons below must read the references in the
  // order they were stored.
  size_t k = 0, kh = 0;
  const BlockDataSums blockSums(bases, nData);
  for (size_t i = 0; i < points.size(); ++i) {
    CouplingVector c, gBlocks, gWhole;
    rootBasis->couplings(layout.toFitParamVal(points[i]), c);
    // Tests the bare sums as well, because a difference in their last bits could be lost when
    // combine adds the larger terms.
    EXPECT_TRUE(sameBits(blockSums.log10Sum(c), (*whole)->basis()->dataLog10Sum(c))) << "point " << i;
    const double blocksSum = blockSums.log10SumAndGradient(c, gBlocks);
    EXPECT_TRUE(sameBits(blocksSum, (*whole)->basis()->dataLog10SumAndGradient(c, gWhole))) << "point " << i;
    for (int g = 0; g < 3; ++g)
      for (size_t j = 0; j < gWhole.group[g].size(); ++j)
        EXPECT_TRUE(sameBits(gBlocks.group[g][j].real(), gWhole.group[g][j].real()) &&
                    sameBits(gBlocks.group[g][j].imag(), gWhole.group[g][j].imag()))
            << "point " << i << ", group " << g << ", coupling " << j;
    std::vector<double> g, h;
    double v = 0.;
    lh.calcLogLhGradientAndHessian(layout, points[i], v, g, h);
    EXPECT_TRUE(sameBits(v, values[3 * i])) << "point " << i;
    // The index has already moved on when the message is written, hence k - 1.
    for (double d : g) EXPECT_TRUE(sameBits(d, gradients[k++])) << "point " << i << ", component " << k - 1;
    for (double d : h) EXPECT_TRUE(sameBits(d, hessians[kh++])) << "point " << i << ", element " << kh - 1;
    // Refills g, which the loop two lines on compares with the second gradient stored for this
    // point.
    EXPECT_TRUE(sameBits(lh.calcLogLhAndGradient(layout, points[i], g), values[3 * i + 1])) << "point " << i;
    EXPECT_TRUE(sameBits(lh.calcLogLh(layout.toFitParamVal(points[i])), values[3 * i + 2])) << "point " << i;
    for (double d : g) EXPECT_TRUE(sameBits(d, gradients[k++])) << "point " << i << ", component " << k - 1;
  }
}

// One part on one thread is the case without a split; the others vary parts and threads together.
INSTANTIATE_TEST_SUITE_P(PartsAndThreads, OmegaPiLhBlocks,
                         testing::Values(BlocksCase{1, 1}, BlocksCase{2, 1}, BlocksCase{3, 2}, BlocksCase{4, 3},
                                         BlocksCase{7, 2}),
                         [](const testing::TestParamInfo<BlocksCase>& info) {
                           // GoogleTest wants unique names of letters and digits, such as
                           // 3Parts2Threads.
                           return std::to_string(info.param.parts) + "Parts" + std::to_string(info.param.threads) +
                                  "Threads";
                         });

}  // namespace
