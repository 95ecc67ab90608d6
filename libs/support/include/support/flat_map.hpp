// A hash map for integer keys that keeps its entries in one flat array:
// power-of-two capacity, multiplicative (Fibonacci) hashing, linear probing
// and backward-shift erase, so there are no tombstones and no allocation per
// entry. The interface follows std::unordered_map where it is implemented.
//
// Unlike std::unordered_map, an insert that grows the map and every erase
// move entries: iterators, pointers and references into the map are valid
// only until the next insert of a new key or the next erase. Iteration order
// is unspecified, as with std::unordered_map.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <utility>

namespace support {

template <class K, class V>
class FlatMap {
    static_assert(std::is_integral_v<K>, "FlatMap keys are integers");

public:
    using key_type = K;
    using mapped_type = V;
    using value_type = std::pair<const K, V>;
    using size_type = std::size_t;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = FlatMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iter() = default;
        // A mutable iterator converts to a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : map_(other.map_), i_(other.i_) {}

        reference operator*() const { return *map_->slot(i_); }
        pointer operator->() const { return map_->slot(i_); }
        Iter& operator++() {
            i_ = map_->next_used(i_ + 1);
            return *this;
        }
        Iter operator++(int) {
            Iter before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }

    private:
        friend class FlatMap;
        friend class Iter<!Const>;
        using Map = std::conditional_t<Const, const FlatMap, FlatMap>;
        Iter(Map* map, size_type i) : map_(map), i_(i) {}
        Map* map_ = nullptr;
        size_type i_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    FlatMap() = default;
    FlatMap(std::initializer_list<value_type> entries) {
        for (const value_type& e : entries) try_emplace(e.first, e.second);
    }
    FlatMap(const FlatMap& other) { copy_from(other); }
    FlatMap(FlatMap&& other) noexcept { steal(other); }
    FlatMap& operator=(const FlatMap& other) {
        if (this != &other) {
            FlatMap copy(other);
            release();
            steal(copy);
        }
        return *this;
    }
    FlatMap& operator=(FlatMap&& other) noexcept {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    ~FlatMap() { release(); }

    iterator begin() { return iterator(this, next_used(0)); }
    iterator end() { return iterator(this, capacity_); }
    const_iterator begin() const { return const_iterator(this, next_used(0)); }
    const_iterator end() const { return const_iterator(this, capacity_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    bool empty() const { return size_ == 0; }
    size_type size() const { return size_; }

    iterator find(K key) { return iterator(this, find_index(key)); }
    const_iterator find(K key) const { return const_iterator(this, find_index(key)); }
    size_type count(K key) const { return find_index(key) == capacity_ ? 0 : 1; }
    bool contains(K key) const { return count(key) != 0; }

    // The value of a key, or null: one probe, with no iterator to compare.
    V* find_value(K key) { return const_cast<V*>(std::as_const(*this).find_value(key)); }
    const V* find_value(K key) const {
        if (size_ == 0) return nullptr;
        for (size_type i = home(key); used_[i]; i = (i + 1) & mask()) {
            const value_type* entry = slot(i);
            if (entry->first == key) return &entry->second;
        }
        return nullptr;
    }

    V& at(K key) {
        const size_type i = find_index(key);
        if (i == capacity_) throw std::out_of_range("FlatMap::at: no such key");
        return slot(i)->second;
    }
    const V& at(K key) const {
        const size_type i = find_index(key);
        if (i == capacity_) throw std::out_of_range("FlatMap::at: no such key");
        return slot(i)->second;
    }

    V& operator[](K key) { return try_emplace(key).first->second; }

    // Inserts (key, V(args...)) when the key is absent; never touches the
    // arguments otherwise.
    template <class... Args>
    std::pair<iterator, bool> try_emplace(K key, Args&&... args) {
        if (capacity_ != 0) {
            size_type i = home(key);
            while (used_[i]) {
                if (slot(i)->first == key) return {iterator(this, i), false};
                i = (i + 1) & mask();
            }
            if (!needs_growth()) return {iterator(this, construct(i, key, std::forward<Args>(args)...)), true};
        }
        grow();
        size_type i = home(key);
        while (used_[i]) i = (i + 1) & mask();
        return {iterator(this, construct(i, key, std::forward<Args>(args)...)), true};
    }

    template <class M>
    std::pair<iterator, bool> insert_or_assign(K key, M&& value) {
        auto result = try_emplace(key, std::forward<M>(value));
        if (!result.second) result.first->second = std::forward<M>(value);
        return result;
    }

    size_type erase(K key) {
        size_type hole = find_index(key);
        if (hole == capacity_) return 0;
        std::destroy_at(slot(hole));
        used_[hole] = 0;
        --size_;
        // Backward shift: pull each later entry of the probe run into the
        // hole unless its home lies cyclically in (hole, j].
        for (size_type j = (hole + 1) & mask(); used_[j]; j = (j + 1) & mask()) {
            const size_type h = home(slot(j)->first);
            const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (stays) continue;
            std::construct_at(slot(hole), std::move(*slot(j)));
            used_[hole] = 1;
            std::destroy_at(slot(j));
            used_[j] = 0;
            hole = j;
        }
        return 1;
    }

    // Removes every entry and keeps the capacity.
    void clear() {
        if (size_ != 0) {
            if constexpr (std::is_trivially_destructible_v<value_type>) {
                // Nothing to destroy: only the in-use flags go.
                std::fill_n(used_.get(), capacity_, std::uint8_t{0});
            } else {
                for (size_type i = 0; i < capacity_; ++i) {
                    if (used_[i]) {
                        std::destroy_at(slot(i));
                        used_[i] = 0;
                    }
                }
            }
        }
        size_ = 0;
    }

    // Makes room for n entries without growing again.
    void reserve(size_type n) {
        size_type cap = capacity_ == 0 ? min_capacity : capacity_;
        while (n > max_load(cap)) cap *= 2;
        if (cap != capacity_) rehash_to(cap);
    }

    void swap(FlatMap& other) noexcept {
        std::swap(slots_, other.slots_);
        std::swap(used_, other.used_);
        std::swap(capacity_, other.capacity_);
        std::swap(size_, other.size_);
        std::swap(shift_, other.shift_);
    }

    // Same keys with equal values, whatever the order.
    friend bool operator==(const FlatMap& a, const FlatMap& b) {
        if (a.size_ != b.size_) return false;
        for (const value_type& e : a) {
            const size_type i = b.find_index(e.first);
            if (i == b.capacity_ || !(b.slot(i)->second == e.second)) return false;
        }
        return true;
    }

private:
    static constexpr size_type min_capacity = 8;
    static constexpr size_type max_load(size_type cap) { return cap - cap / 4; }

    struct alignas(value_type) Storage {
        unsigned char bytes[sizeof(value_type)];
    };

    size_type mask() const { return capacity_ - 1; }
    // Fibonacci hashing of the key with its high half folded into its low
    // half first: ids that differ only in their high digits (skill ids whose
    // base skills step by 10,000) would otherwise crowd into a few slots.
    size_type home(K key) const {
        const std::uint64_t k = static_cast<std::uint64_t>(key);
        return static_cast<size_type>(((k ^ (k >> 16)) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    bool needs_growth() const { return size_ + 1 > max_load(capacity_); }

    value_type* slot(size_type i) { return std::launder(reinterpret_cast<value_type*>(&slots_[i])); }
    const value_type* slot(size_type i) const {
        return std::launder(reinterpret_cast<const value_type*>(&slots_[i]));
    }

    size_type next_used(size_type i) const {
        // Eight in-use flags at a time where the order of bytes allows: a
        // sparse table is then walked with about one branch per entry.
        if constexpr (std::endian::native == std::endian::little) {
            while (i + 8 <= capacity_) {
                std::uint64_t flags;
                std::memcpy(&flags, &used_[i], sizeof flags);
                if (flags != 0) return i + static_cast<size_type>(std::countr_zero(flags) / 8);
                i += 8;
            }
        }
        while (i < capacity_ && !used_[i]) ++i;
        return i;
    }

    size_type find_index(K key) const {
        if (size_ == 0) return capacity_;
        for (size_type i = home(key); used_[i]; i = (i + 1) & mask()) {
            if (slot(i)->first == key) return i;
        }
        return capacity_;
    }

    template <class... Args>
    size_type construct(size_type i, K key, Args&&... args) {
        ::new (static_cast<void*>(&slots_[i]))
            value_type(std::piecewise_construct, std::forward_as_tuple(key),
                       std::forward_as_tuple(std::forward<Args>(args)...));
        used_[i] = 1;
        ++size_;
        return i;
    }

    void grow() { rehash_to(capacity_ == 0 ? min_capacity : capacity_ * 2); }

    void allocate(size_type cap) {
        // Only the in-use flags need clearing: a slot's bytes are written
        // when an entry moves in (zeroing them would cost as much as the
        // inserts that fill a new table).
        slots_ = std::make_unique_for_overwrite<Storage[]>(cap);
        used_ = std::make_unique<std::uint8_t[]>(cap);  // zeroed
        capacity_ = cap;
        shift_ = 64;
        for (size_type c = cap; c > 1; c /= 2) --shift_;
    }

    void rehash_to(size_type cap) {
        std::unique_ptr<Storage[]> old_slots = std::move(slots_);
        std::unique_ptr<std::uint8_t[]> old_used = std::move(used_);
        const size_type old_capacity = capacity_;
        allocate(cap);
        size_ = 0;
        for (size_type j = 0; j < old_capacity; ++j) {
            if (!old_used[j]) continue;
            auto* entry = std::launder(reinterpret_cast<value_type*>(&old_slots[j]));
            size_type i = home(entry->first);
            while (used_[i]) i = (i + 1) & mask();
            ::new (static_cast<void*>(&slots_[i])) value_type(std::move(*entry));
            used_[i] = 1;
            ++size_;
            std::destroy_at(entry);
        }
    }

    void copy_from(const FlatMap& other) {
        if (other.capacity_ == 0) return;
        allocate(other.capacity_);
        try {
            for (size_type i = 0; i < capacity_; ++i) {
                if (!other.used_[i]) continue;
                ::new (static_cast<void*>(&slots_[i])) value_type(*other.slot(i));
                used_[i] = 1;
                ++size_;
            }
        } catch (...) {
            release();
            throw;
        }
    }

    void steal(FlatMap& other) noexcept {
        slots_ = std::move(other.slots_);
        used_ = std::move(other.used_);
        capacity_ = std::exchange(other.capacity_, 0);
        size_ = std::exchange(other.size_, 0);
        shift_ = std::exchange(other.shift_, 64);
    }

    void release() {
        clear();
        slots_.reset();
        used_.reset();
        capacity_ = 0;
        shift_ = 64;
    }

    std::unique_ptr<Storage[]> slots_;
    std::unique_ptr<std::uint8_t[]> used_;
    size_type capacity_ = 0;
    size_type size_ = 0;
    unsigned shift_ = 64;
};

}  // namespace support
