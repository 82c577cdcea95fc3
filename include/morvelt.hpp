// morvelt's C++ interface: the exported functions (morvelt.h) and the
// analysis layer over them (morvelt/analysis.hpp), which sizes the arrays,
// checks the arguments by one set of rules and reports peaks with their
// energy, area and flags. Link morvelt::analysis (CMake) or morvelt-analysis
// (pkg-config).
#ifndef MORVELT_HPP
#define MORVELT_HPP

#include "morvelt.h"
#include "morvelt/analysis.hpp"
#include "morvelt/spectrum.hpp"

#endif  // MORVELT_HPP
