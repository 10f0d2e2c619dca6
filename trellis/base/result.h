#pragma once
// Result<T, E>: the outcome of every fallible operation, a value or an error.
//
//   Result<Url, UrlError> r = parse_url(text);
//   if (!r) return Err(r.error());
//   Url url = std::move(r).value();
//
// Exceptions are reserved for panics (panic.h); malformed input is an error
// value. `unwrap` (panic.h) turns an error into a panic.

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace trellis {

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

  T& value() & { return checked_value(); }
  const T& value() const& { return const_cast<Result*>(this)->checked_value(); }
  T&& value() && { return std::move(checked_value()); }

  E& error() & { return checked_error(); }
  const E& error() const& { return const_cast<Result*>(this)->checked_error(); }
  E&& error() && { return std::move(checked_error()); }

 private:
  T& checked_value() {
    assert(is_ok());
    return *std::get_if<0>(&state_);
  }
  E& checked_error() {
    assert(is_err());
    return *std::get_if<1>(&state_);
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

  void value() const { assert(is_ok()); }
  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace trellis
