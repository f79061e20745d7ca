// Small COM helpers: an owning interface pointer, strings the web view hands over, and event
// handlers made from lambdas. MinGW-w64 has no WRL implementation classes; these are all we need.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "WebView2.h"
#include "lib/wide_text.h"

namespace kinloom::win32 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) { add_ref(); }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(ptr_, other.ptr_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller owns (a fresh object, or an out parameter's).
  static ComPtr adopt(T* ptr) {
    ComPtr p;
    p.ptr_ = ptr;
    return p;
  }
  // Takes a reference of its own.
  static ComPtr share(T* ptr) {
    ComPtr p;
    p.ptr_ = ptr;
    p.add_ref();
    return p;
  }

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T** put() {
    reset();
    return &ptr_;
  }
  void reset() {
    if (ptr_ != nullptr) {
      std::exchange(ptr_, nullptr)->Release();
    }
  }

  // Another interface of the same object, or an empty pointer when it has none (an older runtime).
  template <class U>
  ComPtr<U> as(const IID& iid) const {
    ComPtr<U> other;
    if (ptr_ != nullptr) {
      ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    }
    return other;
  }

 private:
  void add_ref() {
    if (ptr_ != nullptr) {
      ptr_->AddRef();
    }
  }
  T* ptr_ = nullptr;
};

// A string the web view allocated with CoTaskMemAlloc, taken over and freed.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(std::exchange(text_, nullptr));
    return &text_;
  }
  std::wstring str() const { return text_ != nullptr ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

using kinloom::utf8;
using kinloom::wide;

template <class Interface, class Invoke = decltype(&Interface::Invoke)>
class Handler;

// An event or completion handler whose Invoke calls a function.
template <class Interface, class... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> final
    : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static ComPtr<Interface> make(const IID& iid, Function function) {
    return ComPtr<Interface>::adopt(new Handler(iid, std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_(args...); }

 private:
  Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
  ~Handler() = default;

  IID iid_;
  Function function_;
  std::atomic<ULONG> references_{1};
};

template <class Interface>
ComPtr<Interface> handler(const IID& iid, typename Handler<Interface>::Function function) {
  return Handler<Interface>::make(iid, std::move(function));
}

}  // namespace kinloom::win32
