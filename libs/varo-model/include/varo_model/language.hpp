// The language of the user interfaces (support/language.hpp), as the model
// names it.
#pragma once

#include "support/language.hpp"

namespace model {

using support::Language;
using support::lang_en;
using support::lang_es;
using support::lang_pt_br;

}  // namespace model
