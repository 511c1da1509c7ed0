/*
 * Each summary sorts a copy of the measurements, so the collection keeps the order they were added
 * in, which ratiosTo() pairs by.
 */
#include "bench/Samples.h"

#include <algorithm>
#include <cmath>

namespace tandrel::bench {

double Samples::quantile(double q) const {
  if (values_.empty()) return 0;
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  // With 5 values and q 0.25, at is 1.0, so below is 1, above is 2 and the result is sorted[1]; q
  // 1 gives at 4, and above is held at index 4.
  const double at = q * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(std::floor(at));
  const size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (sorted[above] - sorted[below]) * (at - static_cast<double>(below));
}

double Samples::spread() const {
  const double middle = median();
  return middle == 0 ? 0 : (quantile(0.75) - quantile(0.25)) / 2 / middle;
}

std::pair<double, double> Samples::medianInterval() const {
  if (values_.empty()) return {0, 0};
  std::vector<double> sorted = values_;
  std::sort(sorted.begin(), sorted.end());
  const double n = static_cast<double>(sorted.size());
  const double half = 0.98 * std::sqrt(n);
  // For n 100, half is 9.8: low is floor(40.2) - 1 = 39 and high is ceil(59.8) = 60.
  const size_t low = static_cast<size_t>(std::max(0.0, std::floor(n / 2 - half) - 1));
  const size_t high = std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(n / 2 + half)));
  return {sorted[low], sorted[high]};
}

Samples Samples::ratiosTo(const Samples& other) const {
  Samples ratios;
  for (size_t i = 0; i < std::min(values_.size(), other.values_.size()); ++i) {
    if (other.values_[i] != 0) ratios.add(values_[i] / other.values_[i]);
  }
  return ratios;
}

}  // namespace tandrel::bench
