// Root of the library's class tree: loading, cloning, comparison and the
// unit-test hooks that every class offers.
#ifndef GOBJECT_HPP_
#define GOBJECT_HPP_

#include <string>
#include <typeinfo>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include "GEnums.hpp"
#include "GExpectationChecksT.hpp"
#include "GSerializationIncludes.hpp"
#include "GenevaExceptions.hpp"

namespace Gem {
namespace GenEvA {

class GObject {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive&, const unsigned int) {}

 public:
  GObject() {}
  GObject(const GObject&) {}
  virtual ~GObject() {}

  /// Takes over the data of cp (an object of the same class).
  void load(const GObject* cp) { load_(cp); }

  /// A deep copy of this object, made by the most derived class.
  GObject* clone() const { return clone_(); }

  /// A deep copy converted to the requested type; throws if it is not one.
  template <typename clone_type>
  boost::shared_ptr<clone_type> clone() const {
    boost::shared_ptr<GObject> p(clone_());
    boost::shared_ptr<clone_type> result = boost::dynamic_pointer_cast<clone_type>(p);
    if (!result)
      throw geneva_error_condition(std::string("GObject::clone<T>(): conversion to ") +
                                   typeid(clone_type).name() + " failed");
    return result;
  }

  /// Checks that cp relates to this object as e says.  Returns an empty
  /// optional if it does, a description of the discrepancy otherwise (an
  /// empty string if withMessages is false).
  virtual boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                             const Gem::Util::expectation& e,
                                                             const double& limit,
                                                             const std::string& caller,
                                                             const std::string& y_name,
                                                             const bool& withMessages) const;

  bool isEqualTo(const GObject& cp) const;
  bool isNotEqualTo(const GObject& cp) const;
  bool isSimilarTo(const GObject& cp, const double& limit) const;

  /// Unit-test hooks: change the object (true if something changed), run
  /// the checks that must pass, and those that check expected failures.
  /// A failing check throws geneva_error_condition.
  virtual bool modify_GUnitTests();
  virtual void specificTestsNoFailureExpected_GUnitTests();
  virtual void specificTestsFailuresExpected_GUnitTests();

 protected:
  virtual void load_(const GObject* cp);
  virtual GObject* clone_() const = 0;

  /// Throws if cp is this object or not of type load_type; returns cp converted.
  template <typename load_type>
  const load_type* selfAssignmentCheck(const GObject* cp) const {
    if (cp == this)
      throw geneva_error_condition(std::string("In ") + typeid(*this).name() +
                                   ": tried to load or compare an object with itself");
    const load_type* p = dynamic_cast<const load_type*>(cp);
    if (!p)
      throw geneva_error_condition(std::string("In ") + typeid(*this).name() +
                                   ": conversion of the argument to " + typeid(load_type).name() +
                                   " failed");
    return p;
  }

  template <typename load_type>
  const load_type* conversion_cast(const GObject* cp) const {
    return selfAssignmentCheck<load_type>(cp);
  }
};

/// Throws geneva_error_condition with message unless condition holds.
void gunit_check(bool condition, const std::string& message);

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GObject)

#endif
