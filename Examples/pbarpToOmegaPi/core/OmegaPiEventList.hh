#ifndef OMEGAPI_OMEGAPIEVENTLIST_HH
#define OMEGAPI_OMEGAPIEVENTLIST_HH

// Kinematic records of the omega pi0 events: the four-vectors in the frames
// the amplitudes need and the Wigner D functions of the production and decay
// angles, computed once per event before any fit.

#include "Examples/pbarpToOmegaPi/core/DTable.hh"
#include "qft/tensor/Vector4.hh"

#include <vector>

class EventList;

namespace OmegaPiData {

struct OmPiEvtData {
  Vector4<float> cm_4Vec;           // pbar p system in the laboratory
  Vector4<float> omegaHeliCm4Vec;   // omega in the pbar p rest frame
  Vector4<float> pi0RecHeliCm4Vec;  // recoil pi0 in the pbar p rest frame
  Vector4<float> pi0HeliOmega4Vec;  // decay pi0 in the omega helicity frame
  DTable Dfp;  // D^J_{M lambda}(phi_omega, theta_omega, 0), J <= jmax, |M|, |lambda| <= 1
  DTable Dfd;  // D^j_{mn}(phi_pi, theta_pi, 0), j = 0, 1
};

}  // namespace OmegaPiData

class OmegaPiEventList {
public:
  // Both lists must stand at their first event.
  OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax, unsigned int pbarmom);
  virtual ~OmegaPiEventList();

  const std::vector<OmegaPiData::OmPiEvtData>& getDataVecs() const { return _dataList; }
  const std::vector<OmegaPiData::OmPiEvtData>& getMcVecs() const { return _mcList; }
  unsigned int jMax() const { return _jmax; }
  unsigned int pbarMom() const { return _pbarmom; }

  // Appends one record per remaining event of evtList.
  void read4Vecs(EventList& evtList, std::vector<OmegaPiData::OmPiEvtData>& omPiEvtList);

  // The record of one event: particles 0 and 1 are the omega and the recoil
  // pi0 in either order, particle 2 the pi0 from the omega decay (GeV).
  // evtNumber only names the event in the messages.
  OmegaPiData::OmPiEvtData makeRecord(const Vector4<float>& p0, const Vector4<float>& p1,
                                      const Vector4<float>& p2, unsigned long evtNumber) const;

  // The checks of makeRecord: ends the process with an ALERT when particles
  // 0 and 1 are not one omega and one pi0 or particle 2 is no pi0; else
  // leaves the omega and the recoil pi0 in omega and piRec.
  static void selectParticles(const Vector4<float>& p0, const Vector4<float>& p1, const Vector4<float>& p2,
                              unsigned long evtNumber, Vector4<float>& omega, Vector4<float>& piRec);
  // The record of a selected event (never fails).
  OmegaPiData::OmPiEvtData recordOf(const Vector4<float>& omega, const Vector4<float>& piRec,
                                    const Vector4<float>& pi0FromOmega) const;

  // Mass windows of the selection (GeV).
  static constexpr double omegaMass = 0.78195;
  static constexpr double pi0Mass = 0.13497;
  static constexpr double massWindow = 0.01;

private:
  uint32_t _jmax;
  uint32_t _pbarmom;
  std::vector<OmegaPiData::OmPiEvtData> _dataList;
  std::vector<OmegaPiData::OmPiEvtData> _mcList;
  boost::shared_ptr<const DTableLayout> _dfpLayout;
  boost::shared_ptr<const DTableLayout> _dfdLayout;
};

#endif
