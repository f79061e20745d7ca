// Ownership of GLib/GObject references: one class releases each kind, in one place.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace kinloom::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;

  // Takes over a reference the caller already owns (a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr{object}; }
  // Takes a reference of its own: sinks a floating one, adds one otherwise.
  static GObjectPtr share(T* object) {
    if (object != nullptr) {
      g_object_ref_sink(object);
    }
    return GObjectPtr{object};
  }

  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_ != nullptr) {
      g_object_unref(std::exchange(object_, nullptr));
    }
  }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GUriDeleter {
  void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

// A signal handler that is disconnected when this goes away, so no callback can reach an object
// that no longer exists. Keeps the instance alive until then.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback handler, gpointer data)
      : instance_(GObjectPtr<GObject>::share(G_OBJECT(instance))),
        id_(g_signal_connect(instance, signal, handler, data)) {}
  SignalConnection(SignalConnection&&) noexcept = default;
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::move(other.instance_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

 private:
  void disconnect() {
    if (instance_ && id_ != 0 && g_signal_handler_is_connected(instance_.get(), id_)) {
      g_signal_handler_disconnect(instance_.get(), id_);
    }
    id_ = 0;
  }
  GObjectPtr<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace kinloom::gtk
