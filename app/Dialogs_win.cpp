#include "app/Dialogs_win.h"

#include <algorithm>
#include <new>
#include <vector>

#include "ZEV/Win32Error.h"
#include "app/Texts.h"

void ShowErrorBox(HWND owner, const std::wstring& text) {
  MessageBoxW(owner, text.c_str(), texts::kAppTitle, MB_OK | MB_ICONERROR);
}

void ReportCurrentException(HWND owner) noexcept {
  try {
    try {
      throw;
    } catch (const Win32Error& error) {
      ShowErrorBox(owner, error.message());
    } catch (const std::bad_alloc&) {
      ShowErrorBox(owner, SystemMessage(ERROR_NOT_ENOUGH_MEMORY));
    } catch (const std::exception& error) {
      const std::string what = error.what();
      ShowErrorBox(owner, std::wstring(what.begin(), what.end()));
    }
  } catch (...) {
    // Nothing more can be said; the program goes on.
  }
}

bool AskYesNo(HWND owner, const std::wstring& text) {
  return MessageBoxW(owner, text.c_str(), texts::kAppTitle, MB_YESNO | MB_ICONWARNING) == IDYES;
}

namespace {

// An in-memory dialog template: the text as a static control and an OK button.
// Sizes are set when the dialog opens, from the measured text.
class InformationTemplate {
 public:
  InformationTemplate() {
    Align();
    AddDword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT);
    AddDword(0);  // extended style
    Add(2);       // items
    Add(0), Add(0), Add(100), Add(40);
    Add(0), Add(0);  // no menu, default class
    AddText(texts::kAppTitle);
    Add(9);
    AddText(L"MS Shell Dlg 2");
    AddItem(WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kInformationTextId, 0x0082);
    AddItem(WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, IDOK, 0x0080, L"OK");
  }
  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Add(WORD w) { words_.push_back(w); }
  void AddDword(DWORD d) { Add(LOWORD(d)), Add(HIWORD(d)); }
  void AddText(const wchar_t* text) {
    for (; *text; ++text) Add(static_cast<WORD>(*text));
    Add(0);
  }
  void Align() {
    if (words_.size() % 2) Add(0);
  }
  void AddItem(DWORD style, WORD id, WORD atom, const wchar_t* text = L"") {
    Align();
    AddDword(style);
    AddDword(0);
    Add(0), Add(0), Add(10), Add(10);
    Add(id);
    Add(0xFFFF), Add(atom);
    AddText(text);
    Add(0);  // no creation data
  }
  std::vector<WORD> words_;
};

SIZE MeasureText(HWND control, const std::wstring& text) {
  const HDC dc = GetDC(control);
  const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT rect{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  return {rect.right, rect.bottom};
}

void ArrangeInformation(HWND dialog, HWND owner, const std::wstring& text) {
  const HWND label = GetDlgItem(dialog, kInformationTextId);
  const HWND ok = GetDlgItem(dialog, IDOK);
  SetWindowTextW(label, text.c_str());
  RECT unit{0, 0, 7, 14};  // dialog units: margin, button height
  MapDialogRect(dialog, &unit);
  const int margin = unit.right, buttonHeight = unit.bottom, buttonWidth = unit.right * 8;
  const SIZE textSize = MeasureText(label, text);
  const int clientWidth = std::max<int>(textSize.cx, buttonWidth) + 2 * margin;
  const int clientHeight = textSize.cy + buttonHeight + 3 * margin;
  MoveWindow(label, margin, margin, textSize.cx, textSize.cy, FALSE);
  MoveWindow(ok, (clientWidth - buttonWidth) / 2, clientHeight - margin - buttonHeight, buttonWidth, buttonHeight,
             FALSE);

  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, GetWindowLongW(dialog, GWL_STYLE), FALSE, GetWindowLongW(dialog, GWL_EXSTYLE));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor);
  const RECT& work = monitor.rcWork;
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;
  SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK InformationProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  try {
    switch (message) {
      case WM_INITDIALOG:
        ArrangeInformation(dialog, GetWindow(dialog, GW_OWNER), *reinterpret_cast<const std::wstring*>(lParam));
        return TRUE;
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, IDOK);
        return TRUE;
    }
  } catch (...) {
    ReportCurrentException(dialog);
  }
  return FALSE;
}

}  // namespace

void ShowInformation(HWND owner, const std::wstring& text) {
  static const InformationTemplate dialogTemplate;
  const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.get(), owner,
                                                 InformationProc, reinterpret_cast<LPARAM>(&text));
  ThrowLastErrorIf(result == -1);
}
