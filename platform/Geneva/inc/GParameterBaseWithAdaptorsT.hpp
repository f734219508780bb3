// A parameter object that owns an adaptor for values of type T.
#ifndef GPARAMETERBASEWITHADAPTORST_HPP_
#define GPARAMETERBASEWITHADAPTORST_HPP_

#include <typeinfo>

#include "GAdaptorT.hpp"
#include "GParameterBase.hpp"

namespace Gem {
namespace GenEvA {

// Gives a parameter object at most one adaptor, held by pointer and carried through copying,
// loading, comparison and archiving together with the base part. Adaptors are cloned on the way
// in, so two objects do not end up changing the same one. For the plain form, derived classes call
// three helpers: one appends the adaptor's changing state, one checks a received state, one takes
// it. Check and take walk the same list with a cursor, so they must visit the objects in the order
// of collection.
template <typename T>
class GParameterBaseWithAdaptorsT : public GParameterBase {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GParameterBase", boost::serialization::base_object<GParameterBase>(*this));
    ar & BOOST_SERIALIZATION_NVP(adaptor_);
  }

 public:
  GParameterBaseWithAdaptorsT() {}
  GParameterBaseWithAdaptorsT(const GParameterBaseWithAdaptorsT<T>& cp)
      : GParameterBase(cp), adaptor_(cloneAdaptor(cp.adaptor_)) {}
  virtual ~GParameterBaseWithAdaptorsT() {}

  /// Stores a copy of the adaptor, so that objects never share one.
  void addAdaptor(const boost::shared_ptr<GAdaptorT<T> >& adaptor) {
    if (!adaptor) throw geneva_error_condition("GParameterBaseWithAdaptorsT::addAdaptor(): empty adaptor");
    adaptor_ = cloneAdaptor(adaptor);
  }
  // Hands out the held adaptor itself, not a copy: changes made through the pointer affect this
  // object, even though the method is const. Empty if there is no adaptor.
  boost::shared_ptr<GAdaptorT<T> > getAdaptor() const { return adaptor_; }
  template <typename adaptor_type>
  boost::shared_ptr<adaptor_type> adaptor_cast() const {
    boost::shared_ptr<adaptor_type> p = boost::dynamic_pointer_cast<adaptor_type>(adaptor_);
    if (!p) throw geneva_error_condition("GParameterBaseWithAdaptorsT::adaptor_cast(): no adaptor of that type");
    return p;
  }
  bool hasAdaptor() const { return static_cast<bool>(adaptor_); }
  void resetAdaptor() { adaptor_.reset(); }

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override {
    const GParameterBaseWithAdaptorsT<T>* p =
        this->template selfAssignmentCheck<GParameterBaseWithAdaptorsT<T> >(&cp);
    std::vector<boost::optional<std::string> > d;
    d.push_back(GParameterBase::checkRelationshipWith(cp, e, limit, "GParameterBaseWithAdaptorsT", y_name, withMessages));
    // Equal emptiness is tested first, so the typeid operands are dereferenced only when both
    // pointers are set. Two missing adaptors count as the same kind.
    const bool sameKind = static_cast<bool>(adaptor_) == static_cast<bool>(p->adaptor_) &&
                          (!adaptor_ || typeid(*adaptor_) == typeid(*p->adaptor_));
    if (sameKind && adaptor_) {
      d.push_back(adaptor_->checkRelationshipWith(*p->adaptor_, e, limit, "GParameterBaseWithAdaptorsT",
                                                  y_name + ".adaptor_", withMessages));
    } else {
      // Reached when both adaptors are missing (true against true) or when they differ in presence
      // or type (false against true), where a member-wise comparison is impossible.
      d.push_back(Gem::Util::POD::checkExpectation(withMessages, "GParameterBaseWithAdaptorsT", sameKind, true,
                                                   "same adaptor kind", y_name + ".adaptor_", e, limit));
    }
    return Gem::Util::POD::evaluateDiscrepancies("GParameterBaseWithAdaptorsT", caller, d, e);
  }

 protected:
  // The adaptor's part of the plain form (nothing without an adaptor).
  void collectAdaptorPlain(plainState& s) const {
    if (adaptor_) s.adaptors.push_back(adaptor_->changingState());
  }
  bool adaptorPlainFits(const plainState& s, std::size_t& adaptor, std::string& why) const {
    // An object without an adaptor uses no entry: for objects with, without and with one, the
    // cursor goes 0, 1, 1, 2.
    if (!adaptor_) return true;
    if (adaptor >= s.adaptors.size()) {
      why = "fewer adaptor states than adaptors";
      return false;
    }
    return adaptor_->acceptsState(s.adaptors[adaptor++], why);
  }
  void takeAdaptorPlain(const plainState& s, std::size_t& adaptor) {
    // Indexes without a range check, relying on an earlier successful adaptorPlainFits() from the
    // same cursor position.
    if (adaptor_) adaptor_->takeState(s.adaptors[adaptor++]);
  }

  void load_(const GObject* cp) override {
    const GParameterBaseWithAdaptorsT<T>* p =
        this->template selfAssignmentCheck<GParameterBaseWithAdaptorsT<T> >(cp);
    GParameterBase::load_(cp);
    if (!p->adaptor_) {
      adaptor_.reset();
    } else if (adaptor_ && typeid(*adaptor_) == typeid(*p->adaptor_)) {
      // Loading in place keeps the adaptor object, so pointers from getAdaptor() stay current; the
      // clone below replaces it and leaves them with the old one.
      adaptor_->load(p->adaptor_.get());
    } else {
      adaptor_ = cloneAdaptor(p->adaptor_);
    }
  }

 private:
  static boost::shared_ptr<GAdaptorT<T> > cloneAdaptor(const boost::shared_ptr<GAdaptorT<T> >& a) {
    if (!a) return boost::shared_ptr<GAdaptorT<T> >();
    return a->template clone<GAdaptorT<T> >();
  }

  boost::shared_ptr<GAdaptorT<T> > adaptor_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GParameterBaseWithAdaptorsT<double>)

#endif
