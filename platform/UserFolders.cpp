// Per-user folders and file calls on Windows (shell documents folder, UTF-16 file names)
// and on Linux and other POSIX systems (XDG documents folder, $HOME).
#include "platform/UserFolders.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace platform {

// ---- environment ----

bool EnvironmentHas(const char* name) {
#if defined(_WIN32)
    // The process environment itself, so a variable set by the host at run time counts;
    // a present variable reports a size of at least its terminator.
    return GetEnvironmentVariableA(name, nullptr, 0) > 0;
#else
    return std::getenv(name) != nullptr;
#endif
}

#if defined(_WIN32)

// ---- Windows ----

namespace {

// A variable's value as UTF-8, read in UTF-16 so user names outside the ANSI code page
// survive; empty when the variable is missing or empty.
std::string EnvironmentUtf8(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size <= 1) return std::string();
    std::wstring value(size, L'\0');
    const DWORD written = GetEnvironmentVariableW(name, &value[0], size);
    if (written == 0 || written >= size) return std::string();
    value.resize(written);
    return Utf8FromWide(value);
}

// The shell's documents folder, looked up once per process. shell32 is reached at run
// time so the plugin loads where the shell is absent.
const std::string& ShellDocumentsFolder() {
    static std::string folder;
    static std::once_flag once;
    std::call_once(once, [] {
        typedef HRESULT(WINAPI * GetFolderPathW)(HWND, int, HANDLE, DWORD, LPWSTR);
        constexpr int kPersonalFolder = 0x0005;  // CSIDL_PERSONAL: "Documents"
        constexpr DWORD kCurrentPath = 0;        // SHGFP_TYPE_CURRENT
        HMODULE shell = LoadLibraryW(L"shell32.dll");
        if (!shell) return;
        FARPROC proc = GetProcAddress(shell, "SHGetFolderPathW");
        if (proc) {
            auto getFolderPath = reinterpret_cast<GetFolderPathW>(reinterpret_cast<void*>(proc));
            wchar_t path[MAX_PATH + 1] = {};
            if (SUCCEEDED(getFolderPath(nullptr, kPersonalFolder, nullptr, kCurrentPath, path))) {
                path[MAX_PATH] = L'\0';
                folder = Utf8FromWide(path);
            }
        }
        FreeLibrary(shell);
    });
    return folder;
}

}  // namespace

std::vector<std::string> DocumentsFolderCandidates() {
    std::vector<std::string> candidates;
    const std::string& documents = ShellDocumentsFolder();
    if (!documents.empty()) candidates.push_back(documents + "\\VyrFX\\");
    for (const wchar_t* variable : {L"OneDrive", L"USERPROFILE", L"PUBLIC"}) {
        const std::string value = EnvironmentUtf8(variable);
        if (!value.empty()) candidates.push_back(value + "\\Documents\\VyrFX\\");
    }
    return candidates;
}

NativePath ToNativePath(const std::string& utf8) { return WideFromUtf8(utf8); }

bool PathExists(const NativePath& path) {
    return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::FILE* OpenForAppend(const NativePath& path) { return path.empty() ? nullptr : _wfopen(path.c_str(), L"ab"); }

#else

// ---- Linux and other POSIX systems ----

namespace {

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// "$HOME/x" and "$HOME" become the home folder; an absolute path stays; anything else
// (a relative path, or $HOME unknown) gives empty.
std::string ExpandHome(const std::string& path, const std::string& home) {
    if (path.compare(0, 5, "$HOME") == 0 && (path.size() == 5 || path[5] == '/'))
        return home.empty() ? std::string() : home + path.substr(5);
    if (!path.empty() && path[0] == '/') return path;
    return std::string();
}

std::string ReadSmallFile(const std::string& path) {
    std::string text;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return text;
    char buffer[4096];
    size_t got = 0;
    // user-dirs.dirs is a few hundred bytes; a huge file is not one.
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20))
        text.append(buffer, got);
    std::fclose(file);
    return text;
}

std::string WithSubfolder(std::string folder, const char* subfolder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder != "/") folder += '/';
    return folder + subfolder;
}

}  // namespace

std::string XdgDocumentsDirFromUserDirs(const std::string& text, const std::string& home) {
    static const char kKey[] = "XDG_DOCUMENTS_DIR";
    std::string found;
    size_t lineStart = 0;
    // Shell syntax, as xdg-user-dirs writes it: KEY="value" with backslash escapes; the
    // last assignment wins, as when the file is sourced.
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos) lineEnd = text.size();
        size_t p = text.find_first_not_of(" \t", lineStart);
        if (p != std::string::npos && p < lineEnd && text.compare(p, sizeof kKey - 1, kKey) == 0) {
            p = text.find_first_not_of(" \t", p + sizeof kKey - 1);
            if (p != std::string::npos && p < lineEnd && text[p] == '=') {
                p = text.find_first_not_of(" \t", p + 1);
                if (p != std::string::npos && p < lineEnd) {
                    const bool quoted = text[p] == '"';
                    if (quoted) ++p;
                    std::string value;
                    for (; p < lineEnd; ++p) {
                        char c = text[p];
                        if (quoted ? c == '"' : (c == ' ' || c == '\t' || c == '\r' || c == '#')) break;
                        if (c == '\\' && p + 1 < lineEnd) c = text[++p];
                        value += c;
                    }
                    found = ExpandHome(value, home);
                }
            }
        }
        lineStart = lineEnd + 1;
    }
    return found;
}

std::vector<std::string> DocumentsFolderCandidates() {
    std::vector<std::string> candidates;
    const std::string home = EnvironmentValue("HOME");

    std::string documents = ExpandHome(EnvironmentValue("XDG_DOCUMENTS_DIR"), home);
    if (documents.empty()) {
        // The user-dirs file lives in the XDG configuration folder, ~/.config unless set.
        std::string config = EnvironmentValue("XDG_CONFIG_HOME");
        if (config.empty() || config[0] != '/') config = home.empty() ? std::string() : home + "/.config";
        if (!config.empty()) documents = XdgDocumentsDirFromUserDirs(ReadSmallFile(config + "/user-dirs.dirs"), home);
    }
    if (!documents.empty()) candidates.push_back(WithSubfolder(documents, "VyrFX/"));
    if (!home.empty()) {
        std::string fallback = WithSubfolder(WithSubfolder(home, "Documents"), "VyrFX/");
        if (candidates.empty() || candidates.front() != fallback) candidates.push_back(std::move(fallback));
    }
    return candidates;
}

NativePath ToNativePath(const std::string& utf8) { return utf8; }

bool PathExists(const NativePath& path) {
    struct stat status;
    return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

std::FILE* OpenForAppend(const NativePath& path) { return path.empty() ? nullptr : std::fopen(path.c_str(), "ab"); }

#endif

}  // namespace platform
