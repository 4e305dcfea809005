// The utility unit: known folders, the per-user data folder, file checks,
// the guarded save and the shell call, window placement, the foreground
// window and captions. One include for all of it; each module's declarations
// sit in the header beside its code.
#pragma once

#include "ZEV/Ansi_win.h"
#include "ZEV/Files_win.h"
#include "ZEV/Folders_win.h"
#include "ZEV/Foreground_win.h"
#include "ZEV/IniFile.h"
#include "ZEV/IniFile_win.h"
#include "ZEV/Placement.h"
#include "ZEV/Placement_win.h"
#include "ZEV/SafeWrite_win.h"
#include "ZEV/Shell_win.h"
#include "ZEV/TextEncoding.h"
#include "ZEV/TextRules.h"
