// Translation of finished view records into the user's language: the last
// step before a view is shown. Numbers, ids and order stay as they are.
#pragma once

#include "varo_model/language.hpp"
#include "varo_model/minimap_view.hpp"
#include "varo_model/radar_view.hpp"
#include "varo_model/target_view.hpp"

namespace model {

RadarView translate_radar(RadarView view, Language lang);
MinimapView translate_minimap(MinimapView view, Language lang);
TargetView translate_target(TargetView view, Language lang);

}  // namespace model
