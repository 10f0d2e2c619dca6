#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the Debian
# package, then checks what each holds and runs lintian on the package.
#   check_package.sh <build tree> <scratch folder> [<the web-process extension, under the prefix>]
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"; scratch=$(cd "$2" && pwd)
rm -rf "$scratch"
mkdir -p "$scratch"
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/quillmoor share/applications/quillmoor.desktop \
  share/icons/hicolor/32x32/apps/quillmoor.png share/icons/hicolor/128x128/apps/quillmoor.png \
  share/icons/hicolor/256x256/apps/quillmoor.png; do
  [ -f "$prefix/$file" ] || fail "the install lacks $file"
done
[ -x "$prefix/bin/quillmoor" ] || fail "the installed binary is not executable"
extension=${3:-}
if [ -n "$extension" ]; then
  [ -f "$prefix/$extension" ] || fail "the install lacks $extension"
fi
grep -qx 'Exec=quillmoor' "$prefix/share/applications/quillmoor.desktop" || fail "the desktop entry does not start quillmoor"
file "$prefix/share/icons/hicolor/256x256/apps/quillmoor.png" | grep -q '256 x 256' || fail "the 256x256 icon has another size"

(cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null)
deb=$scratch/deb/quillmoor_1.0.0-1_amd64.deb
[ -f "$deb" ] || fail "no $deb (made: $(ls "$scratch/deb"))"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/quillmoor ./usr/share/applications/quillmoor.desktop \
  ./usr/share/icons/hicolor/256x256/apps/quillmoor.png ./usr/share/doc/quillmoor/copyright \
  ./usr/share/doc/quillmoor/changelog.Debian.gz; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
if [ -n "$extension" ]; then
  grep -q " ./usr/$extension\$" <<<"$contents" || fail "the package lacks ./usr/$extension"
fi
[ "$(dpkg-deb -f "$deb" Version)" = "1.0.0-1" ] || fail "version $(dpkg-deb -f "$deb" Version)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libgtk-3-0 libwebkit2gtk-4.1-0 libc6; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# Debian's own checks: any error fails; warnings are shown.
command -v lintian >/dev/null || fail "lintian is not installed (./dev.sh installs it)"
as_root=()
[ "$(id -u)" -ne 0 ] || as_root=(--allow-root)
report=$(lintian "${as_root[@]}" "$deb" 2>&1) || true
[ -z "$report" ] || echo "$report"
! grep -q '^E: ' <<<"$report" || fail "lintian finds errors in the package"
echo "install and package hold what they should; Depends: $depends"
