#pragma once
// Owning holders for the toolkit's reference-counted and g_malloc'd values,
// so that no code of the backend unrefs or frees by hand.
//
//   GObjectRef<WebKitWebView> view = adopt_ref(WEBKIT_WEB_VIEW(webkit_web_view_new()));
//   GErrorHolder error;
//   if (!g_file_get_contents(path, &out, nullptr, error.out())) report(error.message());

#include <glib-object.h>

#include <string>
#include <utility>

namespace trellis::backend::gtk {

// One strong reference to a GObject.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_ != nullptr) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_ != nullptr) g_object_unref(object_);
  }

  // Takes over a reference the caller owns (a *_new result that is not
  // floating, or one already sunk).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own; a floating reference is sunk.
  static GObjectRef retain(T* object) {
    if (object != nullptr) g_object_ref_sink(object);
    return adopt(object);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

template <class T>
GObjectRef<T> adopt_ref(T* object) {
  return GObjectRef<T>::adopt(object);
}
template <class T>
GObjectRef<T> retain_ref(T* object) {
  return GObjectRef<T>::retain(object);
}

// The error slot of a fallible GLib call.
class GErrorHolder {
 public:
  GErrorHolder() = default;
  GErrorHolder(const GErrorHolder&) = delete;
  GErrorHolder& operator=(const GErrorHolder&) = delete;
  ~GErrorHolder() { g_clear_error(&error_); }

  GError** out() {
    g_clear_error(&error_);
    return &error_;
  }
  explicit operator bool() const { return error_ != nullptr; }
  std::string message() const { return error_ == nullptr ? std::string() : std::string(error_->message); }

 private:
  GError* error_ = nullptr;
};

// A string the toolkit allocated with g_malloc.
class GCharHolder {
 public:
  GCharHolder() = default;
  explicit GCharHolder(gchar* text) : text_(text) {}
  GCharHolder(const GCharHolder&) = delete;
  GCharHolder& operator=(const GCharHolder&) = delete;
  GCharHolder(GCharHolder&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  ~GCharHolder() { g_free(text_); }

  gchar** out() {
    g_free(std::exchange(text_, nullptr));
    return &text_;
  }
  const gchar* get() const { return text_; }
  std::string str() const { return text_ == nullptr ? std::string() : std::string(text_); }

 private:
  gchar* text_ = nullptr;
};

// A GVariant reference (floating references are sunk).
class GVariantRef {
 public:
  GVariantRef() = default;
  explicit GVariantRef(GVariant* value) : value_(value != nullptr ? g_variant_ref_sink(value) : nullptr) {}
  GVariantRef(const GVariantRef&) = delete;
  GVariantRef& operator=(const GVariantRef&) = delete;
  GVariantRef(GVariantRef&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  // Takes over a reference the caller owns (a D-Bus call's result,
  // g_variant_get_child_value and the like): sinking a full one would add a
  // reference that nobody drops. A floating one is sunk.
  static GVariantRef adopt(GVariant* value) {
    GVariantRef ref;
    ref.value_ = value != nullptr ? g_variant_take_ref(value) : nullptr;
    return ref;
  }
  GVariantRef& operator=(GVariantRef&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~GVariantRef() {
    if (value_ != nullptr) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

 private:
  GVariant* value_ = nullptr;
};

// A GBytes reference.
class GBytesRef {
 public:
  GBytesRef() = default;
  explicit GBytesRef(GBytes* bytes) : bytes_(bytes) {}
  GBytesRef(const GBytesRef&) = delete;
  GBytesRef& operator=(const GBytesRef&) = delete;
  GBytesRef(GBytesRef&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  ~GBytesRef() {
    if (bytes_ != nullptr) g_bytes_unref(bytes_);
  }
  GBytes* get() const { return bytes_; }

 private:
  GBytes* bytes_ = nullptr;
};

}  // namespace trellis::backend::gtk
