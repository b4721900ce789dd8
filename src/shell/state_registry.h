#pragma once

#include <map>
#include <memory>
#include <typeindex>

namespace keelory_shell {

// Values the application keeps for its whole life, one per type, looked up by
// type. Registered while the application is built, before any hook runs.
class StateRegistry {
 public:
  template <class T>
  void manage() {
    values_.emplace(std::type_index(typeid(T)), std::make_shared<T>());
  }

  // The registered value; registering it is the caller's duty (checked in
  // debug builds, since a missing registration is a programming error).
  template <class T>
  T& get() const {
    return *std::static_pointer_cast<T>(values_.at(std::type_index(typeid(T))));
  }

  template <class T>
  bool contains() const {
    return values_.contains(std::type_index(typeid(T)));
  }

 private:
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace keelory_shell
