// Link intake: a URL from the clipboard at start, and a dropped link.
#include "app/main.h"

#include <windows.h>

#include "ZEV/Foreground_win.h"
#include "ZEV/Handles_win.h"
#include "app/ControlIds.h"
#include "app/Dialogs_win.h"
#include "app/LinkIntake.h"

namespace {

// The clipboard is open only for this object's lifetime.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_;
};

// The whole clipboard text, lines and spaces included; empty when there is none.
std::wstring ClipboardText(HWND owner) {
  // The system also offers Unicode text when only ANSI text was copied.
  if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return {};
  const OpenedClipboard clipboard(owner);
  if (!clipboard.open()) return {};
  const GlobalLockGuard lock(GetClipboardData(CF_UNICODETEXT));  // the clipboard keeps the memory
  if (!lock.data()) return {};
  const std::wstring text(static_cast<const wchar_t*>(lock.data()), lock.size() / sizeof(wchar_t));
  return text.substr(0, text.find(L'\0'));
}

}  // namespace

void TmainForm::TakeUrlFromClipboard() {
  const std::wstring url = ClipboardUrl(ClipboardText(handle_));
  if (!url.empty()) SetControlText(IDC_EDIT_URL, url);
}

void TmainForm::DropURLTargetDrop() {
  ForceForegroundWindow(handle_);
  // With Tavo on top, the window below is the one the link came from.
  const std::wstring caption = ReadWindowCaption(NextVisibleWindow(handle_));
  SetControlText(IDC_EDIT_NAME, caption.empty() ? DropURLTarget->Title() : caption);
  SetControlText(IDC_EDIT_URL, DropURLTarget->URL());
}

void TmainForm::RegisterDropTarget() {
  auto target = TDropURLTarget::Create();
  target->OnDrop = [this] {
    try {
      DropURLTargetDrop();
    } catch (...) {
      ReportCurrentException(handle_);
    }
  };
  // Fails while OLE is not initialised: the program then runs without drops.
  if (target->Register(Control(IDC_PANEL1))) DropURLTarget = std::move(target);
}

void TmainForm::RevokeDropTarget() {
  if (!DropURLTarget) return;
  DropURLTarget->Revoke();
  DropURLTarget.reset();
}
