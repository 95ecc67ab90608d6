// A first-in, first-out queue of plain records in one ring of power-of-two
// size that doubles when full. The meter's hit timelines and cast buffer
// take an entry at the back and drop old ones at the front on almost every
// event; a deque pays for that with a block allocated and freed every few
// dozen entries and a two-level index on every access, the ring with neither.
//
// Reads like the part of std::deque the meter's readers use (size, front,
// back, indexing, iteration oldest first, equality). Taking an entry may
// move the others: references and iterators last until the next emplace_back
// or push_back.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace model {

template <class T>
class RingQueue {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "RingQueue holds plain records");

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;

    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T*, T*>;
        using reference = std::conditional_t<Const, const T&, T&>;

        Iter() = default;
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : ring_(other.ring_), i_(other.i_) {}

        reference operator*() const { return (*ring_)[i_]; }
        pointer operator->() const { return &(*ring_)[i_]; }
        Iter& operator++() {
            ++i_;
            return *this;
        }
        Iter operator++(int) {
            Iter before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.i_ == b.i_; }

    private:
        friend class RingQueue;
        friend class Iter<!Const>;
        using Ring = std::conditional_t<Const, const RingQueue, RingQueue>;
        Iter(Ring* ring, size_type i) : ring_(ring), i_(i) {}
        Ring* ring_ = nullptr;
        size_type i_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    RingQueue() = default;
    RingQueue(const RingQueue& other) { copy_from(other); }
    RingQueue(RingQueue&& other) noexcept
        : data_(std::move(other.data_)),
          capacity_(std::exchange(other.capacity_, 0)),
          head_(std::exchange(other.head_, 0)),
          size_(std::exchange(other.size_, 0)) {}
    RingQueue& operator=(const RingQueue& other) {
        if (this != &other) copy_from(other);
        return *this;
    }
    RingQueue& operator=(RingQueue&& other) noexcept {
        if (this != &other) {
            data_ = std::move(other.data_);
            capacity_ = std::exchange(other.capacity_, 0);
            head_ = std::exchange(other.head_, 0);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }

    bool empty() const { return size_ == 0; }
    size_type size() const { return size_; }
    size_type capacity() const { return capacity_; }

    T& operator[](size_type i) { return data_[(head_ + i) & (capacity_ - 1)]; }
    const T& operator[](size_type i) const { return data_[(head_ + i) & (capacity_ - 1)]; }
    T& front() { return data_[head_]; }
    const T& front() const { return data_[head_]; }
    T& back() { return (*this)[size_ - 1]; }
    const T& back() const { return (*this)[size_ - 1]; }

    iterator begin() { return iterator(this, 0); }
    iterator end() { return iterator(this, size_); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size_); }

    // Appends a value-initialised entry and returns it.
    T& emplace_back() {
        if (size_ == capacity_) grow(capacity_ == 0 ? first_capacity : capacity_ * 2);
        T& slot = data_[(head_ + size_) & (capacity_ - 1)];
        slot = T{};
        ++size_;
        return slot;
    }
    void push_back(const T& value) { emplace_back() = value; }
    void pop_front() {
        head_ = (head_ + 1) & (capacity_ - 1);
        --size_;
    }
    // Empties the queue and keeps its room.
    void clear() {
        head_ = 0;
        size_ = 0;
    }
    // Makes room for n entries without growing again.
    void reserve(size_type n) {
        size_type cap = capacity_ == 0 ? first_capacity : capacity_;
        while (cap < n) cap *= 2;
        if (cap != capacity_) grow(cap);
    }

    friend bool operator==(const RingQueue& a, const RingQueue& b) {
        if (a.size_ != b.size_) return false;
        for (size_type i = 0; i < a.size_; ++i) {
            if (!(a[i] == b[i])) return false;
        }
        return true;
    }

private:
    static constexpr size_type first_capacity = 16;

    // Storage for `cap` entries, left unwritten: an entry is written when
    // it is taken, and a plain record needs no constructor run before that.
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    struct Release {
        void operator()(T* p) const { ::operator delete(p); }
    };
    using Storage = std::unique_ptr<T[], Release>;
    static Storage allocate(size_type cap) { return Storage(static_cast<T*>(::operator new(cap * sizeof(T)))); }

    // Moves the entries, oldest first, to the start of a ring of `cap`.
    void grow(size_type cap) {
        Storage data = allocate(cap);
        for (size_type i = 0; i < size_; ++i) data[i] = (*this)[i];
        data_ = std::move(data);
        capacity_ = cap;
        head_ = 0;
    }

    void copy_from(const RingQueue& other) {
        if (other.size_ > capacity_) {
            size_type cap = first_capacity;
            while (cap < other.size_) cap *= 2;
            data_ = allocate(cap);
            capacity_ = cap;
        }
        for (size_type i = 0; i < other.size_; ++i) data_[i] = other[i];
        head_ = 0;
        size_ = other.size_;
    }

    Storage data_;
    size_type capacity_ = 0;  // 0 or a power of two
    size_type head_ = 0;      // index of the oldest entry
    size_type size_ = 0;
};

}  // namespace model
