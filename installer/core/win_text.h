#pragma once
// UTF-8 <-> UTF-16 and system error texts for the Windows programs.
#ifdef _WIN32
#include <string>

namespace zelvo::install {

std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& utf16);
// The system's text for a Win32 error code, without the trailing line break.
std::string system_message(unsigned long code);

}  // namespace zelvo::install
#endif
