#ifndef EVOOMEGAPI_OMEGAPIARCHIVES_HH
#define EVOOMEGAPI_OMEGAPIARCHIVES_HH

// Boost serialization of the analysis objects, for the individuals that
// evofit's networked mode sends to its clients.  An individual's archive
// carries its likelihood with the complete event kinematics and the state
// enumeration, so a client needs no input files.
//
// The archive forms use serSpin for every spin and serVec4<float> for every
// four-vector, and the nested maps [j][m][n] of complex values for the D
// tables: the analysis classes keep their own compact types, which are
// converted on writing and rebuilt on reading.  The records of the event
// list are written as tracked pointers; shared pointers are tracked, so the
// one state enumeration that the individual and its likelihood share is
// written once and shared again after reading.  The AbsStates lists of the
// enumerations are not written: nothing a fit runs reads them.
//
// Reading trusts nothing: a malformed or cut-short archive makes the reader
// throw boost::archive::archive_exception.
//
// The compact form of a likelihood (compactLikelihoods() set when it is
// written) carries what a networked client evaluates with instead of the
// event records: the amplitude basis rows of the data events and the MC
// Gram matrices, 16 bytes per basis component and data event (a third more
// in text and XML archives, as base64) and nothing per MC event.  It is the full form with an empty event list,
// followed by "_basis"; a reader tells the two apart by that empty pointer.

#include "Examples/evoPbarpToOmegaPi/serSpin.hh"
#include "Examples/evoPbarpToOmegaPi/serVec4.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiEventList.hh"
#include "Examples/pbarpToOmegaPi/core/OmegaPiLh.hh"
#include "Examples/pbarpToOmegaPi/core/pbarpToOmegaPi0States.hh"
#include "PwaUtils/DataUtils.hh"
#include "PwaUtils/pbarpStates.hh"

#include "GSerializationIncludes.hpp"

#include <boost/make_shared.hpp>
#include <boost/serialization/binary_object.hpp>
#include <boost/serialization/complex.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/shared_ptr.hpp>
#include <boost/serialization/split_free.hpp>
#include <boost/serialization/vector.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

namespace omegapi_archive {

// Whether likelihoods are written in the compact form (process-wide).
inline std::atomic<bool>& compactLikelihoods() {
  static std::atomic<bool> compact(false);
  return compact;
}

// The archive form of a D table.
typedef std::map<serSpin, std::map<serSpin, std::map<serSpin, std::complex<double> > > > SerDTable;

inline void malformed(const char* what) {
  throw boost::archive::archive_exception(boost::archive::archive_exception::other_exception, what);
}

// Weights read for nEvents events: none, or one finite weight each.
inline void checkWeights(const std::vector<double>& weights, size_t nEvents) {
  if (!weights.empty() && weights.size() != nEvents) malformed("weights that do not fit the events");
  for (double w : weights)
    if (!std::isfinite(w)) malformed("weight that is not finite");
}

inline SerDTable toSerTable(const DTable& table) {
  SerDTable result;
  if (table.layout() == nullptr) return result;
  const std::vector<DTableLayout::Key>& keys = table.layout()->keys();
  for (size_t i = 0; i < keys.size(); ++i) {
    // Spins in lowest terms, as Wigner_D keys its tables.
    const serSpin j(keys[i].twoJ / 2.), m(keys[i].twoM / 2.), n(keys[i].twoN / 2.);
    result[j][m][n] = table.values()[i];
  }
  return result;
}

// A D table with the keys of an archived table.  The layouts of the records
// of one list are alike; the last one made is reused.
inline DTable fromSerTable(const SerDTable& table) {
  if (table.empty()) return DTable();
  double jmin = 1e9, jmax = -1e9, mmax = 0., nmax = 0.;
  size_t count = 0;
  for (const auto& j : table) {
    jmin = std::min(jmin, static_cast<double>(j.first));
    jmax = std::max(jmax, static_cast<double>(j.first));
    for (const auto& m : j.second) {
      mmax = std::max(mmax, std::fabs(static_cast<double>(m.first)));
      for (const auto& n : m.second) {
        nmax = std::max(nmax, std::fabs(static_cast<double>(n.first)));
        ++count;
      }
    }
  }
  // A table of Wigner_D has j >= 0 and at most 2j+1 values of m and n per j.
  if (jmin < 0. || jmax > 64. || count > 100000) malformed("D table out of range");
  thread_local boost::shared_ptr<const DTableLayout> last;
  thread_local double lastKey[4] = {-1., -1., -1., -1.};
  const double key[4] = {jmin, jmax, mmax, nmax};
  if (!last || !std::equal(key, key + 4, lastKey)) {
    last.reset(new DTableLayout(Spin(jmin), Spin(jmax), Spin(mmax), Spin(nmax)));
    std::copy(key, key + 4, lastKey);
  }
  if (last->size() != count) malformed("D table with keys of no complete table");
  DTable result(last);
  for (const auto& j : table)
    for (const auto& m : j.second)
      for (const auto& n : m.second) {
        if (!result.contains(j.first, m.first, n.first)) malformed("D table with a key of no complete table");
        result.at(j.first, m.first, n.first) = n.second;
      }
  return result;
}

// Names the protected fields of the state enumerations for the archive.
struct pbarpStatesFields : pbarpStates {
  static int pbarpStates::*jmax() { return &pbarpStatesFields::_jmax; }
  static jpcRes pbarpStates::*pbarJPC() { return &pbarpStatesFields::_pbarJPC; }
  static jpcRes pbarpStates::*pJPC() { return &pbarpStatesFields::_pJPC; }
  typedef std::vector<boost::shared_ptr<const jpcRes> > List;
  static List pbarpStates::*singlet() { return &pbarpStatesFields::_singletStates; }
  static List pbarpStates::*tripletM0() { return &pbarpStatesFields::_tripletM0States; }
  static List pbarpStates::*tripletMp1() { return &pbarpStatesFields::_tripletMp1States; }
  static List pbarpStates::*tripletMm1() { return &pbarpStatesFields::_tripletMm1States; }
};

struct omegaPi0StatesFields : pbarpToOmegaPi0States {
  typedef std::vector<boost::shared_ptr<const jpcRes> > JpcList;
  typedef std::vector<boost::shared_ptr<const JPCLS> > JpclsList;
  static jpcRes pbarpToOmegaPi0States::*omegaJPC() { return &omegaPi0StatesFields::_omegaJPC; }
  static jpcRes pbarpToOmegaPi0States::*piJPC() { return &omegaPi0StatesFields::_piJPC; }
  static boost::shared_ptr<pbarpStates> pbarpToOmegaPi0States::*pbarpStatesAll() {
    return &omegaPi0StatesFields::_pbarpStatesAll;
  }
  static JpcList pbarpToOmegaPi0States::*singletToOmegaPi() { return &omegaPi0StatesFields::_pbarpSingletToOmegaPi; }
  static JpcList pbarpToOmegaPi0States::*tripletM0ToOmegaPi() {
    return &omegaPi0StatesFields::_pbarpTripletM0ToOmegaPi;
  }
  static JpcList pbarpToOmegaPi0States::*tripletM1ToOmegaPi() {
    return &omegaPi0StatesFields::_pbarpTripletM1ToOmegaPi;
  }
  static JpclsList pbarpToOmegaPi0States::*prodSinglet() { return &omegaPi0StatesFields::_JPCLSomegaProdSinglet; }
  static JpclsList pbarpToOmegaPi0States::*prodTripletM0() { return &omegaPi0StatesFields::_JPCLSomegaProdTripletM0; }
  static JpclsList pbarpToOmegaPi0States::*prodTripletM1() { return &omegaPi0StatesFields::_JPCLSomegaProdTripletM1; }
};

// A Spin member written in the serSpin form.
template <class Archive>
void spinField(Archive& ar, const char* name, Spin& spin) {
  serSpin s(spin);
  ar& boost::serialization::make_nvp(name, s);
  if constexpr (Archive::is_loading::value) spin = s;
}

// A four-vector member written in the serVec4<float> form.
template <class Archive>
void vectorField(Archive& ar, const char* name, Vector4<float>& v) {
  serVec4<float> s(v);
  ar& boost::serialization::make_nvp(name, s);
  if constexpr (Archive::is_loading::value) v = s;
}

template <class Archive>
void tableField(Archive& ar, const char* name, DTable& table) {
  if constexpr (Archive::is_saving::value) {
    const SerDTable s = toSerTable(table);
    ar& boost::serialization::make_nvp(name, s);
  } else {
    SerDTable s;
    ar& boost::serialization::make_nvp(name, s);
    table = fromSerTable(s);
  }
}

}  // namespace omegapi_archive

namespace boost {
namespace serialization {

template <class Archive>
void serialize(Archive& ar, jpcRes& r, const unsigned int) {
  omegapi_archive::spinField(ar, "J", r.J);
  ar& make_nvp("P", r.P);
  ar& make_nvp("C", r.C);
}

template <class Archive>
void serialize(Archive& ar, JPCLS& r, const unsigned int) {
  ar& make_nvp("jpcRes", base_object<jpcRes>(r));
  omegapi_archive::spinField(ar, "L", r.L);
  omegapi_archive::spinField(ar, "S", r.S);
}

// The records have no default constructors: the reader builds J = 0, P = 1,
// C = 1 (and L = S = 0) and then reads the fields.
template <class Archive>
void load_construct_data(Archive&, jpcRes* r, const unsigned int) {
  ::new (r) jpcRes(Spin(0), 1, 1);
}
template <class Archive>
void load_construct_data(Archive&, JPCLS* r, const unsigned int) {
  ::new (r) JPCLS(boost::make_shared<const jpcRes>(Spin(0), 1, 1), Spin(0), Spin(0));
}

template <class Archive>
void serialize(Archive& ar, pbarpStates& s, const unsigned int) {
  typedef omegapi_archive::pbarpStatesFields F;
  ar& make_nvp("_jmax", s.*F::jmax());
  ar& make_nvp("_pbarJPC", s.*F::pbarJPC());
  ar& make_nvp("_pJPC", s.*F::pJPC());
  ar& make_nvp("_singletStates", s.*F::singlet());
  ar& make_nvp("_tripletM0States", s.*F::tripletM0());
  ar& make_nvp("_tripletMp1States", s.*F::tripletMp1());
  ar& make_nvp("_tripletMm1States", s.*F::tripletMm1());
}

// A negative jmax enumerates nothing: the reader starts from empty lists.
template <class Archive>
void load_construct_data(Archive&, pbarpStates* s, const unsigned int) {
  ::new (s) pbarpStates(-1);
}

template <class Archive>
void serialize(Archive& ar, pbarpToOmegaPi0States& s, const unsigned int) {
  typedef omegapi_archive::omegaPi0StatesFields F;
  ar& make_nvp("_omegaJPC", s.*F::omegaJPC());
  ar& make_nvp("_piJPC", s.*F::piJPC());
  ar& make_nvp("_pbarpStatesAll", s.*F::pbarpStatesAll());
  ar& make_nvp("_pbarpSingletToOmegaPi", s.*F::singletToOmegaPi());
  ar& make_nvp("_pbarpTripletM0ToOmegaPi", s.*F::tripletM0ToOmegaPi());
  ar& make_nvp("_pbarpTripletM1ToOmegaPi", s.*F::tripletM1ToOmegaPi());
  ar& make_nvp("_JPCLSomegaProdSinglet", s.*F::prodSinglet());
  ar& make_nvp("_JPCLSomegaProdTripletM0", s.*F::prodTripletM0());
  ar& make_nvp("_JPCLSomegaProdTripletM1", s.*F::prodTripletM1());
  if constexpr (Archive::is_loading::value) {
    if (!(s.*F::pbarpStatesAll())) omegapi_archive::malformed("couplings without initial states");
    for (const auto* list : {&(s.*F::prodSinglet()), &(s.*F::prodTripletM0()), &(s.*F::prodTripletM1())})
      for (const auto& r : *list)
        if (!r) omegapi_archive::malformed("empty coupling record");
  }
}

template <class Archive>
void load_construct_data(Archive&, pbarpToOmegaPi0States* s, const unsigned int) {
  ::new (s) pbarpToOmegaPi0States(boost::make_shared<pbarpStates>(-1));
}

template <class Archive>
void serialize(Archive& ar, OmegaPiData::OmPiEvtData& r, const unsigned int) {
  omegapi_archive::vectorField(ar, "cm_4Vec", r.cm_4Vec);
  omegapi_archive::vectorField(ar, "omegaHeliCm4Vec", r.omegaHeliCm4Vec);
  omegapi_archive::vectorField(ar, "pi0RecHeliCm4Vec", r.pi0RecHeliCm4Vec);
  omegapi_archive::vectorField(ar, "pi0HeliOmega4Vec", r.pi0HeliOmega4Vec);
  omegapi_archive::tableField(ar, "Dfp", r.Dfp);
  omegapi_archive::tableField(ar, "Dfd", r.Dfd);
}

}  // namespace serialization
}  // namespace boost

template <class Archive>
void OmegaPiEventList::serialize(Archive& ar, const unsigned int) {
  using boost::serialization::make_nvp;
  ar& make_nvp("_jmax", _jmax);
  ar& make_nvp("_pbarmom", _pbarmom);
  if constexpr (Archive::is_saving::value) {
    for (std::vector<OmegaPiData::OmPiEvtData>* list : {&_dataList, &_mcList}) {
      std::vector<OmegaPiData::OmPiEvtData*> records;
      records.reserve(list->size());
      for (OmegaPiData::OmPiEvtData& r : *list) records.push_back(&r);
      ar& make_nvp(list == &_dataList ? "_dataList" : "_mcList", records);
    }
    ar& make_nvp("_dataWeights", _dataWeights);
    ar& make_nvp("_mcWeights", _mcWeights);
    return;
  }
  if (_jmax > 64) omegapi_archive::malformed("jmax out of range");
  buildLayouts();
  // The reader allocates a record per pointer; the list takes them over into
  // its own storage with the shared D-table layouts of its jmax.
  std::vector<OmegaPiData::OmPiEvtData*> records[2];
  struct Release {
    std::vector<OmegaPiData::OmPiEvtData*>* lists;
    ~Release() {
      for (int k = 0; k < 2; ++k)
        for (OmegaPiData::OmPiEvtData* r : lists[k]) delete r;
    }
  } release{records};
  ar& make_nvp("_dataList", records[0]);
  ar& make_nvp("_mcList", records[1]);
  std::vector<OmegaPiData::OmPiEvtData>* lists[2] = {&_dataList, &_mcList};
  for (int k = 0; k < 2; ++k) {
    lists[k]->clear();
    lists[k]->reserve(records[k].size());
    for (OmegaPiData::OmPiEvtData* r : records[k]) {
      if (r == nullptr) omegapi_archive::malformed("empty event record");
      OmegaPiData::OmPiEvtData record = *r;
      // The same keys as the records the list builds itself: share its layouts.
      for (auto table : {std::make_pair(&record.Dfp, &_dfpLayout), std::make_pair(&record.Dfd, &_dfdLayout)}) {
        const DTableLayout* own = table.first->layout();
        const DTableLayout& shared = **table.second;
        if (own == nullptr || own->size() != shared.size() ||
            !std::equal(own->keys().begin(), own->keys().end(), shared.keys().begin(),
                        [](const DTableLayout::Key& a, const DTableLayout::Key& b) {
                          return a.twoJ == b.twoJ && a.twoM == b.twoM && a.twoN == b.twoN;
                        }))
          omegapi_archive::malformed("event record with D tables of another jmax");
        DTable rehomed(*table.second);
        rehomed.values() = table.first->values();
        *table.first = rehomed;
      }
      lists[k]->push_back(std::move(record));
    }
  }
  ar& make_nvp("_dataWeights", _dataWeights);
  ar& make_nvp("_mcWeights", _mcWeights);
  omegapi_archive::checkWeights(_dataWeights, _dataList.size());
  omegapi_archive::checkWeights(_mcWeights, _mcList.size());
}

template <class Archive>
void OmegaPiAmplitudeBasis::serialize(Archive& ar, const unsigned int) {
  using boost::serialization::make_nvp;
  ar& make_nvp("_nData", _nData);
  // The rows as their bytes in every archive kind (base64 in text and XML):
  // exact, and a third of their decimal text.  Like binary archives, this
  // assumes the same byte order on both ends.
  std::uint64_t nLanes = _dataLanes.size();
  ar& make_nvp("_nLanes", nLanes);
  if constexpr (Archive::is_loading::value) {
    if (nLanes > (std::uint64_t(1) << 30)) omegapi_archive::malformed("basis with more rows than any sample");
    _dataLanes.assign(static_cast<size_t>(nLanes), 0.);
  }
  boost::serialization::binary_object lanes(_dataLanes.data(), _dataLanes.size() * sizeof(double));
  ar& make_nvp("_dataLanes", lanes);
  ar& make_nvp("_nMc", _nMc);
  ar& make_nvp("_mcGramSinglet", _mcGram[0]);
  ar& make_nvp("_mcGramTriplet0", _mcGram[1]);
  ar& make_nvp("_mcGramTriplet1", _mcGram[2]);
  // The weights of weighted samples: the data weights of the events (the
  // MC weights are in the Gram matrices) and the MC weight sum.
  std::vector<double> weights;
  if constexpr (Archive::is_saving::value)
    if (!_dataWeights.empty()) weights.assign(_dataWeights.begin(), _dataWeights.begin() + _nData);
  ar& make_nvp("_dataWeights", weights);
  ar& make_nvp("_mcWeighted", _mcWeighted);
  ar& make_nvp("_mcWeightSum", _mcWeightSum);
  if constexpr (Archive::is_loading::value) {
    omegapi_archive::checkWeights(weights, _nData);
    if (!std::isfinite(_mcWeightSum) || (_mcWeighted && !(_mcWeightSum > 0.)))
      omegapi_archive::malformed("MC weight sum that normalises nothing");
    _nChunks = (_nData + chunk - 1) / chunk;
    takeDataWeights(weights);
  }
}

template <class Archive>
void OmegaPiLh::serialize(Archive& ar, const unsigned int) {
  using boost::serialization::make_nvp;
  if constexpr (Archive::is_saving::value) {
    if (omegapi_archive::compactLikelihoods()) {
      const boost::shared_ptr<const OmegaPiEventList> none;
      ar& make_nvp("_omegaPiEventListPtr", none);
      ar& make_nvp("_omegaPi0StatesPtr", _omegaPi0StatesPtr);
      ar& make_nvp("_basis", _basis);
      return;
    }
  }
  ar& make_nvp("_omegaPiEventListPtr", _omegaPiEventListPtr);
  ar& make_nvp("_omegaPi0StatesPtr", _omegaPi0StatesPtr);
  if constexpr (Archive::is_loading::value) {
    if (!_omegaPi0StatesPtr) omegapi_archive::malformed("likelihood without states");
    if (!_omegaPiEventListPtr) {
      boost::shared_ptr<OmegaPiAmplitudeBasis> basis;
      ar& make_nvp("_basis", basis);
      if (!basis || !basis->restoreLayout(*_omegaPi0StatesPtr))
        omegapi_archive::malformed("compact likelihood whose sums do not fit its states");
      if (basis->nMc() == 0) omegapi_archive::malformed("likelihood without MC events");
      _basis = basis;
      return;
    }
    if (_omegaPiEventListPtr->getMcVecs().empty()) omegapi_archive::malformed("likelihood without MC events");
    buildBasis();
  }
}

#endif