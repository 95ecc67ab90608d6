// The meter's views of the damage each target of the current fight took,
// read from the target states.
#include <stdexcept>

#include "varo_model/meter.hpp"

namespace model {

TargetDamage::const_iterator TargetDamage::begin() const {
    return const_iterator(meter_->targets.begin(), meter_->targets.end(), own_);
}

TargetDamage::const_iterator TargetDamage::end() const {
    return const_iterator(meter_->targets.end(), meter_->targets.end(), own_);
}

TargetDamage::size_type TargetDamage::size() const {
    // In the own-targets view the size is read from the meter's own_targets_ counter rather than
    // counted, so that counter must match the number of targets with hit_by_own set.
    return own_ ? meter_->own_targets_ : meter_->targets.size();
}

TargetDamage::const_iterator TargetDamage::find(std::uint32_t entity) const {
    const auto it = meter_->targets.find(entity);
    // In the own-targets view, a target that was not hit by the own character reads as absent.
    if (it == meter_->targets.end() || (own_ && !it->second.hit_by_own)) return end();
    return const_iterator(it, meter_->targets.end(), own_);
}

TargetDamage::size_type TargetDamage::count(std::uint32_t entity) const { return find(entity) == end() ? 0 : 1; }

std::uint64_t TargetDamage::at(std::uint32_t entity) const {
    const auto it = find(entity);
    // Unlike find and count, a target that is missing here is an error.
    if (it == end()) throw std::out_of_range("TargetDamage::at: the target took no damage in this fight");
    return (*it).second;
}

}  // namespace model
