/*
 * Stores D function values in one flat array instead of nested maps. DTableLayout fixes which (J,
 * M, N) have a slot and computes its position, and DTable holds the values in that order. The
 * chained [j][m][n] access only collects doubled quantum numbers and does the lookup at the last
 * step. Spins are handled as twice their value, so half-integers stay exact integers.
 */
#include "Examples/pbarpToOmegaPi/core/DTable.hh"

#include <algorithm>
#include <cmath>

namespace {
int doubled(const Spin& s) { return static_cast<int>(std::lround(2. * static_cast<double>(s))); }
}  // namespace

// Reads outside the layout return a reference to this shared value, so they never add an entry.
const DTable::value_type DTable::zero(0., 0.);

DTableLayout::DTableLayout(const Spin& jmin, const Spin& jmax, const Spin& mmax, const Spin& nmax) {
  const int twoMmaxAll = doubled(mmax);
  const int twoNmaxAll = doubled(nmax);
  for (int twoJ = doubled(jmin); twoJ <= doubled(jmax); twoJ += 2) {
    // The limits are lowered by one where their parity differs from that of twoJ, then capped at
    // twoJ. For J = 3/2 and mmax = 1, 2 becomes 1, so M runs over -1/2 and 1/2.
    JBlock block{twoJ, std::min(twoJ, twoMmaxAll - ((twoMmaxAll - twoJ) & 1)),
                 std::min(twoJ, twoNmaxAll - ((twoNmaxAll - twoJ) & 1)), static_cast<int>(_keys.size())};
    for (int twoM = -block.twoMmax; twoM <= block.twoMmax; twoM += 2)
      for (int twoN = -block.twoNmax; twoN <= block.twoNmax; twoN += 2) _keys.push_back(Key{twoJ, twoM, twoN});
    _blocks.push_back(block);
  }
}

// Must follow the order in which the constructor appends keys, with N running fastest. For J = 1
// with full ranges, M = 0 and N = 1 give start + 1 * 3 + 2 = start + 5. The result is -1 when
// there is no slot.
int DTableLayout::index2(int twoJ, int twoM, int twoN) const {
  for (const JBlock& b : _blocks) {
    if (b.twoJ != twoJ) continue;
    if (std::abs(twoM) > b.twoMmax || std::abs(twoN) > b.twoNmax) return -1;
    if (((twoM - b.twoMmax) & 1) || ((twoN - b.twoNmax) & 1)) return -1;
    const int nCount = b.twoNmax + 1;
    return b.start + ((twoM + b.twoMmax) / 2) * nCount + (twoN + b.twoNmax) / 2;
  }
  return -1;
}

int DTableLayout::index(const Spin& j, const Spin& m, const Spin& n) const {
  return index2(doubled(j), doubled(m), doubled(n));
}

const DTable::value_type& DTable::NView::operator[](const Spin& n) const {
  if (!_t->_layout) return zero;
  const int i = _t->_layout->index2(_twoJ, _twoM, doubled(n));
  return i < 0 ? zero : _t->_values[i];
}

DTable::NView DTable::MView::operator[](const Spin& m) const { return NView(_t, _twoJ, doubled(m)); }

DTable::MView DTable::operator[](const Spin& j) const { return MView(this, doubled(j)); }

bool DTable::contains(const Spin& j, const Spin& m, const Spin& n) const {
  return _layout && _layout->index(j, m, n) >= 0;
}

DTable::value_type& DTable::at(const Spin& j, const Spin& m, const Spin& n) {
  // An index of -1 becomes a huge size_t, so the vector's at throws std::out_of_range; the const
  // overload returns zero instead.
  return _values.at(static_cast<size_t>(_layout ? _layout->index(j, m, n) : -1));
}

const DTable::value_type& DTable::at(const Spin& j, const Spin& m, const Spin& n) const {
  if (!_layout) return zero;
  const int i = _layout->index(j, m, n);
  return i < 0 ? zero : _values[i];
}

// Needs a layout. Slots whose key is missing from the table keep their present value, and table
// entries outside the layout are ignored.
void DTable::fillFrom(const WignerDTable& table) {
  const std::vector<DTableLayout::Key>& keys = _layout->keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    const Spin j(keys[i].twoJ, 2), m(keys[i].twoM, 2), n(keys[i].twoN, 2);
    auto jt = table.find(j);
    if (jt == table.end()) continue;
    auto mt = jt->second.find(m);
    if (mt == jt->second.end()) continue;
    auto nt = mt->second.find(n);
    if (nt == mt->second.end()) continue;
    _values[i] = nt->second;
  }
}

// Each slot of the layout becomes an entry, zeros included; without a layout the map is empty.
WignerDTable DTable::toMap() const {
  WignerDTable table;
  if (!_layout) return table;
  const std::vector<DTableLayout::Key>& keys = _layout->keys();
  for (size_t i = 0; i < keys.size(); ++i)
    table[Spin(keys[i].twoJ, 2)][Spin(keys[i].twoM, 2)][Spin(keys[i].twoN, 2)] = _values[i];
  return table;
}
