// Which of a file's energy calibrations a reader keeps.
#ifndef MORVELT_READERS_ENERGY_CHOICE_H
#define MORVELT_READERS_ENERGY_CHOICE_H

#include <optional>
#include <string_view>

namespace morvelt::readers {

// Which of a file's energy calibrations to use. SPE files may carry two,
// $ENER_FIT and $MCA_CAL, and neither is always the right one.
enum class EnergyChoice {
  automatic,  // SPE: $ENER_FIT when usable, else $MCA_CAL; elsewhere the file's own
  ener_fit,   // SPE: $ENER_FIT only; other formats: the file's own
  mca_cal,    // SPE: $MCA_CAL only; other formats: the file's own
  none,       // no energy calibration, whatever the file has
};

// "auto", "ener_fit", "mca_cal" or "none"; nullopt for anything else.
std::optional<EnergyChoice> parse_energy_choice(std::string_view name);
const char* energy_choice_name(EnergyChoice choice);

}  // namespace morvelt::readers

#endif  // MORVELT_READERS_ENERGY_CHOICE_H
