/*
 * Builds, by hand, the two COM objects the web view needs at start: an options object and the
 * custom scheme registration it holds. make_environment_options creates the registration first and
 * moves it into the options, which keep it alive from then on. The web view finds the interfaces
 * through QueryInterface and reads the settings through the getters; strings and lists go out as
 * fresh CoTaskMemAlloc copies that the caller frees. Both objects share one counting base and
 * delete themselves when the last reference goes.
 */
#include "platform/win32/environment_options.h"

#include <atomic>
#include <cstring>

namespace kinloom::win32 {
namespace {

// The runtime version the SDK's headers were made for; a runtime uses it to tell its callers.
constexpr wchar_t kTargetVersion[] = L"156.0.4314.35";

HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  // The size includes the terminating null: "kinloom" takes (7 + 1) * 2 = 16 bytes, so the caller
  // gets a complete C string.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*out == nullptr) {
    return E_OUTOFMEMORY;
  }
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

// Reference counting and the interface table, for an object with one or two interfaces.
class RefCounted {
 protected:
  // Virtual because release() deletes through this base; otherwise the strings and vectors of the
  // derived object would not be destroyed.
  virtual ~RefCounted() = default;
  ULONG add_ref() { return ++references_; }
  ULONG release() {
    // The result of the atomic decrement is kept in a local: just one thread can see it reach 0,
    // and the member must not be read again once the object is gone.
    const ULONG left = --references_;
    if (left == 0) {
      delete this;
    }
    return left;
  }

 private:
  // Starts at 1 for the creator, so a new object belongs in ComPtr::adopt; share would add a
  // second reference that nobody releases.
  std::atomic<ULONG> references_{1};
};

class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration, RefCounted {
 public:
  SchemeRegistration(std::wstring scheme, std::vector<std::wstring> origins)
      : scheme_(std::move(scheme)), origins_(std::move(origins)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) ||
        IsEqualIID(riid, IID_ICoreWebView2CustomSchemeRegistration)) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    return copy_out(scheme_, name);
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* value) override {
    *value = treat_as_secure_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL value) override {
    treat_as_secure_ = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    // Having no origins is a success with count 0 and a null list, so the caller has nothing to
    // free.
    if (origins_.empty()) {
      return S_OK;
    }
    auto* list = static_cast<LPWSTR*>(CoTaskMemAlloc(origins_.size() * sizeof(LPWSTR)));
    if (list == nullptr) {
      return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < origins_.size(); ++i) {
      if (FAILED(copy_out(origins_[i], &list[i]))) {
        // A failed copy undoes the earlier ones: when i is 2, entries 0 and 1 are freed and then
        // the list. The outputs still say 0 and null, because they are set only after the last
        // copy.
        for (std::size_t j = 0; j < i; ++j) {
          CoTaskMemFree(list[j]);
        }
        CoTaskMemFree(list);
        return E_OUTOFMEMORY;
      }
    }
    *count = static_cast<UINT32>(origins_.size());
    *origins = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32 count, LPCWSTR* origins) override {
    origins_.assign(origins, origins + count);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* value) override {
    *value = has_authority_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL value) override {
    has_authority_ = value;
    return S_OK;
  }

 private:
  std::wstring scheme_;
  std::vector<std::wstring> origins_;
  // make_environment_options calls neither setter, so these defaults are what its registration
  // reports.
  BOOL treat_as_secure_ = TRUE;
  BOOL has_authority_ = TRUE;
};

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions4,
                                 RefCounted {
 public:
  explicit EnvironmentOptions(ComPtr<ICoreWebView2CustomSchemeRegistration> scheme) {
    schemes_.push_back(std::move(scheme));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    // COM wants the same pointer each time an object is asked for IUnknown. Two bases here bring
    // their own IUnknown, so the answer is fixed to the first one.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    add_ref();
    return S_OK;
  }
  // This one override serves both interfaces, so references taken through either land in the same
  // count.
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null clears the setting; a std::wstring must not be assigned from a null pointer.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL /*allow*/) override {
    return S_OK;  // never: the page signs in with its own accounts only
  }

  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        CoTaskMemAlloc(schemes_.size() * sizeof(ICoreWebView2CustomSchemeRegistration*)));
    if (list == nullptr) {
      return E_OUTOFMEMORY;
    }
    for (std::size_t i = 0; i < schemes_.size(); ++i) {
      list[i] = schemes_[i].get();
      // The caller gets a reference of its own to each registration, besides the one schemes_
      // holds, and releases it when finished.
      list[i]->AddRef();
    }
    *count = static_cast<UINT32>(schemes_.size());
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
      UINT32 count, ICoreWebView2CustomSchemeRegistration** registrations) override {
    schemes_.clear();
    for (UINT32 i = 0; i < count; ++i) {
      // Shared, not adopted: the array's references stay with the caller, so the list takes its
      // own.
      schemes_.push_back(ComPtr<ICoreWebView2CustomSchemeRegistration>::share(registrations[i]));
    }
    return S_OK;
  }

 private:
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_ = kTargetVersion;
  std::vector<ComPtr<ICoreWebView2CustomSchemeRegistration>> schemes_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> make_environment_options(
    const std::wstring& scheme, const std::wstring& allowed_origin) {
  auto registration = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(
      new SchemeRegistration(scheme, {allowed_origin}));
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(std::move(registration)));
}

}  // namespace kinloom::win32
