// TDropURLTarget: the OLE drop target that takes a link dragged onto a window
// and makes its URL and title available to the OnDrop handler.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <functional>
#include <string>

#include "ZEV/Handles_win.h"

// What a drop offers: the link's address and, where the data has one, its title.
struct DroppedLink {
  std::wstring url;
  std::wstring title;
};

// Reads a link from dropped data. Unicode formats come before their ANSI
// twins, so that a URL outside the code page arrives intact. The formats are
// read in that order and only for what is still missing: a dropped file is
// opened only when no format before it gave the URL. Empty url: none.
DroppedLink ReadDroppedLink(IDataObject* data);

// A COM object owned by its reference count: Create hands out the first
// reference; registration holds another until Revoke.
class TDropURLTarget final : public IDropTarget {
 public:
  static ComPtr<TDropURLTarget> Create();

  // Registers window as the drop area. Fails (false) unless OLE is
  // initialised on this thread; then nothing is held.
  bool Register(HWND window);
  // Undoes Register; nothing when not registered.
  void Revoke();
  bool Registered() const { return window_ != nullptr; }

  // The last drop's URL and title, set before OnDrop runs.
  const std::wstring& URL() const { return FURL; }
  const std::wstring& Title() const { return FTitle; }
  // Runs after a drop has set URL and Title; must not throw.
  std::function<void()> OnDrop;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IDropTarget
  HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
  HRESULT STDMETHODCALLTYPE DragLeave() override;
  HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

 private:
  TDropURLTarget() = default;
  ~TDropURLTarget();

  LONG references_ = 1;
  HWND window_ = nullptr;
  // Taken as the drag enters, published at the drop.
  DroppedLink entered_;
  std::wstring FURL;
  std::wstring FTitle;
};
