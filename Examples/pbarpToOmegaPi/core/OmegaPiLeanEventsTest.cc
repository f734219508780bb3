// The lean road builds the amplitude basis straight from four-vector tables
// and keeps no event records.  Everything a fit and its histograms see must
// be the same to the last bit as on the road through the records.
#include "ErrLogger/ErrLogger.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiHist.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/testing/OmegaPiTestEvents.hh"
#include "Utils/ThreadPool.hh"

#include "TFile.h"
#include "TH1F.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

using namespace omegapi_test;
using OmegaPiData::OmPiEvtData;

namespace {

// Compares the stored bytes, so it is stricter than ==: 0. and -0. count as different, and a NaN
// matches a NaN of the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Both likelihoods share one states object, so a set of parameters means the same couplings on
// either road.
struct Roads {
  boost::shared_ptr<const pbarpToOmegaPi0States> states;
  boost::shared_ptr<const OmegaPiEventList> records;
  // Not const like records, because the angles are handed over by setLeanSamples only after
  // construction.
  boost::shared_ptr<OmegaPiEventList> lean;
  boost::shared_ptr<OmegaPiLh> recordLh, leanLh;
};

// 3000 data and 5000 MC events (several tasks of each kind) both ways.
Roads bothRoads(unsigned threads) {
  ErrLogger::instance()->setLevel(log4cpp::Priority::WARN);
  // The pool belongs to the whole program, so each test sets it back to one thread at its end.
  ThreadPool::instance().setThreads(threads);
  Roads r;
  r.states = omegaPiStates(3);
  EventList data, mc;
  fillPhaseSpace(data, 3000, 600., 21);
  fillPhaseSpace(mc, 5000, 600., 22);
  // The tables come from the same lists the records are built from, so both roads start from
  // identical four-vectors.
  const FourVectorTable dataTable = tableOf(data), mcTable = tableOf(mc);
  r.records.reset(new OmegaPiEventList(data, mc, 3, 600));
  EventList none, noneMc;
  // Made from two empty lists, with the same 3 and 600 as the record list: it gets its samples
  // only through setLeanSamples below.
  r.lean.reset(new OmegaPiEventList(none, noneMc, 3, 600));
  OmegaPiEventList::checkEvents(dataTable, "data");
  OmegaPiEventList::checkEvents(mcTable, "mc");
  std::vector<float> dataAngles, mcAngles;
  boost::shared_ptr<const OmegaPiAmplitudeBasis> basis(
      new OmegaPiAmplitudeBasis(*r.lean, dataTable, mcTable, *r.states, dataAngles, mcAngles));
  // Must follow the basis, whose constructor fills both angle vectors from the tables. Done
  // earlier, the list would receive empty vectors.
  r.lean->setLeanSamples(dataAngles, mcAngles);
  r.recordLh.reset(new OmegaPiLh(r.records, r.states));
  // Passes the finished basis, since the constructor without one needs MC records in the list and
  // ends the process when there are none.
  r.leanLh.reset(new OmegaPiLh(r.lean, r.states, basis));
  return r;
}

}  // namespace

TEST(LeanEvents, BasisSumsAnglesAndIntensitiesAsFromTheRecords) {
  // Each pass compares the two roads at one thread count; the results of 1 and 4 threads are not
  // compared with each other.
  for (unsigned threads : {1u, 4u}) {
    const Roads r = bothRoads(threads);
    ASSERT_FALSE(r.lean->holdsRecords());
    ASSERT_EQ(r.lean->nData(), r.records->nData());
    ASSERT_EQ(r.lean->nMc(), r.records->nMc());
    const OmegaPiAmplitudeBasis& a = *r.recordLh->basis();
    const OmegaPiAmplitudeBasis& b = *r.leanLh->basis();
    EXPECT_EQ(b.nData(), a.nData());
    EXPECT_EQ(b.nMc(), a.nMc());
    for (CouplingGroup g : allCouplingGroups) {
      ASSERT_EQ(a.mcGram(g).size(), b.mcGram(g).size());
      for (size_t i = 0; i < a.mcGram(g).size(); ++i) {
        EXPECT_TRUE(sameBits(a.mcGram(g)[i].real(), b.mcGram(g)[i].real()));
        EXPECT_TRUE(sameBits(a.mcGram(g)[i].imag(), b.mcGram(g)[i].imag()));
      }
    }
    // Seeded inside the loop over threads, so both thread counts test the same three parameter
    // sets.
    std::mt19937_64 rng(5);
    for (int trial = 0; trial < 3; ++trial) {
      const OmegaPiData::fitParamVal params = randomParams(*r.states, rng);
      EXPECT_TRUE(sameBits(r.recordLh->calcLogLh(params), r.leanLh->calcLogLh(params)));
      CouplingVector c;
      ASSERT_TRUE(a.couplings(params, c));
      const CouplingVector* cs[1] = {&c};
      // Steps of 97 through 5000 events test 52 of them, 0 to 4947. The lean basis evaluates the
      // stored range [e, e + 1), the other one works from the event's record.
      for (size_t e = 0; e < r.records->nMc(); e += 97) {
        double lean = 0.;
        b.mcIntensities(e, e + 1, cs, 1, &lean);
        EXPECT_TRUE(sameBits(lean, a.intensity(r.records->getMcVecs()[e], c))) << "MC event " << e;
      }
    }
    float angles[3];
    for (size_t e = 0; e < r.records->nData(); e += 89) {
      OmegaPiEventList::histogramAngles(r.records->getDataVecs()[e], angles);
      // The lean list stores three angles per event in one flat vector: event 89 has elements 267
      // to 269.
      for (int k = 0; k < 3; ++k) EXPECT_EQ(angles[k], r.lean->dataAngles()[3 * e + k]) << "data event " << e;
    }
    for (size_t e = 0; e < r.records->nMc(); e += 89) {
      OmegaPiEventList::histogramAngles(r.records->getMcVecs()[e], angles);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(angles[k], r.lean->mcAngles()[3 * e + k]) << "MC event " << e;
    }
  }
  ThreadPool::instance().setThreads(1);
}

// The result histograms, wave projections included, bin for bin.
TEST(LeanEvents, HistogramsAsFromTheRecords) {
  const Roads r = bothRoads(4);
  std::mt19937_64 rng(9);
  const OmegaPiData::fitParamVal params = randomParams(*r.states, rng);
  // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
  // X's.
  char dir[] = "/tmp/LeanEventsTest.XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string here = get_current_dir_name();
  // The histogram file goes to the working directory under a name that is the same for both roads,
  // so the test moves into a directory of its own. The second road opens its file after the first
  // has closed.
  ASSERT_EQ(chdir(dir), 0);
  std::vector<std::vector<double>> contents[2];
  std::vector<std::string> names;
  for (int road = 0; road < 2; ++road) {
    OmegaPiHist hist(road == 0 ? r.recordLh : r.leanLh, params);
    hist.addWaveProjections(road == 0 ? *r.recordLh : *r.leanLh, params);
    for (const TObject* o : hist.file()->GetListOfObjects()) {
      const TH1F* h = dynamic_cast<const TH1F*>(o);
      if (!h) continue;
      if (road == 0) names.push_back(h->GetName());
      std::vector<double> bins;
      // GetNcells counts underflow and overflow too. A histogram of 100 bins gives 102 cells, so
      // 204 numbers, and the entry count makes 205.
      for (int i = 0; i < h->GetNcells(); ++i) bins.push_back(h->GetBinContent(i)), bins.push_back(h->GetBinError(i));
      bins.push_back(h->GetEntries());
      contents[road].push_back(bins);
    }
    // Comes after the contents are copied: a ROOT file owns the histograms in its list and deletes
    // them on closing.
    hist.writeAndClose();
  }
  // Back before the comparisons, so that a failed assertion there does not leave later tests in
  // the temporary directory.
  ASSERT_EQ(chdir(here.c_str()), 0);
  unlink((std::string(dir) + "/" + OmegaPiHist::fileName(3, 600)).c_str());
  rmdir(dir);
  // Without a lower bound, two empty lists of histograms would compare as equal and the test would
  // prove nothing.
  ASSERT_GT(names.size(), 11u);
  ASSERT_EQ(contents[0].size(), contents[1].size());
  for (size_t h = 0; h < contents[0].size(); ++h) {
    ASSERT_EQ(contents[0][h].size(), contents[1][h].size());
    for (size_t i = 0; i < contents[0][h].size(); ++i)
      ASSERT_TRUE(sameBits(contents[0][h][i], contents[1][h][i])) << names[h] << " value " << i;
  }
  ThreadPool::instance().setThreads(1);
}
