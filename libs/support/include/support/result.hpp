// Errors as values: Result<T, E> holds either a value or an error.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <optional>
#include <variant>

namespace support {

// Err wraps an error so that Result's constructors can tell it from a value, even when T and E are
// the same type.
template <class E>
struct Err {
    E value;
};

// The argument is decayed, so err("text") makes an Err<const char*>, and a Result with a
// std::string error builds its error from that.
template <class E>
Err<std::decay_t<E>> err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
public:
    Result(const T& v) : v_(std::in_place_index<0>, v) {}
    Result(T&& v) : v_(std::in_place_index<0>, std::move(v)) {}
    // Accepts anything T can be built from. Result itself is excluded so that copies and moves use
    // the implicit constructors, and T is excluded so that the two overloads above are chosen for
    // it.
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> &&
                                                !std::is_same_v<std::decay_t<U>, Result> &&
                                                !std::is_same_v<std::decay_t<U>, T>>>
    Result(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    template <class G>
    Result(Err<G>&& e) : v_(std::in_place_index<1>, std::move(e.value)) {}
    template <class G>
    Result(const Err<G>& e) : v_(std::in_place_index<1>, e.value) {}

    // Variant index 0 holds the value and index 1 the error.
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The state is checked only by assert; without it, std::get throws std::bad_variant_access on
    // the wrong alternative.
    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    // The rvalue forms let std::move(r).error() move the payload out when an error is passed on.
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
public:
    // Provided, not defaulted: `return {};` would otherwise zero the whole
    // error's storage first, on every successful call.
    Result() noexcept {}
    template <class G>
    Result(Err<G>&& e) : e_(std::in_place, std::move(e.value)), failed_(true) {}
    template <class G>
    Result(const Err<G>& e) : e_(std::in_place, e.value), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    E& error() & { assert(failed_); return *e_; }
    const E& error() const& { assert(failed_); return *e_; }
    E&& error() && { assert(failed_); return std::move(*e_); }

private:
    std::optional<E> e_;
    // ok() reads this flag, which only the Err constructors set to true.
    bool failed_ = false;
};

}  // namespace support
