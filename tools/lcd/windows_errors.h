#pragma once

// The system's words for a Windows error, as the simulator's messages show
// them.

#include "windows_text.h"

#include <string>

#include <windows.h>

// Without the full stop and line end that Windows puts after them.
inline std::string errorText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words(text != nullptr ? text : L"", length);
    LocalFree(text);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L'.' || words.back() == L' '))
        words.pop_back();
    return words.empty() ? "error " + std::to_string(error) : narrow(words);
}
