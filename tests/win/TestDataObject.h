// A data object for drop tests: it offers the formats a test gives it, each
// as fresh memory (or a stream), records every format asked for, and counts
// the media until they are released.
#pragma once

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

class TestData final : public IDataObject {
 public:
  struct Entry {
    CLIPFORMAT format;
    std::string bytes;
    LONG index = -1;
    DWORD tymed = TYMED_HGLOBAL;
  };
  explicit TestData(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  LONG references = 1;
  int outstanding = 0;            // media handed out and not released
  int lockedAtRelease = 0;        // memory still locked when released
  std::vector<CLIPFORMAT> asked;  // each GetData's format, offered or not, in order

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == IID_IDataObject) {
      *object = static_cast<IDataObject*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The object lives on its creator's stack; the count only tells what is held.
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references)); }
  ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(InterlockedDecrement(&references)); }

  HRESULT STDMETHODCALLTYPE GetData(FORMATETC* request, STGMEDIUM* medium) override {
    asked.push_back(request->cfFormat);
    const Entry* entry = Find(request);
    if (!entry) return DV_E_FORMATETC;
    *medium = STGMEDIUM{};
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, entry->bytes.size());
    if (!entry->bytes.empty()) {
      memcpy(GlobalLock(memory), entry->bytes.data(), entry->bytes.size());
      GlobalUnlock(memory);
    }
    if (entry->tymed == TYMED_ISTREAM) {
      medium->tymed = TYMED_ISTREAM;
      CreateStreamOnHGlobal(memory, TRUE, &medium->pstm);
      // Left at its end, as a source that has just written it would.
      medium->pstm->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, nullptr);
      memory = nullptr;
    } else {
      medium->tymed = TYMED_HGLOBAL;
      medium->hGlobal = memory;
    }
    medium->pUnkForRelease = new MediumRelease(this, memory);
    ++outstanding;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* request) override { return Find(request) ? S_OK : DV_E_FORMATETC; }
  HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    out->ptd = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override {
    return OLE_E_ADVISENOTSUPPORTED;
  }
  HRESULT STDMETHODCALLTYPE DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

 private:
  // Released by ReleaseStgMedium in place of the memory: counts and frees it.
  class MediumRelease final : public IUnknown {
   public:
    MediumRelease(TestData* owner, HGLOBAL memory) : owner_(owner), memory_(memory) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
      if (iid == IID_IUnknown) {
        *object = this;
        AddRef();
        return S_OK;
      }
      *object = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
      if (--references_) return references_;
      if (memory_) {
        if (GlobalFlags(memory_) & GMEM_LOCKCOUNT) ++owner_->lockedAtRelease;
        GlobalFree(memory_);
      }
      --owner_->outstanding;
      delete this;
      return 0;
    }

   private:
    TestData* owner_;
    HGLOBAL memory_;
    ULONG references_ = 1;
  };

  const Entry* Find(const FORMATETC* request) const {
    for (const auto& entry : entries_)
      if (entry.format == request->cfFormat && entry.index == request->lindex && (request->tymed & entry.tymed) &&
          request->dwAspect == DVASPECT_CONTENT)
        return &entry;
    return nullptr;
  }

  std::vector<Entry> entries_;
};

// The bytes of what drag sources offer, as the tests build them.
namespace dropdata {

inline CLIPFORMAT Format(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }
inline std::string Wide(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}
inline std::string WideZ(const std::wstring& text) { return Wide(text) + std::string(2, '\0'); }
// A format's name for a message: registered ones by their name, the system's by number.
inline std::wstring FormatName(CLIPFORMAT format) {
  wchar_t name[256];  // the longest name a format can have, with its NUL
  const int length = GetClipboardFormatNameW(format, name, 256);
  return length > 0 ? std::wstring(name, static_cast<size_t>(length)) : L"#" + std::to_wstring(format);
}

// An Internet shortcut's content in UTF-16 with its mark.
inline std::string ShortcutUtf16(const std::wstring& url) {
  return "\xFF\xFE" + Wide(std::wstring(L"[InternetShortcut]\r\nURL=") + url + L"\r\n");
}
// A FILEGROUPDESCRIPTORW of one file.
inline std::string DescriptorW(const std::wstring& name) {
  FILEGROUPDESCRIPTORW group{};
  group.cItems = 1;
  lstrcpynW(group.fgd[0].cFileName, name.c_str(), MAX_PATH);
  return std::string(reinterpret_cast<const char*>(&group), sizeof group);
}
// A CF_HDROP block (DROPFILES) of one path.
inline std::string DropFiles(const std::wstring& path) {
  DROPFILES header{};
  header.pFiles = sizeof header;
  header.fWide = TRUE;
  return std::string(reinterpret_cast<const char*>(&header), sizeof header) + WideZ(path) + std::string(2, '\0');
}

}  // namespace dropdata
