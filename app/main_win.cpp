#include "app/main.h"

#include <windows.h>

#include <commctrl.h>

#include <exception>
#include <utility>

#include "ZEV/Folders_win.h"
#include "ZEV/Shell_win.h"
#include "ZEV/TextRules.h"
#include "ZEV/Win32Error.h"
#include "app/ControlIds.h"
#include "app/Dialogs_win.h"
#include "app/Dpi_win.h"
#include "app/Layout.h"
#include "app/Panel_win.h"
#include "app/Shortcut.h"
#include "app/Texts.h"

namespace {

constexpr DWORD kMainStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kMainExStyle = 0;
constexpr UINT kShownMessage = WM_APP + 1;

void RegisterMainClass(HINSTANCE instance, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = TAVO_MAIN_CLASS;
  ThrowLastErrorIf(!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS);
}

const ControlSpec& SpecOf(int id) {
  for (const auto& entry : kMainLayout)
    if (entry.id == id) return entry;
  throw Win32Error(ERROR_INVALID_WINDOW_HANDLE);
}

RECT ToRect(const Bounds& b) { return {b.left, b.top, b.left + b.width, b.top + b.height}; }

SIZE LayoutClientSize(UINT dpi) {
  return {ScaleForDpi(kClientWidth, static_cast<int>(dpi)), ScaleForDpi(kClientHeight, static_cast<int>(dpi))};
}

const wchar_t* WindowClassOf(ControlKind kind) {
  switch (kind) {
    case ControlKind::Edit: return WC_EDITW;
    case ControlKind::Label: return WC_STATICW;
    case ControlKind::Button:
    case ControlKind::GroupBox:
    case ControlKind::Panel: break;
  }
  return WC_BUTTONW;
}

HWND CreateControl(const ControlSpec& entry, HWND parent, HINSTANCE instance) {
  const RECT r = ToRect(entry.bounds);
  if (entry.kind == ControlKind::Panel) return CreatePanel(parent, entry.id, r);
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  switch (entry.kind) {
    case ControlKind::Button: style |= WS_TABSTOP | BS_PUSHBUTTON; break;
    case ControlKind::GroupBox: style |= BS_GROUPBOX; break;
    case ControlKind::Label: style |= SS_LEFT; break;
    case ControlKind::Edit:
      style |= WS_TABSTOP | ES_AUTOHSCROLL;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::Panel: break;
  }
  return CreateWindowExW(exStyle, WindowClassOf(entry.kind), entry.caption, style, r.left, r.top, r.right - r.left,
                         r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), instance,
                         nullptr);
}

// One creation step that fails is reported, and the window still opens with
// everything the other steps set up.
template <typename Step>
void RunCreationStep(HWND owner, Step step) {
  try {
    step();
  } catch (...) {
    ReportCurrentException(owner);
  }
}

}  // namespace

void TmainForm::Create(HINSTANCE instance, int showCommand) {
  RegisterMainClass(instance, WindowProc);
  const HWND window = CreateWindowExW(kMainExStyle, TAVO_MAIN_CLASS, texts::kAppTitle, kMainStyle, kDesignLeft,
                                      kDesignTop, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (!window && creationFailure_) std::rethrow_exception(std::exchange(creationFailure_, nullptr));
  ThrowLastErrorIf(!window);
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  // What the user does not see yet waits until the window is up.
  PostMessageW(window, kShownMessage, 0, 0);
}

LRESULT CALLBACK TmainForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<TmainForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto* form = reinterpret_cast<TmainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY && form) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->handle_ = nullptr;
    form = nullptr;
  }
  if (!form) return DefWindowProcW(window, message, wParam, lParam);
  try {
    return form->HandleMessage(message, wParam, lParam);
  } catch (...) {
    ReportCurrentException(window);
    return 0;
  }
}

LRESULT TmainForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: return OnCreate();
    case kShownMessage: OnShown(); return 0;
    case WM_COMMAND: OnCommand(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_ACTIVATE: OnActivate(wParam); return 0;
    case WM_NEXTDLGCTL: OnNextDialogControl(wParam, lParam); return 0;
    case WM_GETDPISCALEDSIZE:
      *reinterpret_cast<SIZE*>(lParam) = WindowSizeForClient(handle_, LayoutClientSize(LOWORD(wParam)), LOWORD(wParam));
      return TRUE;
    case WM_DPICHANGED: OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam)); return 0;
    case WM_CLOSE:
      if (FormCloseQuery()) DestroyWindow(handle_);
      return 0;
    // Logoff is never held up: the position is saved once the session really ends.
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
      if (wParam) FormEndSession();
      return 0;
    case WM_DESTROY:
      RevokeDropTarget();
      // A window that never finished its creation ends no message loop: the
      // caller still has to report why.
      if (created_) PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(handle_, message, wParam, lParam);
}

// A window without all its controls would run half built: its creation fails
// instead, and Create throws what stopped it. The steps of FormCreate report
// their own errors and let the window open.
LRESULT TmainForm::OnCreate() {
  try {
    CreateControls();
    FormCreate();
  } catch (...) {
    creationFailure_ = std::current_exception();
    return -1;
  }
  created_ = true;
  return 0;
}

void TmainForm::OnCommand(int id, int code) {
  if (code == EN_CHANGE && (id == IDC_EDIT_NAME || id == IDC_EDIT_URL)) return EditChange();
  if (code != BN_CLICKED) return;
  switch (id) {
    case IDC_BUTTON_MAKE: return ButtonMakeClick();
    case IDC_BUTTON_PLACE: return ButtonPlaceClick();
    case IDC_BTN_CLEAR: return BtnClearClick();
    case IDC_BUTTON_EXIT: return ButtonExitClick();
    case IDC_BTN_EXP: return BtnExpClick();
  }
}

// Keeps the focused control across deactivation, as a dialog does.
void TmainForm::OnActivate(WPARAM state) {
  if (LOWORD(state) == WA_INACTIVE) {
    focusBeforeDeactivation_ = GetFocus();
    return;
  }
  HWND target = focusBeforeDeactivation_;
  if (!target || !IsChild(handle_, target)) target = GetNextDlgTabItem(handle_, nullptr, FALSE);
  if (target) SetFocus(target);
}

// The dialog manager moves the focus with this message, for example to the
// edit after a group box whose access key was pressed.
void TmainForm::OnNextDialogControl(WPARAM target, LPARAM isHandle) {
  const HWND next =
      LOWORD(isHandle) ? reinterpret_cast<HWND>(target) : GetNextDlgTabItem(handle_, GetFocus(), target != 0);
  if (next) SetFocus(next);
}

// OLE (drops, the folder browser, the shell) is started once the window shows:
// a posted message comes before any input, so no command can run without it.
void TmainForm::OnShown() {
  ole_.emplace();
  RegisterDropTarget();
}

// The suggested place, with the layout's own client area: the suggested size
// is the one answered to WM_GETDPISCALEDSIZE, or, where the system asks none,
// the frame scaled linearly, which a caption does not follow.
void TmainForm::OnDpiChanged(UINT dpi, const RECT& suggested) {
  ApplyLayout(dpi, {suggested.left, suggested.top});
  ApplyFont(dpi);
}

void TmainForm::CreateControls() {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(handle_, GWLP_HINSTANCE));
  for (const auto& entry : kMainLayout) {
    const HWND parent = entry.parentId ? Control(entry.parentId) : handle_;
    SetLastError(ERROR_SUCCESS);
    const HWND control = CreateControl(entry, parent, instance);
    // A hook may refuse a window without a code: the report still says what failed.
    if (!control) throw Win32Error(GetLastError() ? GetLastError() : ERROR_INVALID_WINDOW_HANDLE);
    if (entry.kind == ControlKind::Edit) SendMessageW(control, EM_SETLIMITTEXT, kEditTypingLimit, 0);
  }
  FolderDlg = std::make_unique<TFolderDlg>(handle_);
  fontFace_ = L"MS UI Gothic";
  const UINT dpi = WindowDpi(handle_);
  ApplyFont(dpi);
  RECT frame{};
  ThrowLastErrorIf(!GetWindowRect(handle_, &frame));
  ApplyLayout(dpi, {frame.left, frame.top});
}

void TmainForm::ApplyLayout(UINT dpi, POINT topLeft) {
  PlaceAroundClient(handle_, topLeft, LayoutClientSize(dpi), dpi);
  for (const auto& entry : kMainLayout) {
    const Bounds b = ScaleForDpi(entry.bounds, static_cast<int>(dpi));
    SetWindowPos(Control(entry.id), nullptr, b.left, b.top, b.width, b.height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void TmainForm::ApplyFont(UINT dpi) {
  LOGFONTW face{};
  face.lfHeight = ScaleForDpi(kFontHeight, static_cast<int>(dpi));
  face.lfCharSet = SHIFTJIS_CHARSET;
  face.lfQuality = DEFAULT_QUALITY;
  lstrcpynW(face.lfFaceName, fontFace_.c_str(), LF_FACESIZE);
  UniqueGdiObject font(CreateFontIndirectW(&face));
  ThrowLastErrorIf(!font);
  SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  for (const auto& entry : kMainLayout)
    SendMessageW(Control(entry.id), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  font_ = std::move(font);  // the old font is freed only once no control uses it
}

HWND TmainForm::Control(int id) const {
  const ControlSpec& entry = SpecOf(id);
  return GetDlgItem(entry.parentId ? Control(entry.parentId) : handle_, id);
}

std::wstring TmainForm::ControlText(int id) const {
  const HWND control = Control(id);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(control, text.data(), static_cast<int>(text.size()))));
  return text;
}

void TmainForm::SetControlText(int id, const std::wstring& text) { SetWindowTextW(Control(id), text.c_str()); }

void TmainForm::FormCreate() {
  RunCreationStep(handle_, [this] {
    const UINT dpi = WindowDpi(handle_);
    fontFace_ = MenuFontFace(dpi);
    ApplyFont(dpi);
  });
  RunCreationStep(handle_, [this] { RestoreWindowPosition(); });
  RunCreationStep(handle_, [this] { MSC = GetShellFolderPath(kFavoritesShellFolder); });
  SetWindowTextW(handle_, PlaceCaption(RemoveTrailingBackslash(MSC)).c_str());
  EnableWindow(Control(IDC_BUTTON_MAKE), FALSE);
  RunCreationStep(handle_, [this] { TakeUrlFromClipboard(); });
}

void TmainForm::EditChange() {
  const bool filled =
      GetWindowTextLengthW(Control(IDC_EDIT_NAME)) > 0 && GetWindowTextLengthW(Control(IDC_EDIT_URL)) > 0;
  EnableWindow(Control(IDC_BUTTON_MAKE), filled);
}

void TmainForm::BtnClearClick() {
  SetControlText(IDC_EDIT_NAME, L"");
  SetControlText(IDC_EDIT_URL, L"");
}

void TmainForm::ButtonExitClick() { PostMessageW(handle_, WM_CLOSE, 0, 0); }

void TmainForm::BtnExpClick() { ShellOpen(handle_, MSC, L"", L"", SW_SHOWNORMAL); }
