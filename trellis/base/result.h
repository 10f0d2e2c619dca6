#pragma once
// Result<T, E>: the outcome of every fallible operation, a value or an error.
//
//   Result<Url, UrlError> r = parse_url(text);
//   if (!r) return Err(r.error());
//   Url url = std::move(r).value();
//
// Exceptions are reserved for panics (panic.h); malformed input is an error
// value. `unwrap` (panic.h) turns an error into a panic. Reading the
// alternative that a Result does not hold (`value()` of an error, `error()`
// of a success) is a panic in every build, attributed to the caller.

#include <cstddef>
#include <optional>
#include <source_location>
#include <type_traits>
#include <utility>
#include <variant>

namespace trellis {

namespace detail {
// The panic of a read of the absent alternative. Out of line, so that this
// header needs nothing of panic.h (which includes it).
[[noreturn]] void panic_on_absent_alternative(bool value_wanted, std::source_location where);
}  // namespace detail

// Marks a value as the error of a Result: `return Err(ParseError::kBadPort);`
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <class U = T>
    requires std::is_constructible_v<T, U&&>
  Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : state_(std::in_place_index<1>, std::move(err.error)) {}

  bool is_ok() const { return state_.index() == 0; }
  bool is_err() const { return state_.index() == 1; }
  explicit operator bool() const { return is_ok(); }

  T& value(std::source_location where = std::source_location::current()) & {
    expect(0, where);
    return *std::get_if<0>(&state_);
  }
  const T& value(std::source_location where = std::source_location::current()) const& {
    expect(0, where);
    return *std::get_if<0>(&state_);
  }
  T&& value(std::source_location where = std::source_location::current()) && {
    expect(0, where);
    return std::move(*std::get_if<0>(&state_));
  }

  E& error(std::source_location where = std::source_location::current()) & {
    expect(1, where);
    return *std::get_if<1>(&state_);
  }
  const E& error(std::source_location where = std::source_location::current()) const& {
    expect(1, where);
    return *std::get_if<1>(&state_);
  }
  E&& error(std::source_location where = std::source_location::current()) && {
    expect(1, where);
    return std::move(*std::get_if<1>(&state_));
  }

 private:
  void expect(std::size_t index, std::source_location where) const {
    if (state_.index() != index) [[unlikely]] {
      detail::panic_on_absent_alternative(index == 0, where);
    }
  }

  std::variant<T, E> state_;
};

// The outcome of an operation that yields nothing but may fail.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <class F>
    requires std::is_constructible_v<E, F&&>
  Result(Err<F> err) : error_(std::in_place, std::move(err.error)) {}

  bool is_ok() const { return !error_.has_value(); }
  bool is_err() const { return error_.has_value(); }
  explicit operator bool() const { return is_ok(); }

  void value(std::source_location where = std::source_location::current()) const {
    if (is_err()) [[unlikely]] {
      detail::panic_on_absent_alternative(true, where);
    }
  }
  E& error(std::source_location where = std::source_location::current()) & {
    expect_error(where);
    return *error_;
  }
  const E& error(std::source_location where = std::source_location::current()) const& {
    expect_error(where);
    return *error_;
  }
  E&& error(std::source_location where = std::source_location::current()) && {
    expect_error(where);
    return std::move(*error_);
  }

 private:
  void expect_error(std::source_location where) const {
    if (is_ok()) [[unlikely]] {
      detail::panic_on_absent_alternative(false, where);
    }
  }

  std::optional<E> error_;
};

}  // namespace trellis
