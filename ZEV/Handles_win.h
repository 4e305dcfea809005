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
struct ItemIdListTraits {
  using Type = PIDLIST_ABSOLUTE;
  static Type empty() { return nullptr; }
  static void close(Type p) { CoTaskMemFree(p); }
};
struct TaskStringTraits {
  using Type = PWSTR;
  static Type empty() { return nullptr; }
  static void close(Type text) { CoTaskMemFree(text); }
};

struct IconTraits {
  using Type = HICON;
  static Type empty() { return nullptr; }
  static void close(Type icon) { DestroyIcon(icon); }
};
struct HookTraits {
  using Type = HHOOK;
  static Type empty() { return nullptr; }
  static void close(Type hook) { UnhookWindowsHookEx(hook); }
};
struct GlobalTraits {
  using Type = HGLOBAL;
  static Type empty() { return nullptr; }
  static void close(Type memory) { GlobalFree(memory); }
};
struct LibraryTraits {
  using Type = HMODULE;
  static Type empty() { return nullptr; }
  static void close(Type library) { FreeLibrary(library); }
};

using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueRegKey = UniqueResource<RegKeyTraits>;
using UniqueGdiObject = UniqueResource<GdiObjectTraits>;
using UniqueLocal = UniqueResource<LocalTraits>;
using UniqueItemIdList = UniqueResource<ItemIdListTraits>;
using UniqueTaskString = UniqueResource<TaskStringTraits>;
using UniqueIcon = UniqueResource<IconTraits>;
using UniqueHook = UniqueResource<HookTraits>;
using UniqueGlobal = UniqueResource<GlobalTraits>;
using UniqueLibrary = UniqueResource<LibraryTraits>;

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

// A lock of global memory, undone when it goes out of scope; data() is null
// when the memory could not be locked (an empty or discarded block).
class GlobalLockGuard {
 public:
  explicit GlobalLockGuard(HGLOBAL memory) : memory_(memory), data_(memory ? GlobalLock(memory) : nullptr) {}
  ~GlobalLockGuard() {
    if (data_) GlobalUnlock(memory_);
  }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
  void* data() const { return data_; }
  // The block's size, 0 when it is not locked.
  SIZE_T size() const { return data_ ? GlobalSize(memory_) : 0; }

 private:
  HGLOBAL memory_;
  void* data_;
};

// A storage medium handed out by IDataObject::GetData, released once.
class UniqueStgMedium {
 public:
  UniqueStgMedium() = default;
  explicit UniqueStgMedium(const STGMEDIUM& medium) : medium_(medium) {}
  ~UniqueStgMedium() { reset(); }
  UniqueStgMedium(const UniqueStgMedium&) = delete;
  UniqueStgMedium& operator=(const UniqueStgMedium&) = delete;
  const STGMEDIUM& get() const { return medium_; }
  STGMEDIUM* put() {
    reset();
    return &medium_;
  }
  void reset() {
    if (medium_.tymed != TYMED_NULL) ReleaseStgMedium(&medium_);
    medium_ = STGMEDIUM{};
  }

 private:
  STGMEDIUM medium_{};
};

// One reference to a COM object: Release on reset, AddRef on copy.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller holds.
  static ComPtr Attach(T* object) {
    ComPtr p;
    p.object_ = object;
    return p;
  }
  ComPtr(const ComPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  void reset() {
    if (object_) std::exchange(object_, nullptr)->Release();
  }
  T** put() {
    reset();
    return &object_;
  }

 private:
  T* object_ = nullptr;
};

// OLE on the calling thread; uninitialised only when it was initialised.
class OleSession {
 public:
  OleSession() : initialized_(SUCCEEDED(OleInitialize(nullptr))) {}
  ~OleSession() {
    if (initialized_) OleUninitialize();
  }
  OleSession(const OleSession&) = delete;
  OleSession& operator=(const OleSession&) = delete;

 private:
  bool initialized_;
};
