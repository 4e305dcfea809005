// Every text the user sees, in one place.
#pragma once

namespace texts {

inline constexpr wchar_t kAppTitle[] = L"Tavo";
inline constexpr wchar_t kCaptionPrefix[] = L"Tavo - 作成場所 [";
inline constexpr wchar_t kCaptionSuffix[] = L"]";

inline constexpr wchar_t kButtonPlace[] = L"場所(&P)";
inline constexpr wchar_t kButtonExp[] = L"場所を開く(&O)";
inline constexpr wchar_t kButtonMake[] = L"作成(&M)";
inline constexpr wchar_t kButtonClear[] = L"クリア(&C)";
inline constexpr wchar_t kButtonExit[] = L"終了(&X)";
inline constexpr wchar_t kGroupName[] = L"[名前(&N)]";
inline constexpr wchar_t kGroupUrl[] = L"[URL(&U)]";
// What a screen reader says for each edit: its group's words and access key.
inline constexpr wchar_t kLabelName[] = L"名前(&N)";
inline constexpr wchar_t kLabelUrl[] = L"URL(&U)";

inline constexpr wchar_t kForbiddenName[] = L"ファイル名には次の文字は使えません。\r\n\\ / : * ? < > |";
inline constexpr wchar_t kExistsSuffix[] = L"は\r\n既に存在します。上書きしますか？";
inline constexpr wchar_t kMadeSuffix[] = L".urlを\r\n作成しました。";
inline constexpr wchar_t kNotMadeSuffix[] = L".urlを\r\n作成できませんでした。";
// Each followed by a line with the path of a file that Tavo could not delete.
inline constexpr wchar_t kLeftOldBytes[] = L"上書き前の内容が次のファイルに残っています。";
inline constexpr wchar_t kLeftNewBytes[] = L"新しい内容が次のファイルに残っています。";

// The buttons of the program's boxes, as the system's Japanese message box has them.
inline constexpr wchar_t kButtonOk[] = L"OK";
inline constexpr wchar_t kButtonYes[] = L"はい(&Y)";
inline constexpr wchar_t kButtonNo[] = L"いいえ(&N)";

inline constexpr wchar_t kPlacePrompt[] = L"作成する場所を指定してください。";
// Each after the name of a folder chosen in the browser that cannot be the place.
inline constexpr wchar_t kPlaceTooLong[] = L"は\r\nパスが長すぎるため、作成場所にできません。";
inline constexpr wchar_t kPlaceNotFileSystem[] =
    L"は\r\nファイル システム上のフォルダーではないため、作成場所にできません。";

}  // namespace texts
