// Windows shortcut (.lnk) files written directly in the Shell Link binary format, without the
// system's shell objects. Portable: the bytes are the same whichever system builds them.
//
// The file is a 76-byte header, a LinkInfo block that names the target by its local path (in an
// ANSI form with "?" for every non-ASCII character, and in UTF-16), then the description, working
// folder, arguments (only when not empty) and icon location as counted UTF-16 strings, and a
// 4-byte terminal block. No target ID list, no relative path, no extra data blocks. Inputs are
// UTF-8; each invalid byte counts as one unknown character (U+FFFD, "?" in the ANSI path).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace vq {

// Header flags: HasLinkInfo, HasName, HasWorkingDir, HasIconLocation, IsUnicode, and
// HasArguments only when there are arguments.
inline constexpr std::uint32_t kLinkFlags = 0xD6;
inline constexpr std::uint32_t kLinkFlagsWithArgs = 0xF6;
inline constexpr size_t kLinkHeaderSize = 76;

// A counted string holds at most this many UTF-16 units; longer texts are cut there.
inline constexpr size_t kMaxLinkStringUnits = 0xFFFF;

// s as UTF-16LE (characters above U+FFFF as surrogate pairs), with a 0 unit at the end when nul.
Bytes u16bytes(std::string_view s, bool nul);

// The working folder for a Windows path: "/" read as "\", the text before the last "\" (a drive
// root keeps its "\": "C:\x.exe" gives "C:\"). Without such a "\": "\" for "\x.exe", "C:." for
// "C:x.exe", "." for a bare name.
std::string winDir(std::string_view p);

// The whole .lnk file for the program target started with args, showing the icon from icon and
// desc as its comment.
Bytes shellLink(std::string_view target, std::string_view args, std::string_view icon, std::string_view desc);

// Writes shellLink(...) to the file lnk, replacing it in one step through "<lnk>.tmp" (owner-only),
// after creating its folder when missing. False when any step fails; an existing file then stays.
bool writeShortcut(const std::string& lnk, std::string_view target, std::string_view args,
                   std::string_view icon, std::string_view desc);

}  // namespace vq
