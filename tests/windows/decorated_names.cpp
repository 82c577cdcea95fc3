// Compiled for the Windows toolchain's own ABI: both functions are referred
// to, so the object file names them as that toolchain decorates the header's
// declarations.
#include "morvelt.h"

using DllFunction = decltype(&morvelt_dll);
using FwhmFunction = decltype(&morvelt_fwhm);

extern const DllFunction morvelt_dll_address;
extern const FwhmFunction morvelt_fwhm_address;
const DllFunction morvelt_dll_address = &morvelt_dll;
const FwhmFunction morvelt_fwhm_address = &morvelt_fwhm;
