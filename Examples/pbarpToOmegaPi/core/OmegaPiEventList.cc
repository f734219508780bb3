#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "PwaUtils/KinUtils.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <cmath>
#include <cstdlib>

using OmegaPiData::OmPiEvtData;

OmegaPiEventList::OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax,
                                   unsigned int pbarmom)
    : _jmax(jmax), _pbarmom(pbarmom) {
  buildLayouts();
  read4Vecs(evtListData, _dataList);
  read4Vecs(evtListMc, _mcList);
}

OmegaPiEventList::OmegaPiEventList() : _jmax(0), _pbarmom(0) {}

void OmegaPiEventList::buildLayouts() {
  _dfpLayout.reset(new DTableLayout(Spin(0), Spin(static_cast<int>(_jmax), 1), Spin(1), Spin(1)));
  _dfdLayout.reset(new DTableLayout(Spin(0), Spin(1), Spin(1), Spin(1)));
}

OmegaPiEventList::~OmegaPiEventList() {}

void OmegaPiEventList::read4Vecs(EventList& evtList, std::vector<OmPiEvtData>& omPiEvtList) {
  omPiEvtList.reserve(omPiEvtList.size() + static_cast<size_t>(evtList.size()));
  unsigned long evtCount = 0;
  while (Event* anEvent = evtList.nextEvent()) {
    if (evtCount % 1000 == 0) {
      LogInfo << "4vec calculation for event " << evtCount << endmsg;
    }
    omPiEvtList.push_back(makeRecord(*anEvent->p4(0), *anEvent->p4(1), *anEvent->p4(2), evtCount));
    ++evtCount;
  }
}

OmPiEvtData OmegaPiEventList::makeRecord(const Vector4<float>& p0, const Vector4<float>& p1,
                                         const Vector4<float>& p2, unsigned long evtNumber) const {
  const Vector4<float> cm_4V = p0 + p1;

  Vector4<float> omega_4V(0., 0., 0., 0.);
  Vector4<float> piRec_4V(0., 0., 0., 0.);
  int omegaCandidates = 0;
  int pi0Candidates = 0;
  for (const Vector4<float>* p : {&p0, &p1}) {
    const double mass = p->Mass();
    if (std::fabs(mass - omegaMass) < massWindow) {
      omega_4V = *p;
      ++omegaCandidates;
    } else if (std::fabs(mass - pi0Mass) < massWindow) {
      piRec_4V = *p;
      ++pi0Candidates;
    } else {
      LogAlert << "this is neither an omega nor a pi0 particle!!!" << endmsg;
      exit(1);
    }
  }
  // Two candidates of one kind would leave the other four-vector zero and the
  // record meaningless.
  if (omegaCandidates != 1) {
    LogAlert << "event " << evtNumber << " has " << omegaCandidates
             << " omega candidates among particles 0 and 1; it needs one omega and one pi0" << endmsg;
    exit(1);
  }

  Vector4<float> omega_cm_4V = omega_4V;
  omega_cm_4V.Boost(cm_4V);
  Vector4<float> piRec_cm_4V = piRec_4V;
  piRec_cm_4V.Boost(cm_4V);

  const Vector4<float>& pi0FromOmega4V = p2;
  if (std::fabs(pi0FromOmega4V.M() - pi0Mass) > massWindow) {
    LogAlert << "the third particle is not the pi0 from the omega decay" << endmsg;
    exit(1);
  }

  const Vector4<float> pi0HeliOmega4V = helicityVec(cm_4V, omega_4V, pi0FromOmega4V);

  OmPiEvtData record;
  record.cm_4Vec = cm_4V;
  record.omegaHeliCm4Vec = omega_cm_4V;
  record.pi0RecHeliCm4Vec = piRec_cm_4V;
  record.pi0HeliOmega4Vec = pi0HeliOmega4V;

  // Production functions, single-value form, J = 0..jmax with |M|, |lambda| <= 1.
  const double thetaOmega = omega_cm_4V.Theta();
  const double phiOmega = omega_cm_4V.Phi();
  record.Dfp = DTable(_dfpLayout);
  for (const DTableLayout::Key& key : _dfpLayout->keys()) {
    const Spin j(key.twoJ, 2), M(key.twoM, 2), lam(key.twoN, 2);
    record.Dfp.at(j, M, lam) = Wigner_D(phiOmega, thetaOmega, 0., j, M, lam);
  }

  // Decay functions of the omega (spin 1), table form.
  const Spin omegaSpin(1);
  const double thetaPi = pi0HeliOmega4V.Theta();
  const double phiPi = pi0HeliOmega4V.Phi();
  WignerDTable decayTable;
  Wigner_D(omegaSpin, phiPi, thetaPi, 0., decayTable);
  record.Dfd = DTable(_dfdLayout);
  record.Dfd.fillFrom(decayTable);
  return record;
}
