// Where per-user files of the plugin live, and the file calls that reach them. Paths are
// held as UTF-8; on Windows they become UTF-16 for the file functions (text that is not
// valid UTF-8 is read in the ANSI code page instead), elsewhere they are used as they are.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

#if defined(_WIN32)
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif

// The folders that may hold the plugin's per-user files ("perf_on", "perf.log"), best
// first, each ending in a path separator. Nothing checks that a folder exists.
//   Windows: the shell's documents folder + "\VyrFX\", then %OneDrive%, %USERPROFILE% and
//            %PUBLIC%, each + "\Documents\VyrFX\".
//   Elsewhere: the XDG documents folder (XDG_DOCUMENTS_DIR, else its line in
//            user-dirs.dirs) + "/VyrFX/", then $HOME/Documents/VyrFX/.
// A source that is missing or empty drops its candidate. Read afresh on every call.
std::vector<std::string> DocumentsFolderCandidates();

// True when the process environment holds the variable, whatever its value.
bool EnvironmentHas(const char* name);

NativePath ToNativePath(const std::string& utf8);
// True when the file's status can be read.
bool PathExists(const NativePath& path);
// Opens for appending, bytes as they are (no newline translation); null on failure.
std::FILE* OpenForAppend(const NativePath& path);

#if !defined(_WIN32)
// The XDG_DOCUMENTS_DIR value of a user-dirs.dirs text with "$HOME" expanded; empty when
// the text names no usable folder (missing line, a relative path, $HOME unknown).
std::string XdgDocumentsDirFromUserDirs(const std::string& text, const std::string& home);
#endif

}  // namespace platform
