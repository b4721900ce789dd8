#pragma once

#include <glib-object.h>

#include <memory>

namespace keelory_shell::gtk {

// Owns one reference of a GLib-style object and drops it with `Free`.
template <class T, auto Free>
class GHandle {
 public:
  GHandle() = default;
  // Takes over a reference the caller owns (a "transfer full" return value).
  static GHandle adopt(T* raw) { return GHandle(raw); }

  T* get() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  explicit GHandle(T* raw) : ptr_(raw) {}
  struct Deleter {
    void operator()(T* p) const { Free(p); }
  };
  std::unique_ptr<T, Deleter> ptr_;
};

template <class T>
using GObjectRef = GHandle<T, g_object_unref>;

// A C string allocated by GLib.
using GString_ = GHandle<char, g_free>;

}  // namespace keelory_shell::gtk
