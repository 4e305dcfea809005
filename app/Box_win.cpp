#include "app/Box_win.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "ZEV/Handles_win.h"
#include "ZEV/SystemFunction_win.h"
#include "app/BoxLayout.h"
#include "app/BoxText.h"
#include "app/Dpi_win.h"
#include "app/Texts.h"

// Sent by Windows 10 1703 and later to ask a window its size at another scale.
#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

// What the box shows, handed to its dialog procedure.
struct BoxRequest {
  const std::wstring& text;
  LPCWSTR systemIcon;
  std::vector<int> buttons;
  std::exception_ptr failure;  // what stopped the box
  bool shown = false;          // the box was there before it stopped
  UniqueGdiObject font;        // the system's message font at the box's scale
  UniqueIcon icon;             // the icon drawn for the box's scale, when one was made
  // The plan whose size the box answered for a new scale, applied when the
  // scale changes.
  std::optional<ScaledPlan> answered;
};

const wchar_t* ButtonCaption(int id) {
  switch (id) {
    case IDYES: return texts::kButtonYes;
    case IDNO: return texts::kButtonNo;
  }
  return texts::kButtonOk;
}

// An in-memory dialog template with the box's controls. Sizes are set when
// the box opens, from the measured text.
class BoxTemplate {
 public:
  explicit BoxTemplate(const BoxRequest& request) {
    const bool icon = request.systemIcon != nullptr;
    AddDword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT | DS_SETFOREGROUND);
    AddDword(0);  // extended style
    Add(static_cast<WORD>(request.buttons.size() + (icon ? 2 : 1)));
    Add(0), Add(0), Add(100), Add(40);
    Add(0), Add(0);  // no menu, default class
    AddText(texts::kAppTitle);
    Add(9);
    AddText(L"MS Shell Dlg 2");
    // The icon and the text form one group and the buttons another: the
    // arrow keys go round the buttons only.
    if (icon) AddItem(WS_CHILD | WS_VISIBLE | WS_GROUP | SS_ICON, kBoxIconId, kStatic);
    // Drawn as DrawText with DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX.
    AddItem(WS_CHILD | WS_VISIBLE | (icon ? 0 : WS_GROUP) | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kBoxTextId,
            kStatic);
    for (size_t i = 0; i < request.buttons.size(); ++i)
      AddItem(WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON),
              request.buttons[i], kButton, ButtonCaption(request.buttons[i]));
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  static constexpr WORD kButton = 0x0080, kStatic = 0x0082;
  void Add(WORD w) { words_.push_back(w); }
  void AddDword(DWORD d) { Add(LOWORD(d)), Add(HIWORD(d)); }
  void AddText(const wchar_t* text) {
    for (; *text; ++text) Add(static_cast<WORD>(*text));
    Add(0);
  }
  void AddItem(DWORD style, int id, WORD atom, const wchar_t* text = L"") {
    if (words_.size() % 2) Add(0);  // items start on a DWORD boundary
    AddDword(style);
    AddDword(0);
    Add(0), Add(0), Add(10), Add(10);
    Add(static_cast<WORD>(id));
    Add(0xFFFF), Add(atom);
    AddText(text);
    Add(0);  // no creation data
  }
  std::vector<WORD> words_;
};

// The system icon drawn at size; owned holds it when it was made for the box.
HICON LoadBoxIcon(LPCWSTR id, int size, UniqueIcon& owned) {
  using ScaleDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  static const auto scaleDown = SystemFunction<ScaleDown>(L"comctl32.dll", "LoadIconWithScaleDown");
  HICON icon = nullptr;
  if (scaleDown && SUCCEEDED(scaleDown(nullptr, id, size, size, &icon)) && icon) {
    owned.reset(icon);
    return icon;
  }
  owned.reset();
  return LoadIconW(nullptr, id);
}

// Windows scales a dialog's controls and fonts itself when its scale changes;
// the box lays itself out instead, in the message font at the new scale.
void KeepOwnDpiLayout(HWND dialog) {
  using DialogBehavior = BOOL(WINAPI*)(HWND, int, int);
  using ControlBehavior = BOOL(WINAPI*)(HWND, int, int);
  static const auto forDialog = SystemFunction<DialogBehavior>(L"user32.dll", "SetDialogDpiChangeBehavior");
  static const auto forControl = SystemFunction<ControlBehavior>(L"user32.dll", "SetDialogControlDpiChangeBehavior");
  constexpr int kDisableAll = 1;                  // DDC_DISABLE_ALL
  constexpr int kNoFontUpdateNoRelayout = 1 | 2;  // DCDC_DISABLE_FONTUPDATE | DCDC_DISABLE_RELAYOUT
  if (forDialog) forDialog(dialog, kDisableAll, kDisableAll);
  if (!forControl) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    forControl(child, kNoFontUpdateNoRelayout, kNoFontUpdateNoRelayout);
}

constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// A screen device context with a font selected, for measuring.
class MeasuringDc {
 public:
  explicit MeasuringDc(HFONT font) : dc_(GetDC(nullptr)), previous_(dc_ ? SelectObject(dc_, font) : nullptr) {}
  ~MeasuringDc() {
    if (!dc_) return;
    SelectObject(dc_, previous_);
    ReleaseDC(nullptr, dc_);
  }
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;

  // The text's size as the static draws it in at most maxWidth pixels.
  PixelSize Text(const std::wstring& text, int maxWidth) const {
    RECT rect{0, 0, maxWidth, 0};
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | kTextFormat);
    return {rect.right, rect.bottom};
  }
  int LineWidth(const wchar_t* text) const {
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc_, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE);
    return rect.right;
  }
  // The font's dialog base units, as the dialog manager computes them.
  PixelSize BaseUnits() const {
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc_, &metrics);
    SIZE alphabet{};
    GetTextExtentPoint32W(dc_, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
    return {std::max<int>((alphabet.cx / 26 + 1) / 2, 1), std::max<int>(metrics.tmHeight, 1)};
  }

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

ScreenRect WorkAreaOf(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
  return {info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

ScreenRect OwnerWorkArea(HWND owner) {
  return WorkAreaOf(owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                          : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
}

// The frame around an empty client area at dpi: what the window adds to its client.
PixelSize FrameSize(HWND dialog, UINT dpi) {
  const RECT frame = WindowRectForClient({0, 0}, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)),
                                         static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

int WidestCaption(const MeasuringDc& dc, const BoxRequest& request) {
  int widest = 0;
  for (const int id : request.buttons) widest = std::max(widest, dc.LineWidth(ButtonCaption(id)));
  return widest;
}

// The box laid out in font at dpi for the work area.
BoxPlan PlanFor(HWND dialog, const BoxRequest& request, HFONT font, UINT dpi, const ScreenRect& work) {
  const MeasuringDc dc(font);
  const BoxMetrics metrics =
      BoxMetricsFor(dc.BaseUnits(), request.systemIcon ? IconSize(dpi) : 0, WidestCaption(dc, request));
  const PixelSize frame = FrameSize(dialog, dpi);
  const PixelSize text = dc.Text(request.text, TextWidthLimit(metrics, frame, work));
  return PlanBox(metrics, static_cast<int>(request.buttons.size()), text, frame, work);
}

void MoveTo(HWND control, const ScreenRect& r) {
  MoveWindow(control, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
}

// Places the controls and the window, its top left corner at corner but
// within the work area.
void ApplyPlan(HWND dialog, const BoxRequest& request, const BoxPlan& plan, ScreenPoint corner,
               const ScreenRect& work) {
  if (request.systemIcon) MoveTo(GetDlgItem(dialog, kBoxIconId), plan.icon);
  MoveTo(GetDlgItem(dialog, kBoxTextId), plan.text);
  for (size_t i = 0; i < request.buttons.size(); ++i) MoveTo(GetDlgItem(dialog, request.buttons[i]), plan.buttons[i]);
  const ScreenPoint at = KeepWithin(corner, plan.window, work);
  SetWindowPos(dialog, nullptr, at.x, at.y, plan.window.width, plan.window.height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The controls were moved and given their font without drawing.
  RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// The system's message font at dpi; empty when the system does not say.
UniqueGdiObject MessageFontAt(UINT dpi) {
  LOGFONTW face{};
  return UniqueGdiObject(MessageFont(dpi, face) ? CreateFontIndirectW(&face) : nullptr);
}

HFONT BoxFont(HWND dialog) {
  return reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, kBoxTextId, WM_GETFONT, 0, 0));
}

// The text and buttons in the font the system's message boxes use at dpi;
// the font shown so far is freed once no control uses it.
void ApplyMessageFont(HWND dialog, BoxRequest& request, UINT dpi) {
  UniqueGdiObject font = MessageFontAt(dpi);
  if (!font) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  request.font = std::move(font);
}

void ApplyIcon(HWND dialog, BoxRequest& request, UINT dpi) {
  if (!request.systemIcon) return;
  UniqueIcon icon;
  const HICON shown = LoadBoxIcon(request.systemIcon, IconSize(dpi), icon);
  SendDlgItemMessageW(dialog, kBoxIconId, STM_SETICON, reinterpret_cast<WPARAM>(shown), 0);
  request.icon = std::move(icon);  // the icon shown so far is no longer drawn
}

bool HasButton(const BoxRequest& request, int id) {
  return std::find(request.buttons.begin(), request.buttons.end(), id) != request.buttons.end();
}

void OnBoxCommand(HWND dialog, const BoxRequest& request, int id) {
  // Esc and the close box stand for OK where OK is the only answer.
  if (id == IDCANCEL && request.buttons.size() == 1) id = request.buttons.front();
  if (HasButton(request, id)) EndDialog(dialog, id);
}

// The box as the system's message box copies itself.
std::wstring CopiedText(const BoxRequest& request) {
  std::vector<std::wstring> captions;
  for (const int id : request.buttons) captions.emplace_back(ButtonCaption(id));
  return BoxAsText(texts::kAppTitle, request.text, captions);
}

// Puts text on the clipboard as Unicode text; as with the system's box, a
// clipboard that cannot be had leaves things as they were.
void CopyToClipboard(HWND owner, const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return;
  {
    const GlobalLockGuard lock(memory.get());
    if (!lock.data()) return;
    std::memcpy(lock.data(), text.c_str(), bytes);
  }
  if (!OpenClipboard(owner)) return;
  if (EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
  CloseClipboard();
}

bool IsCopyKey(const MSG& message) {
  return message.message == WM_KEYDOWN && (message.wParam == 'C' || message.wParam == VK_INSERT) &&
         GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0;
}

// The dialog manager passes each message of the box's loop here first; while
// the box is open it is the only dialog on the thread.
LRESULT CALLBACK BoxKeyFilter(int code, WPARAM wParam, LPARAM lParam) {
  if (code == MSGF_DIALOGBOX) {
    const MSG& message = *reinterpret_cast<const MSG*>(lParam);
    if (IsCopyKey(message)) {
      SendMessageW(GetAncestor(message.hwnd, GA_ROOT), WM_COPY, 0, 0);
      return TRUE;
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

UINT SoundOf(LPCWSTR systemIcon) {
  if (systemIcon == IDI_ERROR) return MB_ICONERROR;
  if (systemIcon == IDI_WARNING) return MB_ICONWARNING;
  return 0;
}

void OnBoxOpen(HWND dialog, BoxRequest& request) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&request));
  KeepOwnDpiLayout(dialog);
  const UINT dpi = WindowDpi(dialog);
  ApplyMessageFont(dialog, request, dpi);
  ApplyIcon(dialog, request, dpi);
  // A question has no way out but its answers.
  if (!HasButton(request, IDOK)) EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  SetDlgItemTextW(dialog, kBoxTextId, request.text.c_str());
  const ScreenRect work = OwnerWorkArea(GetWindow(dialog, GW_OWNER));
  const BoxPlan plan = PlanFor(dialog, request, BoxFont(dialog), dpi, work);
  ApplyPlan(dialog, request, plan, CentredIn(work, plan.window), work);
  request.shown = true;
  // Heard only once the box is there: a box that fails leaves the sound to
  // the system's box that shows instead.
  if (const UINT sound = SoundOf(request.systemIcon)) MessageBeep(sound);
}

// The box's size at another scale, asked before the system says where the
// box goes; the box is laid out for the monitor it is on.
SIZE ScaledSize(HWND dialog, BoxRequest& request, UINT dpi) {
  const UniqueGdiObject font = MessageFontAt(dpi);
  const HFONT measuring = font ? reinterpret_cast<HFONT>(font.get()) : BoxFont(dialog);
  const ScreenRect work = WorkAreaOf(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST));
  request.answered = ScaledPlan{static_cast<int>(dpi), PlanFor(dialog, request, measuring, dpi, work)};
  return {request.answered->plan.window.width, request.answered->plan.window.height};
}

// Moved to a monitor with another scale: the message font and the icon for
// that scale, and the layout whose size was answered for it placed where the
// system suggests (laid out again where none was asked or it does not fit).
void OnBoxDpiChanged(HWND dialog, BoxRequest& request, UINT dpi, const RECT& suggested) {
  ApplyMessageFont(dialog, request, dpi);
  ApplyIcon(dialog, request, dpi);
  const ScreenRect work = WorkAreaOf(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST));
  const std::optional<ScaledPlan> answered = std::exchange(request.answered, std::nullopt);
  const BoxPlan plan = answered && Applies(*answered, static_cast<int>(dpi), work)
                           ? answered->plan
                           : PlanFor(dialog, request, BoxFont(dialog), dpi, work);
  ApplyPlan(dialog, request, plan, {suggested.left, suggested.top}, work);
}

INT_PTR HandleBoxMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    OnBoxOpen(dialog, *reinterpret_cast<BoxRequest*>(lParam));
    return TRUE;
  }
  auto* request = reinterpret_cast<BoxRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (!request) return FALSE;
  switch (message) {
    case WM_COMMAND: OnBoxCommand(dialog, *request, LOWORD(wParam)); return TRUE;
    case WM_COPY: CopyToClipboard(dialog, CopiedText(*request)); return TRUE;
    case WM_GETDPISCALEDSIZE:
      *reinterpret_cast<SIZE*>(lParam) = ScaledSize(dialog, *request, LOWORD(wParam));
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case WM_DPICHANGED:
      OnBoxDpiChanged(dialog, *request, HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    return HandleBoxMessage(dialog, message, wParam, lParam);
  } catch (...) {
    // The box cannot report about itself: ShowBox throws it.
    if (auto* request = reinterpret_cast<BoxRequest*>(GetWindowLongPtrW(dialog, DWLP_USER)))
      request->failure = std::current_exception();
    EndDialog(dialog, -1);
  }
  return FALSE;
}

}  // namespace

std::optional<int> ShowBox(HWND owner, const std::wstring& text, LPCWSTR systemIcon,
                           std::initializer_list<int> buttons) {
  BoxRequest request{text, systemIcon, buttons, nullptr, false, {}, {}, std::nullopt};
  const BoxTemplate dialogTemplate(request);
  const UniqueHook copyKeys(SetWindowsHookExW(WH_MSGFILTER, BoxKeyFilter, nullptr, GetCurrentThreadId()));
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.get(), owner, BoxProc,
                                                 reinterpret_cast<LPARAM>(&request));
  if (request.failure && request.shown) std::rethrow_exception(request.failure);
  // A hook may refuse the window without a code, so the result alone tells.
  if (request.failure || result <= 0) return std::nullopt;
  return static_cast<int>(result);
}
