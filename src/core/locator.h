// Significant local minima of the filter response.
#ifndef MORVELT_CORE_LOCATOR_H
#define MORVELT_CORE_LOCATOR_H

namespace morvelt::core {

// Calls sink(channel, position) for every channel i in 1 ... count-2, in
// ascending order, where filtered[i-1] >= filtered[i] <= filtered[i+1] and
// threshold[i] > filtered[i]. The position is the vertex of the parabola
// through the three responses, unclamped and unguarded (a zero denominator
// gives NaN or an infinity). The first and last channel lack a neighbour and
// are never reported; nothing outside 0 ... count-1 is read.
template <class Sink>
void locate_minima(const double* filtered, const double* threshold, int count, Sink&& sink) {
  for (int i = 1; i < count - 1; ++i) {
    const double a = filtered[i - 1];
    const double b = filtered[i];
    const double d = filtered[i + 1];
    // Ordered comparisons: any NaN fails them and suppresses the peak.
    if (!(a >= b)) continue;
    if (!(d >= b)) continue;
    if (!(threshold[i] > b)) continue;
    const double numerator = d - a;
    const double denominator = ((b + b) - a) - d;
    const double position = (numerator / denominator) * 0.5 + static_cast<double>(i);
    sink(i, position);
  }
}

}  // namespace morvelt::core

#endif  // MORVELT_CORE_LOCATOR_H
