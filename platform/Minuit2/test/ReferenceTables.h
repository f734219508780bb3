// Reading the committed iminuit reference tables of the Minuit2 tests.
#ifndef MINUIT2_TEST_REFERENCETABLES_H
#define MINUIT2_TEST_REFERENCETABLES_H

#include <fstream>
#include <istream>
#include <string>
#include <vector>

namespace minuit2test {

/// The lines of a table in the test folder that are neither empty nor comments.
inline std::vector<std::string> TableLines(const std::string& file)
{
   std::vector<std::string> lines;
   std::ifstream in(std::string(MINUIT2_TEST_DIR) + "/" + file);
   std::string line;
   while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') lines.push_back(line);
   return lines;
}

/// The six flags of a minimum's covariance and limits, in the tables' order:
/// accurate posdef madeposdef hessefailed abovemaxedm calllimit.
template <typename Row>
void ReadCovarianceFlags(std::istream& is, Row& r)
{
   int f[6] = {0, 0, 0, 0, 0, 0};
   for (int& b : f) is >> b;
   r.accurate = f[0];
   r.posdef = f[1];
   r.madePosDef = f[2];
   r.hesseFailed = f[3];
   r.aboveMaxEdm = f[4];
   r.callLimit = f[5];
}

/// n numbers.
inline std::vector<double> ReadNumbers(std::istream& is, std::size_t n)
{
   std::vector<double> v(n);
   for (auto& x : v) is >> x;
   return v;
}

} // namespace minuit2test

#endif
