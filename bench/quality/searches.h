// The three searches every scene is scored with: the library's exact call,
// the analysis layer without its fitting stage, and the layer with it.
#ifndef MORVELT_BENCH_QUALITY_SEARCHES_H
#define MORVELT_BENCH_QUALITY_SEARCHES_H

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

}  // namespace quality

#endif  // MORVELT_BENCH_QUALITY_SEARCHES_H
