// An individual whose genome is a list of parameter objects.  Derived
// classes supply fitnessCalculation(); mutation, copying, loading,
// comparison and archiving of the parameters are handled here.
#ifndef GPARAMETERSET_HPP_
#define GPARAMETERSET_HPP_

#include <vector>

#include "GIndividual.hpp"
#include "GParameterBase.hpp"

namespace Gem {
namespace GenEvA {

class GParameterSet : public GIndividual {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GIndividual", boost::serialization::base_object<GIndividual>(*this));
    ar & BOOST_SERIALIZATION_NVP(data_);
  }

 public:
  typedef std::vector<boost::shared_ptr<GParameterBase> > container;
  typedef container::const_iterator const_iterator;

  GParameterSet() {}
  /// Deep copy: every parameter object is cloned.
  GParameterSet(const GParameterSet& cp);
  ~GParameterSet() override {}

  /// Appends a parameter object; the set takes the object itself.
  void push_back(const boost::shared_ptr<GParameterBase>& parameter);
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }
  /// Range-checked access; throws geneva_error_condition.
  boost::shared_ptr<GParameterBase> at(const std::size_t& pos) const;
  boost::shared_ptr<GParameterBase> operator[](const std::size_t& pos) const { return data_[pos]; }
  const_iterator begin() const { return data_.begin(); }
  const_iterator end() const { return data_.end(); }

  /// The parameter object at pos as type T; throws if pos is out of range
  /// or the object is not a T.
  template <typename T>
  boost::shared_ptr<T> pc_at(const std::size_t& pos) const {
    boost::shared_ptr<T> p = boost::dynamic_pointer_cast<T>(at(pos));
    if (!p) throw geneva_error_condition("GParameterSet::pc_at(): parameter object has a different type");
    return p;
  }

  /// The own part of a networked evaluation is the GParameterSet base
  /// (fitness state, parameter objects with their adaptors): a derived
  /// class whose members are the same for all individuals of a run needs no
  /// code of its own; one whose members differ between individuals
  /// overrides both functions.
  std::string ownPartToArchive(const serializationMode& mode) const override;
  void ownPartFromArchive(const char* data, std::size_t size, const serializationMode& mode) override;

  /// The plain own part: the fitness state, then the values and adaptor
  /// states of all parameter objects in order.  A parameter set whose
  /// derived class has members that differ between individuals overrides
  /// these as well.
  std::string plainOwnPart() const override;
  bool plainOwnPartFits(const char* data, std::size_t size, std::string& why) const override;
  bool loadPlainOwnPart(const char* data, std::size_t size, std::string& why) override;

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override;

  /// Modifies every parameter object; true if any changed.
  bool modify_GUnitTests() override;
  /// Clone, load and mutation behave as they should (throws otherwise).
  void specificTestsNoFailureExpected_GUnitTests() override;
  /// Loading itself and out-of-range access are refused.
  void specificTestsFailuresExpected_GUnitTests() override;

 protected:
  /// Loads the parameter objects of cp (values, bounds, adaptors).
  void load_(const GObject* cp) override;
  /// Mutates every parameter object.
  void customMutations() override;
  /// Fresh values for every parameter object.
  void customRandomInit() override;

 private:
  bool decodedPlainFits(const char* data, std::size_t size, plainState& s, std::string& why) const;

  container data_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_SERIALIZATION_ASSUME_ABSTRACT(Gem::GenEvA::GParameterSet)

#endif
