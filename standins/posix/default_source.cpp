/*
 * Supplies the default source, fixed at compile time by the KIV_DEFAULT_SOURCE macro.
 */
#include "standins/settings.h"

namespace sib {

std::string DefaultSource() { return KIV_DEFAULT_SOURCE; }

}  // namespace sib
