// Gaussian mutation of doubles with self-adapting width.
//
// A mutation adds N(0, sigma).  When adaption is due, sigma is multiplied
// by exp(N(0, sigmaSigma)) and kept within [minSigma, maxSigma] (and above
// SIGMAFLOOR).  Because the adaptor travels with its individual, widths
// that produce good children spread through the population.
#ifndef GDOUBLEGAUSSADAPTOR_HPP_
#define GDOUBLEGAUSSADAPTOR_HPP_

#include <utility>

#include "GAdaptorT.hpp"

namespace Gem {
namespace GenEvA {

class GDoubleGaussAdaptor : public GAdaptorT<double> {
  friend class boost::serialization::access;
  template <typename Archive>
  void serialize(Archive& ar, const unsigned int) {
    using boost::serialization::make_nvp;
    ar & make_nvp("GAdaptorT_double", boost::serialization::base_object<GAdaptorT<double> >(*this));
    ar & BOOST_SERIALIZATION_NVP(sigma_);
    ar & BOOST_SERIALIZATION_NVP(sigmaSigma_);
    ar & BOOST_SERIALIZATION_NVP(minSigma_);
    ar & BOOST_SERIALIZATION_NVP(maxSigma_);
  }

 public:
  GDoubleGaussAdaptor();
  /// Throws if sigmaSigma < 0, minSigma < 0 or maxSigma < minSigma;
  /// sigma is moved into [minSigma, maxSigma].
  GDoubleGaussAdaptor(const double& sigma, const double& sigmaSigma,
                      const double& minSigma, const double& maxSigma);
  GDoubleGaussAdaptor(const GDoubleGaussAdaptor& cp);
  ~GDoubleGaussAdaptor() override {}

  void setSigma(const double& sigma);
  double getSigma() const { return sigma_; }
  void setSigmaRange(const double& minSigma, const double& maxSigma);
  std::pair<double, double> getSigmaRange() const { return std::make_pair(minSigma_, maxSigma_); }
  void setSigmaAdaptionRate(const double& sigmaSigma);
  double getSigmaAdaptionRate() const { return sigmaSigma_; }
  void setAll(const double& sigma, const double& sigmaSigma, const double& minSigma, const double& maxSigma);

  /// The plain form carries sigma besides the adaption counter; a sigma is
  /// accepted if it is finite and within this adaptor's range.
  plainAdaptorState changingState() const override;
  bool acceptsState(const plainAdaptorState& s, std::string& why) const override;
  void takeState(const plainAdaptorState& s) override;

  boost::optional<std::string> checkRelationshipWith(const GObject& cp,
                                                     const Gem::Util::expectation& e,
                                                     const double& limit,
                                                     const std::string& caller,
                                                     const std::string& y_name,
                                                     const bool& withMessages) const override;

 protected:
  void load_(const GObject* cp) override;
  GObject* clone_() const override;
  void adaptMutation() override;
  void customMutation(double& val) override;

 private:
  double clampSigma(double s) const;

  double sigma_;
  double sigmaSigma_;
  double minSigma_;
  double maxSigma_;
};

} // namespace GenEvA
} // namespace Gem

BOOST_CLASS_EXPORT_KEY(Gem::GenEvA::GDoubleGaussAdaptor)

#endif
