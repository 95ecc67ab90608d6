// A vector of trivially copyable values (at most 2^32 - 1 of them) that keeps
// up to N inside itself and only allocates beyond that: for short lists made
// and dropped at a high rate (a hit's optional values), where one allocation
// per list costs more than the work on it. The vector-like subset the
// programs use; it compares equal with a std::vector holding the same values.
//
// The values live in a union of the inline array and the heap pointer, so a
// move copies the object's bytes and leaves the source empty.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

namespace support {

template <class T, std::size_t N>
class SmallVector {
    static_assert(std::is_trivially_copyable_v<T>, "SmallVector holds trivially copyable values");
    static_assert(N > 0 && N < 0xFFFFFFFFu);

public:
    using value_type = T;
    using size_type = std::size_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;

    SmallVector() = default;
    SmallVector(std::initializer_list<T> values) { assign(values.begin(), values.size()); }
    SmallVector(const std::vector<T>& values) { assign(values.data(), values.size()); }  // like the vector it stands for
    SmallVector(const SmallVector& other) { assign(other.data(), other.size()); }
    SmallVector(SmallVector&& other) noexcept { take(other); }
    ~SmallVector() { release(); }

    SmallVector& operator=(const SmallVector& other) {
        if (this != &other) {
            size_ = 0;
            assign(other.data(), other.size());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    SmallVector& operator=(std::initializer_list<T> values) {
        size_ = 0;
        assign(values.begin(), values.size());
        return *this;
    }
    SmallVector& operator=(const std::vector<T>& values) {
        size_ = 0;
        assign(values.data(), values.size());
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return on_heap() ? capacity_ : N; }
    T* data() { return on_heap() ? store_.heap : store_.inline_values; }
    const T* data() const { return on_heap() ? store_.heap : store_.inline_values; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(std::size_t n) {
        if (n <= capacity()) return;
        T* bigger = new T[n];
        if (size_) std::memcpy(bigger, data(), size_ * sizeof(T));
        release();
        store_.heap = bigger;
        capacity_ = static_cast<std::uint32_t>(n);
    }
    void push_back(const T& v) {
        if (size_ == capacity()) reserve(2 * capacity());
        data()[size_++] = v;
    }

    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

    friend bool operator==(const SmallVector& a, const SmallVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const SmallVector& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    bool on_heap() const { return capacity_ != 0; }
    void assign(const T* values, std::size_t n) {
        reserve(n);
        if (n) std::memcpy(data(), values, n * sizeof(T));
        size_ = static_cast<std::uint32_t>(n);
    }
    void take(SmallVector& other) {
        std::memcpy(&store_, &other.store_, sizeof store_);
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.size_ = 0;
        other.capacity_ = 0;
    }
    void release() {
        if (on_heap()) delete[] store_.heap;
        capacity_ = 0;
    }

    union Store {
        T inline_values[N];
        T* heap;
    } store_;
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = 0;  // of the heap array; 0 while the values are inline
};

}  // namespace support
