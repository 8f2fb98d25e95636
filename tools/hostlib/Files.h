// Files written so that a failure leaves nothing half-written: everything goes under a
// temporary name beside the target (the same folder, so the final rename cannot cross devices)
// and is renamed into place only when whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vyr::host {

// ".NAME.part-PID" beside `path`.
std::string TemporaryNameFor(const std::string& path);

// Writes `bytes` to `path` through a temporary file and a rename.
void WriteFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes);

// The steps, for writers that keep a file open or write several. Each failure is an error
// "cannot write TARGET: reason".
[[noreturn]] void FailWrite(const std::string& target, const std::string& why);
// Creates `temporary` empty; it must not exist yet. Proves the folder is writable.
void CreateExclusive(const std::string& temporary, const std::string& target);
// Writes `bytes` to `temporary`, which is removed again when that fails.
void WriteBytes(const std::string& temporary, const std::string& target, const std::vector<uint8_t>& bytes);
// Renames `temporary` to `target`, or removes it when that fails.
void RenameIntoPlace(const std::string& temporary, const std::string& target);

}  // namespace vyr::host
