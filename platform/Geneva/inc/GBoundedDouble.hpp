// A double that always lies within [lower, upper].
//
// Mutation adds the adaptor's step and mirrors the result back at the
// bounds (a triangle wave of period 2*(upper-lower)), so a value never
// leaves its range and the step distribution stays symmetric near a bound.
#ifndef GBOUNDEDDOUBLE_HPP_
#define GBOUNDEDDOUBLE_HPP_

#include "GParameterBaseWithAdaptorsT.hpp"

namespace Gem {
namespace GenEvA {

class GBoundedDouble : public GParameterBaseWithAdaptorsT<double> {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GParameterBaseWithAdaptorsT_double",
                  boost::serialization::base_object<GParameterBaseWithAdaptorsT<double> >(*this));
    ar & BOOST_SERIALIZATION_NVP(value_);
    ar & BOOST_SERIALIZATION_NVP(lowerBoundary_);
    ar & BOOST_SERIALIZATION_NVP(upperBoundary_);
  }

 public:
  /// Value 0 in [0,1]; draws no random number (used when reading archives).
  GBoundedDouble();
  /// A value drawn uniformly from [lower, upper]; throws if lower > upper.
  GBoundedDouble(const double& lower, const double& upper);
  /// The given value; throws if it is outside [lower, upper].
  GBoundedDouble(const double& val, const double& lower, const double& upper);
  GBoundedDouble(const GBoundedDouble& cp);
  ~GBoundedDouble() override {}

  double value() const { return value_; }
  /// Throws if val is outside the bounds.
  void setValue(const double& val);
  GBoundedDouble& operator=(const double& val) {
    setValue(val);
    return *this;
  }

  double getLowerBoundary() const { return lowerBoundary_; }
  double getUpperBoundary() const { return upperBoundary_; }
  /// Throws if lower > upper or the current value lies outside.
  void setBoundaries(const double& lower, const double& upper);

  /// Mutates with the object's own adaptor; throws if it has none.
  void mutate() override;
  /// A value drawn uniformly from [lower, upper], as at construction.
  void randomInit() override;
  /// Mutates with the given adaptor (no adaption step); true if changed.
  bool applyMutation(GAdaptorT<double>& adaptor);
  /// Mutates with the given adaptor regardless of its mutation probability.
  void forceMutation(GAdaptorT<double>& adaptor);

  /// x mirrored into [lower, upper].
  static double fold(const double& x, const double& lower, const double& upper);

  /// Plain form: the value (finite, within the bounds), then the own
  /// adaptor's state if there is one.
  void collectPlain(plainState& s) const override;
  bool plainFits(const plainState& s, std::size_t& value, std::size_t& adaptor, std::string& why) const override;
  void takePlain(const plainState& s, std::size_t& value, std::size_t& adaptor) override;

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override;

  bool modify_GUnitTests() override;
  void specificTestsNoFailureExpected_GUnitTests() override;
  void specificTestsFailuresExpected_GUnitTests() override;

 protected:
  void load_(const GObject* cp) override;
  GObject* clone_() const override;

 private:
  void takeStep(double x);

  double value_;
  double lowerBoundary_;
  double upperBoundary_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_CLASS_EXPORT_KEY(Gem::GenEvA::GBoundedDouble)

#endif
