// The three searches every scene is scored with: the library's exact call,
// the analysis layer without its fitting stage, and the layer with it.
#ifndef MORVELT_BENCH_QUALITY_SEARCHES_H
#define MORVELT_BENCH_QUALITY_SEARCHES_H

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "morvelt/analysis.hpp"

namespace quality {

enum class Search { library, layer, fitted };
inline constexpr int search_count = 3;
inline constexpr Search all_searches[] = {Search::library, Search::layer, Search::fitted};

inline const char* search_name(Search s) {
  switch (s) {
    case Search::library:
      return "library";
    case Search::layer:
      return "layer";
    case Search::fitted:
      return "layer + fit";
  }
  return "";
}

// Whether this build's layer has the fitting stage (SearchOptions::fit); the
// benchmark builds either way and leaves the fitted column empty without it.
template <class Options, class = void>
struct HasFit : std::false_type {};
template <class Options>
struct HasFit<Options, std::void_t<decltype(std::declval<Options&>().fit)>> : std::true_type {};
inline constexpr bool fit_available = HasFit<morvelt::SearchOptions>::value;

template <class Options>
void set_fit(Options& options, bool on) {
  if constexpr (HasFit<Options>::value) {
    options.fit = on;
  } else {
    (void)options;
    (void)on;
  }
}

inline bool runs(Search s) { return s != Search::fitted || fit_available; }

// The width a search chose, at a channel: with the fitting stage, a law
// FWHM^2 = c0 + c1 x + c2 x^2 (its first terms) when it fitted one, else the
// model times a scale; before it, the model alone.
template <class Choice, class = void>
struct HasFittedWidth : std::false_type {};
template <class Choice>
struct HasFittedWidth<Choice, std::void_t<decltype(std::declval<Choice&>().fwhm_squared_terms)>>
    : std::true_type {};

template <class Choice>
double width_at(const Choice& width, double channel) {
  if constexpr (HasFittedWidth<Choice>::value) {
    if (width.fwhm_squared_terms > 0) {
      double squared = width.fwhm_squared[0];
      if (width.fwhm_squared_terms > 1) squared += width.fwhm_squared[1] * channel;
      if (width.fwhm_squared_terms > 2) squared += width.fwhm_squared[2] * channel * channel;
      return std::sqrt(std::max(squared, 0.0));
    }
    return width.fwhm.fwhm(channel) * width.fwhm_scale;
  } else {
    return width.fwhm.fwhm(channel);
  }
}

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SEARCHES_H
