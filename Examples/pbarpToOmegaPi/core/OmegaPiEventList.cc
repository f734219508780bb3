/*
 * Turns events of three four-vectors into records with the boosted vectors and the Wigner
 * functions of the production and decay angles. Events come either from an EventList, through
 * read4Vecs, or from a FourVectorTable, through checkEvents and then tableRecord. Both routes
 * check with checkInOrder, which reports the first faulty event whatever the thread timing, and
 * both end in frameRecord. The two table layouts must exist before frameRecord runs, so the
 * reading constructors build them first.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "PwaUtils/KinUtils.hh"
#include "Utils/ThreadPool.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>

using OmegaPiData::OmPiEvtData;

OmegaPiEventList::OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax,
                                   unsigned int pbarmom, const std::string& dataSource, const std::string& mcSource)
    : _jmax(jmax), _pbarmom(pbarmom) {
  buildLayouts();
  read4Vecs(evtListData, _dataList, dataSource);
  read4Vecs(evtListMc, _mcList, mcSource);
}

// Builds records only for the kept blocks, though read4Vecs still checks every event of both
// samples.
OmegaPiEventList::OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax,
                                   unsigned int pbarmom, EventBlock dataKept, EventBlock mcKept,
                                   const std::string& dataSource, const std::string& mcSource)
    : _jmax(jmax), _pbarmom(pbarmom) {
  buildLayouts();
  read4Vecs(evtListData, _dataList, dataSource, dataKept);
  read4Vecs(evtListMc, _mcList, mcSource, mcKept);
}

// An empty shell without layouts, which block() fills in.
OmegaPiEventList::OmegaPiEventList() : _jmax(0), _pbarmom(0) {}

void OmegaPiEventList::buildLayouts() {
  // frameRecord makes the tables of each record from these two layouts, so all records of a list
  // share one key order.
  _dfpLayout.reset(new DTableLayout(Spin(0), Spin(static_cast<int>(_jmax), 1), Spin(1), Spin(1)));
  _dfdLayout.reset(new DTableLayout(Spin(0), Spin(1), Spin(1), Spin(1)));
}

OmegaPiEventList::~OmegaPiEventList() {}

// Copies a range of records and weights and passes on the same layouts. Ends beyond the sample are
// cut: of 10 data events, [8, 20) gives events 8 and 9, and a begin at or past the end gives an
// empty list.
boost::shared_ptr<OmegaPiEventList> OmegaPiEventList::block(size_t dataBegin, size_t dataEnd, size_t mcBegin,
                                                            size_t mcEnd) const {
  boost::shared_ptr<OmegaPiEventList> part(new OmegaPiEventList());
  part->_jmax = _jmax;
  part->_pbarmom = _pbarmom;
  part->_dfpLayout = _dfpLayout;
  part->_dfdLayout = _dfdLayout;
  dataEnd = std::min(dataEnd, _dataList.size());
  mcEnd = std::min(mcEnd, _mcList.size());
  if (dataBegin < dataEnd) part->_dataList.assign(_dataList.begin() + dataBegin, _dataList.begin() + dataEnd);
  if (mcBegin < mcEnd) part->_mcList.assign(_mcList.begin() + mcBegin, _mcList.begin() + mcEnd);
  // An empty weight vector stays empty in the part. Otherwise it must be as long as the record
  // list, because the range was cut to that length.
  if (!_dataWeights.empty() && dataBegin < dataEnd)
    part->_dataWeights.assign(_dataWeights.begin() + dataBegin, _dataWeights.begin() + dataEnd);
  if (!_mcWeights.empty() && mcBegin < mcEnd)
    part->_mcWeights.assign(_mcWeights.begin() + mcBegin, _mcWeights.begin() + mcEnd);
  return part;
}

void OmegaPiEventList::read4Vecs(EventList& evtList, std::vector<OmPiEvtData>& omPiEvtList,
                                 const std::string& source) {
  // The largest size_t as the end is cut to the number of events, so the whole sample is kept.
  read4Vecs(evtList, omPiEvtList, source, EventBlock{0, static_cast<size_t>(-1)});
}

namespace {

// Which check of selectParticles an event fails first, if any; else the
// omega and the recoil pi0 are left in omega and piRec.
enum class SelectionFault { none, neitherOmegaNorPi0, omegaCandidates, thirdNotPi0 };

// Returns the fault instead of logging it, so that pool tasks can call it; selectParticles turns
// the result into an alert.
SelectionFault selectionFault(const Vector4<float>& p0, const Vector4<float>& p1, const Vector4<float>& p2,
                              Vector4<float>& omega, Vector4<float>& piRec, int& omegaCandidates) {
  omega = Vector4<float>(0., 0., 0., 0.);
  piRec = Vector4<float>(0., 0., 0., 0.);
  omegaCandidates = 0;
  for (const Vector4<float>* p : {&p0, &p1}) {
    // A NaN mass fails both window comparisons and ends in the last branch, as neither particle.
    const double mass = p->Mass();
    if (std::fabs(mass - OmegaPiEventList::omegaMass) < OmegaPiEventList::massWindow) {
      omega = *p;
      ++omegaCandidates;
    } else if (std::fabs(mass - OmegaPiEventList::pi0Mass) < OmegaPiEventList::massWindow) {
      piRec = *p;
    } else {
      return SelectionFault::neitherOmegaNorPi0;
    }
  }
  // Two candidates of one kind would leave the other four-vector zero and the
  // record meaningless.
  if (omegaCandidates != 1) return SelectionFault::omegaCandidates;
  // A NaN mass fails too.
  if (!(std::fabs(p2.M() - OmegaPiEventList::pi0Mass) <= OmegaPiEventList::massWindow))
    return SelectionFault::thirdNotPi0;
  return SelectionFault::none;
}

// The omega and the recoil pi0 of an event that passed the selection.
struct SelectedParticles {
  // Filled while checking and read again when the records are made, which saves a second
  // selection.
  Vector4<float> omega, piRec;
};

// Sets only how the work is divided; the event reported as faulty is the same for any size.
const size_t checkTaskEvents = 1024;

// The events [0, n) are checked and selected on the thread pool, each task
// its own events (selected[i], when not null); a faulty sample then stops at
// its first faulty event in event order, after the progress lines of the
// events before it, through faultyEvent (which writes the ALERT of checking
// one event after the other and ends the process).  particles(i, p0, p1, p2)
// gives the particles of event i, false when it has fewer than three.
void checkInOrder(size_t n,
                  const std::function<bool(size_t, Vector4<float>&, Vector4<float>&, Vector4<float>&)>& particles,
                  const std::function<void(size_t)>& faultyEvent, SelectedParticles* selected) {
  // Rounded up: 2500 events make 3 tasks, the last with events 2048 to 2499.
  const size_t nTasks = (n + checkTaskEvents - 1) / checkTaskEvents;
  // The value n stands for no fault. Each task writes its own entry, so no lock is needed.
  std::vector<size_t> firstFaulty(nTasks, n);
  ThreadPool::instance().parallelFor(nTasks, [&](size_t task) {
    const size_t last = std::min(n, (task + 1) * checkTaskEvents);
    Vector4<float> p0, p1, p2;
    SelectedParticles s;
    for (size_t i = task * checkTaskEvents; i < last; ++i) {
      int omegaCandidates = 0;
      // The order matters: particles() fills p0, p1 and p2 for the two checks after it, and the
      // physical check precedes the selection just as in the faultyEvent callbacks.
      if (!particles(i, p0, p1, p2) || !OmegaPiEventList::unphysicalEventReason(p0, p1, p2).empty() ||
          selectionFault(p0, p1, p2, s.omega, s.piRec, omegaCandidates) != SelectionFault::none) {
        // Later events of this task cannot be the first fault, so the task ends here. The other
        // tasks go on, since an earlier one may still find a lower index.
        firstFaulty[task] = i;
        return;
      }
      if (selected) selected[i] = s;
    }
  });
  size_t faulty = n;
  // Tasks cover rising event ranges, so the first entry below n is the lowest faulty event. With
  // faults at 1500 in task 1 and 2100 in task 2, 1500 is taken.
  for (size_t f : firstFaulty)
    if (f < n) {
      faulty = f;
      break;
    }
  // The faulty event itself is counted: a fault at 1500 logs the lines for events 0 and 1000.
  // Without a fault the count is n.
  OmegaPiEventList::logProgress(std::min(n, faulty + 1));
  if (faulty < n) faultyEvent(faulty);
}

}  // namespace

// Checks the whole sample first and then appends records for the kept range only, so a faulty
// event is reported whatever range is kept.
void OmegaPiEventList::read4Vecs(EventList& evtList, std::vector<OmPiEvtData>& omPiEvtList,
                                 const std::string& source, EventBlock kept) {
  // The records are computed on the thread pool, each task its own slots.
  std::vector<Event*> events;
  // The pointers are collected one after the other because nextEvent() steps through the list.
  // They are used until the last record is made, so the events must live that long.
  events.reserve(static_cast<size_t>(evtList.size()));
  while (Event* anEvent = evtList.nextEvent()) events.push_back(anEvent);
  const size_t n = events.size();
  std::vector<SelectedParticles> selected(n);
  checkInOrder(
      n,
      [&](size_t i, Vector4<float>& p0, Vector4<float>& p1, Vector4<float>& p2) {
        Event& e = *events[i];
        if (e.size() < 3) return false;
        p0 = *e.p4(0);
        p1 = *e.p4(1);
        p2 = *e.p4(2);
        return true;
      },
      [&](size_t faulty) {
        Event* anEvent = events[faulty];
        // The checks are repeated for this one event to get the message, in the order of
        // checkInOrder. If the event is physical, the fault lies in the selection and
        // selectParticles writes the alert.
        const std::string reason = unphysicalEventReason(*anEvent->p4(0), *anEvent->p4(1), *anEvent->p4(2));
        if (!reason.empty()) {
          LogAlert << source << ", event " << faulty << " (counted from 0): " << reason << endmsg;
          exitAfterAlert();
        }
        Vector4<float> omega, piRec;
        selectParticles(*anEvent->p4(0), *anEvent->p4(1), *anEvent->p4(2), faulty, omega, piRec);
      },
      selected.data());
  const size_t taskEvents = checkTaskEvents;

  // The end is cut first and the begin then cut to it, so the unsigned difference cannot wrap.
  // With n = 100 a range [120, 200) becomes [100, 100) and keeps nothing.
  const size_t keptEnd = std::min(kept.end, n);
  const size_t keptBegin = std::min(kept.begin, keptEnd);
  const size_t nKept = keptEnd - keptBegin;
  const size_t first = omPiEvtList.size();
  // Resized before the tasks start, because growing the vector while they write would move their
  // slots. Records already in the list stay in front.
  omPiEvtList.resize(first + nKept);
  ThreadPool::instance().parallelFor((nKept + taskEvents - 1) / taskEvents, [&](size_t task) {
    const size_t last = std::min(nKept, (task + 1) * taskEvents);
    for (size_t i = task * taskEvents; i < last; ++i) {
      // Two offsets are at work: the selection is indexed by event number in the sample, the
      // output by position after the records already there.
      const SelectedParticles& s = selected[keptBegin + i];
      omPiEvtList[first + i] = frameRecord(s.omega, s.piRec, *events[keptBegin + i]->p4(2));
    }
  });
}

namespace {

// Minkowski product in double precision of the float components.
double dot(const Vector4<float>& a, const Vector4<float>& b) {
  // For a light, fast particle the energy and momentum squares nearly cancel, and rounding in
  // float could swamp the small difference.
  return double(a[0]) * b[0] - double(a[1]) * b[1] - double(a[2]) * b[2] - double(a[3]) * b[3];
}

double momentum(const Vector4<float>& p) {
  return std::sqrt(double(p[1]) * p[1] + double(p[2]) * p[2] + double(p[3]) * p[3]);
}

std::string components(const Vector4<float>& p) {
  std::ostringstream text;
  text << "(E, px, py, pz) = (" << p[0] << ", " << p[1] << ", " << p[2] << ", " << p[3] << ") GeV";
  return text.str();
}

// A momentum this small against the energy has no direction the float
// four-vectors could carry.
constexpr double restFraction = 1e-6;

// |p| in the rest frame of `frame` (time-like) of a particle p.
double momentumInRestFrame(const Vector4<float>& p, const Vector4<float>& frame) {
  // No boost is needed: p.frame / m is the energy of p in that rest frame, and |p|^2 = e^2 -
  // m_p^2. A frame (2, 0, 0, 0) and p = (1, 0, 0, 0.6) give e = 1 and sqrt(1 - 0.64) = 0.6. The
  // callers make sure first that the frame is time-like, and the max absorbs rounding below zero.
  const double m2 = dot(frame, frame);
  const double e = dot(p, frame) / std::sqrt(m2);
  return std::sqrt(std::max(0., e * e - dot(p, p)));
}

}  // namespace

// Gives the first reason why an event cannot be used, or an empty string. The order counts: finite
// components and positive energies come first because the later divisions and roots rely on them.
std::string OmegaPiEventList::unphysicalEventReason(const Vector4<float>& p0, const Vector4<float>& p1,
                                                    const Vector4<float>& p2) {
  const Vector4<float>* particles[3] = {&p0, &p1, &p2};
  for (int i = 0; i < 3; ++i) {
    const Vector4<float>& p = *particles[i];
    auto which = [i] { return "particle " + std::to_string(i) + " "; };  // made only for a message
    for (int k = 0; k < 4; ++k)
      if (!std::isfinite(p[k])) return which() + "has a component that is not finite: " + components(p);
    if (!(p[0] > 0.f)) return which() + "has no positive energy: " + components(p);
    if (double(p[0]) < momentum(p)) return which() + "is space-like (E < |p|): " + components(p);
    if (!std::isfinite(p.Mass())) return which() + "has an invariant mass that is not a number: " + components(p);
  }
  const Vector4<float> cm = p0 + p1;
  const double beta = momentum(cm) / double(cm[0]);
  // Written as a negation so that a NaN beta is refused too, as when the float sum overflows to
  // infinity. Two massless particles flying the same way give beta = 1 and are refused.
  if (!(beta < 1.)) {
    std::ostringstream text;
    text << "the pbar p system (particles 0 + 1) moves with |beta| = " << beta << " >= 1: " << components(cm);
    return text.str();
  }
  // Particles 0 and 1 are the omega and the recoil pi0 in either order; the
  // omega is the heavier one.
  const Vector4<float>& omega = dot(p0, p0) >= dot(p1, p1) ? p0 : p1;
  // The limit scales with the energy: an omega of 2 GeV needs more than 2e-6 GeV of momentum in
  // this frame.
  if (momentumInRestFrame(omega, cm) <= restFraction * double(omega[0]))
    return "the omega is at rest in the pbar p rest frame: its direction is undefined";
  // Without a positive mass squared there is no rest frame to go to, so the test is skipped then.
  if (dot(omega, omega) > 0. && momentumInRestFrame(p2, omega) <= restFraction * double(p2[0]))
    return "the decay pi0 (particle 2) is at rest in the omega rest frame: its direction is undefined";
  return "";
}

// The path for a single event. It selects but does not call unphysicalEventReason, which is left
// to the caller; a failed selection ends the process.
OmPiEvtData OmegaPiEventList::makeRecord(const Vector4<float>& p0, const Vector4<float>& p1,
                                         const Vector4<float>& p2, unsigned long evtNumber) const {
  Vector4<float> omega_4V, piRec_4V;
  selectParticles(p0, p1, p2, evtNumber, omega_4V, piRec_4V);
  return frameRecord(omega_4V, piRec_4V, p2);
}

void OmegaPiEventList::selectParticles(const Vector4<float>& p0, const Vector4<float>& p1, const Vector4<float>& p2,
                                       unsigned long evtNumber, Vector4<float>& omega_4V, Vector4<float>& piRec_4V) {
  int omegaCandidates = 0;
  // On success the references already hold the omega and the recoil pi0. The other cases need no
  // break because exitAfterAlert ends the process.
  switch (selectionFault(p0, p1, p2, omega_4V, piRec_4V, omegaCandidates)) {
    case SelectionFault::none:
      return;
    case SelectionFault::neitherOmegaNorPi0:
      LogAlert << "this is neither an omega nor a pi0 particle!!!" << endmsg;
      exitAfterAlert();
    case SelectionFault::omegaCandidates:
      LogAlert << "event " << evtNumber << " has " << omegaCandidates
               << " omega candidates among particles 0 and 1; it needs one omega and one pi0" << endmsg;
      exitAfterAlert();
    case SelectionFault::thirdNotPi0:
      LogAlert << "the third particle is not the pi0 from the omega decay" << endmsg;
      exitAfterAlert();
  }
}

// Expects particles that passed the selection and layouts that are already built. It changes no
// member, so the pool tasks of read4Vecs can call it at the same time on one list.
OmPiEvtData OmegaPiEventList::frameRecord(const Vector4<float>& omega_4V, const Vector4<float>& piRec_4V,
                                          const Vector4<float>& pi0FromOmega4V) const {
  // The decay pi0 is not added, since the omega's four-vector already contains it.
  const Vector4<float> cm_4V = omega_4V + piRec_4V;
  Vector4<float> omega_cm_4V = omega_4V;
  // Boost changes the vector in place, so it works on copies; helicityVec below still needs the
  // unboosted vectors.
  omega_cm_4V.Boost(cm_4V);
  Vector4<float> piRec_cm_4V = piRec_4V;
  piRec_cm_4V.Boost(cm_4V);

  const Vector4<float> pi0HeliOmega4V = helicityVec(cm_4V, omega_4V, pi0FromOmega4V);

  OmPiEvtData record;
  record.cm_4Vec = cm_4V;
  record.omegaHeliCm4Vec = omega_cm_4V;
  record.pi0RecHeliCm4Vec = piRec_cm_4V;
  record.pi0HeliOmega4Vec = pi0HeliOmega4V;

  // Production functions, single-value form, J = 0..jmax with |M|, |lambda| <= 1.
  const double thetaOmega = omega_cm_4V.Theta();
  const double phiOmega = omega_cm_4V.Phi();
  // (All keys at once: the values of the single-value form, to the last bit.)
  record.Dfp = DTable(_dfpLayout);
  const std::vector<DTableLayout::Key>& keys = _dfpLayout->keys();
  std::vector<int> twoJMN;
  twoJMN.reserve(3 * keys.size());
  // Three numbers per key in layout order. Wigner_D writes its results in the order of this list,
  // so each value lands in the table slot of its key.
  for (const DTableLayout::Key& key : keys) twoJMN.insert(twoJMN.end(), {key.twoJ, key.twoM, key.twoN});
  Wigner_D(phiOmega, thetaOmega, 0., twoJMN.data(), keys.size(), record.Dfp.values().data());

  // Decay functions of the omega (spin 1), table form: j = 0 and 1, in the
  // key order of the decay layout.
  const Spin omegaSpin(1);
  // The decay angles are those of the pi0 in the omega's helicity frame. As in the production
  // call, the third angle is 0, because a direction fixes only two.
  const double thetaPi = pi0HeliOmega4V.Theta();
  const double phiPi = pi0HeliOmega4V.Phi();
  record.Dfd = DTable(_dfdLayout);
  Wigner_D(omegaSpin, phiPi, thetaPi, 0., record.Dfd.values());
  return record;
}

namespace {

// Four floats in the order E, px, py, pz.
Vector4<float> tableVector(const float* v) { return Vector4<float>(v[0], v[1], v[2], v[3]); }

}  // namespace

// Only checks: no selection is stored, and tableRecord selects again for each event it is asked
// for.
void OmegaPiEventList::checkEvents(const FourVectorTable& events, const std::string& source) {
  checkInOrder(
      events.size(),
      [&](size_t i, Vector4<float>& p0, Vector4<float>& p1, Vector4<float>& p2) {
        // The particle number holds for the whole table, so with too few particles event 0 is
        // already the faulty one.
        if (events.particles < 3) return false;
        const float* v = events.event(i);
        p0 = tableVector(v);
        // Each particle takes four floats, so particle 1 starts at 4 and particle 2 at 8.
        p1 = tableVector(v + 4);
        p2 = tableVector(v + 8);
        return true;
      },
      [&](size_t faulty) {
        // Handled before the vectors are read, because offset 8 would lie beyond an event of fewer
        // than three particles.
        if (events.particles < 3) {
          LogAlert << "accessing " << events.particles << "th of " << events.particles << " particles" << endmsg;
          exitAfterAlert();
        }
        const float* v = events.event(faulty);
        const Vector4<float> p0 = tableVector(v), p1 = tableVector(v + 4), p2 = tableVector(v + 8);
        const std::string reason = unphysicalEventReason(p0, p1, p2);
        if (!reason.empty()) {
          LogAlert << source << ", event " << faulty << " (counted from 0): " << reason << endmsg;
          exitAfterAlert();
        }
        Vector4<float> omega, piRec;
        selectParticles(p0, p1, p2, faulty, omega, piRec);
      },
      nullptr);
}

// Makes the record of event i on demand, so the records of a table need not all be held at once.
// The index must lie below events.size().
OmPiEvtData OmegaPiEventList::tableRecord(const FourVectorTable& events, size_t i) const {
  const float* v = events.event(i);
  Vector4<float> omega, piRec;
  selectParticles(tableVector(v), tableVector(v + 4), tableVector(v + 8), i, omega, piRec);
  return frameRecord(omega, piRec, tableVector(v + 8));
}

void OmegaPiEventList::logProgress(size_t nEvents) {
  // One line per started thousand: 2500 events log 0, 1000 and 2000, and no events log nothing.
  // checkInOrder calls this after its checks, so the lines come together.
  for (unsigned long evtCount = 0; evtCount < nEvents; evtCount += 1000)
    LogInfo << "4vec calculation for event " << evtCount << endmsg;
}

// The caller provides room for three floats: the omega's cos theta in the pbar p frame, then cos
// theta and phi of the decay pi0 in the omega's helicity frame.
void OmegaPiEventList::histogramAngles(const OmPiEvtData& record, float* angles) {
  angles[0] = record.omegaHeliCm4Vec.CosTheta();
  angles[1] = record.pi0HeliOmega4Vec.CosTheta();
  angles[2] = record.pi0HeliOmega4Vec.Phi();
}

// Replaces the records by bare angles. Afterwards both record lists are empty, so block() returns
// empty parts. The weights are left as they were.
void OmegaPiEventList::setLeanSamples(std::vector<float> dataAngles, std::vector<float> mcAngles) {
  _lean = true;
  _dataList.clear();
  _mcList.clear();
  _dataAngles = std::move(dataAngles);
  _mcAngles = std::move(mcAngles);
}
