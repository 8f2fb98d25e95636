// Temporary names, whole files and renames into place.
#include "hostlib/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "hostlib/Errors.h"

namespace vyr::host {

// Every write failure names the target the user asked for, never the temporary file.
[[noreturn]] void FailWrite(const std::string& path, const std::string& why) {
    throw ToolError("cannot write " + path + ": " + why);
}

void CreateExclusive(const std::string& temporary, const std::string& target) {
    // O_EXCL fails when the name already exists, so two runs never share a temporary file. The
    // file is closed at once, because this only reserves the name for a later open.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) FailWrite(target, std::strerror(errno));
    ::close(fd);
}

void WriteBytes(const std::string& temporary, const std::string& target, const std::vector<uint8_t>& bytes) {
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) FailWrite(target, std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // errno is saved before fclose can change it. A short write reports the write's error, and
    // otherwise the close's error is reported.
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written) {
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(written ? errno : savedErrno));
    }
}

void RenameIntoPlace(const std::string& temporary, const std::string& target) {
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int savedErrno = errno;
        std::remove(temporary.c_str());
        FailWrite(target, std::strerror(savedErrno));
    }
}

// The temporary file sits in the target's own folder, so the rename stays on one file system. For
// example, "out/a.mp4" in process 1234 becomes "out/.a.mp4.part-1234". The process id keeps
// concurrent runs apart.
std::string TemporaryNameFor(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + base + ".part-" + std::to_string(::getpid());
}


void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = TemporaryNameFor(path);
    WriteBytes(temporary, path, bytes);
    RenameIntoPlace(temporary, path);
}


}  // namespace vyr::host
