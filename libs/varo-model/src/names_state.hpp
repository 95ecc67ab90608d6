// Whether a language's names have been asked for (for the tests that check
// that Portuguese never loads a names document).
#pragma once

#include "varo_model/language.hpp"

namespace model::detail {

bool names_load_started(Language lang);

}  // namespace model::detail
