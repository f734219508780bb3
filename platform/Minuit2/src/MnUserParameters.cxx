/*
 * Holds the parameters as a list in which a parameter's number equals its position and names are
 * unique. The three forms of Add keep both rules by refusing a known name and passing the current
 * size as the number. The queries by name walk through the list. It also holds the covariance
 * method that removes one parameter's row and column.
 */
#include "Minuit2/MnUserParameters.h"
#include "Minuit2/MnUserCovariance.h"

#include <stdexcept>

namespace ROOT {
namespace Minuit2 {

MnUserParameters::MnUserParameters(const std::vector<double>& values, const std::vector<double>& errors)
{
   // Missing errors become 0.1: values {1, 2, 3} with errors {0.5} give p0, p1 and p2 with errors
   // 0.5, 0.1 and 0.1. Surplus errors are ignored.
   for (unsigned int i = 0; i < values.size(); ++i)
      Add("p" + std::to_string(i), values[i], i < errors.size() ? errors[i] : 0.1);
}

bool MnUserParameters::HasParameter(const std::string& name) const
{
   for (const auto& p : fParameters)
      if (p.GetName() == name) return true;
   return false;
}

bool MnUserParameters::Add(const std::string& name, double val, double err)
{
   if (HasParameter(name)) return false;
   // Size() is read before the element is added, so it is the index the new one will get.
   fParameters.emplace_back(Size(), name, val, err);
   return true;
}

bool MnUserParameters::Add(const std::string& name, double val, double err, double low, double up)
{
   // Equal limits leave no range to move in, so they are refused like a duplicate name, and the
   // list stays unchanged.
   if (HasParameter(name) || low == up) return false;
   fParameters.emplace_back(Size(), name, val, err, low, up);
   return true;
}

bool MnUserParameters::Add(const std::string& name, double val)
{
   if (HasParameter(name)) return false;
   fParameters.emplace_back(Size(), name, val);
   return true;
}

// MnUserParameterState compares a user's covariance with this count.
unsigned int MnUserParameters::VariableParameters() const
{
   unsigned int n = 0;
   for (const auto& p : fParameters)
      if (!p.IsFixed() && !p.IsConst()) ++n;
   return n;
}

std::vector<double> MnUserParameters::Params() const
{
   std::vector<double> v;
   v.reserve(fParameters.size());
   for (const auto& p : fParameters) v.push_back(p.Value());
   return v;
}

std::vector<double> MnUserParameters::Errors() const
{
   std::vector<double> v;
   v.reserve(fParameters.size());
   for (const auto& p : fParameters) v.push_back(p.Error());
   return v;
}

void MnUserParameters::Release(unsigned int i)
{
   // A constant is silently left alone.
   if (!Parameter(i).IsConst()) At(i).Release();
}

unsigned int MnUserParameters::Index(const std::string& name) const
{
   for (const auto& p : fParameters)
      if (p.GetName() == name) return p.Number();
   // Unlike HasParameter, an unknown name is an error here.
   throw std::out_of_range("MnUserParameters: no parameter named " + name);
}

// Needs at least one row and k < fNRow, or the size of the result won't fit. For three rows and k
// = 1, (0, 2) moves to (0, 1) and (2, 2) to (1, 1).
MnUserCovariance MnUserCovariance::WithoutRow(unsigned int k) const
{
   MnUserCovariance out(fNRow - 1);
   for (unsigned int i = 0, oi = 0; i < fNRow; ++i) {
      if (i == k) continue;
      // oi and oj count the kept rows and columns only, so they fall one behind i and j after k.
      // The upper triangle is enough for a symmetric matrix.
      for (unsigned int j = i, oj = oi; j < fNRow; ++j) {
         if (j == k) continue;
         out.Set(oi, oj, (*this)(i, j));
         ++oj;
      }
      ++oi;
   }
   return out;
}

} // namespace Minuit2
} // namespace ROOT
