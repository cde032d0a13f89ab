// UTF-8 and the UTF-16 of Windows' own calls, both ways (Windows only).
#pragma once

#include <string>

std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& wide);
