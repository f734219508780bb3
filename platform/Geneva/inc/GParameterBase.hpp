// Base of all parameter objects that a parameter set holds.
#ifndef GPARAMETERBASE_HPP_
#define GPARAMETERBASE_HPP_

#include <string>

#include "GObject.hpp"
#include "GPlainState.hpp"

namespace Gem {
namespace GenEvA {

class GParameterBase : public GObject {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    ar & boost::serialization::make_nvp("GObject", boost::serialization::base_object<GObject>(*this));
  }

 public:
  GParameterBase() {}
  GParameterBase(const GParameterBase& cp) : GObject(cp) {}
  virtual ~GParameterBase() {}

  /// Changes the parameter values with the object's adaptor(s).
  virtual void mutate() = 0;

  /// The plain form (GPlainState.hpp): appends the values and adaptor
  /// states that change during a run.  Throws for an object without one.
  virtual void collectPlain(plainState& s) const;
  /// Whether the values and adaptor states of s from the cursors on fit
  /// this object (count, bounds, finite, adaptor ranges); advances the
  /// cursors.  why says what does not fit.
  virtual bool plainFits(const plainState& s, std::size_t& value, std::size_t& adaptor, std::string& why) const;
  /// Takes them, after plainFits() has accepted them; advances the cursors.
  virtual void takePlain(const plainState& s, std::size_t& value, std::size_t& adaptor);
  /// Draws fresh values anywhere within the object's range (the start of a
  /// new search); the adaptor(s) are left as they are.
  virtual void randomInit() = 0;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GParameterBase)

#endif
