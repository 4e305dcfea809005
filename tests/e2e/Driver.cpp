#include "tests/e2e/Driver.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <iterator>
#include <stdexcept>
#include <thread>

#include "app/ControlIds.h"
#include "tests/e2e/RunSettings.h"

namespace e2e {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + Stretched(timeout);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
}

namespace {

constexpr wchar_t kUserShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

void SetStringValue(const wchar_t* keyPath, const wchar_t* name, const std::wstring& value, DWORD type) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
    throw std::runtime_error("cannot open a Shell Folders key");
  if (value.empty())
    RegDeleteValueW(key, name);
  else
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// A top-level window of the process with this class; null when there is none.
HWND FindTopLevel(DWORD process, const wchar_t* className, bool visibleOnly = true) {
  return FindTopLevelWindow(
      [&](HWND window) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        return owner == process && ClassName(window) == className;
      },
      visibleOnly);
}

constexpr wchar_t kDialogClass[] = L"#32770";

// What keeps a box from being modal to the main window; empty when it is.
std::string ModalFault(HWND box, HWND main) {
  if (!IsWindowEnabled(box)) return "the box is disabled";
  const HWND owner = GetWindow(box, GW_OWNER);
  if (!owner) return "the box has no owner";
  if (owner != main) return "the box is owned by a window of class " + ::testing::PrintToString(ClassName(owner));
  if (IsWindowEnabled(main)) return "the main window stays enabled while the box is open";
  return {};
}

void SendKeys(std::vector<INPUT> inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

INPUT Key(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

INPUT UnicodeKey(wchar_t c, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = c;
  input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
  return input;
}

}  // namespace

void SetFavorites(const std::wstring& folder) {
  SetStringValue(kUserShellFolders, L"Favorites", folder, REG_EXPAND_SZ);
  SetStringValue(kShellFolders, L"Favorites", folder, REG_SZ);
}

FavoritesGuard::FavoritesGuard(const std::wstring& folder)
    : userShellFolders_{Read(kUserShellFolders)}, shellFolders_{Read(kShellFolders)} {
  SetFavorites(folder);
}

FavoritesGuard::Saved FavoritesGuard::Read(const wchar_t* keyPath) {
  Saved saved;
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath, L"Favorites", RRF_RT_ANY | RRF_NOEXPAND, &saved.type, nullptr, &size) !=
      ERROR_SUCCESS)
    return {};
  saved.bytes.resize(size);
  if (RegGetValueW(HKEY_CURRENT_USER, keyPath, L"Favorites", RRF_RT_ANY | RRF_NOEXPAND, &saved.type, saved.bytes.data(),
                   &size) != ERROR_SUCCESS)
    throw std::runtime_error("cannot read a Favorites value");
  saved.bytes.resize(size);
  return saved;
}

void FavoritesGuard::PutBack(const wchar_t* keyPath, const Saved& saved) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0) return;
  if (saved.type == REG_NONE)
    RegDeleteValueW(key, L"Favorites");
  else
    RegSetValueExW(key, L"Favorites", 0, saved.type, reinterpret_cast<const BYTE*>(saved.bytes.data()),
                   static_cast<DWORD>(saved.bytes.size()));
  RegCloseKey(key);
}

FavoritesGuard::~FavoritesGuard() {
  PutBack(kUserShellFolders, userShellFolders_);
  PutBack(kShellFolders, shellFolders_);
}

std::wstring RoamingAppData() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring WindowText(HWND window) {
  DWORD_PTR length = 0;
  // Not SMTO_ABORTIFHUNG: a box shown by a program still starting up (slow
  // under emulation) counts as hung although it answers in time.
  const auto timeout = static_cast<UINT>(Stretched(5s).count());
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, timeout, &length)) return L"<no answer>";
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL, timeout,
                      &copied);
  text.resize(copied);
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring SystemText(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", text ? length : 0);
  LocalFree(text);
  message.erase(message.find_last_not_of(L"\r\n ") + 1);
  return message;
}

namespace {

struct WindowSearch {
  const std::function<bool(HWND)>* matches;
  bool visibleOnly;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<WindowSearch*>(lParam);
  if ((search->visibleOnly && !IsWindowVisible(window)) || !(*search->matches)(window)) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND FindTopLevelWindow(const std::function<bool(HWND)>& matches, bool visibleOnly) {
  WindowSearch search{&matches, visibleOnly, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DialogView ReadDialog(HWND dialog) {
  DialogView view;
  view.window = dialog;
  view.title = WindowText(dialog);
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring kind = ClassName(child);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    const int id = GetDlgCtrlID(child);
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON)
        view.hasIcon = true;
      else if (id == 0xFFFF)
        view.text = WindowText(child);
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0 && IsWindowVisible(child)) {
      view.buttons.push_back(id);
    }
  }
  return view;
}

bool IsPerMonitorDpiAware() {
  using GetContext = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using GetAwareness = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  const auto getContext = reinterpret_cast<GetContext>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetThreadDpiAwarenessContext")));
  const auto getAwareness = reinterpret_cast<GetAwareness>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
  return getContext && getAwareness && getAwareness(getContext()) == DPI_AWARENESS_PER_MONITOR_AWARE;
}

TavoProcess::TavoProcess(const std::wstring& workingFolder, StartMode mode) {
  // Every size and place a test reads from Tavo would be off at another scale.
  if (!IsPerMonitorDpiAware())
    throw std::runtime_error("this test program is not per-monitor DPI aware: link tests/common/PerMonitorDpi.rc");
  std::wstring command = L"\"" + TavoExePath() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  const DWORD flags = mode == StartMode::Suspended ? CREATE_SUSPENDED : 0;
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info_))
    throw std::runtime_error("cannot start Tavo.exe (error " + std::to_string(GetLastError()) + ")");
}

TavoProcess::~TavoProcess() {
  if (Running()) {
    if (main_ && IsWindow(main_)) PostMessageW(main_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(info_.hProcess, 5000) != WAIT_OBJECT_0) TerminateProcess(info_.hProcess, 1);
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

HWND TavoProcess::WaitForMainWindow(std::chrono::milliseconds timeout) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindTopLevel(id(), TAVO_MAIN_CLASS)) != nullptr; }, timeout);
  main_ = found;
  return main_;
}

HWND TavoProcess::Control(int id) const {
  if (HWND direct = GetDlgItem(main_, id)) return direct;
  return GetDlgItem(GetDlgItem(main_, IDC_PANEL1), id);
}

void TavoProcess::BringToFront() {
  SetForegroundWindow(main_);
  WaitUntil([&] { return GetForegroundWindow() == main_ && FocusedControl() != nullptr; }, 5s);
}

HWND TavoProcess::FocusedControl() const {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(main_, nullptr), &gui)) return nullptr;
  return gui.hwndFocus;
}

void TavoProcess::PressAccessKey(wchar_t letter) {
  const WORD key = static_cast<WORD>(towupper(letter));
  SendKeys({Key(VK_MENU, false), Key(key, false), Key(key, true), Key(VK_MENU, true)});
}

void TavoProcess::Type(const std::wstring& text) {
  for (wchar_t c : text) SendKeys({UnicodeKey(c, false), UnicodeKey(c, true)});
}

void TavoProcess::PressKey(WORD virtualKey) { SendKeys({Key(virtualKey, false), Key(virtualKey, true)}); }

void TavoProcess::Click(int controlId) {
  // A disabled button takes no click from a user; Wine's BM_CLICK would pass it on.
  if (!IsEnabled(controlId)) throw std::logic_error("clicking a disabled button");
  PostMessageW(Control(controlId), BM_CLICK, 0, 0);
}

void TavoProcess::SetText(int controlId, const std::wstring& text) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(Control(controlId), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                      &result);
}

HWND TavoProcess::WaitForDialog(std::chrono::milliseconds timeout) const {
  HWND box = nullptr;
  if (!WaitUntil([&] { return (box = FindTopLevel(id(), kDialogClass)) != nullptr; }, timeout)) return nullptr;
  // Before the window shows (a box from its creation) main_ is not known yet.
  const HWND main = main_ ? main_ : FindTopLevel(id(), TAVO_MAIN_CLASS, false);
  std::string fault;
  if (!WaitUntil([&] { return (fault = ModalFault(box, main)).empty(); }, 2s))
    ADD_FAILURE() << "box " << ::testing::PrintToString(WindowText(box))
                  << " is not modal to the main window: " << fault;
  return box;
}

bool TavoProcess::NoDialogOpen() const { return FindTopLevel(id(), kDialogClass) == nullptr; }

void TavoProcess::Answer(HWND dialog, int buttonId) {
  PostMessageW(GetDlgItem(dialog, buttonId), BM_CLICK, 0, 0);
  WaitUntil([&] { return !IsWindow(dialog); });
}

bool TavoProcess::WaitForExit(DWORD& exitCode, std::chrono::milliseconds timeout) {
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(Stretched(timeout).count())) != WAIT_OBJECT_0)
    return false;
  return GetExitCodeProcess(info_.hProcess, &exitCode) != FALSE;
}

bool TavoProcess::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

std::vector<std::wstring> ShellDisplayPath(const std::wstring& path) {
  PIDLIST_ABSOLUTE full = nullptr;
  if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &full, 0, nullptr))) return {};
  // Each prefix of the item list names one ancestor; the empty one is the Desktop.
  const auto* bytes = reinterpret_cast<const BYTE*>(full);
  std::vector<std::wstring> names;
  size_t length = 0;
  for (;;) {
    std::vector<BYTE> prefix(bytes, bytes + length);
    prefix.resize(length + sizeof(USHORT), 0);
    PWSTR name = nullptr;
    if (FAILED(SHGetNameFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(prefix.data()), SIGDN_NORMALDISPLAY, &name))) {
      names.clear();
      break;
    }
    names.push_back(name);
    CoTaskMemFree(name);
    const USHORT size = reinterpret_cast<const SHITEMID*>(bytes + length)->cb;
    if (size == 0) break;
    length += size;
  }
  CoTaskMemFree(full);
  return names;
}

void ListAncestors(const std::wstring& path) {
  for (size_t end = path.find(L'\\'); end != std::wstring::npos; end = path.find(L'\\', end + 1))
    FolderEntries(path.substr(0, end));
  FolderEntries(path);
}

namespace {

// A block of memory in another process, for messages that carry pointers.
class RemoteMemory {
 public:
  RemoteMemory(HWND window, size_t size) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, process);
    if (!process_) throw std::runtime_error("cannot open the browser's process");
    address_ = VirtualAllocEx(process_, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!address_) {
      CloseHandle(process_);
      throw std::runtime_error("cannot allocate in the browser's process");
    }
  }
  ~RemoteMemory() {
    VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    CloseHandle(process_);
  }
  RemoteMemory(const RemoteMemory&) = delete;
  RemoteMemory& operator=(const RemoteMemory&) = delete;

  BYTE* address() const { return static_cast<BYTE*>(address_); }
  bool Write(const void* data, size_t size, size_t offset = 0) const {
    return WriteProcessMemory(process_, address() + offset, data, size, nullptr) != FALSE;
  }
  bool Read(void* data, size_t size, const void* from) const {
    return ReadProcessMemory(process_, from, data, size, nullptr) != FALSE;
  }

 private:
  HANDLE process_ = nullptr;
  void* address_ = nullptr;
};

LRESULT SendTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

}  // namespace

FolderBrowser::FolderBrowser(HWND dialog)
    : window_(dialog), tree_(FindWindowExW(dialog, nullptr, WC_TREEVIEWW, nullptr)) {}

std::vector<std::wstring> FolderBrowser::StaticTexts() const {
  std::vector<std::wstring> texts;
  for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (_wcsicmp(ClassName(child).c_str(), L"Static") == 0 && IsWindowVisible(child))
      texts.push_back(WindowText(child));
  return texts;
}

HTREEITEM FolderBrowser::Next(HTREEITEM item, UINT relation) const {
  return reinterpret_cast<HTREEITEM>(SendTo(tree_, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

std::wstring FolderBrowser::ItemText(HTREEITEM item) const {
  constexpr int kChars = 1024;
  RemoteMemory remote(tree_, sizeof(TVITEMW) + kChars * sizeof(wchar_t));
  TVITEMW query{};
  query.mask = TVIF_TEXT | TVIF_HANDLE;
  query.hItem = item;
  query.pszText = reinterpret_cast<LPWSTR>(remote.address() + sizeof(TVITEMW));
  query.cchTextMax = kChars;
  remote.Write(&query, sizeof(query));
  if (!SendTo(tree_, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(remote.address()))) return L"<no item>";
  TVITEMW answer{};
  remote.Read(&answer, sizeof(answer), remote.address());
  std::wstring text(kChars, L'\0');
  remote.Read(text.data(), kChars * sizeof(wchar_t), answer.pszText);
  text.resize(wcsnlen(text.c_str(), kChars - 1));
  return text;
}

bool FolderBrowser::ReadsItems() const {
  const RemoteMemory remote(tree_, sizeof(DWORD));
  const DWORD written = 0x7a7a7a7a;
  DWORD read = 0;
  return remote.Write(&written, sizeof(written)) && remote.Read(&read, sizeof(read), remote.address()) &&
         read == written;
}

std::vector<std::wstring> FolderBrowser::SelectedPath() const {
  std::vector<std::wstring> path;
  for (HTREEITEM item = Next(nullptr, TVGN_CARET); item; item = Next(item, TVGN_PARENT))
    path.insert(path.begin(), ItemText(item));
  return path;
}

bool FolderBrowser::Select(const std::vector<std::wstring>& texts) const {
  HTREEITEM level = Next(nullptr, TVGN_ROOT);
  HTREEITEM found = nullptr;
  for (const auto& text : texts) {
    found = nullptr;
    for (HTREEITEM item = level; item && !found; item = Next(item, TVGN_NEXT))
      if (ItemText(item) == text) found = item;
    if (!found) return false;
    // The browser fills an item's children when it first expands.
    SendTo(tree_, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(found));
    level = Next(found, TVGN_CHILD);
  }
  if (!found) return false;
  SendTo(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
  return Next(nullptr, TVGN_CARET) == found;
}

bool FolderBrowser::Press(int buttonId) const {
  PostMessageW(GetDlgItem(window_, buttonId), BM_CLICK, 0, 0);
  return WaitUntil([&] { return !IsWindow(window_); });
}

}  // namespace e2e
