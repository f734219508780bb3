/*
 * Makes a set of fit parameters a candidate of the evolutionary algorithm: the layout of the wave
 * set gives the bounds, the library varies the values, and the likelihood of the couplings they
 * stand for is the fitness. The layout is the link between both sides, so the one collection of
 * bounded values must keep its length, order and bounds. Copies get a likelihood object of their
 * own but share the layout. The evaluation counters and the serial switch are atomics shared by
 * the whole process, as evaluations may run on several threads.
 */
#include "Examples/evoPbarpToOmegaPi/GOmegaPiIndividual.hh"

#include "Examples/evoPbarpToOmegaPi/OmegaPiArchives.hh"
#include "Examples/pbarpToOmegaPi/core/CouplingPrinter.hh"
#include "Utils/ThreadPool.hh"

#include "GDoubleGaussAdaptor.hpp"

#include <chrono>
#include <cmath>
#include <iostream>
#include <optional>

BOOST_CLASS_EXPORT_IMPLEMENT(Gem::GenEvA::GOmegaPiIndividual)

namespace Gem {
namespace GenEvA {

std::atomic<bool> GOmegaPiIndividual::_serialLikelihood(false);
std::atomic<unsigned long long> GOmegaPiIndividual::_evaluations(0);
std::atomic<long long> GOmegaPiIndividual::_evaluationNanoseconds(0);
// -1 means that no evaluation has started yet; 0 could be a real time.
std::atomic<long long> GOmegaPiIndividual::_firstEvaluationNanoseconds(-1);

namespace {
// Set when the static objects of the program are initialised, so times measured from here leave
// out the loading before that.
const std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();

long long nanosecondsBetween(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}
}  // namespace

GOmegaPiIndividual::GOmegaPiIndividual(boost::shared_ptr<const OmegaPiEventList> theEvtList,
                                       boost::shared_ptr<const pbarpToOmegaPi0States> theStates,
                                       const WaveSetRequest& waves)
    : GParameterSet(),
      _omegaPiLhPtr(new OmegaPiLh(theEvtList, theStates)),
      _barpToOmegaPi0States(theStates),
      _waves(waves) {
  buildParameters();
}

// Starts from an existing likelihood, which must not be null because its states are read here.
GOmegaPiIndividual::GOmegaPiIndividual(boost::shared_ptr<OmegaPiLh> sharedLh, const WaveSetRequest& waves)
    : GParameterSet(),
      _omegaPiLhPtr(new OmegaPiLh(sharedLh)),
      _barpToOmegaPi0States(sharedLh->omegaPi0States()),
      _waves(waves) {
  buildParameters();
}

// Called from the constructor bodies, once states and waves are set, since the layout is derived
// from both. It adds exactly one collection, at index 0, where the other methods look for it.
void GOmegaPiIndividual::buildParameters() {
  makeLayout();
  boost::shared_ptr<GBoundedDoubleCollection> gbdc(new GBoundedDoubleCollection());
  boost::shared_ptr<GDoubleGaussAdaptor> gdga(new GDoubleGaussAdaptor(0.1, 0.5, 0.0, 0.5));
  gdga->setAdaptionThreshold(1);
  // The further 32-bit setting of the adaptor: its adaption counter starts at 0.
  gdga->setAdaptionCounter(0);
  gdga->setMutationProbability(0.2);
  gbdc->addAdaptor(gdga);
  // Each value built from its bounds alone: the library draws its start.
  for (const FitParameter& p : _layout->parameters())
    gbdc->push_back(boost::shared_ptr<GBoundedDouble>(new GBoundedDouble(p.lower, p.upper)));
  push_back(gbdc);
}

// The states are taken from the likelihood just created, which relies on _omegaPiLhPtr being
// declared before _barpToOmegaPi0States: members are initialised in the order of declaration.
// Without a likelihood the states of the source are used.
GOmegaPiIndividual::GOmegaPiIndividual(const GOmegaPiIndividual& cp)
    : GParameterSet(cp),
      _omegaPiLhPtr(cp._omegaPiLhPtr ? new OmegaPiLh(cp._omegaPiLhPtr) : nullptr),
      _barpToOmegaPi0States(_omegaPiLhPtr ? _omegaPiLhPtr->omegaPi0States() : cp._barpToOmegaPi0States),
      _waves(cp._waves),
      _layout(cp._layout) {}

// Leaves likelihood, states and layout empty; methods that use the layout cannot be called in this
// condition.
GOmegaPiIndividual::GOmegaPiIndividual() {}

GOmegaPiIndividual::~GOmegaPiIndividual() {
  _omegaPiLhPtr.reset();
  _barpToOmegaPi0States.reset();
}

void GOmegaPiIndividual::makeLayout() {
  _layout.reset(_waves.all() ? new FitParameterLayout(*_barpToOmegaPi0States)
                             : new FitParameterLayout(*_barpToOmegaPi0States, _waves));
}

// True only if the values can be read through the layout: one collection of the right length, with
// exactly the same bounds and each value inside them. With bounds 0 and 1, a value of 1 passes and
// 1.5 fails.
bool GOmegaPiIndividual::parametersFitLayout() const {
  if (size() != 1 || !_layout) return false;
  const boost::shared_ptr<GBoundedDoubleCollection> gbdc =
      boost::dynamic_pointer_cast<GBoundedDoubleCollection>(at(0));
  if (!gbdc || gbdc->size() != _layout->size()) return false;
  for (size_t i = 0; i < gbdc->size(); ++i) {
    const FitParameter& p = _layout->parameters()[i];
    const GBoundedDouble& v = *gbdc->at(i);
    // NaN needs its own test, as it compares false with both bounds and would pass the range check
    // below.
    if (std::isnan(v.value())) return false;
    if (v.getLowerBoundary() != p.lower || v.getUpperBoundary() != p.upper) return false;
    if (v.value() < p.lower || v.value() > p.upper) return false;
  }
  return true;
}

std::vector<double> GOmegaPiIndividual::parameterValues() const {
  return pc_at<GBoundedDoubleCollection>(0)->values();
}

void GOmegaPiIndividual::setParameterValues(const std::vector<double>& values) {
  boost::shared_ptr<GBoundedDoubleCollection> gbdc = pc_at<GBoundedDoubleCollection>(0);
  // Checked before the first write, so a wrong length leaves the old values in place.
  if (values.size() != gbdc->size())
    throw geneva_error_condition("GOmegaPiIndividual::setParameterValues(): wrong number of values");
  for (size_t i = 0; i < values.size(); ++i) gbdc->at(i)->setValue(values[i]);
  // Marks the stored fitness as outdated; without it the result of the old values could still be
  // used.
  setDirtyFlag();
}

// The states are compared by pointer, not by content, because the layout of the first individual
// is used to read the values of both.
double GOmegaPiIndividual::couplingDistance(const GIndividual& a, const GIndividual& b) {
  const GOmegaPiIndividual* x = dynamic_cast<const GOmegaPiIndividual*>(&a);
  const GOmegaPiIndividual* y = dynamic_cast<const GOmegaPiIndividual*>(&b);
  if (!x || !y || !x->_layout || x->_barpToOmegaPi0States != y->_barpToOmegaPi0States)
    throw geneva_error_condition("GOmegaPiIndividual::couplingDistance(): individuals of different couplings");
  return x->_layout->couplingDistance(x->parameterValues(), y->parameterValues());
}

bool GOmegaPiIndividual::getFitParams(OmegaPiData::fitParamVal& fitParmVal) {
  // Entries already in the record get the new pairs.
  const OmegaPiData::fitParamVal values = _layout->toFitParamVal(parameterValues());
  for (CouplingGroup g : allCouplingGroups)
    for (const auto& entry : values.group(g)) fitParmVal.group(g)[entry.first] = entry.second;
  return true;
}

void GOmegaPiIndividual::printFitParams(OmegaPiData::fitParamVal& fitParmVal) { printFitParams(fitParmVal, std::cout); }

void GOmegaPiIndividual::printFitParams(OmegaPiData::fitParamVal& fitParmVal, std::ostream& os) {
  // A coupling the record lacks joins it with (0, 0), as it is printed.
  for (const FitCoupling& c : _layout->couplings()) fitParmVal.group(c.group)[c.state];
  StreamCouplingLines lines(os);
  printCouplings(*_layout, fitParmVal, lines);
}

double GOmegaPiIndividual::fitnessCalculation() {
  // The optional keeps the scope alive until the function returns, so it covers the whole
  // likelihood calculation.
  std::optional<ThreadPool::SerialScope> serial;
  if (_serialLikelihood.load(std::memory_order_relaxed)) serial.emplace();
  const auto start = std::chrono::steady_clock::now();
  long long never = -1;
  // Succeeds only while the stored value is still -1, so the first of several threads sets the
  // time and later calls change nothing.
  _firstEvaluationNanoseconds.compare_exchange_strong(never, nanosecondsBetween(programStart, start));
  const double result = _omegaPiLhPtr->calcLogLh(_layout->toCouplings(parameterValues()));
  _evaluations.fetch_add(1, std::memory_order_relaxed);
  // Durations are summed over threads: three evaluations of 2 s side by side add 6 s, though only
  // 2 s pass.
  _evaluationNanoseconds.fetch_add(nanosecondsBetween(start, std::chrono::steady_clock::now()),
                                   std::memory_order_relaxed);
  return result;
}

void GOmegaPiIndividual::ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode) {
  // The check needs the parameters already read, so when it throws this object may hold the new
  // values.
  GParameterSet::ownPartFromArchive(data, size, mode);
  if (!parametersFitLayout())
    throw geneva_error_condition("GOmegaPiIndividual: an own part whose parameters do not fit the couplings");
}

// Only the base class part is taken over; likelihood, waves and layout stay those of this object,
// so the source should have the same layout.
void GOmegaPiIndividual::load_(const GObject* cp) {
  selfAssignmentCheck<GOmegaPiIndividual>(cp);
  GParameterSet::load_(cp);
}

GObject* GOmegaPiIndividual::clone_() const { return new GOmegaPiIndividual(*this); }

boost::optional<std::string> GOmegaPiIndividual::checkRelationshipWith(const GObject& cp,
                                                                       const Gem::Util::expectation& e,
                                                                       const double& limit,
                                                                       const std::string& caller,
                                                                       const std::string& y_name,
                                                                       const bool& withMessages) const {
  selfAssignmentCheck<GOmegaPiIndividual>(&cp);
  std::vector<boost::optional<std::string> > deviations;
  // Compares the base class part alone; a difference in waves or likelihood is not reported here.
  deviations.push_back(
      GParameterSet::checkRelationshipWith(cp, e, limit, "GOmegaPiIndividual", y_name, withMessages));
  return Gem::Util::POD::evaluateDiscrepancies("GOmegaPiIndividual", caller, deviations, e);
}

void GOmegaPiIndividual::setSerialLikelihood(bool serial) { _serialLikelihood.store(serial); }
void GOmegaPiIndividual::setCompactArchives(bool compact) { omegapi_archive::compactLikelihoods() = compact; }
bool GOmegaPiIndividual::serialLikelihood() { return _serialLikelihood.load(); }
unsigned long long GOmegaPiIndividual::evaluationCount() { return _evaluations.load(); }
double GOmegaPiIndividual::evaluationSeconds() { return 1e-9 * _evaluationNanoseconds.load(); }
double GOmegaPiIndividual::firstEvaluationSeconds() {
  const long long first = _firstEvaluationNanoseconds.load();
  // Before the first evaluation the result is 0, not the negative marker.
  return first < 0 ? 0. : 1e-9 * first;
}

}  // namespace GenEvA
}  // namespace Gem
