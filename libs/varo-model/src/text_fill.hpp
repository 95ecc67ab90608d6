// Fills the "{}" placeholders of a fixed text template in order.
#pragma once

#include "support/text_fill.hpp"

namespace model::detail {

using support::fill;

}  // namespace model::detail
