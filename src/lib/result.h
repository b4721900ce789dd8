#pragma once

#include <string>
#include <utility>
#include <variant>

namespace keelory_ai_desktop_lib {

// A value or a human-readable error message. Host operations return these
// instead of throwing: no exception crosses a host operation.
template <class T>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(std::string message) {
    return Result(std::in_place_index<1>, std::move(message));
  }

  bool ok() const { return state_.index() == 0; }
  const T& value() const { return std::get<0>(state_); }
  T& value() { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_); }

 private:
  template <std::size_t I, class V>
  Result(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}

  std::variant<T, std::string> state_;
};

}  // namespace keelory_ai_desktop_lib
