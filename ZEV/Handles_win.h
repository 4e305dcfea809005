// Move-only owners for the system's handles, each released on every path.
#pragma once

#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <utility>

template <typename Traits>
class UniqueResource {
 public:
  using Type = typename Traits::Type;
  UniqueResource() = default;
  explicit UniqueResource(Type value) : value_(value) {}
  ~UniqueResource() { reset(); }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Type get() const { return value_; }
  bool valid() const { return value_ != Traits::empty(); }
  explicit operator bool() const { return valid(); }
  Type release() { return std::exchange(value_, Traits::empty()); }
  void reset(Type value = Traits::empty()) {
    if (valid()) Traits::close(value_);
    value_ = value;
  }
  // For out-parameters: releases what is held and hands out the slot.
  Type* put() {
    reset();
    return &value_;
  }

 private:
  Type value_ = Traits::empty();
};

struct FileHandleTraits {
  using Type = HANDLE;
  static Type empty() { return INVALID_HANDLE_VALUE; }
  static void close(Type h) { CloseHandle(h); }
};
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type empty() { return nullptr; }
  static void close(Type h) { CloseHandle(h); }
};
struct RegKeyTraits {
  using Type = HKEY;
  static Type empty() { return nullptr; }
  static void close(Type h) { RegCloseKey(h); }
};
struct GdiObjectTraits {
  using Type = HGDIOBJ;
  static Type empty() { return nullptr; }
  static void close(Type h) { DeleteObject(h); }
};
struct LocalTraits {
  using Type = void*;
  static Type empty() { return nullptr; }
  static void close(Type p) { LocalFree(p); }
};
struct CoTaskMemTraits {
  using Type = void*;
  static Type empty() { return nullptr; }
  static void close(Type p) { CoTaskMemFree(p); }
};
struct ItemIdListTraits {
  using Type = PIDLIST_ABSOLUTE;
  static Type empty() { return nullptr; }
  static void close(Type p) { CoTaskMemFree(p); }
};

using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueHandle = UniqueResource<KernelHandleTraits>;
using UniqueRegKey = UniqueResource<RegKeyTraits>;
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;
using UniqueLocal = UniqueResource<LocalTraits>;
using UniqueCoTaskMem = UniqueResource<CoTaskMemTraits>;
using UniqueItemIdList = UniqueResource<ItemIdListTraits>;

// Restores the process error mode when it goes out of scope.
class ScopedErrorMode {
 public:
  explicit ScopedErrorMode(UINT mode) : previous_(SetErrorMode(mode)) {}
  ~ScopedErrorMode() { SetErrorMode(previous_); }
  ScopedErrorMode(const ScopedErrorMode&) = delete;
  ScopedErrorMode& operator=(const ScopedErrorMode&) = delete;

 private:
  UINT previous_;
};
