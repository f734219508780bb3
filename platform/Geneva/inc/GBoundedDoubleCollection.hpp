// An ordered collection of bounded doubles sharing one adaptor.
//
// A mutation round adapts the collection's adaptor once, then mutates each
// member with the mutation probability (members with an adaptor of their
// own use it).  If the round changed nothing, one member chosen at random
// is mutated, so that every mutation yields a new candidate.
#ifndef GBOUNDEDDOUBLECOLLECTION_HPP_
#define GBOUNDEDDOUBLECOLLECTION_HPP_

#include <vector>

#include "GBoundedDouble.hpp"
#include "GParameterBaseWithAdaptorsT.hpp"

namespace Gem {
namespace GenEvA {

class GBoundedDoubleCollection : public GParameterBaseWithAdaptorsT<double> {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GParameterBaseWithAdaptorsT_double",
                  boost::serialization::base_object<GParameterBaseWithAdaptorsT<double> >(*this));
    ar & BOOST_SERIALIZATION_NVP(data_);
  }

 public:
  typedef std::vector<boost::shared_ptr<GBoundedDouble> > container;
  typedef container::const_iterator const_iterator;

  GBoundedDoubleCollection() {}
  /// Deep copy: members and adaptor are copied.
  GBoundedDoubleCollection(const GBoundedDoubleCollection& cp);
  ~GBoundedDoubleCollection() override {}

  /// Appends a member; the collection takes the object itself.
  void push_back(const boost::shared_ptr<GBoundedDouble>& member);
  std::size_t size() const { return data_.size(); }
  bool empty() const { return data_.empty(); }
  void clear() { data_.clear(); }
  /// Range-checked access; throws geneva_error_condition.
  boost::shared_ptr<GBoundedDouble> at(const std::size_t& pos) const;
  boost::shared_ptr<GBoundedDouble> operator[](const std::size_t& pos) const { return data_[pos]; }
  const_iterator begin() const { return data_.begin(); }
  const_iterator end() const { return data_.end(); }
  /// The members' current values, in order.
  std::vector<double> values() const;

  void mutate() override;
  /// Every member drawn afresh within its bounds, in order.
  void randomInit() override;

  /// Plain form: the collection's adaptor state, then the members in order.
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

 protected:
  void load_(const GObject* cp) override;
  GObject* clone_() const override;

 private:
  container data_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_CLASS_EXPORT_KEY(Gem::GenEvA::GBoundedDoubleCollection)

#endif
