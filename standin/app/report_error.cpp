/*
 * Converts message text to UTF-8 and writes it to a C stream, and builds the parts messages are
 * made of: quoted values, the command's name, hints and help. WriteText converts from the system's
 * ANSI code page and passes the result to WriteUtf8, which expects UTF-8 already. Hints and help
 * both take the command's name from the environment.
 */
#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "commands.h"

std::string Utf8Of(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII is the same in both encodings. Empty text also returns here, so the calls below never
    // get a length of zero, which they treat as an error.
    if (ascii || GetACP() == CP_UTF8) return text;
    int wideCount = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideCount <= 0) return text;
    std::wstring wide(static_cast<size_t>(wideCount), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], wideCount);
    int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
    if (count <= 0) return text;
    std::string utf8(static_cast<size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, &utf8[0], count, nullptr, nullptr);
    return utf8;
}

void WriteUtf8(std::FILE* stream, const std::string& utf8) {
    std::fputs(utf8.c_str(), stream);
    std::fflush(stream);
}

void WriteText(std::FILE* stream, const std::string& text) { WriteUtf8(stream, Utf8Of(text)); }

void ReportError(const std::string& message) { WriteText(stderr, "zelvane-host: " + message + "\n"); }

namespace {

// Control characters as escapes, so that a quoted value stays on its line.
std::string Escaped(const std::string& value) {
    std::string escaped;
    for (char c : value) {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged; the unsigned copy keeps them from comparing as
        // negative.
        if (byte >= 0x20 && byte != 0x7F) {
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\t') {
            escaped += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            escaped += hex;
        }
    }
    return escaped;
}

}  // namespace

std::string Abridged(const std::string& value) {
    const size_t MAX_QUOTED_CHARS = 200;
    if (value.size() <= MAX_QUOTED_CHARS) return Escaped(value);
    // 250 bytes give the first 100, "[50 characters left out]" and the last 100. Cutting comes
    // before escaping, so no escape is split.
    const size_t kept = MAX_QUOTED_CHARS / 2;
    return Escaped(value.substr(0, kept)) + " [" + std::to_string(value.size() - 2 * kept) + " characters left out] " +
           Escaped(value.substr(value.size() - kept));
}

std::string CommandName() {
    char name[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("ZELVANE_COMMAND", name, sizeof name);
    // Zero means unset or empty; a value too long for the buffer returns the size it needs.
    if (length == 0 || length >= sizeof name) return "zelvane-host";
    return name;
}

std::string TryHint(const std::string& words) { return "try '" + CommandName() + " " + words + "'"; }

void PrintHelp(std::FILE* stream, const char* text) {
    const std::string own = "zelvane-host ", name = CommandName() + " ";
    std::string help = text;
    // The search resumes after the inserted name, so a name that itself contains the searched text
    // cannot loop forever.
    for (size_t at = help.find(own); at != std::string::npos; at = help.find(own, at + name.size()))
        help.replace(at, own.size(), name);
    WriteText(stream, help);
}
