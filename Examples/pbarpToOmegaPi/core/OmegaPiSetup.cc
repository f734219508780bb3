/*
 * Prepares what a fit needs from a spin limit and a beam momentum: file paths, checked events,
 * weights, states and, on the lean road, the amplitude basis. omegaPiSetup validates the request,
 * and loadAnalysis then takes one of two roads. The record road fills event lists and can keep
 * just one part of the samples; the lean road works from four-vector tables, tries the basis cache
 * first and may write it afterwards. Both rely on the data file coming before the background file,
 * since the background is found by its position.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiSetup.hh"

#include "ErrLogger/ErrLogger.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisCache.hh"
#include "Event/Event.hh"
#include "Event/EventList.hh"
#include "Event/FourVectorTable.hh"
#include "Event/KelvoxReader.hh"
#include "Particle/ParticleTable.hh"
#include "Particle/PdtParser.hh"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// When there are no files for the momentum, files is left as it was, so the caller must test the
// result before using it.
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

// A jMax of 0 gets the extra physics explanation, while one above maxJMax gets just the allowed
// range.
void checkMaximalSpin(unsigned int jMax) {
  if (jMax < minJMax || jMax > maxJMax) {
    LogAlert << "jmax " << jMax << ": the maximal spin must be from " << minJMax << " to " << maxJMax
             << (jMax < minJMax ? " (up to spin 0 no pbar p state couples to omega pi0: there is no partial wave "
                                  "to fit)"
                                : "")
             << endmsg;
    exitAfterAlert();
  }
}

OmegaPiSetup omegaPiSetup(const char* sourceDir, unsigned int jMax, unsigned int pbarMom) {
  LogInfo << "Maximum spin content: " << jMax << endmsg;
  LogInfo << "pbar momentum: " << pbarMom << endmsg;
  // Checked before the source tree and the files, so a bad spin is the first error reported even
  // when several inputs are wrong.
  checkMaximalSpin(jMax);
  // A null source tree is an unset CMAKE_SOURCE_DIR.
  if (sourceDir == nullptr) {
    LogAlert << "CMAKE_SOURCE_DIR is not set: it must name the source tree "
             << "that holds Particle/pdt.table and Examples/pbarpToOmegaPi/data" << endmsg;
    exitAfterAlert();
  }
  OmegaPiSetup setup;
  // Must come after the null test above: building a std::string from a null pointer is undefined.
  setup.sourcePath = sourceDir;
  setup.jMax = jMax;
  setup.pbarMom = pbarMom;
  if (!omegaPiDataFiles(setup.sourcePath, pbarMom, setup.files)) {
    LogAlert << "data for pbarMom= " << unsupportedMomentumText(pbarMom) << endmsg;
    exitAfterAlert();
  }
  return setup;
}

OmegaPiSetup omegaPiSetupFromEnvironment(unsigned int jMax, unsigned int pbarMom) {
  return omegaPiSetup(std::getenv("CMAKE_SOURCE_DIR"), jMax, pbarMom);
}

namespace {

void reportDataSample(EventList& events) {
  // This call moves the list on by one event, hence the rewind before the loop; without it the
  // printout would start at the second event.
  const int nParticles = events.nextEvent()->size();
  LogInfo << "\nFile has " << events.size() << " events. Each event has " << nParticles
          << " final state particles.\n"
          << endmsg;
  events.rewind();
  for (int i = 0; i < 20; ++i) {
    Event* anEvent = events.nextEvent();
    // A sample of fewer than 20 events ends the printout here.
    if (anEvent == nullptr) break;
    const Vector4<float>& p0 = *anEvent->p4(0);
    const Vector4<float>& p1 = *anEvent->p4(1);
    const Vector4<float>& p2 = *anEvent->p4(2);
    LogInfo << "\n" << p0 << "\tm = " << p0.Mass() << "\n" << p1 << "\tm = " << p1.Mass() << "\n" << p2
            << "\tm = " << p2.Mass() << "\n"
            << endmsg;
  }
  // Leaves the list at its start for whoever reads it next, here the OmegaPiEventList built in
  // loadAnalysis.
  events.rewind();
}

// The same report for a sample of nEvents whose first events are in a table.
void reportDataSample(const FourVectorTable& events, size_t nEvents) {
  LogInfo << "\nFile has " << nEvents << " events. Each event has " << events.particles
          << " final state particles.\n"
          << endmsg;
  // An event is read as 12 consecutive floats, four for each of three particles, so the table must
  // hold three particles per event. The count in the headline is nEvents and not the table's size,
  // because a cached run passes just the first events.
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
  // Wraps the first row in a one-event list so that the table road uses the same EventList
  // identification as the record road. An empty table gives an empty list.
  EventList first;
  if (events.size() > 0) {
    Event* event = new Event;
    const float* v = events.event(0);
    // v advances by the four components of one particle at each step.
    for (int p = 0; p < events.particles; ++p, v += 4) event->addParticle(v[0], v[1], v[2], v[3]);
    first.add(event);
  }
  return first.findParticleTypes(pTable);
}

// Records are appended in reading order under the given sample label. Callers add data before MC,
// and the background lookup by position depends on that.
void recordFiles(const char* sample, const KelvoxReader& reader, OmegaPiAnalysis& analysis) {
  for (const KelvoxReader::FileRead& f : reader.filesRead())
    analysis.inputFiles.push_back(
        EventFileRecord{sample, f.fileName, static_cast<size_t>(f.events), f.stoppedEarly, f.reason});
}

// The lean road: the four-vectors of both samples in tables, the checks of
// every event, and the basis straight from the tables; the messages are
// those of the road through event lists and records.
void warnOfSmallMcSample(size_t nData, size_t nMc) {
  // Equal sizes give no warning; only strictly fewer MC events do.
  if (nMc < nData) {
    LogWarn << "the MC sample (" << nMc << " events) is smaller than the data sample (" << nData
            << " events): the normalisation is less precise than the data" << endmsg;
  }
}

FourVectorTable firstEvents(const FourVectorTable& events, size_t n) {
  FourVectorTable first;
  first.particles = events.particles;
  // Bounded by the table's own size: with three particles and n = 20 this is 240 floats, but a
  // table of 5 events gives 60.
  const size_t values = 4 * size_t(events.particles) * std::min(n, events.size());
  first.values.assign(events.values.begin(), events.values.begin() + static_cast<std::ptrdiff_t>(values));
  return first;
}

// The analysis from a cache made for the same inputs, with the messages of
// reading and preparing the events; false when there is no usable cache.
bool loadCachedAnalysis(const OmegaPiSetup& setup, ParticleTable& pTable, const std::string& cacheFile,
                        const OmegaPiBasisCache::Key& key, OmegaPiAnalysis& analysis) {
  OmegaPiBasisCacheContent c;
  // A failed load returns before anything is logged here or written to analysis, so the caller can
  // go on to read the event files.
  if (!OmegaPiBasisCache::load(cacheFile, key, c)) return false;
  // Each event has three histogram angles, so 1000 data events need 3000 values. Testing this
  // before the reports means that a cache refused here does not cause them to be printed twice.
  // The test for stored first events also guarantees that row 0 exists for tableRecord below.
  if (c.firstDataEvents.size() == 0 || c.dataAngles.size() != 3 * c.nData || c.mcAngles.size() != 3 * c.nMc) {
    LogWarn << "the basis cache " << cacheFile << " is damaged (its samples do not fit together): it is built anew"
            << endmsg;
    return false;
  }
  // The messages of the road through the event files, in their order.
  if (!findParticleTypes(c.firstDataEvents, pTable)) {
    LogWarn << "could not find all particles" << endmsg;
  }
  reportDataSample(c.firstDataEvents, c.nData);
  warnOfSmallMcSample(c.nData, c.nMc);
  OmegaPiEventList::logProgress(c.nData);
  OmegaPiEventList::logProgress(c.nMc);
  // The list is built from empty samples, since the cache holds no event records; it gets its
  // angles and weights later through setLeanSamples and setWeights.
  EventList none, noneMc;
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(none, noneMc, setup.jMax, setup.pbarMom));
  analysis.pbarpStatesPtr.reset(new pbarpStates(static_cast<int>(setup.jMax)));
  analysis.couplings.reset(new pbarpToOmegaPi0States(analysis.pbarpStatesPtr));
  const OmegaPiData::OmPiEvtData sample = events->tableRecord(c.firstDataEvents, 0);
  // Taken out before the arrays are moved into the basis, because the weight summary and
  // setWeights below still need them.
  std::vector<double> mcWeights = std::move(c.arrays.mcWeights);
  analysis.basis = OmegaPiAmplitudeBasis::fromArrays(*analysis.couplings, &sample, std::move(c.arrays));
  if (!analysis.basis) {
    // Only a cache of another build of the program could hold other states.
    LogWarn << "the basis cache " << cacheFile << " does not fit the states of jmax " << setup.jMax
            << ": it is built anew" << endmsg;
    // The states and couplings were already filled in above, so they are cleared to hand back an
    // empty analysis along with the false.
    analysis = OmegaPiAnalysis();
    return false;
  }
  analysis.inputFiles = c.inputFiles;
  analysis.nData = c.nData;
  analysis.nMc = c.nMc;
  // The blocks cover the whole samples, as loadAnalysis takes this road only when the sample is
  // not split.
  analysis.dataBlock = EventBlock{0, analysis.nData};
  analysis.mcBlock = EventBlock{0, analysis.nMc};
  events->setLeanSamples(std::move(c.dataAngles), std::move(c.mcAngles));
  analysis.events = events;
  // The weights are in the basis (the cache is keyed by their files); their
  // summary is made again from them.
  if (setup.weights.weighted()) {
    // With a background sample the records run data, background, MC, so index 1 is the background
    // only when there are at least three. With two records, index 1 would be the MC file.
    const size_t nBackground = setup.weights.backgroundFile.empty() || c.inputFiles.size() < 3 ? 0
                                                                                              : c.inputFiles[1].events;
    std::vector<double> dataWeights;
    // The data weights are read back event by event from the basis; the vector stays empty when
    // the basis has none.
    if (analysis.basis->dataWeighted())
      for (size_t i = 0; i < c.nData; ++i) dataWeights.push_back(analysis.basis->dataWeight(i));
    // nData includes the background: with 1200 data events of which 200 are background, the last
    // argument is 1000.
    analysis.weights = summariseWeights(dataWeights, nBackground, mcWeights, c.nData - nBackground);
    events->setWeights(dataWeights, mcWeights);
    // Set after the summary is assigned, so that these values, taken from the basis, replace
    // whatever summariseWeights put there.
    analysis.weights.weighted = true;
    analysis.weights.mcWeighted = analysis.basis->mcWeighted();
    analysis.weights.mcSum = analysis.basis->mcWeightSum();
  }
  LogInfo << "prepared events taken from the basis cache " << cacheFile << endmsg;
  return true;
}

// The data sample: the data file, then the events of a background sample.
std::vector<std::string> dataFileNames(const OmegaPiSetup& setup) {
  // The data file must stay first. The background events then follow its events in the sample, and
  // weightsOfSamples and loadCachedAnalysis find the background at index 1.
  std::vector<std::string> names{setup.files.data};
  if (!setup.weights.backgroundFile.empty()) names.push_back(setup.weights.backgroundFile);
  return names;
}

// The weights of the samples read by dataReader (the data file and a
// background file) and of nMc MC events, with the report of what they add
// up to.
SampleWeights weightsOfSamples(const OmegaPiSetup& setup, const KelvoxReader& dataReader, size_t nRead, size_t nMc) {
  // An unweighted run returns empty weights and logs nothing about them.
  if (!setup.weights.weighted()) return SampleWeights();
  const std::vector<KelvoxReader::FileRead>& files = dataReader.filesRead();
  // Background events are counted as actually read, and nRead covers both files. If 1200 were read
  // and the second file gave 200, the data file's share is 1000.
  const size_t nBackground = setup.weights.backgroundFile.empty() || files.size() < 2 ? 0 : files[1].events;
  const SampleWeights w = sampleWeights(setup.weights, nRead - nBackground, nBackground, nMc);
  const EventWeightSummary& s = w.summary;
  LogInfo << weightSummaryText(s) << endmsg;
  return w;
}

// The checks of every event of both tables, the states and the amplitude
// basis straight from the tables, with the histogram angles of the events.
boost::shared_ptr<OmegaPiEventList> leanBasis(const FourVectorTable& data, const FourVectorTable& mc,
                                              const OmegaPiSetup& setup, const SampleWeights& weights,
                                              OmegaPiAnalysis& analysis, std::vector<float>& dataAngles,
                                              std::vector<float>& mcAngles) {
  analysis.nData = data.size();
  analysis.nMc = mc.size();
  analysis.dataBlock = EventBlock{0, analysis.nData};
  analysis.mcBlock = EventBlock{0, analysis.nMc};
  // Both samples are checked before any states or basis are built, each under its own file name so
  // that an alert can point to the right file.
  OmegaPiEventList::checkEvents(data, setup.files.data);
  OmegaPiEventList::checkEvents(mc, setup.files.mc);
  EventList noData, noMc;
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(noData, noMc, setup.jMax, setup.pbarMom));
  // Done before the basis is built from this list, so the list already carries its weights when
  // the constructor receives it.
  events->setWeights(weights.data, weights.mc);
  analysis.weights = weights.summary;
  analysis.pbarpStatesPtr.reset(new pbarpStates(static_cast<int>(setup.jMax)));
  analysis.couplings.reset(new pbarpToOmegaPi0States(analysis.pbarpStatesPtr));
  // The constructor also fills dataAngles and mcAngles. They are not stored in the list here: the
  // caller passes them to setLeanSamples, after writing them to the cache if there is one to
  // write.
  analysis.basis.reset(new OmegaPiAmplitudeBasis(*events, data, mc, *analysis.couplings, dataAngles, mcAngles));
  return events;
}

OmegaPiAnalysis loadLeanAnalysis(const OmegaPiSetup& setup, ParticleTable& pTable, const std::string& pdtFile) {
  OmegaPiBasisCache::Key key;
  const std::string cacheFile = OmegaPiBasisCache::fileName(setup.files.data, setup.jMax);
  // The key covers both event files, the particle table, jMax, the momentum and the weight inputs,
  // so a change in one of them asks for a new cache. With basisCache off no key is made, and keyed
  // then blocks both loading and saving.
  const bool keyed = setup.basisCache && OmegaPiBasisCache::key(setup.files.data, setup.files.mc, pdtFile, setup.jMax,
                                                                setup.pbarMom, key, setup.weights.files(),
                                                                setup.weights.text());
  // A separate object for the cache attempt, so that nothing from a failed one gets into the
  // analysis built below.
  OmegaPiAnalysis cached;
  if (keyed && loadCachedAnalysis(setup, pTable, cacheFile, key, cached)) return cached;

  KelvoxReader eventReader(dataFileNames(setup), 3, 0);
  FourVectorTable data;
  eventReader.fillAll(data);
  if (!findParticleTypes(data, pTable)) {
    LogWarn << "could not find all particles" << endmsg;
  }
  reportDataSample(data, data.size());

  KelvoxReader eventReaderMc(std::vector<std::string>{setup.files.mc}, 3, 0);
  FourVectorTable mc;
  eventReaderMc.fillAll(mc);
  warnOfSmallMcSample(data.size(), mc.size());

  OmegaPiAnalysis analysis;
  // The order of these two calls also goes into the cache, where loadCachedAnalysis finds the
  // background by its place between data and MC.
  recordFiles("data", eventReader, analysis);
  recordFiles("MC", eventReaderMc, analysis);
  std::vector<float> dataAngles, mcAngles;
  const SampleWeights weights = weightsOfSamples(setup, eventReader, data.size(), mc.size());
  const boost::shared_ptr<OmegaPiEventList> events =
      leanBasis(data, mc, setup, weights, analysis, dataAngles, mcAngles);
  bool complete = true;
  // A single file that stopped early is enough to prevent caching; otherwise later runs would take
  // the shortened sample without its warnings.
  for (const EventFileRecord& f : analysis.inputFiles) complete = complete && !f.stoppedEarly;
  if (keyed && complete) {
    // (Files read only in part, with their WARNs, are not cached.)
    OmegaPiBasisCacheContent c;
    c.nData = data.size();
    c.nMc = mc.size();
    // Twenty events are what reportDataSample prints, and the first of them serves to identify the
    // particle types, so a cached run can repeat both without the event files.
    c.firstDataEvents = firstEvents(data, 20);
    c.inputFiles = analysis.inputFiles;
    // The basis's arrays and the angles go into the file and come back, so
    // that the largest samples are not held twice while it is written.
    const OmegaPiData::OmPiEvtData sample = events->tableRecord(c.firstDataEvents, 0);
    // From here until fromArrays below, the arrays live in c and analysis.basis must not be used.
    c.arrays = OmegaPiAmplitudeBasis::releaseArrays(analysis.basis);
    // The weights are stored beside the arrays because loadCachedAnalysis makes its summary again
    // from them.
    c.arrays.mcWeights = weights.mc;
    c.dataAngles = std::move(dataAngles);
    c.mcAngles = std::move(mcAngles);
    OmegaPiBasisCache::save(cacheFile, key, c);
    // The local vectors were emptied by the moves above; without taking the angles back,
    // setLeanSamples below would receive nothing.
    dataAngles = std::move(c.dataAngles);
    mcAngles = std::move(c.mcAngles);
    analysis.basis = OmegaPiAmplitudeBasis::fromArrays(*analysis.couplings, &sample, std::move(c.arrays));
    // The arrays have been moved away by now, so there is no earlier basis to fall back on and the
    // run has to end.
    if (!analysis.basis) {
      LogAlert << "the amplitude basis could not be restored after writing the basis cache" << endmsg;
      exitAfterAlert();
    }
  }
  // Outside the caching branch, so the list gets its angles whether or not a cache was written.
  events->setLeanSamples(std::move(dataAngles), std::move(mcAngles));
  analysis.events = events;
  return analysis;
}

}  // namespace

// Shares leanBasis with the file road but skips the cache, the particle identification and the
// event printout. The file records and weights are taken as the caller gives them.
OmegaPiAnalysis analysisOfTables(const FourVectorTable& data, const FourVectorTable& mc, const OmegaPiSetup& setup,
                                 const std::vector<EventFileRecord>& inputFiles, const SampleWeights& weights) {
  warnOfSmallMcSample(data.size(), mc.size());
  OmegaPiAnalysis analysis;
  analysis.inputFiles = inputFiles;
  std::vector<float> dataAngles, mcAngles;
  const boost::shared_ptr<OmegaPiEventList> events =
      leanBasis(data, mc, setup, weights, analysis, dataAngles, mcAngles);
  events->setLeanSamples(std::move(dataAngles), std::move(mcAngles));
  analysis.events = events;
  return analysis;
}

OmegaPiAnalysis loadAnalysis(const OmegaPiSetup& setup) {
  ParticleTable pTable;
  PdtParser parser;
  const std::string pdtFile = setup.sourcePath + "/Particle/pdt.table";
  if (!parser.parse(pdtFile, pTable)) {
    LogAlert << "Error: could not parse " << pdtFile << ": cannot read it (" << parser.readError() << ")" << endmsg;
    exitAfterAlert();
  }

  // A lean request for a split sample falls through to the record road, because the lean one
  // prepares whole samples only.
  if (setup.leanEvents && setup.parts <= 1) return loadLeanAnalysis(setup, pTable, pdtFile);

  KelvoxReader eventReader(dataFileNames(setup), 3, 0);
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
  // Pointers are paired so that the readers are not copied. A background file is read by the data
  // reader, so its record carries the label "data" too.
  for (const auto& sample : {std::make_pair("data", &eventReader), std::make_pair("MC", &eventReaderMc)})
    for (const KelvoxReader::FileRead& f : sample.second->filesRead())
      analysis.inputFiles.push_back(
          EventFileRecord{sample.first, f.fileName, static_cast<size_t>(f.events), f.stoppedEarly, f.reason});
  analysis.nData = static_cast<size_t>(piOmegaEventsData.size());
  analysis.nMc = static_cast<size_t>(piOmegaEventsMc.size());
  // The whole samples by default, narrowed below for a split run. nData and nMc keep the full
  // counts in either case.
  analysis.dataBlock = EventBlock{0, analysis.nData};
  analysis.mcBlock = EventBlock{0, analysis.nMc};
  if (setup.parts > 1) {
    // Data and MC are cut separately, each at the boundaries of its own task size.
    analysis.dataBlock = taskAlignedBlock(analysis.nData, OmegaPiAmplitudeBasis::taskEvents, setup.part, setup.parts);
    analysis.mcBlock = taskAlignedBlock(analysis.nMc, OmegaPiAmplitudeBasis::mcTaskEvents, setup.part, setup.parts);
  }
  // Computed from the full counts before slicing, so the summary describes the whole samples and
  // not this process's part.
  const SampleWeights weights = weightsOfSamples(setup, eventReader, analysis.nData, analysis.nMc);
  boost::shared_ptr<OmegaPiEventList> events(new OmegaPiEventList(piOmegaEventsData, piOmegaEventsMc, setup.jMax,
                                                                  setup.pbarMom, analysis.dataBlock, analysis.mcBlock,
                                                                  setup.files.data, setup.files.mc));
  if (weights.summary.weighted) {
    // This process's share of them.
    auto slice = [](const std::vector<double>& w, EventBlock b) {
      // Blocks are half open: begin 100 and end 200 give 100 weights. An empty vector stands for
      // an unweighted sample and is passed on as it is, since offsets into it would be invalid.
      return w.empty() ? w : std::vector<double>(w.begin() + static_cast<std::ptrdiff_t>(b.begin),
                                                 w.begin() + static_cast<std::ptrdiff_t>(b.end));
    };
    events->setWeights(slice(weights.data, analysis.dataBlock), slice(weights.mc, analysis.mcBlock));
    analysis.weights = weights.summary;
  }
  analysis.events = events;
  analysis.pbarpStatesPtr.reset(new pbarpStates(static_cast<int>(setup.jMax)));
  analysis.couplings.reset(new pbarpToOmegaPi0States(analysis.pbarpStatesPtr));
  // OmegaPiSetup can be filled in without omegaPiSetup, so jMax may not have gone through
  // checkMaximalSpin; this catches a run without any waves.
  if (analysis.couplings->jpclsSinglet().empty() && analysis.couplings->jpclsTriplet0().empty() &&
      analysis.couplings->jpclsTriplet1().empty()) {
    LogAlert << "no partial wave up to jmax " << setup.jMax << ": there is nothing to fit" << endmsg;
    exitAfterAlert();
  }
  return analysis;
}
