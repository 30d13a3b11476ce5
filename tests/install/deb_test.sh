#!/usr/bin/env bash
# Builds the Debian package as `cpack -G DEB` does in the build folder (into a scratch folder)
# and checks what it holds and what it depends on; then runs the command unpacked from it.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep -q on a pipe would end the writer early, which pipefail counts as a failure.
contains() { local text; text=$(cat); grep -q -- "$1" <<<"$text"; }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$scratch"/orvalis_*_*.deb)
[ "$(basename "$deb")" = "orvalis_0.1.0_$(dpkg --print-architecture).deb" ] || fail "package name $(basename "$deb")"

files=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./||')
for file in usr/bin/orvalis usr/include/OrvalisEngine.h usr/lib/libOrvalisEngine.so.0.1.0 usr/lib/libOrvalisEngine.so.0 \
    usr/lib/libOrvalisEngine.so usr/lib/pkgconfig/orvalis.pc usr/lib/cmake/Orvalis/OrvalisConfig.cmake \
    usr/lib/cmake/Orvalis/OrvalisConfigVersion.cmake usr/lib/cmake/Orvalis/OrvalisTargets.cmake \
    usr/share/man/man1/orvalis.1.gz usr/share/bash-completion/completions/orvalis; do
    grep -qx "$file" <<<"$files" || fail "the package lacks /$file"
done
# Nothing of the build: no tests, benchmarks or static libraries.
if grep -E 'test_|bench|\.a$' <<<"$files"; then fail "the package holds build-only files"; fi

# Depends: what the binaries link (from shlibdeps, with versions), plus the run-time GL driver.
depends=$(dpkg-deb -f "$deb" Depends)
for package in libc6 libstdc++6 libavcodec59 libavformat59 libavutil57 libswscale6 libswresample4 libglew2.2 \
    libopengl0 libegl1 libpng16-16 libegl-mesa0 libgl1-mesa-dri; do
    grep -qE "(^|, )${package//+/\\+}( \(>= [^)]*\))?(,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -q "libavcodec59 (>= " <<<"$depends" || fail "Depends carries no versions (shlibdeps did not run): $depends"
[ -n "$(dpkg-deb -f "$deb" Description)" ] || fail "no description"

# The unpacked command finds its library beside it and knows its version; the library is stripped.
dpkg-deb -x "$deb" "$scratch/root"
"$scratch/root/usr/bin/orvalis" --version | contains '^orvalis 0\.1\.0$' || fail "orvalis --version from the package"
if readelf -S "$scratch/root/usr/lib/libOrvalisEngine.so.0.1.0" | contains '\.symtab'; then fail "the library is not stripped"; fi
# apt can resolve what it declares (here, against the installed system and apt's lists).
if command -v apt-get >/dev/null; then
    plan=$(apt-get install -s "$deb" 2>&1) || fail "apt-get cannot install the package: $plan"
    contains "^Inst orvalis " <<<"$plan" || fail "apt-get would not install it: $plan"
fi
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"
