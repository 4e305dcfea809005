// What the test command tells the end-to-end tests through the environment:
// which Tavo.exe to test, and how much longer to wait on a slow machine (the
// 32-bit program runs under emulation there).
#pragma once

#include <chrono>
#include <string>

namespace e2e {

// TAVO_EXE when set, else the Tavo.exe beside the test program.
std::wstring TavoExePath();
// A timeout stretched by TAVO_TIMEOUT_SCALE (a whole number, 1 when unset).
std::chrono::milliseconds Stretched(std::chrono::milliseconds timeout);

}  // namespace e2e
