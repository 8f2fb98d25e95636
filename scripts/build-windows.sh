#!/usr/bin/env bash
# Cross-builds the Windows plugin, build-windows/VyrPetla.dll (Release, 64-bit), and the
# Windows test host with MinGW-w64, installing the toolchain when it is missing. Then checks
# that the DLL exports exactly plugMain and SetLogCallback and imports only system DLLs.
# Sourced by test-windows.sh; run on its own it just builds and checks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WINDOWS_BUILD_DIR="${WINDOWS_BUILD_DIR:-$ROOT/build-windows}"
MINGW=x86_64-w64-mingw32

source "$ROOT/scripts/packages.sh"
ensure_packages cmake ninja-build g++-mingw-w64-x86-64-posix python3-glad

cmake -S "$ROOT" -B "$WINDOWS_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$WINDOWS_BUILD_DIR" -j "$(nproc)"

# check_module FILE EXPECTED_EXPORTS: the exported names must be exactly the expected ones
# (in any order) and every imported DLL a part of Windows itself.
check_module() {
  local file="$1" expected="$2" dump exports imports dll bad=0
  dump="$("$MINGW-objdump" -p "$file")"
  exports="$(awk '/\[Ordinal\/Name Pointer\] Table/ {table=1; next} table && /^[ \t]*\[/ {print $NF; next} table {table=0}' \
    <<<"$dump" | LC_ALL=C sort | paste -sd ' ')"
  imports="$(awk '/DLL Name:/ {print $3}' <<<"$dump" | LC_ALL=C sort -fu | paste -sd ' ')"
  echo "$(basename "$file"): exports: ${exports:-none}; imports: $imports"
  if [[ "$exports" != "$expected" ]]; then
    echo "$(basename "$file"): expected exports '$expected'" >&2
    bad=1
  fi
  for dll in $imports; do
    case "${dll,,}" in
      kernel32.dll | msvcrt.dll | opengl32.dll | user32.dll | gdi32.dll | advapi32.dll | shell32.dll) ;;
      *) echo "$(basename "$file"): imports $dll, which Windows does not ship" >&2; bad=1 ;;
    esac
  done
  return $bad
}

check_module "$WINDOWS_BUILD_DIR/VyrPetla.dll" "SetLogCallback plugMain"
