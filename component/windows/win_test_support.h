// Helpers of the Windows-only component tests, which run under the system's
// own component model (Wine on the build machine).
#pragma once

#include <string>

#include "platform/win32_headers.h"

namespace kivwin {

// A path of the build machine ("/work/build/x.dll") in the form a Windows
// program opens it ("Z:\work\build\x.dll"); Windows paths pass unchanged.
std::wstring WinPath(const char* path);

// UTF-16 text of a BSTR or wide string, "" for null.
std::wstring Wide(const wchar_t* s);

// Releases a component-model interface when it goes out of scope.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ComPtr& operator=(ComPtr&& o) noexcept {
    if (this != &o) {
      Reset();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  T** Out() {
    Reset();
    return &p_;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void Reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

// Frees a BSTR when it goes out of scope.
class Bstr {
 public:
  Bstr() = default;
  ~Bstr() { SysFreeString(s_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR* Out() {
    SysFreeString(s_);
    s_ = nullptr;
    return &s_;
  }
  std::wstring Text() const { return Wide(s_); }

 private:
  BSTR s_ = nullptr;
};

// CoInitialize for the test's thread (apartment).
class Apartment {
 public:
  Apartment() : hr_(CoInitialize(nullptr)) {}
  ~Apartment() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  Apartment(const Apartment&) = delete;
  Apartment& operator=(const Apartment&) = delete;
  HRESULT Result() const { return hr_; }

 private:
  HRESULT hr_;
};

}  // namespace kivwin
