// The error the evolutionary-algorithm layer throws on misuse.
#ifndef GENEVAEXCEPTIONS_HPP_
#define GENEVAEXCEPTIONS_HPP_

#include <stdexcept>
#include <string>

namespace Gem {
namespace GenEvA {

class geneva_error_condition : public std::runtime_error {
 public:
  explicit geneva_error_condition(const std::string& what) : std::runtime_error(what) {}
};

} // namespace GenEvA
} // namespace Gem

#endif
