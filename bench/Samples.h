// Samples collects the repeated measurements of one quantity and summarises
// them robustly, as noisy shared machines need: the median, and the spread as
// half the interquartile range relative to the median.
//
// Nothing throws; the summaries of an empty collection are 0. Not
// thread-safe.
#ifndef TANDREL_BENCH_SAMPLES_H_
#define TANDREL_BENCH_SAMPLES_H_

#include <cstddef>
#include <utility>
#include <vector>

namespace tandrel::bench {

class Samples {
 public:
  // Adds one measurement.
  void add(double value) { values_.push_back(value); }

  size_t count() const { return values_.size(); }
  // The median.
  double median() const { return quantile(0.5); }
  // The largest measurement.
  double max() const { return quantile(1); }
  // (third quartile - first quartile) / 2 / median, e.g. 0.03 for ±3 %.
  double spread() const;
  // The 95 % confidence interval of the median, free of any assumed
  // distribution: the measurements of rank n/2 -/+ 0.98 sqrt(n), as {low, high}.
  std::pair<double, double> medianInterval() const;
  // The ratios of this collection's measurements to those of `other`, pair
  // by pair in the order they were added, as far as both go (a pair whose
  // second is 0 left out). Measurements taken side by side share the
  // machine's drifts, which the pairs cancel and a ratio of medians would not.
  Samples ratiosTo(const Samples& other) const;
  // The median of ratiosTo(other); 0 when either is empty.
  double medianRatioTo(const Samples& other) const { return ratiosTo(other).median(); }

 private:
  // The q-quantile (0 <= q <= 1), interpolated between neighbours.
  double quantile(double q) const;

  std::vector<double> values_;
};

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_SAMPLES_H_
