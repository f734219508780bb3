#ifndef OMEGAPI_DTABLE_HH
#define OMEGAPI_DTABLE_HH

// A compact table of Wigner D values with the [j][m][n] access and the key
// order of the nested-map tables of Wigner_D.  Every event record holds two
// such tables; a million records of nested maps would cost gigabytes, so the
// keys live once in a shared layout and each table holds only its values.

#include "qft/relativistic-quantum-mechanics/Spin.hh"
#include "qft/relativistic-quantum-mechanics/WignerFunctions.hh"

#include <boost/shared_ptr.hpp>

#include <complex>
#include <vector>

// The keys of a table: j = jmin, jmin+1, ..., jmax with |m| <= min(j, mmax)
// and |n| <= min(j, nmax), ordered by j, then m, then n, ascending.  Spins are
// held doubled (2j, 2m, 2n) so integral and half-integral ones share a type.
class DTableLayout {
public:
  struct Key {
    int twoJ, twoM, twoN;
  };

  DTableLayout(const Spin& jmin, const Spin& jmax, const Spin& mmax, const Spin& nmax);

  // Position of (j, m, n) in the value array, -1 if the table has no such key.
  int index(const Spin& j, const Spin& m, const Spin& n) const;
  int index2(int twoJ, int twoM, int twoN) const;
  const std::vector<Key>& keys() const { return _keys; }
  size_t size() const { return _keys.size(); }

private:
  std::vector<Key> _keys;
  // First position of each j and the extent of its m and n ranges.
  struct JBlock {
    int twoJ, twoMmax, twoNmax, start;
  };
  std::vector<JBlock> _blocks;
};

class DTable {
public:
  typedef std::complex<double> value_type;

  DTable() = default;
  explicit DTable(boost::shared_ptr<const DTableLayout> layout)
      : _layout(std::move(layout)), _values(_layout->size()) {}

  // table[j][m][n]: the value, or 0 for a key the table does not hold (a read
  // never inserts).
  class NView {
  public:
    const value_type& operator[](const Spin& n) const;
  private:
    friend class DTable;
    NView(const DTable* t, int twoJ, int twoM) : _t(t), _twoJ(twoJ), _twoM(twoM) {}
    const DTable* _t;
    int _twoJ, _twoM;
  };
  class MView {
  public:
    NView operator[](const Spin& m) const;
  private:
    friend class DTable;
    MView(const DTable* t, int twoJ) : _t(t), _twoJ(twoJ) {}
    const DTable* _t;
    int _twoJ;
  };
  MView operator[](const Spin& j) const;

  bool contains(const Spin& j, const Spin& m, const Spin& n) const;
  value_type& at(const Spin& j, const Spin& m, const Spin& n);
  const value_type& at(const Spin& j, const Spin& m, const Spin& n) const;

  const DTableLayout* layout() const { return _layout.get(); }
  const std::vector<value_type>& values() const { return _values; }
  std::vector<value_type>& values() { return _values; }
  size_t size() const { return _values.size(); }
  bool empty() const { return _values.empty(); }

  // Takes the values of the keys it holds from a nested-map table.
  void fillFrom(const WignerDTable& table);
  // The same content as a nested-map table, in the same key order.
  WignerDTable toMap() const;

private:
  static const value_type zero;
  boost::shared_ptr<const DTableLayout> _layout;
  std::vector<value_type> _values;
};

#endif
