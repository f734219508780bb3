/*
 * Runs an evolutionary search for the best individual, over one or more epochs. One loop pass
 * breeds children from the parents at the front of members_, evaluates them, and reorders members_
 * so that the new parents stand first with the best at position 0. Stall test, stop test, epoch
 * records and reports then read position 0, so they have to follow the selection. A stalled epoch
 * is closed, polished and judged before fresh parents begin the next one. Breeding can also be
 * deferred: children are then ranked by a fitness they already hold and get their values just when
 * these are needed. Random streams are keyed by run, iteration and child, so a child can be bred
 * again identically.
 */
#include "GEvolutionaryAlgorithm.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "GRandom.hpp"

namespace Gem {
namespace GenEvA {

namespace {
// 64 bits from the factory stream of the calling thread.
boost::uint64_t drawRunKey() {
  // Two draws fill one 32-bit half each, since a double has 53 bits of mantissa and one draw could
  // not fill 64 bits.
  Gem::Util::GRandom& r = Gem::Util::localRandom();
  const auto high = static_cast<boost::uint64_t>(r.evenRandom() * 0x1.0p32);
  const auto low = static_cast<boost::uint64_t>(r.evenRandom() * 0x1.0p32);
  return (high << 32) | low;
}
} // namespace

// Zero means "off" for the time limit, the stall test, the restarts and the niche radius.
GEvolutionaryAlgorithm::GEvolutionaryAlgorithm()
    : popSize_(DEFAULTPOPULATIONSIZE), nParents_(DEFAULTNPARENTS), maxIteration_(DEFAULTMAXIT),
      maxTime_(boost::posix_time::seconds(0)), hasQualityThreshold_(false), qualityThreshold_(0.),
      reportIteration_(DEFAULTREPORTITER), recombinationMethod_(VALUERECOMBINE), sortingMode_(MUPLUSNU),
      maximize_(false), iteration_(0), startIteration_(0), runKey_(0), stallGenerations_(0), stallTolerance_(0.),
      maxRestarts_(0), nicheRadius_(0.), epochReference_(0.), stalledGenerations_(0), endedOnStall_(false) {}

GEvolutionaryAlgorithm::~GEvolutionaryAlgorithm() {}

// Null pointers are refused here because the later steps dereference the members without a check.
void GEvolutionaryAlgorithm::push_back(const boost::shared_ptr<GIndividual>& individual) {
  if (!individual) throw geneva_error_condition("GEvolutionaryAlgorithm::push_back(): empty pointer");
  members_.push_back(individual);
}

boost::shared_ptr<GIndividual> GEvolutionaryAlgorithm::at(const std::size_t& pos) const {
  if (pos >= members_.size()) throw geneva_error_condition("GEvolutionaryAlgorithm::at(): position out of range");
  return members_[pos];
}

// Position 0 holds the best only after a sort or selection. The dirty flag is dropped, so an
// outdated value is returned like a current one, and an empty population makes at() throw.
double GEvolutionaryAlgorithm::getBestFitness() const {
  bool dirty = false;
  return at(0)->getCurrentFitness(dirty);
}

// popSize must exceed nParents so that at least one child exists. Nothing is resized here:
// fillPopulation() adds members when a run starts and does not remove surplus ones.
void GEvolutionaryAlgorithm::setPopulationSize(const std::size_t& popSize, const std::size_t& nParents) {
  if (nParents == 0 || popSize <= nParents)
    throw geneva_error_condition("GEvolutionaryAlgorithm::setPopulationSize(): need 0 < nParents < popSize");
  popSize_ = popSize;
  nParents_ = nParents;
}

// Special values such as infinity are refused because halt() compares plain microseconds. A
// duration of zero switches the time limit off.
void GEvolutionaryAlgorithm::setMaxTime(const boost::posix_time::time_duration& maxTime) {
  if (maxTime.is_special() || maxTime.is_negative())
    throw geneva_error_condition("GEvolutionaryAlgorithm::setMaxTime(): need a finite, non-negative duration");
  maxTime_ = maxTime;
}

void GEvolutionaryAlgorithm::setQualityThreshold(const double& threshold) {
  hasQualityThreshold_ = true;
  qualityThreshold_ = threshold;
}

void GEvolutionaryAlgorithm::setStallTest(const boost::uint32_t& generations, const double& tolerance) {
  // Written as a negated comparison so that NaN, for which every comparison is false, is refused
  // too.
  if (!(tolerance >= 0.) || !std::isfinite(tolerance))
    throw geneva_error_condition("GEvolutionaryAlgorithm::setStallTest(): need a finite tolerance >= 0");
  stallGenerations_ = generations;
  stallTolerance_ = tolerance;
}

void GEvolutionaryAlgorithm::setNiching(const distanceFunction& distance, const double& radius) {
  if (!(radius >= 0.) || !std::isfinite(radius))
    throw geneva_error_condition("GEvolutionaryAlgorithm::setNiching(): need a finite radius >= 0");
  // A radius of 0 turns niching off, and then the distance may be empty: clearNiches() and
  // distinctParents() look at the radius before they call it.
  if (radius > 0. && !distance)
    throw geneva_error_condition("GEvolutionaryAlgorithm::setNiching(): a radius needs a distance");
  distance_ = distance;
  nicheRadius_ = radius;
}

void GEvolutionaryAlgorithm::checkSettings() const {
  if (members_.empty())
    throw geneva_error_condition("GEvolutionaryAlgorithm::optimize(): the population holds no individual");
  if (maxIteration_ == 0 && maxTime_.total_microseconds() == 0 && !hasQualityThreshold_)
    throw geneva_error_condition("GEvolutionaryAlgorithm::optimize(): no stop criterion (iterations, time, quality)");
  // Surplus members count as children, as fillPopulation() keeps them: with popSize_ 10, nParents_
  // 3 and 12 members there are 9 children. Comma selection swaps whole parent ranges with
  // children, and with fewer children than parents that swap would run past the end.
  const std::size_t nChildren = std::max(popSize_, members_.size()) - nParents_;
  if ((sortingMode_ == MUCOMMANU || sortingMode_ == MUNU1PRETAIN) && nChildren < nParents_)
    throw geneva_error_condition("GEvolutionaryAlgorithm::optimize(): comma selection needs at least as many children as parents");
  // The stall test is the one trigger for a new epoch, so restarts without it could not happen.
  if (maxRestarts_ > 0 && stallGenerations_ == 0)
    throw geneva_error_condition("GEvolutionaryAlgorithm::optimize(): restarts need the stall test");
}

void GEvolutionaryAlgorithm::fillPopulation() {
  // Copies of the given individuals, in turn; copies that become parents are
  // mutated once so that the parents differ from the start.
  const std::size_t nGiven = members_.size();
  // nGiven was taken before the loop because members_ grows inside it. With 2 given individuals
  // and popSize_ 5, positions 2, 3 and 4 become copies of 0, 1 and 0.
  for (std::size_t i = nGiven; i < popSize_; ++i) {
    boost::shared_ptr<GIndividual> copy = members_[i % nGiven]->clone<GIndividual>();
    if (i < nParents_) copy->mutate();
    members_.push_back(copy);
  }
  for (const auto& m : members_) m->setMaximize(maximize_);
  // Weights 1/(rank+1) for value recombination, as cumulative thresholds.
  valueThresholds_.assign(nParents_, 0.);
  // For three parents the weights 1, 0.5 and 0.333 sum to 1.833, which gives the thresholds 0.545,
  // 0.818 and 1.
  double sum = 0.;
  for (std::size_t i = 0; i < nParents_; ++i) sum += 1. / static_cast<double>(i + 1);
  double cumulative = 0.;
  for (std::size_t i = 0; i < nParents_; ++i) {
    cumulative += 1. / static_cast<double>(i + 1) / sum;
    valueThresholds_[i] = cumulative;
  }
  // Set exactly, because rounding in the running sum could leave the last threshold slightly below
  // 1 and a draw above it.
  valueThresholds_.back() = 1.;
}

// Both dirty flags are ignored, so the individuals need a valid fitness before they are compared.
bool GEvolutionaryAlgorithm::better(const boost::shared_ptr<GIndividual>& a,
                                    const boost::shared_ptr<GIndividual>& b) const {
  bool dirtyA = false, dirtyB = false;
  return GIndividual::isBetter(a->getCurrentFitness(dirtyA), b->getCurrentFitness(dirtyB), maximize_);
}

// Moves the pointers in members_ directly, which would upset the positions that deferred breeding
// depends on; the run uses it on the parents, outside selection.
void GEvolutionaryAlgorithm::sortRange(container::iterator first, container::iterator last) {
  // Stable: on equal fitness the earlier individual (an older parent) stays ahead.
  std::stable_sort(first, last, [this](const boost::shared_ptr<GIndividual>& a,
                                       const boost::shared_ptr<GIndividual>& b) { return better(a, b); });
}

// The number of draws taken here depends on the method: none for a single parent or for
// DEFAULTRECOMBINE. originOfChild() reports that number, so a change here shifts the point in the
// stream where the mutation begins.
std::size_t GEvolutionaryAlgorithm::chooseParent(std::size_t child, Gem::Util::GRandom& random) const {
  if (nParents_ == 1) return 0;
  switch (recombinationMethod_) {
    case DEFAULTRECOMBINE:
      return child % nParents_;
    case RANDOMRECOMBINE:
      return random.discreteRandom(nParents_);
    case VALUERECOMBINE: {
      const double u = random.evenRandom();
      // Finds the first threshold above u: with 0.545, 0.818 and 1, a draw of 0.6 selects parent 1
      // and a draw of 0.5 parent 0.
      const auto it = std::upper_bound(valueThresholds_.begin(), valueThresholds_.end(), u);
      // A draw of exactly 1 would find no larger threshold and point past the end, hence the cap
      // at the last parent.
      return std::min<std::size_t>(it - valueThresholds_.begin(), nParents_ - 1);
    }
  }
  return 0;
}

// Sizes are unsigned, so a plain difference would wrap to a huge number while there are fewer
// members than parents.
std::size_t GEvolutionaryAlgorithm::childCount() const {
  return members_.size() > nParents_ ? members_.size() - nParents_ : 0;
}

// Overwrites the child object in place and only reads the parent. The choice of the parent takes
// its draws first and the mutation comes after it; breedDeferredChild() repeats exactly this order
// to arrive at the same values.
GIndividual& GEvolutionaryAlgorithm::breedChild(std::size_t child) {
  // A stack-held stream: no allocation, nothing shared with other threads.
  Gem::Util::GRandom stream(Gem::Util::streamKey(runKey_, iteration_, child));
  Gem::Util::GRandomStreamScope scope(stream);
  GIndividual& c = *members_[nParents_ + child];
  c.load(members_[chooseParent(child, stream)].get());
  c.mutate();
  return c;
}

// Repeats the parent choice without touching an individual. The triple of key, parent and number
// of draws used lets the child be bred elsewhere, continuing the stream behind the choice. It
// describes the current generation only, as iteration_ and runKey_ enter the key.
GEvolutionaryAlgorithm::childOrigin GEvolutionaryAlgorithm::originOfChild(std::size_t child) const {
  childOrigin o;
  o.streamKey = Gem::Util::streamKey(runKey_, iteration_, child);
  Gem::Util::GRandom stream(o.streamKey);
  o.parent = chooseParent(child, stream);
  o.draws = stream.drawn();
  return o;
}

// Copies pointers, so the individuals are shared. The minimum keeps the range valid while the
// population is not yet filled.
GEvolutionaryAlgorithm::container GEvolutionaryAlgorithm::parents() const {
  return container(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(std::min(nParents_, members_.size())));
}

GEvolutionaryAlgorithm::container GEvolutionaryAlgorithm::children() const {
  return container(members_.begin() + static_cast<std::ptrdiff_t>(std::min(nParents_, members_.size())), members_.end());
}

void GEvolutionaryAlgorithm::evaluate(const container& batch) {
  for (const auto& ind : batch) ind->fitness();
}

void GEvolutionaryAlgorithm::produceChildren() {
  for (std::size_t i = 0; i < childCount(); ++i) breedChild(i);
  evaluate(children());
}

// Takes the parents and children as they stand before selection, because select() permutes
// members_ while the child numbers must keep their meaning. iteration_ must not advance until the
// deferred children are bred or dropped, since it is part of their stream keys.
void GEvolutionaryAlgorithm::deferBreeding() {
  deferredBreeding_.assign(childCount(), 1);
  deferredChildren_ = children();
  deferredParents_ = parents();
}

void GEvolutionaryAlgorithm::breedDeferredChild(std::size_t child) {
  // Covers repeated calls, and also the case that nothing was deferred, where the list is empty.
  if (child >= deferredBreeding_.size() || !deferredBreeding_[child]) return;
  deferredBreeding_[child] = 0;
  // As breedChild() does, from the parents and children as they were then:
  // the selection may have moved them since (not changed them).
  GIndividual& c = *deferredChildren_[child];
  bool dirty = false;
  // load() and mutate() replace the values the child had, and its fitness with them. The fitness
  // already known belongs to the values about to be rebuilt, so it is kept here and put back below
  // unless it was outdated.
  const double given = c.getCurrentFitness(dirty);
  Gem::Util::GRandom stream(Gem::Util::streamKey(runKey_, iteration_, child));
  Gem::Util::GRandomStreamScope scope(stream);
  c.load(deferredParents_[chooseParent(child, stream)].get());
  c.mutate();
  if (!dirty) c.adoptFitness(given);
}

// Looks the child up by address, since its position in members_ may have changed. An individual
// that is no deferred child is left alone.
void GEvolutionaryAlgorithm::breedDeferredIndividual(const GIndividual* individual) {
  for (std::size_t child = 0; child < deferredChildren_.size(); ++child)
    if (deferredChildren_[child].get() == individual) breedDeferredChild(child);
}

// Takes a position in members_ as it was before selection; after the reordering, m - nParents_
// would name the wrong child. Parents have their values already.
void GEvolutionaryAlgorithm::ensureBred(std::size_t m) {
  if (m >= nParents_) breedDeferredChild(m - nParents_);
}

// Has to follow the selection, which breeds the children it needs. Those left over hold old values
// beside a new fitness, so they are marked dirty. Without deferred breeding the lists are empty
// and nothing happens.
void GEvolutionaryAlgorithm::leaveUnbredOutdated() {
  // Their values are not those their fitness belongs to.
  for (std::size_t child = 0; child < deferredBreeding_.size(); ++child)
    if (deferredBreeding_[child]) deferredChildren_[child]->setDirtyFlag();
  deferredBreeding_.clear();
  deferredChildren_.clear();
  deferredParents_.clear();
}

void GEvolutionaryAlgorithm::clearNiches(std::vector<std::size_t>::iterator first,
                                         std::vector<std::size_t>::iterator last) {
  // The range is sorted best first.  Winners: in that order, each one at
  // least the radius away from every earlier winner, until there are as
  // many as parents; behind them the others, still in fitness order.
  if (nicheRadius_ <= 0.) return;
  // Example with radius 1 and two parents: sorted values 0, 0.5, 3 and 4 on a line give the
  // winners 0 and 3, and the range becomes 0, 3, 0.5, 4.
  std::vector<std::size_t> winners, others;
  for (auto it = first; it != last; ++it) {
    bool distinct = winners.size() < nParents_;
    // The distance reads the values of an individual, so a deferred child must be bred first. Once
    // there are enough winners no further child is bred for this.
    if (distinct) ensureBred(*it);
    for (std::size_t w = 0; distinct && w < winners.size(); ++w)
      distinct = distance_(*members_[winners[w]], *members_[*it]) >= nicheRadius_;
    (distinct ? winners : others).push_back(*it);
  }
  // The inner copy writes the winners and returns the place where the others begin, so the range
  // is refilled completely.
  std::copy(others.begin(), others.end(), std::copy(winners.begin(), winners.end(), first));
}

std::vector<std::size_t> GEvolutionaryAlgorithm::selectionOrder() {
  // Positions, not individuals, are sorted: nothing moves (and no deferred
  // child is bred) before the new parents are known.
  std::vector<std::size_t> order(members_.size());
  // order[i] is the old position of the individual that will stand at place i.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto first = order.begin();
  const auto firstChild = first + static_cast<std::ptrdiff_t>(nParents_);
  // Stable: on equal fitness the earlier individual (an older parent) stays ahead.
  const auto byFitness = [this](std::size_t a, std::size_t b) { return better(members_[a], members_[b]); };
  switch (sortingMode_) {
    case MUPLUSNU:
      std::stable_sort(first, order.end(), byFitness);
      clearNiches(first, order.end());
      break;
    case MUCOMMANU:
      std::stable_sort(firstChild, order.end(), byFitness);
      clearNiches(firstChild, order.end());
      // With two parents and children ranked 4, 2, 3, the order 0, 1, 4, 2, 3 becomes 4, 2, 0, 1,
      // 3: the old parents move to the child places, where their objects are reused for breeding.
      std::swap_ranges(first, firstChild, firstChild);
      break;
    case MUNU1PRETAIN:
      // Parents are sorted, so the best parent is at position 0.
      std::stable_sort(firstChild, order.end(), byFitness);
      clearNiches(firstChild, order.end());
      // If the best child does not beat the best parent, that parent keeps place 0 and just the
      // other parent places are swapped: 0, 1, 4, 2, 3 becomes 0, 4, 1, 2, 3. Either way position
      // 0 ends up with the better of the two. With a single parent the second swap is empty.
      if (better(members_[*firstChild], members_[*first]))
        std::swap_ranges(first, firstChild, firstChild);
      else
        std::swap_ranges(first + 1, firstChild, firstChild);
      break;
  }
  return order;
}

void GEvolutionaryAlgorithm::select() {
  const std::vector<std::size_t> order = selectionOrder();
  // The new parents must have their values before the next generation loads from them. This runs
  // before members_ is permuted because ensureBred() expects the old positions.
  for (std::size_t p = 0; p < nParents_ && p < order.size(); ++p) ensureBred(order[p]);
  container moved(members_.size());
  for (std::size_t i = 0; i < order.size(); ++i) moved[i] = members_[order[i]];
  members_.swap(moved);
}

void GEvolutionaryAlgorithm::selectConfirmedParents() {
  if (!parentsNeedConfirmation()) {
    select();
    return;
  }
  // Each refusal corrects at least one fitness for good, so this ends.
  const container unselected(members_);
  select();
  while (!confirmParents()) {
    // The old order has to return before selecting again, as positions identify the deferred
    // children and decide between equal fitness values.
    members_ = unselected;
    select();
  }
}

bool GEvolutionaryAlgorithm::halt() const {
  // Iterations are counted from the start number: with start 5 and a maximum of 3 the run covers
  // 5, 6 and 7, as 7 - 5 + 1 = 3. A restart resets neither this start nor the clock, so the limits
  // hold for the whole run.
  if (maxIteration_ != 0 && iteration_ - startIteration_ + 1 >= maxIteration_) return true;
  if (maxTime_.total_microseconds() > 0) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - startTime_);
    if (elapsed.count() >= maxTime_.total_microseconds()) return true;
  }
  if (hasQualityThreshold_) {
    const double best = getBestFitness();
    if (!std::isnan(best) && (maximize_ ? best >= qualityThreshold_ : best <= qualityThreshold_)) return true;
  }
  return false;
}

// Needs evaluated and sorted parents, because the stall reference is read from position 0.
void GEvolutionaryAlgorithm::beginEpoch() {
  epochRecord e;
  e.firstIteration = iteration_;
  epochs_.push_back(e);
  bool dirty = false;
  epochReference_ = members_[0]->getCurrentFitness(dirty);
  stalledGenerations_ = 0;
}

// Changes the counter and the reference, so it must be called once per generation.
bool GEvolutionaryAlgorithm::epochStalled() {
  if (stallGenerations_ == 0) return false;
  bool dirty = false;
  const double best = members_[0]->getCurrentFitness(dirty);
  // Improvements smaller than the tolerance add up until they pass it.
  const double target = maximize_ ? epochReference_ + stallTolerance_ : epochReference_ - stallTolerance_;
  if (GIndividual::isBetter(best, target, maximize_) || std::isnan(epochReference_)) {
    epochReference_ = best;
    stalledGenerations_ = 0;
    return false;
  }
  return ++stalledGenerations_ >= stallGenerations_;
}

void GEvolutionaryAlgorithm::closeEpoch(bool stalled) {
  epochRecord& e = epochs_.back();
  e.lastIteration = iteration_;
  bool dirty = false;
  e.bestFitness = members_[0]->getCurrentFitness(dirty);
  e.stalled = stalled;
  // Cloned because the object at position 0 is overwritten by later breeding or by restart().
  e.best = members_[0]->clone<GIndividual>();
}

GEvolutionaryAlgorithm::container GEvolutionaryAlgorithm::distinctParents() const {
  // Best first, each the niche radius away from every earlier one; without
  // niching there is no distance, and the best parent stands for them all.
  container distinct;
  // The parents can still lie close together: clearNiches() fills up with the others when it finds
  // too few distinct ones, and a retained parent was not compared with the children.
  for (std::size_t p = 0; p < nParents_ && p < members_.size(); ++p) {
    bool isNew = true;
    for (std::size_t d = 0; isNew && d < distinct.size(); ++d)
      isNew = nicheRadius_ > 0. && distance_(*distinct[d], *members_[p]) >= nicheRadius_;
    if (isNew) distinct.push_back(members_[p]);
  }
  return distinct;
}

bool GEvolutionaryAlgorithm::nearFoundMinimum(const GIndividual& individual) const {
  // Without a polisher or a radius nothing counts as near, so restart() then keeps its first draw.
  if (!polish_ || nicheRadius_ <= 0.) return false;
  for (const polishedMinimum& m : minima_)
    if (polish_->distance(individual, m) < nicheRadius_) return true;
  return false;
}

void GEvolutionaryAlgorithm::polishEpoch(epochRecord& e) {
  // NaN marks an epoch without a polished result and lets the first value found below take its
  // place.
  e.bestPolished = std::numeric_limits<double>::quiet_NaN();
  if (!polish_) return;
  // A parent in the basin of a minimum already found would only find it again.
  container starts;
  for (const auto& parent : distinctParents())
    if (!nearFoundMinimum(*parent)) starts.push_back(parent);
  e.polishedStarts = starts.size();
  if (starts.empty()) return;
  std::vector<polishedMinimum> found = polish_->polish(starts);
  for (polishedMinimum& m : found) {
    // The epoch is already in epochs_, so its index is the size minus one.
    m.epoch = epochs_.size() - 1;
    if (std::isnan(e.bestPolished) || GIndividual::isBetter(m.fitness, e.bestPolished, maximize_))
      e.bestPolished = m.fitness;
    minima_.push_back(m);
  }
}

void GEvolutionaryAlgorithm::judgeEpoch(epochRecord& e) {
  // The epoch counts with the better of its own best and its best polished value; a NaN on one
  // side leaves the other.
  double value = e.bestFitness;
  if (!std::isnan(e.bestPolished) && (std::isnan(value) || GIndividual::isBetter(e.bestPolished, value, maximize_)))
    value = e.bestPolished;
  // As in the stall test, improvements below the tolerance add up until they pass it.
  const double target = maximize_ ? bestOfEpochs_ + stallTolerance_ : bestOfEpochs_ - stallTolerance_;
  e.newBest = std::isnan(bestOfEpochs_) ? !std::isnan(value) : GIndividual::isBetter(value, target, maximize_);
  if (e.newBest) {
    bestOfEpochs_ = value;
    epochsWithoutNewBest_ = 0;
  } else {
    ++epochsWithoutNewBest_;
  }
}

// Relies on the counter judgeEpoch() has just updated; stallEpochs_ 0 leaves the number of epochs
// to maxRestarts_.
bool GEvolutionaryAlgorithm::searchIsDone() const {
  return stallEpochs_ > 0 && epochsWithoutNewBest_ >= stallEpochs_;
}

void GEvolutionaryAlgorithm::restart() {
  // Fresh parents: copies of the given individuals, with their start step
  // sizes, at new values; each drawn from its own stream.  The member
  // objects stay (they may hold expensive state); they load the copies.
  const std::size_t epoch = epochs_.size();
  for (std::size_t p = 0; p < nParents_; ++p) {
    // The inverted run key keeps these streams apart from those of the children, whose iteration
    // and child numbers could equal the epoch and parent numbers used here.
    Gem::Util::GRandom stream(Gem::Util::streamKey(~runKey_, epoch, p));
    Gem::Util::GRandomStreamScope scope(stream);
    boost::shared_ptr<GIndividual> fresh = prototypes_[p % prototypes_.size()]->clone<GIndividual>();
    fresh->randomInit();
    // Away from the minima found so far, within a bounded number of draws.
    for (int draw = 1; draw < 100 && nearFoundMinimum(*fresh); ++draw) fresh->randomInit();
    members_[p]->load(fresh.get());
    // The prototypes were cloned before fillPopulation() set the direction, so it is set again
    // after loading from one.
    members_[p]->setMaximize(maximize_);
  }
  const container parents(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(nParents_));
  // Only the parents are evaluated and sorted here, as beginEpoch() needs them. The old children
  // remain in their places until the next breeding overwrites them.
  evaluate(parents);
  sortRange(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(nParents_));
}

void GEvolutionaryAlgorithm::bringBestEverToTheParents() {
  // The best of all epochs replaces the worst parent when the last epoch
  // did not reach it, so that position 0 holds the best of the run.
  std::size_t bestEpoch = 0;
  // Compares the epochs by the best of their own search; polished values are not considered and
  // remain in minima_.
  for (std::size_t e = 1; e < epochs_.size(); ++e)
    if (GIndividual::isBetter(epochs_[e].bestFitness, epochs_[bestEpoch].bestFitness, maximize_)) bestEpoch = e;
  if (!GIndividual::isBetter(epochs_[bestEpoch].bestFitness, epochs_.back().bestFitness, maximize_)) return;
  // No evaluation follows: the stored clone is ranked by the fitness it brings along, and the sort
  // moves it from the last parent place to the front.
  members_[nParents_ - 1]->load(epochs_[bestEpoch].best.get());
  sortRange(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(nParents_));
}

void GEvolutionaryAlgorithm::inform(const infoMode& im) {
  if (infoFunction_) infoFunction_(im, this);
}

void GEvolutionaryAlgorithm::report() {
  if (!deferReports_) {
    inform(INFOPROCESSING);
    return;
  }
  // There is room for a single pending report, so it must be written before another one falls due.
  reportPending_ = true;
  pendingReportIteration_ = iteration_;
}

void GEvolutionaryAlgorithm::writeDeferredReport() {
  if (!reportPending_) return;
  reportPending_ = false;
  // Nothing but the iteration number has moved on since: the parents are
  // those of the reported iteration until the next selection.
  const boost::uint32_t current = iteration_;
  // The info function receives the algorithm itself, so the iteration number is set back for the
  // call and restored afterwards.
  iteration_ = pendingReportIteration_;
  inform(INFOPROCESSING);
  iteration_ = current;
}

void GEvolutionaryAlgorithm::optimize(const boost::uint32_t& startIteration) {
  checkSettings();
  // Cloned before fillPopulation() adds copies and before breeding overwrites objects, so that
  // restarts begin from the individuals as they were given.
  prototypes_.clear();
  if (maxRestarts_ > 0)
    for (const auto& m : members_) prototypes_.push_back(m->clone<GIndividual>());
  fillPopulation();
  epochs_.clear();
  endedOnStall_ = false;
  reportPending_ = false;
  minima_.clear();
  bestOfEpochs_ = std::numeric_limits<double>::quiet_NaN();
  epochsWithoutNewBest_ = 0;
  runKey_ = drawRunKey();
  startIteration_ = startIteration;
  iteration_ = startIteration;
  startTime_ = std::chrono::steady_clock::now();

  // Stands before the try block, so finalize() runs only after init() has succeeded, and then both
  // on a normal end and on an exception.
  init();
  try {
    // The parents need a fitness before they can be ranked and recombined.
    evaluate(container(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(nParents_)));
    sortRange(members_.begin(), members_.begin() + static_cast<std::ptrdiff_t>(nParents_));
    beginEpoch();
    inform(INFOINIT);
    for (;;) {
      produceChildren();
      selectConfirmedParents();
      // Comes before anything else can change iteration_, and drops the pointers that deferred
      // breeding held.
      leaveUnbredOutdated();
      const bool stalled = epochStalled();
      if (reportIteration_ != 0 && iteration_ % reportIteration_ == 0) report();
      // Tested before the stall, so a run that reaches a limit ends without polishing, though its
      // last epoch still records whether it had stalled.
      if (halt()) {
        writeDeferredReport();
        closeEpoch(stalled);
        endedOnStall_ = stalled;
        break;
      }
      if (stalled) {
        writeDeferredReport();
        closeEpoch(true);
        polishEpoch(epochs_.back());
        judgeEpoch(epochs_.back());
        // With maxRestarts_ 2 the first and second stall lead to a restart and the third ends the
        // run, as 3 > 2. With 0 the first stall ends it.
        if (epochs_.size() > maxRestarts_ || searchIsDone()) {
          endedOnStall_ = true;
          break;
        }
        // Advanced before beginEpoch(), which stores it as the first iteration of the new epoch.
        ++iteration_;
        restart();
        beginEpoch();
        continue;
      }
      ++iteration_;
    }
    // Comes before the final report so that the info function finds the best of the run at
    // position 0.
    bringBestEverToTheParents();
    inform(INFOEND);
  } catch (...) {
    finalize();
    throw;
  }
  finalize();
}

} // namespace GenEvA
} // namespace Gem
