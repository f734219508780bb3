// The random factory and its consumers: reproducibility for a seed whatever
// the number of producer threads, restart on a new seed, and the
// distributions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "GRandom.hpp"
#include "GRandomFactory.hpp"

using Gem::Util::GRandom;
using Gem::Util::GRandomFactory;

namespace {

std::vector<double> draw(std::size_t n) {
  GRandom gr;
  std::vector<double> v(n);
  for (auto& x : v) x = gr.evenRandom();
  return v;
}

} // namespace

TEST(GRandomFactory, StreamDependsOnSeedOnlyNotOnProducerThreads) {
  GRANDOMFACTORY->setArraySize(100);
  std::vector<std::vector<double> > runs;
  for (boost::uint16_t nThreads : {0, 1, 4, 12}) {
    GRANDOMFACTORY->setNProducerThreads(nThreads);
    GRANDOMFACTORY->setSeed(42);
    runs.push_back(draw(2500));  // 25 arrays
  }
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i], runs[0]) << i;
  // The delivered stream is the concatenation of the reference arrays.
  for (std::size_t k = 0; k < 25; ++k) {
    const std::vector<double> ref = GRandomFactory::makeArray(42, k, 100);
    EXPECT_TRUE(std::equal(ref.begin(), ref.end(), runs[0].begin() + 100 * k)) << k;
  }
  GRANDOMFACTORY->setSeed(43);
  EXPECT_NE(draw(100), runs[0]);
  GRANDOMFACTORY->setNProducerThreads(Gem::Util::DEFAULTNPRODUCERTHREADS);
  GRANDOMFACTORY->setArraySize(Gem::Util::DEFAULTARRAYSIZE);
}

TEST(GRandomFactory, NewSeedRestartsConsumersThatHoldCachedNumbers) {
  GRANDOMFACTORY->setSeed(7);
  GRandom gr;
  const double first = gr.evenRandom();
  const double gauss = gr.gaussRandom(0., 1.);  // leaves a cached deviate
  GRANDOMFACTORY->setSeed(7);
  EXPECT_EQ(gr.evenRandom(), first);
  EXPECT_EQ(gr.gaussRandom(0., 1.), gauss);
}

TEST(GRandomFactory, RefusesEmptyArrays) {
  EXPECT_THROW(GRANDOMFACTORY->setArraySize(0), std::exception);
}

// The moments of every distribution, for a consumer of the factory and for
// a private stream.
namespace {
void checkMoments(GRandom& gr) {
  const int n = 200000;
  double su = 0., suu = 0., sg = 0., sgg = 0.;
  std::vector<int> bins(7, 0);
  int bits = 0;
  for (int i = 0; i < n; ++i) {
    const double u = gr.evenRandom(-1., 3.);
    ASSERT_GE(u, -1.);
    ASSERT_LT(u, 3.);
    su += u;
    suu += u * u;
    const double g = gr.gaussRandom(2., 0.5);
    sg += g;
    sgg += g * g;
    const std::size_t k = gr.discreteRandom(7);
    ASSERT_LT(k, 7u);
    ++bins[k];
    bits += gr.weightedBitRandom(0.3);
  }
  const double mu = su / n, vu = suu / n - mu * mu;
  EXPECT_NEAR(mu, 1., 0.01);
  EXPECT_NEAR(vu, 16. / 12., 0.01);
  const double mg = sg / n, vg = sgg / n - mg * mg;
  EXPECT_NEAR(mg, 2., 0.005);
  EXPECT_NEAR(std::sqrt(vg), 0.5, 0.005);
  for (int b : bins) EXPECT_NEAR(b, n / 7., 5 * std::sqrt(n / 7.));
  EXPECT_NEAR(bits, 0.3 * n, 5 * std::sqrt(n * 0.21));
}
} // namespace

TEST(GRandom, DistributionsHaveTheirMoments) {
  GRANDOMFACTORY->setSeed(11);
  GRandom fromFactory;
  checkMoments(fromFactory);
  GRandom privateStream(Gem::Util::streamKey(11, 0, 0));
  checkMoments(privateStream);
}

// --- private streams: what the children of the evolution strategy use ---

namespace {

std::vector<double> drawFrom(GRandom& gr, std::size_t n) {
  std::vector<double> v(n);
  for (auto& x : v) x = gr.evenRandom();
  return v;
}

} // namespace

TEST(GRandom, PrivateStreamDependsOnItsKeyOnly) {
  GRANDOMFACTORY->setSeed(1);
  GRandom a(12345);
  const std::vector<double> first = drawFrom(a, 1000);
  // Reseeding the factory, or drawing from it meanwhile, changes nothing.
  GRANDOMFACTORY->setSeed(2);
  draw(10);
  GRandom b(12345);
  EXPECT_TRUE(b.isPrivateStream());
  EXPECT_EQ(drawFrom(b, 1000), first);
  // A copy continues from where the original stands, cached deviate included.
  GRandom c(777);
  c.gaussRandom(0., 1.);
  GRandom d(c);
  EXPECT_EQ(d.gaussRandom(0., 1.), c.gaussRandom(0., 1.));
  EXPECT_EQ(drawFrom(d, 10), drawFrom(c, 10));
}

TEST(GRandom, NeighbouringStreamKeysGiveUnrelatedStreams) {
  // Keys of (base, iteration, child) for neighbouring arguments: all keys
  // distinct, and the first numbers of their streams uncorrelated.
  std::vector<boost::uint64_t> keys;
  for (boost::uint64_t base : {0ULL, 1ULL})
    for (boost::uint64_t it = 0; it < 30; ++it)
      for (boost::uint64_t child = 0; child < 30; ++child) keys.push_back(Gem::Util::streamKey(base, it, child));
  std::vector<boost::uint64_t> sorted(keys);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
  EXPECT_NE(Gem::Util::streamKey(0, 1, 2), Gem::Util::streamKey(0, 2, 1));
  double sxy = 0., sx = 0., sy = 0., sxx = 0., syy = 0.;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    GRandom p(keys[i]), q(keys[i + 1]);
    const double x = p.evenRandom(), y = q.evenRandom();
    sx += x, sy += y, sxy += x * y, sxx += x * x, syy += y * y;
  }
  const double n = keys.size() - 1;
  const double corr = (sxy / n - sx / n * sy / n) /
                      std::sqrt((sxx / n - sx * sx / n / n) * (syy / n - sy * sy / n / n));
  EXPECT_LT(std::fabs(corr), 5. / std::sqrt(n));
}

TEST(GRandomStreamScope, RedirectsLocalRandomOnThisThreadOnly) {
  GRandom& own = Gem::Util::localRandom();
  EXPECT_FALSE(own.isPrivateStream());
  GRandom outer(1), inner(2);
  {
    Gem::Util::GRandomStreamScope s1(outer);
    EXPECT_EQ(&Gem::Util::localRandom(), &outer);
    GRandom* seenByOtherThread = nullptr;
    std::thread([&] { seenByOtherThread = &Gem::Util::localRandom(); }).join();
    EXPECT_NE(seenByOtherThread, &outer);
    {
      Gem::Util::GRandomStreamScope s2(inner);
      EXPECT_EQ(&Gem::Util::localRandom(), &inner);
    }
    EXPECT_EQ(&Gem::Util::localRandom(), &outer);
  }
  EXPECT_EQ(&Gem::Util::localRandom(), &own);
}
