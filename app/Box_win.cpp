#include "app/Box_win.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "ZEV/Handles_win.h"
#include "ZEV/Win32Error.h"
#include "app/Dpi_win.h"
#include "app/Texts.h"

namespace {

// What the box shows, handed to its dialog procedure.
struct BoxRequest {
  const std::wstring& text;
  LPCWSTR systemIcon;
  std::vector<int> buttons;
  std::exception_ptr failure;  // what stopped the box, thrown by ShowBox
  UniqueGdiObject font;        // the system's message font, while the box is open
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
    if (icon) AddItem(WS_CHILD | WS_VISIBLE | SS_ICON, kBoxIconId, kStatic);
    // Drawn as DrawText with DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX.
    AddItem(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL, kBoxTextId, kStatic);
    for (size_t i = 0; i < request.buttons.size(); ++i)
      AddItem(WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON), request.buttons[i],
              kButton, ButtonCaption(request.buttons[i]));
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

constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// The text's size as the static draws it in at most maxWidth pixels.
SIZE MeasureText(HWND label, const std::wstring& text, int maxWidth) {
  const HDC dc = GetDC(label);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  RECT rect{0, 0, maxWidth, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | kTextFormat);
  SelectObject(dc, previous);
  ReleaseDC(label, dc);
  return {rect.right, rect.bottom};
}

RECT WorkAreaOf(HWND owner) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  const HMONITOR handle = owner ? MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (!GetMonitorInfoW(handle, &monitor)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &monitor.rcWork, 0);
  return monitor.rcWork;
}

// The frame around an empty client area at the box's DPI: what the window
// adds to its client.
SIZE FrameSize(HWND dialog) {
  const RECT frame = WindowRectForClient({0, 0}, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)),
                                         static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), WindowDpi(dialog));
  return {frame.right - frame.left, frame.bottom - frame.top};
}

// Spacing in dialog units, so that it follows the box's font and DPI.
struct BoxMetrics {
  int margin, gap, buttonWidth, buttonHeight, icon;
};

BoxMetrics MetricsOf(HWND dialog, bool hasIcon) {
  RECT units{7, 4, 50, 14};  // margin, gap between buttons, button size
  MapDialogRect(dialog, &units);
  return {units.left, units.top, units.right, units.bottom, hasIcon ? GetSystemMetrics(SM_CXICON) : 0};
}

void PlaceButtons(HWND dialog, const std::vector<int>& buttons, const BoxMetrics& m, SIZE client) {
  const int count = static_cast<int>(buttons.size());
  const int row = count * m.buttonWidth + (count - 1) * m.gap;
  int left = (client.cx - row) / 2;
  for (const int id : buttons) {
    MoveWindow(GetDlgItem(dialog, id), left, client.cy - m.margin - m.buttonHeight, m.buttonWidth, m.buttonHeight,
               FALSE);
    left += m.buttonWidth + m.gap;
  }
}

// Sizes the box to its text within three quarters of the work area's width
// and all of its height, and centres it there.
void ArrangeBox(HWND dialog, HWND owner, const BoxRequest& request) {
  const HWND label = GetDlgItem(dialog, kBoxTextId);
  SetWindowTextW(label, request.text.c_str());
  const BoxMetrics m = MetricsOf(dialog, request.systemIcon != nullptr);
  const RECT work = WorkAreaOf(owner);
  const SIZE frame = FrameSize(dialog);
  const int workWidth = work.right - work.left, workHeight = work.bottom - work.top;
  const int textLeft = m.margin + (m.icon ? m.icon + m.margin : 0);
  const int maxTextWidth = std::max<int>(workWidth * 3 / 4 - frame.cx - textLeft - m.margin, m.buttonWidth);
  SIZE text = MeasureText(label, request.text, maxTextWidth);
  text.cy = std::min<LONG>(text.cy, workHeight - frame.cy - 3 * m.margin - m.buttonHeight);

  const int count = static_cast<int>(request.buttons.size());
  const int content = std::max<int>(text.cy, m.icon);
  const SIZE client{std::max<LONG>(textLeft + text.cx + m.margin, count * (m.buttonWidth + m.gap) + 2 * m.margin),
                    content + m.buttonHeight + 3 * m.margin};
  if (m.icon) {
    const HWND icon = GetDlgItem(dialog, kBoxIconId);
    SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconW(nullptr, request.systemIcon)), 0);
    MoveWindow(icon, m.margin, m.margin, m.icon, m.icon, FALSE);
  }
  MoveWindow(label, textLeft, m.margin + (content - text.cy) / 2, text.cx, text.cy, FALSE);
  PlaceButtons(dialog, request.buttons, m, client);

  const int width = std::min<int>(client.cx + frame.cx, workWidth);
  const int height = std::min<int>(client.cy + frame.cy, workHeight);
  SetWindowPos(dialog, nullptr, work.left + (workWidth - width) / 2, work.top + (workHeight - height) / 2, width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasButton(const BoxRequest& request, int id) {
  return std::find(request.buttons.begin(), request.buttons.end(), id) != request.buttons.end();
}

void OnBoxCommand(HWND dialog, int id) {
  const auto& request = *reinterpret_cast<const BoxRequest*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Esc and the close box stand for OK where OK is the only answer.
  if (id == IDCANCEL && request.buttons.size() == 1) id = request.buttons.front();
  if (HasButton(request, id)) EndDialog(dialog, id);
}

// The text and buttons in the font the system's message boxes use.
void ApplyMessageFont(HWND dialog, BoxRequest& request) {
  LOGFONTW face{};
  if (!MessageFont(WindowDpi(dialog), face)) return;
  request.font.reset(CreateFontIndirectW(&face));
  if (!request.font) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(request.font.get()), FALSE);
}

void OnBoxOpen(HWND dialog, BoxRequest& request) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&request));
  ApplyMessageFont(dialog, request);
  // A question has no way out but its answers.
  if (!HasButton(request, IDOK)) EnableMenuItem(GetSystemMenu(dialog, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  ArrangeBox(dialog, GetWindow(dialog, GW_OWNER), request);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_INITDIALOG: OnBoxOpen(dialog, *reinterpret_cast<BoxRequest*>(lParam)); return TRUE;
      case WM_COMMAND: OnBoxCommand(dialog, LOWORD(wParam)); return TRUE;
    }
  } catch (...) {
    // The box cannot report about itself: ShowBox throws it.
    if (auto* request = reinterpret_cast<BoxRequest*>(GetWindowLongPtrW(dialog, DWLP_USER)))
      request->failure = std::current_exception();
    EndDialog(dialog, -1);
  }
  return FALSE;
}

}  // namespace

int ShowBox(HWND owner, const std::wstring& text, LPCWSTR systemIcon, std::initializer_list<int> buttons) {
  BoxRequest request{text, systemIcon, buttons, nullptr, {}};
  const BoxTemplate dialogTemplate(request);
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.get(), owner, BoxProc,
                                                 reinterpret_cast<LPARAM>(&request));
  if (request.failure) std::rethrow_exception(request.failure);
  ThrowLastErrorIf(result <= 0);
  return static_cast<int>(result);
}
