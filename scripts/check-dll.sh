#!/usr/bin/env bash
# Sourced by build-windows.sh and test-package.sh (needs MinGW-w64's objdump).
MINGW="${MINGW:-x86_64-w64-mingw32}"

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
