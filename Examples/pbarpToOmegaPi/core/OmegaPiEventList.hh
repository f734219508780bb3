#ifndef OMEGAPI_OMEGAPIEVENTLIST_HH
#define OMEGAPI_OMEGAPIEVENTLIST_HH

// Kinematic records of the omega pi0 events: the four-vectors in the frames
// the amplitudes need and the Wigner D functions of the production and decay
// angles, computed once per event before any fit.

#include "Examples/pbarpToOmegaPi/core/DTable.hh"
#include "qft/tensor/Vector4.hh"

#include <string>
#include <vector>

class EventList;
struct FourVectorTable;
namespace boost {
namespace serialization {
class access;
}
}  // namespace boost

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

// The events [begin, end) of a sample.
struct EventBlock {
  size_t begin = 0;
  size_t end = 0;
};

class OmegaPiEventList {
public:
  // Both lists must stand at their first event.  Every event is checked
  // (unphysicalEventReason) before its kinematics are computed; an event that
  // fails ends the process with an ALERT naming the source (the file names
  // given here), the event number counted from 0 and what is wrong.
  OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax, unsigned int pbarmom,
                   const std::string& dataSource = "data sample", const std::string& mcSource = "MC sample");
  // The same, with records only for the data events dataKept and the MC
  // events mcKept (every event is checked): one process's share of samples
  // split over several.
  OmegaPiEventList(EventList& evtListData, EventList& evtListMc, unsigned int jmax, unsigned int pbarmom,
                   EventBlock dataKept, EventBlock mcKept, const std::string& dataSource,
                   const std::string& mcSource);
  virtual ~OmegaPiEventList();

  const std::vector<OmegaPiData::OmPiEvtData>& getDataVecs() const { return _dataList; }
  const std::vector<OmegaPiData::OmPiEvtData>& getMcVecs() const { return _mcList; }

  // A lean list keeps no records: after the amplitude basis has been built
  // from the events (OmegaPiAmplitudeBasis from four-vector tables), it holds
  // per event only the three values the histograms are filled with, and the
  // basis holds the rest.  getDataVecs() and getMcVecs() are then empty.
  bool holdsRecords() const { return !_lean; }
  // The events of the list, with or without records.
  size_t nData() const { return _lean ? _dataAngles.size() / 3 : _dataList.size(); }
  size_t nMc() const { return _lean ? _mcAngles.size() / 3 : _mcList.size(); }
  // Per event cos theta of the omega, cos theta and phi of the decay pi0
  // (histogramAngles of its record), of a lean list.
  const std::vector<float>& dataAngles() const { return _dataAngles; }
  const std::vector<float>& mcAngles() const { return _mcAngles; }
  // Makes this (empty) list the lean list of those angles.
  void setLeanSamples(std::vector<float> dataAngles, std::vector<float> mcAngles);
  static void histogramAngles(const OmegaPiData::OmPiEvtData& record, float* angles);

  // The checks of the records for the events of a table (three particles
  // per event): the progress lines and, for the first faulty event in event
  // order, its ALERT and the end of the process, as read4Vecs.
  static void checkEvents(const FourVectorTable& events, const std::string& source);
  // The progress lines of preparing nEvents events.
  static void logProgress(size_t nEvents);
  // The record of event i of a checked table.
  OmegaPiData::OmPiEvtData tableRecord(const FourVectorTable& events, size_t i) const;
  unsigned int jMax() const { return _jmax; }
  // The data records [dataBegin, dataEnd) and the MC records [mcBegin,
  // mcEnd) of this list, with its D-table layouts: one process's share of
  // samples split over several.
  boost::shared_ptr<OmegaPiEventList> block(size_t dataBegin, size_t dataEnd, size_t mcBegin, size_t mcEnd) const;
  unsigned int pbarMom() const { return _pbarmom; }

  // Per-event weights of the events this list holds (data, MC), in their
  // order; empty: every event of that sample weighs 1.  Set before the
  // amplitude basis is built on the list (it takes them over).
  const std::vector<double>& dataWeights() const { return _dataWeights; }
  const std::vector<double>& mcWeights() const { return _mcWeights; }
  void setWeights(std::vector<double> data, std::vector<double> mc) {
    _dataWeights = std::move(data);
    _mcWeights = std::move(mc);
  }

  // Appends one record per remaining event of evtList; `source` names the
  // events in the ALERT of an unphysical event.
  void read4Vecs(EventList& evtList, std::vector<OmegaPiData::OmPiEvtData>& omPiEvtList,
                 const std::string& source = "event list");
  // The same, appending records only for the remaining events kept (counted
  // from the cursor); all of them are checked.
  void read4Vecs(EventList& evtList, std::vector<OmegaPiData::OmPiEvtData>& omPiEvtList, const std::string& source,
                 EventBlock kept);

  // Why the kinematics of an event (particles as for makeRecord, GeV) cannot
  // be computed, or "" when they can: every component finite, E > 0 and
  // E >= |p| with a finite mass for each particle, a pbar p system (particles
  // 0 + 1) with |beta| < 1, an omega that moves in the pbar p rest frame and
  // a decay pi0 that moves in the omega rest frame (their directions define
  // the angles).  The mass windows are checked by makeRecord.
  static std::string unphysicalEventReason(const Vector4<float>& p0, const Vector4<float>& p1,
                                           const Vector4<float>& p2);

  // The record of one event: particles 0 and 1 are the omega and the recoil
  // pi0 in either order, particle 2 the pi0 from the omega decay (GeV).
  // evtNumber only names the event in the messages.
  OmegaPiData::OmPiEvtData makeRecord(const Vector4<float>& p0, const Vector4<float>& p1,
                                      const Vector4<float>& p2, unsigned long evtNumber) const;

  // The frames and D tables of an omega, a recoil pi0 and the pi0 of the
  // omega decay (GeV), without the selection: the one record builder of the
  // analysis and of the generator's truth.
  OmegaPiData::OmPiEvtData frameRecord(const Vector4<float>& omega, const Vector4<float>& piRecoil,
                                       const Vector4<float>& piDecay) const;

  // The checks of makeRecord: ends the process with an ALERT when particles
  // 0 and 1 are not one omega and one pi0 or particle 2 is no pi0; else
  // leaves the omega and the recoil pi0 in omega and piRec.
  static void selectParticles(const Vector4<float>& p0, const Vector4<float>& p1, const Vector4<float>& p2,
                              unsigned long evtNumber, Vector4<float>& omega, Vector4<float>& piRec);

  // Mass windows of the selection (GeV).
  static constexpr double omegaMass = 0.78195;
  static constexpr double pi0Mass = 0.13497;
  static constexpr double massWindow = 0.01;

  // Archive form of evofit (defined with its archive support): jmax, beam
  // momentum and the records; the D-table layouts are rebuilt on reading.
  template <class Archive>
  void serialize(Archive& ar, const unsigned int version);

private:
  friend class boost::serialization::access;
  // An empty list for the archive reader.
  OmegaPiEventList();
  void buildLayouts();

  uint32_t _jmax;
  uint32_t _pbarmom;
  std::vector<OmegaPiData::OmPiEvtData> _dataList;
  std::vector<OmegaPiData::OmPiEvtData> _mcList;
  bool _lean = false;
  std::vector<float> _dataAngles;
  std::vector<float> _mcAngles;
  std::vector<double> _dataWeights;
  std::vector<double> _mcWeights;
  boost::shared_ptr<const DTableLayout> _dfpLayout;
  boost::shared_ptr<const DTableLayout> _dfdLayout;
};

#endif
