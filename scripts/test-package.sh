#!/usr/bin/env bash
# Builds the release packages (scripts/package.sh) and checks them as a user meets them:
# the .deb's files, its Depends and its version; its installed files unpacked into an
# empty root, every library they need found, and one frame rendered by the unpacked
# vyr-render with the unpacked plugin; the zip's files, guide and the DLL's exports and
# imports; the checksums. CI runs it after the Windows step, whose DLL it reuses.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DIST="${DIST:-$ROOT/dist}"
started=$SECONDS
bash "$ROOT/scripts/package.sh"
echo "package test: packages built $((SECONDS - started)) s"

failures=0
fail() { echo "package test: FAIL: $*" >&2; failures=$((failures + 1)); }
check() { local what="$1"; shift; "$@" >/dev/null 2>&1 || fail "$what"; }

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$DIST"
check "SHA256SUMS matches both files" sha256sum --check --strict SHA256SUMS
[[ $(wc -l <SHA256SUMS) -eq 2 ]] || fail "SHA256SUMS lists two files"

# ---- the Debian package ----
debs=(vyr-petla_*_amd64.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || { echo "package test: no single .deb in $DIST" >&2; exit 1; }
deb="${debs[0]}"
version="$(dpkg-deb --field "$deb" Version)"
[[ "$deb" == "vyr-petla_${version}_amd64.deb" ]] || fail "file name $deb carries the version $version"

contents="$(dpkg-deb --contents "$deb" | awk '{print $NF}')"
for path in ./usr/bin/vyr-render ./usr/bin/vyr-live ./usr/lib/ffgl/VyrPetla.so \
  ./usr/share/man/man1/vyr-render.1.gz ./usr/share/man/man1/vyr-live.1.gz ./usr/share/doc/vyr-petla/copyright \
  ./usr/share/doc/vyr-petla/README ./usr/share/doc/vyr-petla/changelog.gz; do
  grep -qx -- "$path" <<<"$contents" || fail "the .deb holds $path"
done
grep -q 'build\|/work/' <<<"$contents" && fail "the .deb holds nothing of the build tree"

depends="$(dpkg-deb --field "$deb" Depends)"
# From dpkg-shlibdeps: the C and C++ runtimes, FFmpeg's libraries, EGL, liblo (vyr-live's OSC); and the driver by hand.
for package in libc6 libstdc++6 libavcodec libavformat libswscale libegl1 libgl1-mesa-dri liblo7; do
  grep -q "\\b$package" <<<"$depends" || fail "Depends names $package: $depends"
done
# Every dependency resolves against this machine's installed packages (nothing is installed).
check "dpkg accepts the .deb's dependencies here" dpkg --dry-run --install "$deb"

# Unpacked into an empty root: a library found nowhere shows as "not found" in ldd.
root="$WORK/root"
dpkg-deb --extract "$deb" "$root"
own_licence="$(awk '/^Files: \*/ { own = 1 } own && /^License:/ { print $2; exit }' "$root/usr/share/doc/vyr-petla/copyright")"
[[ "$own_licence" == Expat ]] || fail "the copyright file gives the project's own code the MIT (Expat) licence, not '$own_licence'"
for binary in "$root/usr/bin/vyr-render" "$root/usr/bin/vyr-live" "$root/usr/lib/ffgl/VyrPetla.so"; do
  missing="$(ldd "$binary" | grep 'not found' || true)"
  [[ -z "$missing" ]] || fail "$(basename "$binary") finds its libraries: $missing"
  file "$binary" | grep -q 'not stripped' && fail "$(basename "$binary") is stripped"
done
[[ "$("$root/usr/bin/vyr-render" --version)" == "vyr-render $version" ]] ||
  fail "vyr-render --version says $version"
[[ "$("$root/usr/bin/vyr-live" --version)" == "vyr-live $version" ]] || fail "vyr-live --version says $version"
# The man pages as man shows them: every section, the version, and every option --help lists.
for tool in vyr-render vyr-live; do
  page="$root/usr/share/man/man1/$tool.1.gz"
  shown="$(MANWIDTH=100 man -l "$page" 2>"$WORK/man-warnings.txt")" || fail "man -l renders $tool(1)"
  [[ -s "$WORK/man-warnings.txt" ]] && fail "man -l renders $tool(1) without warnings: $(head -3 "$WORK/man-warnings.txt")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES ENVIRONMENT FILES "SEE ALSO"; do
    grep -qx "$section" <<<"$shown" || fail "$tool(1) has the section $section"
  done
  grep -q "Vyr Petla $version" <<<"$shown" || fail "$tool(1) names version $version"
  grep -q '/usr/lib/ffgl/VyrPetla.so' <<<"$shown" || fail "$tool(1) says where the plugin is"
  # Read whole first: grep -q stops reading early, and the tool's write into the closed pipe
  # would fail the pipeline under pipefail.
  help="$("$root/usr/bin/$tool" --help)"
  for option in $(grep -o -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    grep -qE -- "^ *(-[a-z], )?$option\b" <<<"$shown" || fail "$tool(1) describes $option, which --help lists"
  done
  grep -q 'lib/ffgl' <<<"$help" || fail "$tool --help says where the plugin is looked for"
done
# The guide in the doc folder gives each control with its default.
guide="$root/usr/share/doc/vyr-petla/README"
grep -q "Vyr Petla $version" "$guide" || fail "the guide names version $version"
grep -q 'Material *\[None\]' "$guide" || fail "the guide gives the controls' defaults"
grep -q '@' "$guide" && fail "the guide has no placeholder left"
zcat "$root/usr/share/doc/vyr-petla/changelog.gz" | grep -q "^$version" || fail "the changelog has an entry for $version"
# The unpacked tool finds the unpacked plugin by itself (../lib/ffgl beside /usr/bin).
"$root/usr/bin/vyr-render" builtin:dancer "$WORK/frame.png" --frames 1 --size 96x72 --quiet ||
  fail "the installed vyr-render renders a frame"
"$root/usr/bin/vyr-render" --list-params >"$WORK/params.txt" 2>&1 || fail "the installed vyr-render lists parameters"
awk 'length($0) > 100 { n++ } END { exit n > 0 }' "$WORK/params.txt" || fail "--list-params fits 100 columns"
grep -q "Vyr Petla (VYRP), FFGL 2.1 effect, 23 parameters" "$WORK/params.txt" ||
  fail "the installed plugin is the one found: $(head -1 "$WORK/params.txt")"
# Flowers in the picture: strong colours, which the bare performer has none of.
if [[ -s "$WORK/frame.png" ]]; then
  colourful="$(ffmpeg -loglevel error -i "$WORK/frame.png" -f rawvideo -pix_fmt rgb24 - | od -An -v -tu1 |
    tr -s ' ' '\n' | awk 'NF { c[n++ % 3] = $1; if (n % 3 == 0) { hi = c[0]; lo = c[0];
      for (i = 1; i < 3; i++) { if (c[i] > hi) hi = c[i]; if (c[i] < lo) lo = c[i] } if (hi - lo > 100) s++ } }
      END { print s + 0 }')"
  [[ "$colourful" -gt 50 ]] || fail "the rendered frame shows flowers ($colourful strongly coloured pixels)"
else
  fail "the installed vyr-render wrote $WORK/frame.png"
fi

# ---- the Windows zip ----
zip="VyrPetla-$version-windows-x64.zip"
[[ -f "$zip" ]] || fail "the zip is named $zip"
if [[ -f "$zip" ]]; then
  folder="VyrPetla-$version-windows-x64"
  listed="$(zipinfo -1 "$zip" | LC_ALL=C sort | paste -sd ' ')"
  expected="$folder/LICENSE.txt $folder/README.txt $folder/VyrPetla.dll $folder/licences/gcc-runtime.txt $folder/licences/glad.txt $folder/licences/mingw-w64.txt"
  [[ "$listed" == "$expected" ]] || fail "the zip holds exactly: $expected; it holds: $listed"
  unzip -q "$zip" -d "$WORK/zip"
  guide="$WORK/zip/$folder/README.txt"
  grep -q "Vyr Petla $version for Windows" "$guide" || fail "the guide names version $version"
  grep -q '@VERSION@' "$guide" && fail "the guide has no placeholder left"
  grep -q 'Documents\\VyrFX' "$guide" || fail "the guide names the performance log folder"
  grep -q 'Material *\[None\]' "$guide" || fail "the zip's guide gives the controls' defaults"
  grep -q 'Extra Effects' "$guide" || fail "the zip's guide names where common hosts look for plugins"
  [[ "$(grep -c $'\r$' "$guide")" -eq "$(wc -l <"$guide")" ]] || fail "the guide has Windows line ends"
  grep -q 'MIT License' "$WORK/zip/$folder/LICENSE.txt" || fail "the zip carries the MIT licence"
  grep -qi 'runtime library exception' "$WORK/zip/$folder/licences/gcc-runtime.txt" ||
    fail "the GCC licence carries the runtime library exception"
  source "$ROOT/scripts/check-dll.sh"
  check_module "$WORK/zip/$folder/VyrPetla.dll" "SetLogCallback plugMain" || fail "the zipped DLL's exports and imports"
  cmp -s "$WORK/zip/$folder/VyrPetla.dll" "$ROOT/build-windows/VyrPetla.dll" || fail "the zip holds the built DLL"
fi

echo "package test: whole step $((SECONDS - started)) s"
if ((failures)); then
  echo "package test: $failures failed" >&2
  exit 1
fi
echo "package test: passed"
