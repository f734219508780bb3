/*
 * Computes the summed log10 intensity over data events, the summed intensity over Monte Carlo
 * events, and their derivatives, as functions of complex couplings. basisRow reduces an event to
 * _width complex numbers free of the couplings; data rows are stored in lanes, and MC events
 * shrink to one Gram matrix per coupling group, so later sums need no event records. The coupling
 * constants, the block layout and the table positions must be set up in that order before events
 * are processed, as each step reads what the earlier ones filled. Sums are formed per task and
 * added in task order, so thread timing cannot change the rounding.
 */
#include "Examples/pbarpToOmegaPi/core/OmegaPiAmplitudeBasis.hh"

#include "Examples/pbarpToOmegaPi/core/OmegaPiBasisLog10Kernels.hh"

#include "Event/FourVectorTable.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "Utils/MathUtils.hh"
#include "Utils/ThreadPool.hh"
#include "qft/relativistic-quantum-mechanics/SpinUtils.hh"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

using OmegaPiData::OmPiEvtData;

namespace {

const double sqrt2 = std::sqrt(2.);

// Shared by every basis object in the process. The kernel calls read it with relaxed order, which
// is enough because no other data is published through it; a change applies from the next sum
// onwards.
std::atomic<bool> portableKernel{false};

}  // namespace

void OmegaPiAmplitudeBasis::usePortableKernel(bool portable) { portableKernel.store(portable); }

// Treats taskSums as consecutive rows of sums.size() values and adds them on top of what sums
// already holds. With width 2, the rows {1, 2} and {3, 4} add 4 and 6. An incomplete last row is
// ignored.
void addInTaskOrder(std::vector<double>& sums, const std::vector<double>& taskSums) {
  const size_t width = sums.size();
  // With zero width the loop below would never advance.
  if (width == 0) return;
  for (size_t first = 0; first + width <= taskSums.size(); first += width)
    for (size_t i = 0; i < width; ++i) sums[i] += taskSums[first + i];
}

// Gives part number part of parts an event range that starts and ends on task borders, so that a
// split run forms the same task sums as a whole one. For 10 events, 4 per task and 2 parts there
// are 3 tasks: part 0 gets events 0 to 3, part 1 gets 4 to 9. Neighbouring parts share a border,
// and with more parts than tasks some ranges are empty. taskEvents and parts must not be zero.
EventBlock taskAlignedBlock(size_t nEvents, size_t taskEvents, int part, int parts) {
  const size_t nTasks = (nEvents + taskEvents - 1) / taskEvents;
  const size_t p = static_cast<size_t>(part);
  const size_t n = static_cast<size_t>(parts);
  EventBlock block;
  block.begin = std::min(nEvents, (nTasks * p / n) * taskEvents);
  block.end = std::min(nEvents, (nTasks * (p + 1) / n) * taskEvents);
  return block;
}

OmegaPiAmplitudeBasis::OmegaPiAmplitudeBasis(const OmegaPiEventList& events, const pbarpToOmegaPi0States& states,
                                             const OrderedSumChain* mcChain) {
  setCouplingConstants(states);
  layOutBlocks();
  const std::vector<OmPiEvtData>& data = events.getDataVecs();
  const std::vector<OmPiEvtData>& mc = events.getMcVecs();
  // Null when both lists are empty; the table positions then stay unset.
  findTablePositions(!data.empty() ? &data.front() : (!mc.empty() ? &mc.front() : nullptr));
  storeDataRows(data.size(), [&](size_t i, OmPiEvtData&) -> const OmPiEvtData& { return data[i]; }, nullptr);
  takeDataWeights(events.dataWeights());
  // The records already exist, so the source returns them by reference and leaves the scratch
  // record alone. The MC rows are not kept here, which means mcIntensities cannot be used on a
  // basis built this way.
  sumMcGramMatrices(mc.size(), [&](size_t i, OmPiEvtData&) -> const OmPiEvtData& { return mc[i]; }, mcChain, false,
                    nullptr, events.mcWeights());
}

OmegaPiAmplitudeBasis::OmegaPiAmplitudeBasis(const OmegaPiEventList& frames, const FourVectorTable& data,
                                             const FourVectorTable& mc, const pbarpToOmegaPi0States& states,
                                             std::vector<float>& dataAngles, std::vector<float>& mcAngles) {
  setCouplingConstants(states);
  layOutBlocks();
  if (data.size() + mc.size() > 0) {
    const OmPiEvtData sample = data.size() > 0 ? frames.tableRecord(data, 0) : frames.tableRecord(mc, 0);
    findTablePositions(&sample);
  }
  // Turns a table into a record source that builds one record at a time in the caller's scratch
  // object. The returned reference is overwritten by the next call with the same scratch, so each
  // task needs its own.
  auto made = [&frames](const FourVectorTable& t) {
    return [&frames, &t](size_t i, OmPiEvtData& scratch) -> const OmPiEvtData& {
      scratch = frames.tableRecord(t, i);
      return scratch;
    };
  };
  // Sized before the event loops because the tasks write their three angles per event through a
  // raw pointer, at 3 * i.
  dataAngles.assign(3 * data.size(), 0.f);
  mcAngles.assign(3 * mc.size(), 0.f);
  storeDataRows(data.size(), made(data), dataAngles.data());
  takeDataWeights(frames.dataWeights());
  sumMcGramMatrices(mc.size(), made(mc), nullptr, true, mcAngles.data(), frames.mcWeights());
}

// Rebuilds what follows from the states around arrays that are already in place, then checks that
// the array sizes agree. On false the layout has been replaced already, so the object should not
// be used for sums. The table positions are not touched.
bool OmegaPiAmplitudeBasis::restoreLayout(const pbarpToOmegaPi0States& states) {
  for (int g = 0; g < 3; ++g) {
    // The setup calls below append to these containers and continue from _width, so leftovers
    // would shift each component offset.
    _lists[g].clear();
    _index[g].clear();
    _constants[g].clear();
  }
  _blocks.clear();
  _componentCoupling.clear();
  _width = 0;
  setCouplingConstants(states);
  layOutBlocks();
  _nChunks = (_nData + chunk - 1) / chunk;
  if (_dataLanes.size() != _nChunks * _width * 2 * chunk) return false;
  for (int g = 0; g < 3; ++g)
    if (_mcGram[g].size() != _lists[g].size() * _lists[g].size()) return false;
  return true;
}

// Per coupling of each group: its index, J, the production factors and e_k.
void OmegaPiAmplitudeBasis::setCouplingConstants(const pbarpToOmegaPi0States& states) {
  // This order fixes the meaning of group 0, 1 and 2 for the rest of the class; the parameter maps
  // in couplings and the offsets in uIndex follow it.
  _lists[0] = states.jpclsSinglet();
  _lists[1] = states.jpclsTriplet0();
  _lists[2] = states.jpclsTriplet1();

  const Spin one(1);
  for (int g = 0; g < 3; ++g) {
    for (size_t k = 0; k < _lists[g].size(); ++k) {
      const JPCLS& c = *_lists[g][k];
      _index[g].emplace(_lists[g][k], static_cast<int>(k));
      CouplingConstants cc;
      cc.J = static_cast<int>(std::lround(static_cast<double>(c.J)));
      // For L = 1 this is sqrt(3) * sqrt(3) = 3.
      const double strength = std::sqrt(3.) * std::sqrt(2. * static_cast<double>(c.L) + 1.);
      for (int lw = -1; lw <= 1; ++lw)
        cc.prodFactor[lw + 1] = strength * Clebsch(c.L, Spin(0), one, Spin(lw), c.J, Spin(lw));
      // The sign (-1)^(L - J): L = 1, J = 1 gives +1 and L = 0, J = 1 gives -1. A negative
      // difference does no harm, since only its parity matters.
      cc.reflection = pow(-1, static_cast<int>(std::lround(static_cast<double>(c.L))) - cc.J);
      _constants[g].push_back(cc);
    }
  }
}

// Stored blocks: photon helicity +1, the singlet and triplet M = 0
// amplitudes (weight 2) and the triplet M = +1, -1 ones; couplings with
// e_k = +1 first in each block.
void OmegaPiAmplitudeBasis::layOutBlocks() {
  // The weight enters as its square root because amplitudes are squared later. Group 2 appears
  // twice, so each of its couplings owns two components: group sizes 2, 3 and 4 give _width = 2 +
  // 3 + 2 * 4 = 13.
  const struct {
    int group, M;
    double sqrtWeight;
  } parts[] = {{0, 0, sqrt2}, {1, 0, sqrt2}, {2, 1, 1.}, {2, -1, 1.}};
  for (const auto& p : parts) {
    Block block{p.group, p.M, p.sqrtWeight, _width, 0, _lists[p.group].size()};
    // Two passes sort the couplings by reflection while keeping their list order. Reflections {-1,
    // +1, +1} give the component order 1, 2, 0 and nEven = 2. _componentCoupling records this
    // mapping, and rows must be read through it, not by coupling index.
    for (int wanted : {1, -1})
      for (size_t k = 0; k < _constants[p.group].size(); ++k)
        if (_constants[p.group][k].reflection == wanted) {
          _componentCoupling.push_back(k);
          if (wanted == 1) ++block.nEven;
        }
    _blocks.push_back(block);
    _width += block.size;
  }
}

// Where the D values sit in the tables of the records' layouts, taken from
// the first record (data, else MC); records of other layouts are looked up
// by key.
void OmegaPiAmplitudeBasis::findTablePositions(const OmPiEvtData* sampleRecord) {
  if (sampleRecord && sampleRecord->Dfp.layout() && sampleRecord->Dfd.layout()) {
    _dfpLayout = sampleRecord->Dfp.layout();
    _dfdLayout = sampleRecord->Dfd.layout();
    // The table is addressed with doubled spins, so 2 stands for spin 1. A negative position means
    // there is no such entry, and basisRow then uses zero.
    for (int lw = -1; lw <= 1; ++lw) _dfdIndex[lw + 1] = _dfdLayout->index2(2, 2 * lw, 2);
    // Three positions per component, for lw = -1, 0 and +1 in that order.
    _dfpIndex.assign(3 * _width, -1);
    for (const Block& b : _blocks)
      for (size_t i = 0; i < b.size; ++i) {
        const int J = _constants[b.group][_componentCoupling[b.offset + i]].J;
        for (int lw = -1; lw <= 1; ++lw)
          _dfpIndex[3 * (b.offset + i) + lw + 1] = _dfpLayout->index2(2 * J, 2 * b.M, 2 * lw);
      }
  }
}

// Data: basis rows in chunked lanes, each task writing its own events.
void OmegaPiAmplitudeBasis::storeDataRows(size_t n, const RecordSource& data, float* angles) {
  _nData = n;
  _nChunks = (_nData + chunk - 1) / chunk;
  // Each chunk holds, per component, chunk real parts and then chunk imaginary parts. If chunk
  // were 4 and _width 3, event 6 would be lane 2 of chunk 1, and its component 1 would sit at 24 +
  // 8 + 2 = 34 (real) and 24 + 12 + 2 = 38 (imaginary). Unused lanes of the last chunk stay zero.
  _dataLanes.assign(_nChunks * _width * 2 * chunk, 0.);
  ThreadPool::instance().parallelFor(nTasks(), [&](size_t task) {
    std::vector<std::complex<double>> row(_width);
    OmPiEvtData scratch;
    // The last task may be short.
    const size_t last = std::min(_nData, (task + 1) * taskEvents);
    for (size_t i = task * taskEvents; i < last; ++i) {
      const OmPiEvtData& record = data(i, scratch);
      if (angles) OmegaPiEventList::histogramAngles(record, angles + 3 * i);
      basisRow(record, row.data());
      double* lanes = _dataLanes.data() + (i / chunk) * _width * 2 * chunk;
      const size_t lane = i % chunk;
      for (size_t j = 0; j < _width; ++j) {
        lanes[2 * j * chunk + lane] = row[j].real();
        lanes[(2 * j + 1) * chunk + lane] = row[j].imag();
      }
    }
  });
}

// MC: sums of B_k^* B_l per group over events and blocks.  The mirrored
// block adds e_k e_l B_k B_l^*.  Each task sums its events into its own
// matrices (after its event count, as real and imaginary parts), which are
// then added in task order, or continued over the blocks of mcChain.
void OmegaPiAmplitudeBasis::sumMcGramMatrices(size_t nMcEvents, const RecordSource& mc, const OrderedSumChain* mcChain,
                                              bool keepRows, float* angles, const std::vector<double>& mcWeights) {
  const size_t nMcTasks = (nMcEvents + mcTaskEvents - 1) / mcTaskEvents;
  if (keepRows) _mcRows.assign(nMcEvents * _width, 0.);
  // Slot 0 of a task's row is its event count, so the matrices start at 1. Group sizes 1, 2 and 1
  // give the offsets 1, 3, 11 and 13, each matrix taking two doubles per cell.
  size_t gramOffset[4] = {1, 0, 0, 0};
  for (int g = 0; g < 3; ++g) gramOffset[g + 1] = gramOffset[g] + 2 * _lists[g].size() * _lists[g].size();
  // Weighted MC: the sum of the weights after the matrices.
  _mcWeighted = !mcWeights.empty();
  // Non-empty weights are indexed by event number and must cover nMcEvents entries. The weight sum
  // takes the slot right after the last matrix.
  const size_t taskWidth = gramOffset[3] + (_mcWeighted ? 1 : 0);
  std::vector<double> taskSums(nMcTasks * taskWidth, 0.);
  ThreadPool::instance().parallelFor(nMcTasks, [&](size_t task) {
    std::vector<std::complex<double>> grams[3];
    for (int g = 0; g < 3; ++g) grams[g].assign(_lists[g].size() * _lists[g].size(), 0.);
    std::vector<std::complex<double>> ownRow(_width);
    OmPiEvtData scratch;
    const size_t last = std::min(nMcEvents, (task + 1) * mcTaskEvents);
    for (size_t e = task * mcTaskEvents; e < last; ++e) {
      const OmPiEvtData& record = mc(e, scratch);
      if (angles) OmegaPiEventList::histogramAngles(record, angles + 3 * e);
      // Kept rows are written straight into their final place, which no other task touches;
      // otherwise one buffer per task is overwritten event by event.
      std::complex<double>* row = keepRows ? &_mcRows[e * _width] : ownRow.data();
      basisRow(record, row);
      addGramTerms(row, grams, _mcWeighted ? mcWeights[e] : 1.);
    }
    double* out = taskSums.data() + task * taskWidth;
    // The count travels with the sums so that a chain can total it in the same way as the
    // matrices.
    out[0] = static_cast<double>(last - task * mcTaskEvents);
    if (_mcWeighted) {
      double weightSum = 0.;
      for (size_t e = task * mcTaskEvents; e < last; ++e) weightSum += mcWeights[e];
      out[gramOffset[3]] = weightSum;
    }
    for (int g = 0; g < 3; ++g)
      for (size_t i = 0; i < grams[g].size(); ++i) {
        out[gramOffset[g] + 2 * i] = grams[g][i].real();
        out[gramOffset[g] + 2 * i + 1] = grams[g][i].imag();
      }
  });
  // Complex sums add their real and imaginary parts apart: the same bits as
  // adding the matrices.
  std::vector<double> sums(taskWidth, 0.);
  if (mcChain) {
    sums = mcChain->total(taskSums, taskWidth);
  } else {
    addInTaskOrder(sums, taskSums);
  }
  // Taken from the summed counts and not from nMcEvents, because with a chain the total may cover
  // more events than this call processed.
  _nMc = static_cast<size_t>(sums[0]);
  _mcWeightSum = _mcWeighted ? sums[gramOffset[3]] : 0.;
  for (int g = 0; g < 3; ++g) {
    _mcGram[g].assign(_lists[g].size() * _lists[g].size(), 0.);
    for (size_t i = 0; i < _mcGram[g].size(); ++i)
      _mcGram[g][i] = std::complex<double>(sums[gramOffset[g] + 2 * i], sums[gramOffset[g] + 2 * i + 1]);
  }
}

// Adds one event so that c^H G c later equals the sum of blockIntensity over the blocks. The two
// terms add up to twice the real part of conj(bk) * bl for equal reflections and to twice its
// imaginary part times i for opposite ones: bk = 1 and bl = i give 0 and 2i. Both blocks of group
// 2 add to the same matrix.
void OmegaPiAmplitudeBasis::addGramTerms(const std::complex<double>* row,
                                         std::vector<std::complex<double>> (&grams)[3], double weight) const {
  for (const Block& b : _blocks) {
    const size_t n = _lists[b.group].size();
    std::complex<double>* gram = grams[b.group].data();
    for (size_t i = 0; i < b.size; ++i) {
      const size_t k = _componentCoupling[b.offset + i];
      const std::complex<double> bk = row[b.offset + i];
      const int ek = _constants[b.group][k].reflection;
      for (size_t j = 0; j < b.size; ++j) {
        const size_t l = _componentCoupling[b.offset + j];
        const std::complex<double> bl = row[b.offset + j];
        const double sign = ek * _constants[b.group][l].reflection;
        gram[k * n + l] += weight * (std::conj(bk) * bl + sign * bk * std::conj(bl));
      }
    }
  }
}

// Computes the coupling-independent factor of each component: the sum over lw of production
// factor, decay factor and conjugated D value, times the block's root weight. The fast path and
// the lookup path must stay in step, as records of either kind may be mixed.
void OmegaPiAmplitudeBasis::basisRow(const OmPiEvtData& record, std::complex<double>* row) const {
  const Spin one(1);
  const Spin lamGamma(1);
  static const double decayCG = Clebsch(one, Spin(0), one, lamGamma, one, lamGamma);
  std::complex<double> decay[3];
  // Stored positions are valid only for the layouts they were taken from. The last test stops a
  // record without layouts from matching unset members, when there are no positions to read.
  if (record.Dfp.layout() == _dfpLayout && record.Dfd.layout() == _dfdLayout && _dfpLayout) {
    // The same sums as below, with the table positions looked up once.
    const std::complex<double> zero = 0.;
    const std::vector<std::complex<double>>& dfp = record.Dfp.values();
    const std::vector<std::complex<double>>& dfd = record.Dfd.values();
    for (int lw = -1; lw <= 1; ++lw) {
      const int d = _dfdIndex[lw + 1];
      decay[lw + 1] = decayCG * std::conj(d < 0 ? zero : dfd[static_cast<size_t>(d)]);
    }
    for (const Block& b : _blocks) {
      for (size_t i = 0; i < b.size; ++i) {
        const CouplingConstants& cc = _constants[b.group][_componentCoupling[b.offset + i]];
        const int* index = &_dfpIndex[3 * (b.offset + i)];
        std::complex<double> sum = 0.;
        for (int lw = -1; lw <= 1; ++lw) {
          // A spin J has no helicity beyond J, so J = 0 keeps only lw = 0.
          if (cc.J < std::abs(lw)) continue;
          const int k = index[lw + 1];
          sum += cc.prodFactor[lw + 1] * decay[lw + 1] * std::conj(k < 0 ? zero : dfp[static_cast<size_t>(k)]);
        }
        row[b.offset + i] = b.sqrtWeight * sum;
      }
    }
    return;
  }
  for (int lw = -1; lw <= 1; ++lw) decay[lw + 1] = decayCG * std::conj(record.Dfd.at(one, Spin(lw), lamGamma));
  for (const Block& b : _blocks) {
    for (size_t i = 0; i < b.size; ++i) {
      const CouplingConstants& cc = _constants[b.group][_componentCoupling[b.offset + i]];
      std::complex<double> sum = 0.;
      for (int lw = -1; lw <= 1; ++lw) {
        if (cc.J < std::abs(lw)) continue;
        sum += cc.prodFactor[lw + 1] * decay[lw + 1] * std::conj(record.Dfp.at(Spin(cc.J), Spin(b.M), Spin(lw)));
      }
      row[b.offset + i] = b.sqrtWeight * sum;
    }
  }
}

// Adds the squared moduli of the amplitude and of its mirrored partner, which uses the conjugated
// couplings times their reflections. With two couplings of 1, rows of 1 and reflections +1 and -1
// this is 4 + 0 = 4, the same as the two alone (2 + 2); with equal reflections it is 4 + 4 = 8, so
// they interfere.
double OmegaPiAmplitudeBasis::blockIntensity(const Block& b, const std::complex<double>* row,
                                             const CouplingVector& c) const {
  std::complex<double> direct = 0., mirrored = 0.;
  for (size_t i = 0; i < b.size; ++i) {
    const size_t k = _componentCoupling[b.offset + i];
    const std::complex<double> ck = c.group[b.group][k];
    direct += ck * row[b.offset + i];
    mirrored += static_cast<double>(_constants[b.group][k].reflection) * std::conj(ck) * row[b.offset + i];
  }
  return std::norm(direct) + std::norm(mirrored);
}

// Converts the (magnitude, phase) pairs of the parameters into complex numbers ordered as in
// _lists. Couplings without a parameter stay zero. A state unknown to this basis returns false and
// leaves c partly filled, so the result must be checked before c is used.
bool OmegaPiAmplitudeBasis::couplings(const OmegaPiData::fitParamVal& params, CouplingVector& c) const {
  const OmegaPiData::CouplingMap* maps[3] = {&params.omegaProdSinglet, &params.omegaProdTriplet0,
                                             &params.omegaProdTriplet1};
  for (int g = 0; g < 3; ++g) {
    c.group[g].assign(_lists[g].size(), 0.);
    for (const auto& entry : *maps[g]) {
      auto it = _index[g].find(entry.first);
      if (it == _index[g].end()) return false;
      const double r = entry.second.first;
      const double phi = entry.second.second;
      c.group[g][it->second] = std::complex<double>(r * std::cos(phi), r * std::sin(phi));
    }
  }
  return true;
}

// Spreads the couplings over the components in row order, split into real and imaginary arrays for
// the kernels. A group 2 coupling is copied to both of its blocks. c must hold one value per
// coupling in each group.
void OmegaPiAmplitudeBasis::componentCoefficients(const CouplingVector& c, std::vector<double>& cre,
                                                  std::vector<double>& cim) const {
  cre.assign(_width, 0.);
  cim.assign(_width, 0.);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const std::complex<double> ck = c.group[b.group][_componentCoupling[b.offset + i]];
      cre[b.offset + i] = ck.real();
      cim[b.offset + i] = ck.imag();
    }
}

double OmegaPiAmplitudeBasis::kernelSum(const std::vector<double>& cre, const std::vector<double>& cim, size_t begin,
                                        size_t end) const {
  // Callers pass the nominal end of a task, which can lie past the last event.
  end = std::min(end, _nData);
  if (begin >= end) return 0.;
  const bool portable = portableKernel.load(std::memory_order_relaxed);
  if (!_dataWeights.empty()) {
    const auto table = omegaPiBasisKernels::weightLanesOf(_dataWeights, _weightClasses, _weightClassValues);
    return omegaPiBasisKernels::weightedLog10Sum(portable, _dataLanes.data(), _width, cre.data(), cim.data(),
                                                 _blocks.data(), _blocks.size(), begin, end, &table);
  }
  return omegaPiBasisKernels::log10Sum(portable, _dataLanes.data(), _width, cre.data(), cim.data(), _blocks.data(),
                                       _blocks.size(), begin, end);
}

double OmegaPiAmplitudeBasis::kernelSumAndGradient(const std::vector<double>& cre, const std::vector<double>& cim,
                                                   size_t begin, size_t end, double* gradient) const {
  end = std::min(end, _nData);
  // An empty range leaves gradient as it was, so callers must hand in a zeroed buffer.
  if (begin >= end) return 0.;
  const bool portable = portableKernel.load(std::memory_order_relaxed);
  if (!_dataWeights.empty()) {
    const auto table = omegaPiBasisKernels::weightLanesOf(_dataWeights, _weightClasses, _weightClassValues);
    return omegaPiBasisKernels::weightedLog10SumGradient(portable, _dataLanes.data(), _width, cre.data(), cim.data(),
                                                         _blocks.data(), _blocks.size(), begin, end, gradient,
                                                         &table);
  }
  return omegaPiBasisKernels::log10SumGradient(portable, _dataLanes.data(), _width, cre.data(), cim.data(),
                                               _blocks.data(), _blocks.size(), begin, end, gradient);
}

// Folds the kernel's eight numbers per component, four real lanes and then four imaginary ones,
// into one complex gradient per coupling. The fixed bracketing of the additions is part of the
// rounding.
void OmegaPiAmplitudeBasis::couplingGradient(const double* gradient, CouplingVector& out) const {
  for (int g = 0; g < 3; ++g) out.group[g].assign(_lists[g].size(), 0.);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const double* lanes = gradient + 8 * (b.offset + i);
      const double re = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
      const double im = (lanes[4] + lanes[5]) + (lanes[6] + lanes[7]);
      // Added, not assigned, because the two blocks of group 2 share their couplings.
      out.group[b.group][_componentCoupling[b.offset + i]] += std::complex<double>(re, im);
    }
}

// Runs the range as a single kernel call, so its last bits may differ from adding up separate task
// sums over the same events.
double OmegaPiAmplitudeBasis::dataLog10Sum(const CouplingVector& c, size_t begin, size_t end) const {
  std::vector<double> cre, cim;
  componentCoefficients(c, cre, cim);
  return kernelSum(cre, cim, begin, end);
}

// Returns the sums one per task and not yet added, so that a caller can add them in order together
// with those of other event blocks.
std::vector<double> OmegaPiAmplitudeBasis::dataTaskSums(const CouplingVector& c) const {
  std::vector<double> cre, cim;
  componentCoefficients(c, cre, cim);
  std::vector<double> taskSums(nTasks());
  ThreadPool::instance().parallelFor(nTasks(), [&](size_t task) {
    taskSums[task] = kernelSum(cre, cim, task * taskEvents, (task + 1) * taskEvents);
  });
  return taskSums;
}

double OmegaPiAmplitudeBasis::dataLog10Sum(const CouplingVector& c) const {
  std::vector<double> sum(1, 0.);
  addInTaskOrder(sum, dataTaskSums(c));
  return sum[0];
}

double OmegaPiAmplitudeBasis::dataLog10SumAndGradient(const CouplingVector& c, size_t begin, size_t end,
                                                      CouplingVector& gradient) const {
  std::vector<double> cre, cim;
  componentCoefficients(c, cre, cim);
  std::vector<double> lanes(8 * _width, 0.);
  const double sum = kernelSumAndGradient(cre, cim, begin, end, lanes.data());
  couplingGradient(lanes.data(), gradient);
  return sum;
}

std::vector<double> OmegaPiAmplitudeBasis::dataTaskSumsAndGradient(const CouplingVector& c) const {
  std::vector<double> cre, cim;
  componentCoefficients(c, cre, cim);
  const size_t n = nTasks();
  const size_t width = dataSumsWidth();
  // Each task's row holds its log sum first and then 8 * _width unfolded gradient lanes.
  std::vector<double> taskSums(n * width);
  ThreadPool::instance().parallelFor(n, [&](size_t task) {
    // Accumulated on the task's own buffer, not next to another thread's.
    std::vector<double> lanes(8 * _width, 0.);
    taskSums[task * width] =
        kernelSumAndGradient(cre, cim, task * taskEvents, (task + 1) * taskEvents, lanes.data());
    std::copy(lanes.begin(), lanes.end(), taskSums.begin() + task * width + 1);
  });
  return taskSums;
}

// The lanes are added over the tasks first and folded into couplings once at the end.
double OmegaPiAmplitudeBasis::dataLog10SumAndGradient(const CouplingVector& c, CouplingVector& gradient) const {
  std::vector<double> sums(dataSumsWidth(), 0.);
  addInTaskOrder(sums, dataTaskSumsAndGradient(c));
  dataGradient(sums, gradient);
  return sums[0];
}

// Forms G c per group; the value is the real part of c^H G c and the gradient is conj(G c),
// meaning dS = 2 Re(gradient * dc). For one coupling with G = 2 and c = 3 + 4i, G c is 6 + 8i, the
// value is 50 and the gradient 6 - 8i. The cost depends on the number of couplings, not of events,
// and the result is a plain sum, not a mean.
double OmegaPiAmplitudeBasis::mcIntensitySumAndGradient(const CouplingVector& c, CouplingVector& gradient) const {
  double sum = 0.;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::complex<double>>& cg = c.group[g];
    const size_t n = cg.size();
    const std::complex<double>* gram = _mcGram[g].data();
    gradient.group[g].assign(n, 0.);
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> row = 0.;
      for (size_t l = 0; l < n; ++l) row += gram[k * n + l] * cg[l];
      // G is Hermitian, so the imaginary parts cancel in the full sum and can be dropped here.
      sum += (std::conj(cg[k]) * row).real();
      gradient.group[g][k] = std::conj(row);
    }
  }
  return sum;
}

// Repeats the operations of mcIntensitySumAndGradient in the same order without storing a
// gradient; change both together.
double OmegaPiAmplitudeBasis::mcIntensitySum(const CouplingVector& c) const {
  double sum = 0.;
  for (int g = 0; g < 3; ++g) {
    const std::vector<std::complex<double>>& cg = c.group[g];
    const size_t n = cg.size();
    const std::complex<double>* gram = _mcGram[g].data();
    for (size_t k = 0; k < n; ++k) {
      std::complex<double> row = 0.;
      for (size_t l = 0; l < n; ++l) row += gram[k * n + l] * cg[l];
      sum += (std::conj(cg[k]) * row).real();
    }
  }
  return sum;
}

// Works on a record outside the stored arrays and allocates a row on each call; use intensities
// for several coupling vectors on one record.
double OmegaPiAmplitudeBasis::intensity(const OmPiEvtData& record, const CouplingVector& c) const {
  std::vector<std::complex<double>> row(_width);
  basisRow(record, row.data());
  double sum = 0.;
  for (const Block& b : _blocks) sum += blockIntensity(b, row.data(), c);
  return sum;
}

// The row is the costly part and is built once, then combined with each of the n coupling vectors.
void OmegaPiAmplitudeBasis::intensities(const OmPiEvtData& record, const CouplingVector* const* c, size_t n,
                                        double* out) const {
  std::vector<std::complex<double>> row(_width);
  basisRow(record, row.data());
  for (size_t k = 0; k < n; ++k) {
    double sum = 0.;
    for (const Block& b : _blocks) sum += blockIntensity(b, row.data(), *c[k]);
    out[k] = sum;
  }
}

OmegaPiAmplitudeBasis::Arrays OmegaPiAmplitudeBasis::arrays() const {
  Arrays a;
  a.nData = _nData;
  a.nMc = _nMc;
  a.width = _width;
  a.dataLanes = _dataLanes;
  a.mcRows = _mcRows;
  for (int g = 0; g < 3; ++g) a.mcGram[g] = _mcGram[g];
  // Exports exactly one weight per event, the length that fromArrays accepts.
  if (!_dataWeights.empty()) a.dataWeights.assign(_dataWeights.begin(), _dataWeights.begin() + _nData);
  a.mcWeighted = _mcWeighted;
  a.mcWeightSum = _mcWeightSum;
  return a;
}

// Hands out the stored arrays, without a copy where possible. A null basis gives empty arrays; a
// shared one is copied and the caller's pointer kept; a sole holder's arrays are moved out and its
// pointer is reset.
OmegaPiAmplitudeBasis::Arrays OmegaPiAmplitudeBasis::releaseArrays(
    boost::shared_ptr<const OmegaPiAmplitudeBasis>& basis) {
  if (!basis) return Arrays();
  if (basis.use_count() != 1) return basis->arrays();
  // Every basis is made by new as a non-const object; the only holder may
  // take its arrays.
  OmegaPiAmplitudeBasis& b = const_cast<OmegaPiAmplitudeBasis&>(*basis);
  Arrays a;
  a.nData = b._nData;
  a.nMc = b._nMc;
  a.width = b._width;
  a.dataLanes = std::move(b._dataLanes);
  a.mcRows = std::move(b._mcRows);
  for (int g = 0; g < 3; ++g) a.mcGram[g] = std::move(b._mcGram[g]);
  if (!b._dataWeights.empty()) {
    a.dataWeights = std::move(b._dataWeights);
    a.dataWeights.resize(b._nData);
  }
  a.mcWeighted = b._mcWeighted;
  a.mcWeightSum = b._mcWeightSum;
  // The emptied object still has its event counts, and a sum over it would read lanes that are
  // gone.
  basis.reset();
  return a;
}

// Rebuilds a basis from exported arrays without going through the events. The layout comes from
// states and must be made first, as the size checks need _width and the group sizes. Arrays that
// do not fit give a null pointer, which the caller has to test.
boost::shared_ptr<const OmegaPiAmplitudeBasis> OmegaPiAmplitudeBasis::fromArrays(const pbarpToOmegaPi0States& states,
                                                                                 const OmPiEvtData* sampleRecord,
                                                                                 Arrays arrays) {
  boost::shared_ptr<OmegaPiAmplitudeBasis> b(new OmegaPiAmplitudeBasis());
  b->setCouplingConstants(states);
  b->layOutBlocks();
  b->findTablePositions(sampleRecord);
  const size_t nChunks = (arrays.nData + chunk - 1) / chunk;
  // Missing MC rows and missing weights are accepted; when present, they must match the event
  // counts.
  bool fits = arrays.width == b->_width && arrays.dataLanes.size() == nChunks * b->_width * 2 * chunk &&
              (arrays.mcRows.empty() || arrays.mcRows.size() == arrays.nMc * b->_width);
  for (int g = 0; g < 3; ++g) fits = fits && arrays.mcGram[g].size() == b->_lists[g].size() * b->_lists[g].size();
  fits = fits && (arrays.dataWeights.empty() || arrays.dataWeights.size() == arrays.nData);
  if (!fits) return boost::shared_ptr<const OmegaPiAmplitudeBasis>();
  b->_mcWeighted = arrays.mcWeighted;
  b->_mcWeightSum = arrays.mcWeightSum;
  b->_nData = arrays.nData;
  b->_nChunks = nChunks;
  b->_dataLanes = std::move(arrays.dataLanes);
  b->_nMc = arrays.nMc;
  b->_mcRows = std::move(arrays.mcRows);
  for (int g = 0; g < 3; ++g) b->_mcGram[g] = std::move(arrays.mcGram[g]);
  b->takeDataWeights(arrays.dataWeights);
  return b;
}

// Needs a basis that kept its MC rows, and end must not exceed their number, as nothing is clamped
// here. Results are stored event by event: with begin = 10 and n = 3, event 12 and coupling vector
// 1 land at out[7].
void OmegaPiAmplitudeBasis::mcIntensities(size_t begin, size_t end, const CouplingVector* const* c, size_t n,
                                          double* out) const {
  for (size_t e = begin; e < end; ++e) {
    const std::complex<double>* row = &_mcRows[e * _width];
    for (size_t k = 0; k < n; ++k) {
      double sum = 0.;
      for (const Block& b : _blocks) sum += blockIntensity(b, row, *c[k]);
      out[(e - begin) * n + k] = sum;
    }
  }
}

void OmegaPiAmplitudeBasis::rowsOf(const std::vector<OmPiEvtData>& records, size_t begin, size_t end,
                                   std::complex<double>* out) const {
  const size_t task = mcTaskEvents;
  // Guards the unsigned subtraction, which would wrap to a huge count if end were below begin.
  const size_t n = end > begin ? end - begin : 0;
  ThreadPool::instance().parallelFor((n + task - 1) / task, [&](size_t t) {
    for (size_t e = begin + t * task; e < std::min(end, begin + (t + 1) * task); ++e)
      basisRow(records[e], out + (e - begin) * _width);
  });
}

size_t OmegaPiAmplitudeBasis::bytesPerDataEvent() const { return _width * 2 * sizeof(double); }

// Position of the real part of a coupling in the flat vector u; the imaginary part follows it.
// With group sizes 2 and 3 before it, coupling 1 of group 1 is at 2 * (2 + 1) = 6, its imaginary
// part at 7.
size_t OmegaPiAmplitudeBasis::uIndex(CouplingGroup g, size_t k) const {
  size_t offset = 0;
  for (int h = 0; h < static_cast<int>(g); ++h) offset += _lists[h].size();
  return 2 * (offset + k);
}

namespace {
// The layout of one task's sums in dataLog10SumDerivatives: ln I, the
// gradient, the outer products (full matrix), then per group its weighted
// Gram matrix as real and imaginary parts.
struct DerivativeSums {
  size_t nu;
  size_t gramOffset[4];
  size_t width;
  explicit DerivativeSums(size_t u, const size_t (&groupSizes)[3]) : nu(u) {
    // With nu = 4 and group sizes 1, 1 and 0 the offsets are 21, 23, 25 and 25, and the width is
    // 25.
    gramOffset[0] = 1 + nu + nu * nu;
    for (int g = 0; g < 3; ++g) gramOffset[g + 1] = gramOffset[g] + 2 * groupSizes[g] * groupSizes[g];
    width = gramOffset[3];
  }
};
}  // namespace

// Adds the events of [begin, end) to one task's sums, which must start at zero. It works in
// natural logarithms, one event at a time; dataDerivatives applies the factor 1 / ln 10
// afterwards.
void OmegaPiAmplitudeBasis::addDerivativeTerms(const CouplingVector& c, size_t begin, size_t end,
                                               double* sums) const {
  const size_t groupSizes[3] = {_lists[0].size(), _lists[1].size(), _lists[2].size()};
  const DerivativeSums layout(uSize(), groupSizes);
  const size_t nu = layout.nu;
  // Per component: its coupling's value, reflection, position in u and in
  // its group's Gram matrix.
  std::vector<std::complex<double>> ck(_width);
  std::vector<double> ek(_width);
  std::vector<size_t> uk(_width), kk(_width);
  for (const Block& b : _blocks)
    for (size_t i = 0; i < b.size; ++i) {
      const size_t j = b.offset + i, k = _componentCoupling[j];
      ck[j] = c.group[b.group][k];
      ek[j] = _constants[b.group][k].reflection;
      uk[j] = uIndex(static_cast<CouplingGroup>(b.group), k);
      kk[j] = k;
    }
  std::vector<std::complex<double>> row(_width);
  std::vector<double> v(nu);
  double* lnSum = sums;
  double* grad = sums + 1;
  double* outer = sums + 1 + nu;
  end = std::min(end, _nData);
  for (size_t e = begin; e < end; ++e) {
    const double* lanes = _dataLanes.data() + (e / chunk) * _width * 2 * chunk;
    const size_t lane = e % chunk;
    for (size_t j = 0; j < _width; ++j)
      row[j] = std::complex<double>(lanes[2 * j * chunk + lane], lanes[(2 * j + 1) * chunk + lane]);
    // Amplitudes, intensity and its gradient g_I in u.
    double intensity = 0.;
    std::fill(v.begin(), v.end(), 0.);
    for (const Block& b : _blocks) {
      std::complex<double> a = 0., m = 0.;
      for (size_t j = b.offset; j < b.offset + b.size; ++j) {
        a += ck[j] * row[j];
        m += ek[j] * std::conj(ck[j]) * row[j];
      }
      intensity += std::norm(a) + std::norm(m);
      for (size_t j = b.offset; j < b.offset + b.size; ++j) {
        // For c = x + iy the direct amplitude changes by row and i * row, the mirrored one by e *
        // row and -i * e * row, which gives the signs of the two lines below. With c = 1, row = 1
        // and e = 1 the intensity is 2 (x^2 + y^2) = 2 and the slope in x is 2 * (1 + 1) = 4.
        const std::complex<double> ab = std::conj(a) * row[j], mb = std::conj(m) * row[j];
        v[uk[j]] += 2. * (ab.real() + ek[j] * mb.real());
        v[uk[j] + 1] += 2. * (-ab.imag() + ek[j] * mb.imag());
      }
    }
    // Written as a negated test so that a NaN intensity is skipped as well as a zero one.
    if (!(intensity > 0.)) continue;  // as the value: such events contribute nothing
    const double inv = 1. / intensity;
    // Every term times the event's weight (a factor of 1, exact, without
    // weights).
    const double w = dataWeight(e);
    *lnSum += w * std::log(intensity);
    for (size_t p = 0; p < nu; ++p) {
      // From here on v is the gradient of ln I, not of I.
      v[p] *= inv;
      grad[p] += w * v[p];
    }
    for (size_t p = 0; p < nu; ++p) {
      const double vp = w * v[p];
      if (vp == 0.) continue;
      double* out = outer + p * nu;
      // Only the upper triangle is filled; dataDerivatives mirrors it.
      for (size_t q = p; q < nu; ++q) out[q] += vp * v[q];
    }
    const double wInv = w * inv;
    for (const Block& b : _blocks) {
      double* gram = sums + layout.gramOffset[b.group];
      const size_t n = groupSizes[b.group];
      for (size_t j = b.offset; j < b.offset + b.size; ++j) {
        const std::complex<double> bj = wInv * row[j];
        for (size_t l = b.offset; l < b.offset + b.size; ++l) {
          const std::complex<double> t = bj * std::conj(row[l]);
          double* cell = gram + 2 * (kk[j] * n + kk[l]);
          cell[0] += t.real();
          cell[1] += t.imag();
        }
      }
    }
  }
}

// Adds factor times the second derivatives to the full matrix, expecting Hermitian matrices for
// the three groups back to back. A diagonal cell T_kk = 1 gives 4 for both x and y, the curvature
// of 2 (x^2 + y^2).
void OmegaPiAmplitudeBasis::addGramHessian(const double* grams, double factor, std::vector<double>& hessian) const {
  // For c^H T c with T = sum B B^* (the mirrored amplitudes adding
  // e_k e_l B_k^* B_l): d2/dx_k dx_l = d2/dy_k dy_l = 2 (1 + e_k e_l) Re T_kl,
  // d2/dx_k dy_l = 2 (1 - e_k e_l) Im T_kl.
  const size_t nu = uSize();
  const double* gram = grams;
  for (int g = 0; g < 3; ++g) {
    const size_t n = _lists[g].size();
    for (size_t k = 0; k < n; ++k)
      for (size_t l = 0; l < n; ++l) {
        const double re = gram[2 * (k * n + l)], im = gram[2 * (k * n + l) + 1];
        const double sign = _constants[g][k].reflection * _constants[g][l].reflection;
        const size_t xk = uIndex(static_cast<CouplingGroup>(g), k), xl = uIndex(static_cast<CouplingGroup>(g), l);
        hessian[xk * nu + xl] += factor * 2. * (1. + sign) * re;
        hessian[(xk + 1) * nu + xl + 1] += factor * 2. * (1. + sign) * re;
        // Couplings of equal reflection give zero here and opposite ones give zero in the two
        // lines above, so each pair fills only one kind of cell. The next line writes the
        // transposed cell to keep the matrix symmetric.
        hessian[xk * nu + xl + 1] += factor * 2. * (1. - sign) * im;
        hessian[(xl + 1) * nu + xk] += factor * 2. * (1. - sign) * im;
      }
    gram += 2 * n * n;
  }
}

size_t OmegaPiAmplitudeBasis::derivativeSumsWidth() const {
  const size_t groupSizes[3] = {_lists[0].size(), _lists[1].size(), _lists[2].size()};
  return DerivativeSums(uSize(), groupSizes).width;
}

// The tasks add directly into their own slices of the zeroed result.
std::vector<double> OmegaPiAmplitudeBasis::dataTaskSumsDerivatives(const CouplingVector& c) const {
  const size_t width = derivativeSumsWidth();
  std::vector<double> taskSums(nTasks() * width, 0.);
  ThreadPool::instance().parallelFor(nTasks(), [&](size_t task) {
    addDerivativeTermsLanes(c, task * taskEvents, (task + 1) * taskEvents, taskSums.data() + task * width);
  });
  return taskSums;
}

// Serial counterpart of dataTaskSumsDerivatives built on the plain event loop. The row layout is
// the same, so the two results can be compared entry by entry.
std::vector<double> OmegaPiAmplitudeBasis::dataTaskSumsDerivativesReference(const CouplingVector& c) const {
  const size_t width = derivativeSumsWidth();
  std::vector<double> taskSums(nTasks() * width, 0.);
  for (size_t task = 0; task < nTasks(); ++task)
    addDerivativeTerms(c, task * taskEvents, (task + 1) * taskEvents, taskSums.data() + task * width);
  return taskSums;
}

// Turns added-up task rows into log10 value, gradient and Hessian. For one event with I = 2 (x^2 +
// y^2) at x = 1, y = 0 the outer product gives -4 and the Gram part +2 in xx, so the entry is -2 /
// ln 10, as expected for 2 log10 x.
OmegaPiAmplitudeBasis::Derivatives OmegaPiAmplitudeBasis::dataDerivatives(const std::vector<double>& sums) const {
  const size_t groupSizes[3] = {_lists[0].size(), _lists[1].size(), _lists[2].size()};
  const DerivativeSums layout(uSize(), groupSizes);
  const size_t nu = layout.nu;
  const double ln10 = std::log(10.);
  Derivatives d;
  d.value = sums[0] / ln10;
  d.gradient.assign(sums.begin() + 1, sums.begin() + 1 + static_cast<long>(nu));
  for (double& g : d.gradient) g /= ln10;
  d.hessian.assign(nu * nu, 0.);
  const double* outer = sums.data() + 1 + nu;
  for (size_t p = 0; p < nu; ++p)
    for (size_t q = p; q < nu; ++q) d.hessian[p * nu + q] = d.hessian[q * nu + p] = -outer[p * nu + q] / ln10;
  addGramHessian(sums.data() + layout.gramOffset[0], 1. / ln10, d.hessian);
  return d;
}

OmegaPiAmplitudeBasis::Derivatives OmegaPiAmplitudeBasis::dataLog10SumDerivatives(const CouplingVector& c) const {
  std::vector<double> sums(derivativeSumsWidth(), 0.);
  addInTaskOrder(sums, dataTaskSumsDerivatives(c));
  return dataDerivatives(sums);
}

// The sum is quadratic in the couplings, so its Hessian does not depend on c; only the value and
// the gradient do.
OmegaPiAmplitudeBasis::Derivatives OmegaPiAmplitudeBasis::mcIntensitySumDerivatives(const CouplingVector& c) const {
  const size_t nu = uSize();
  Derivatives d;
  CouplingVector z;
  d.value = mcIntensitySumAndGradient(c, z);
  d.gradient.assign(nu, 0.);
  // Filled group after group with real and imaginary parts in turn, the order addGramHessian steps
  // through.
  std::vector<double> grams;
  for (int g = 0; g < 3; ++g) {
    for (size_t k = 0; k < _lists[g].size(); ++k) {
      // dS = 2 Re(Z_k dc_k): dS/dx = 2 Re Z, dS/dy = -2 Im Z.
      const size_t x = uIndex(static_cast<CouplingGroup>(g), k);
      d.gradient[x] = 2. * z.group[g][k].real();
      d.gradient[x + 1] = -2. * z.group[g][k].imag();
    }
    // _mcGram holds sum B_k^* B_l, the transpose of the B_k B_l^* form.
    const size_t n = _lists[g].size();
    for (size_t k = 0; k < n; ++k)
      for (size_t l = 0; l < n; ++l) {
        const std::complex<double> t = std::conj(_mcGram[g][k * n + l]);
        grams.push_back(t.real());
        grams.push_back(t.imag());
      }
  }
  d.hessian.assign(nu * nu, 0.);
  // _mcGram already holds both amplitudes of each reflection pair: half of
  // the (1 +- e e) sum of addGramHessian each.
  addGramHessian(grams.data(), 0.5, d.hessian);
  return d;
}
