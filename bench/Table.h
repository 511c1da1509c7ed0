// The printed table's pieces: figures as text (times, spreads, sizes,
// ratios), the verdict of a goal and one row of aligned columns.
//
// Nothing here throws but std::bad_alloc. Row() writes to stdout; the driver
// prints from one thread.
#ifndef TANDREL_BENCH_TABLE_H_
#define TANDREL_BENCH_TABLE_H_

#include <string>
#include <vector>

#include "bench/Runner.h"
#include "bench/Samples.h"

namespace tandrel::bench {

// `value` by the printf `pattern`, which takes one double.
std::string Format(const char* pattern, double value);
// Seconds in s, ms or us, three digits.
std::string Time(double seconds);
// The spread, e.g. "±3%".
std::string Spread(const Samples& samples);
// The median times `scale` as a time, then its spread.
std::string Timed(const Samples& samples, double scale = 1);
// Bytes in MiB, one decimal.
std::string MiB(double bytes);
// Two decimals.
std::string Ratio(double value);
// "met" or "MISSED"; "not judged" in a smoke run.
std::string Verdict(const Settings& settings, bool met);
// Prints `cells` padded to `widths` characters each, the last one unpadded.
void Row(const std::vector<std::string>& cells, const std::vector<int>& widths);

}  // namespace tandrel::bench

#endif  // TANDREL_BENCH_TABLE_H_
