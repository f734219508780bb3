#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Event/KelvoxReader.hh"
#include "Particle/ParticleTable.hh"
#include "Particle/PdtParser.hh"

#include <cstdlib>
#include <utility>
#include <vector>

bool omegaPiDataFiles(const std::string& sourcePath, unsigned int pbarMom, OmegaPiDataFiles& files) {
  const std::string dir = sourcePath + "/Examples/pbarpToOmegaPi/data/";
  if (pbarMom == 600) {
    files = OmegaPiDataFiles{dir + "510_0600.dat", dir + "mc510_0600.dat"};
    return true;
  }
  if (pbarMom == 1940) {
    files = OmegaPiDataFiles{dir + "510_1940.dat", dir + "mc510_1940.dat"};
    return true;
  }
  return false;
}

std::string unsupportedMomentumText(unsigned int pbarMom) {
  return std::to_string(pbarMom) + "not available; use 600 or 1940!!!";
}

OmegaPiSetup omegaPiSetupFromEnvironment(unsigned int jMax, unsigned int pbarMom) {
  LogInfo << "Maximum spin content: " << jMax << endmsg;
  LogInfo << "pbar momentum: " << pbarMom << endmsg;
  if (jMax < minJMax || jMax > maxJMax) {
    LogAlert << "jmax " << jMax << ": the maximal spin must be from " << minJMax << " to " << maxJMax
             << (jMax < minJMax ? " (up to spin 0 no pbar p state couples to omega pi0: there is no partial wave "
                                  "to fit)"
                                : "")
             << endmsg;
    exit(1);
  }
  const char* sourceDir = std::getenv("CMAKE_SOURCE_DIR");
  if (sourceDir == nullptr) {
    LogAlert << "CMAKE_SOURCE_DIR is not set: it must name the source tree "
             << "that holds Particle/pdt.table and Examples/pbarpToOmegaPi/data" << endmsg;
    exit(1);
  }
  OmegaPiSetup setup;
  setup.sourcePath = sourceDir;
  setup.jMax = jMax;
  setup.pbarMom = pbarMom;
  if (!omegaPiDataFiles(setup.sourcePath, pbarMom, setup.files)) {
    LogAlert << "data for pbarMom= " << unsupportedMomentumText(pbarMom) << endmsg;
    exit(1);
  }
  return setup;
}

namespace {

void reportDataSample(EventList& events) {
  const int nParticles = events.nextEvent()->size();
  LogInfo << "\nFile has " << events.size() << " events. Each event has " << nParticles
          << " final state particles.\n"
          << endmsg;
  events.rewind();
  for (int i = 0; i < 20; ++i) {
    Event* anEvent = events.nextEvent();
    if (anEvent == nullptr) break;
    const Vector4<float>& p0 = *anEvent->p4(0);
    const Vector4<float>& p1 = *anEvent->p4(1);
    const Vector4<float>& p2 = *anEvent->p4(2);
    LogInfo << "\n" << p0 << "\tm = " << p0.Mass() << "\n" << p1 << "\tm = " << p1.Mass() << "\n" << p2
            << "\tm = " << p2.Mass() << "\n"
            << endmsg;
  }
  events.rewind();
}

// The same report from the four-vector table of the data sample.
void reportDataSample(const FourVectorTable& events) {
  LogInfo << "\nFile has " << events.size() << " events. Each event has " << events.particles
          << " final state particles.\n"
          << endmsg;
  for (size_t i = 0; i < 20 && i < events.size(); ++i) {
    const float* v = events.event(i);
    const Vector4<float> p0(v[0], v[1], v[2], v[3]), p1(v[4], v[5], v[6], v[7]), p2(v[8], v[9], v[10], v[11]);
    LogInfo << "\n" << p0 << "\tm = " << p0.Mass() << "\n" << p1 << "\tm = " << p1.Mass() << "\n" << p2
            << "\tm = " << p2.Mass() << "\n"
            << endmsg;
  }
}

// The identification of the particle types by the first event of a table.
bool findParticleTypes(const FourVectorTable& events, ParticleTable& pTable) {
  EventList first;
  if (events.size() > 0) {
    Event* event = new Event;
    const float* v = events.event(0);
    for (int p = 0; p < events.particles; ++p, v += 4) event->addParticle(v[0], v[1], v[2], v[3]);
    first.add(event);
  }
  return first.findParticleTypes(pTable);
}

void recordFiles(const char* sample, const KelvoxReader& reader, OmegaPiAnalysis& analysis) {
  for (const KelvoxReader::FileRead& f : reader.filesRead())
    analysis.inputFiles.push_back(
        EventFileRecord{sample, f.fileName, static_cast<size_t>(f.events), f.stoppedEarly, f.reason});
}

// The lean road: the four-vectors of both samples in tables, the checks of
// every event, and the basis straight from the tables; the messages are
// those of the road through event lists and records.
OmegaPiAnalysis loadLeanAnalysis(const OmegaPiSetup& setup, ParticleTable& pTable) {
  KelvoxReader eventReader(std::vector<std::string>{setup.files.data}, 3, 0);
  FourVectorTable data;
  eventReader.fillAll(data);
  if (!findParticleTypes(data, pTable)) {
    LogWarn << "could not find all particles" << endmsg;
  }
  reportDataSample(data);

  KelvoxReader eventReaderMc(std::vector<std::string>{setup.files.mc}, 3, 0);
  FourVectorTable mc;
  eventReaderMc.fillAll(mc);
  if (mc.size() < data.size()) {
    LogWarn << "the MC sample (" << mc.size() << " events) is smaller than the data sample (" << data.size()
            << " events): the normalisation is less precise than the data" << endmsg;
  }

  OmegaPiAnalysis analysis;
  recordFiles("data", eventReader, analysis);
  recordFiles("MC", eventReaderMc, analysis);
  analysis.nData = data.size();
  analysis.nMc = mc.size();
  analysis.dataBlock = EventBlock{0, analysis.nData};
  analysis.mcBlock = EventBlock{0, analysis.nMc};
  OmegaPiEventList::checkEvents(data, setup.files.data);
  OmegaPiEventList::checkEvents(mc, setup.files.mc);
  EventList noData, noMc;
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(noData, noMc, setup.jMax, setup.pbarMom));
  analysis.pbarpStatesPtr.reset(new pbarpStates(static_cast<int>(setup.jMax)));
  analysis.couplings.reset(new pbarpToOmegaPi0States(analysis.pbarpStatesPtr));
  std::vector<float> dataAngles, mcAngles;
  analysis.basis.reset(new OmegaPiAmplitudeBasis(*events, data, mc, *analysis.couplings, dataAngles, mcAngles));
  events->setLeanSamples(std::move(dataAngles), std::move(mcAngles));
  analysis.events = events;
  return analysis;
}

}  // namespace

OmegaPiAnalysis loadAnalysis(const OmegaPiSetup& setup) {
  ParticleTable pTable;
  PdtParser parser;
  const std::string pdtFile = setup.sourcePath + "/Particle/pdt.table";
  if (!parser.parse(pdtFile, pTable)) {
    LogAlert << "Error: could not parse " << pdtFile << ": cannot read it (" << parser.readError() << ")" << endmsg;
    exit(1);
  }

  if (setup.leanEvents && setup.parts <= 1) return loadLeanAnalysis(setup, pTable);

  std::vector<std::string> fileNames{setup.files.data};
  KelvoxReader eventReader(fileNames, 3, 0);
  EventList piOmegaEventsData;
  eventReader.fillAll(piOmegaEventsData);
  if (!piOmegaEventsData.findParticleTypes(pTable)) {
    LogWarn << "could not find all particles" << endmsg;
  }
  reportDataSample(piOmegaEventsData);

  std::vector<std::string> fileNamesMc{setup.files.mc};
  KelvoxReader eventReaderMc(fileNamesMc, 3, 0);
  EventList piOmegaEventsMc;
  eventReaderMc.fillAll(piOmegaEventsMc);
  piOmegaEventsMc.rewind();

  // The normalisation integrals come from the MC sample: with fewer MC than
  // data events their statistical error exceeds that of the data.
  if (piOmegaEventsMc.size() < piOmegaEventsData.size()) {
    LogWarn << "the MC sample (" << piOmegaEventsMc.size() << " events) is smaller than the data sample ("
            << piOmegaEventsData.size() << " events): the normalisation is less precise than the data" << endmsg;
  }

  OmegaPiAnalysis analysis;
  analysis.particleTable = pdtFile;
  for (const auto& sample : {std::make_pair("data", &eventReader), std::make_pair("MC", &eventReaderMc)})
    for (const KelvoxReader::FileRead& f : sample.second->filesRead())
      analysis.inputFiles.push_back(
          EventFileRecord{sample.first, f.fileName, static_cast<size_t>(f.events), f.stoppedEarly, f.reason});
  analysis.nData = static_cast<size_t>(piOmegaEventsData.size());
  analysis.nMc = static_cast<size_t>(piOmegaEventsMc.size());
  analysis.dataBlock = EventBlock{0, analysis.nData};
  analysis.mcBlock = EventBlock{0, analysis.nMc};
  if (setup.parts > 1) {
    analysis.dataBlock = taskAlignedBlock(analysis.nData, OmegaPiAmplitudeBasis::taskEvents, setup.part, setup.parts);
    analysis.mcBlock = taskAlignedBlock(analysis.nMc, OmegaPiAmplitudeBasis::mcTaskEvents, setup.part, setup.parts);
  }
  analysis.events.reset(new OmegaPiEventList(piOmegaEventsData, piOmegaEventsMc, setup.jMax, setup.pbarMom,
                                             analysis.dataBlock, analysis.mcBlock, setup.files.data,
                                             setup.files.mc));
  analysis.pbarpStatesPtr.reset(new pbarpStates(static_cast<int>(setup.jMax)));
  analysis.couplings.reset(new pbarpToOmegaPi0States(analysis.pbarpStatesPtr));
  if (analysis.couplings->jpclsSinglet().empty() && analysis.couplings->jpclsTriplet0().empty() &&
      analysis.couplings->jpclsTriplet1().empty()) {
    LogAlert << "no partial wave up to jmax " << setup.jMax << ": there is nothing to fit" << endmsg;
    exit(1);
  }
  return analysis;
}
