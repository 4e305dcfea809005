#include "components/DropURLTarget_win.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "ZEV/Ansi_win.h"
#include "ZEV/Files_win.h"
#include "ZEV/Win32Error.h"
#include "components/LinkData.h"

namespace {

// Dropped data is read into memory; a link is a few hundred bytes, so a
// larger block is cut here instead of taking the memory it asks for.
constexpr size_t kMaxDropBytes = 1 << 20;

std::string ReadGlobal(HGLOBAL memory) {
  const GlobalLockGuard lock(memory);
  if (!lock.data()) return {};
  return std::string(static_cast<const char*>(lock.data()), std::min<size_t>(lock.size(), kMaxDropBytes));
}

std::string ReadStream(IStream* stream) {
  // A source may hand out a stream it has just written, positioned at its end.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  std::string bytes;
  char buffer[4096];
  ULONG got = 0;
  while (bytes.size() < kMaxDropBytes && SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0)
    bytes.append(buffer, got);
  return bytes.substr(0, kMaxDropBytes);
}

std::string ReadFileBytes(const std::wstring& path) {
  const UniqueFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  try {
    return ReadToEnd(file.get(), kMaxDropBytes, path);
  } catch (const Win32Error&) {
    return {};  // a file that cannot be read gives no link, like one that cannot be opened
  }
}

CLIPFORMAT Registered(const wchar_t* name) { return static_cast<CLIPFORMAT>(RegisterClipboardFormatW(name)); }

// The bytes of one format, from memory or a stream; none when not offered.
std::optional<std::string> Bytes(IDataObject* data, CLIPFORMAT format, LONG index = -1) {
  FORMATETC request{format, nullptr, DVASPECT_CONTENT, index, TYMED_HGLOBAL | TYMED_ISTREAM};
  STGMEDIUM received{};
  if (FAILED(data->GetData(&request, &received))) return std::nullopt;
  const UniqueStgMedium medium(received);
  if (received.tymed == TYMED_HGLOBAL) return ReadGlobal(received.hGlobal);
  if (received.tymed == TYMED_ISTREAM && received.pstm) return ReadStream(received.pstm);
  return std::nullopt;
}

std::wstring WideText(IDataObject* data, CLIPFORMAT format) {
  const auto bytes = Bytes(data, format);
  return bytes ? CutAtNul(TextFromUtf16LE(*bytes)) : std::wstring();
}

std::wstring AnsiText(IDataObject* data, CLIPFORMAT format) {
  const auto bytes = Bytes(data, format);
  return bytes ? CutAtNul(AnsiToText(*bytes)) : std::wstring();
}

// Each reader below fills what is still missing of link from one format and
// asks for nothing that could only give what is already known.

void TakeIfMissing(std::wstring& field, std::wstring value) {
  if (field.empty()) field = std::move(value);
}

void ReadWideUrl(IDataObject* data, DroppedLink& link) {
  if (link.url.empty()) link.url = WideText(data, Registered(L"UniformResourceLocatorW"));
}

void ReadAnsiUrl(IDataObject* data, DroppedLink& link) {
  if (link.url.empty()) link.url = AnsiText(data, Registered(L"UniformResourceLocator"));
}

// Plain text counts only when it names a link.
void TakeTextUrl(DroppedLink& link, std::wstring text) {
  if (LooksLikeUrl(text)) link.url = std::move(text);
}

void ReadUnicodeText(IDataObject* data, DroppedLink& link) {
  if (link.url.empty()) TakeTextUrl(link, WideText(data, CF_UNICODETEXT));
}

void ReadAnsiText(IDataObject* data, DroppedLink& link) {
  if (link.url.empty()) TakeTextUrl(link, AnsiText(data, CF_TEXT));
}

void ReadMozUrl(IDataObject* data, DroppedLink& link) {
  const auto bytes = Bytes(data, Registered(L"text/x-moz-url"));
  if (!bytes) return;
  MozUrl moz = ParseMozUrl(*bytes);
  TakeIfMissing(link.url, std::move(moz.url));
  TakeIfMissing(link.title, std::move(moz.title));
}

// A dragged .url file: its name is the title, its first path on the disk
// holds the URL. The file may be on a slow share or still in the cloud, and
// the drag source waits while it is read: it is opened only for a URL that
// no format before it gave.
void ReadDroppedFile(IDataObject* data, DroppedLink& link) {
  const auto bytes = Bytes(data, CF_HDROP);
  if (!bytes) return;
  const std::wstring path = FirstDroppedFile(*bytes, AnsiToText);
  if (!HasUrlExtension(path)) return;
  TakeIfMissing(link.title, NameWithoutExtension(path));
  if (link.url.empty()) link.url = ShortcutUrlFromBytes(ReadFileBytes(path), AnsiToText);
}

// A virtual .url file: the descriptor names it, "FileContents" holds it. The
// source may make the contents only when asked, so they too are asked for
// only while the URL is missing.
void ReadDescriptor(IDataObject* data, DroppedLink& link, bool wide) {
  const auto bytes = Bytes(data, Registered(wide ? L"FileGroupDescriptorW" : L"FileGroupDescriptor"));
  if (!bytes) return;
  const std::wstring name = FirstDescriptorName(*bytes, wide, AnsiToText);
  if (!HasUrlExtension(name)) return;
  TakeIfMissing(link.title, NameWithoutExtension(name));
  if (!link.url.empty()) return;
  const auto content = Bytes(data, Registered(L"FileContents"), 0);
  if (content) link.url = ShortcutUrlFromBytes(*content, AnsiToText);
}

void ReadWideDescriptor(IDataObject* data, DroppedLink& link) { ReadDescriptor(data, link, true); }
void ReadAnsiDescriptor(IDataObject* data, DroppedLink& link) { ReadDescriptor(data, link, false); }

// Copy or link, as the source allows; nothing without a URL.
DWORD ChooseEffect(const DroppedLink& link, DWORD allowed) {
  if (link.url.empty()) return DROPEFFECT_NONE;
  if (allowed & DROPEFFECT_COPY) return DROPEFFECT_COPY;
  if (allowed & DROPEFFECT_LINK) return DROPEFFECT_LINK;
  return DROPEFFECT_NONE;
}

}  // namespace

DroppedLink ReadDroppedLink(IDataObject* data) {
  // Unicode sources first, then their ANSI twins; the first URL and the first
  // title found win, each on its own, as a browser offers the address in one
  // format and the title (as a file name) in another. Reading stops once both
  // are known.
  using Reader = void (*)(IDataObject*, DroppedLink&);
  constexpr Reader readers[] = {ReadWideUrl,     ReadMozUrl,  ReadDroppedFile,    ReadWideDescriptor,
                                ReadUnicodeText, ReadAnsiUrl, ReadAnsiDescriptor, ReadAnsiText};
  DroppedLink link;
  for (const Reader read : readers) {
    if (!link.url.empty() && !link.title.empty()) break;
    read(data, link);
  }
  return link;
}

ComPtr<TDropURLTarget> TDropURLTarget::Create() { return ComPtr<TDropURLTarget>::Attach(new TDropURLTarget()); }

TDropURLTarget::~TDropURLTarget() = default;

bool TDropURLTarget::Register(HWND window) {
  if (window_ || FAILED(RegisterDragDrop(window, this))) return false;
  window_ = window;
  return true;
}

void TDropURLTarget::Revoke() {
  if (!window_) return;
  RevokeDragDrop(std::exchange(window_, nullptr));
}

HRESULT TDropURLTarget::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IDropTarget) {
    *object = static_cast<IDropTarget*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG TDropURLTarget::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references_)); }

ULONG TDropURLTarget::Release() {
  const LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT TDropURLTarget::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  try {
    entered_ = data ? ReadDroppedLink(data) : DroppedLink{};
    *effect = ChooseEffect(entered_, *effect);
    return S_OK;
  } catch (...) {
    entered_ = {};
    *effect = DROPEFFECT_NONE;
    return E_UNEXPECTED;
  }
}

HRESULT TDropURLTarget::DragOver(DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  *effect = ChooseEffect(entered_, *effect);
  return S_OK;
}

HRESULT TDropURLTarget::DragLeave() {
  entered_ = {};
  return S_OK;
}

HRESULT TDropURLTarget::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
  if (!effect) return E_INVALIDARG;
  // The handler may revoke the target: keep it alive to the end of the call.
  const ComPtr<TDropURLTarget> self = [this] {
    AddRef();
    return ComPtr<TDropURLTarget>::Attach(this);
  }();
  try {
    DroppedLink link = std::exchange(entered_, DroppedLink{});
    // Some sources render their data only when it is dropped.
    if (link.url.empty() && data) link = ReadDroppedLink(data);
    *effect = ChooseEffect(link, *effect);
    if (*effect == DROPEFFECT_NONE) return S_OK;
    FURL = std::move(link.url);
    FTitle = std::move(link.title);
    if (OnDrop) OnDrop();
    return S_OK;
  } catch (...) {
    *effect = DROPEFFECT_NONE;
    return E_UNEXPECTED;
  }
}
