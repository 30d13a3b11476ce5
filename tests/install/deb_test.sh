#!/usr/bin/env bash
# Builds the Debian packages as `cpack -G DEB` does in the build folder (into a scratch folder)
# and checks them as Debian users expect: three packages (the command, the run-time library,
# the development files), each with its files, its Depends, the copyright file and changelog,
# the library in the multiarch folder, stripped binaries; then runs the command unpacked from
# them and builds the C example against the unpacked development package.
#   deb_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build_dir=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# grep -q on a pipe would end the writer early, which pipefail counts as a failure.
contains() { local text; text=$(cat); grep -q -- "$1" <<<"$text"; }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB"; }
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
version=0.1.0
made=$(cd "$scratch" && ls -- *.deb | sort | xargs)
wanted="liborvalisengine-dev_${version}_$arch.deb liborvalisengine0_${version}_$arch.deb orvalis_${version}_$arch.deb"
[ "$made" = "$wanted" ] || fail "cpack made '$made', not '$wanted'"
deb() { echo "$scratch/${1}_${version}_$arch.deb"; }

# Each package's files exactly (directories aside), so that nothing lands in the wrong one.
lib=usr/lib/$multiarch
declare -A files=(
    [liborvalisengine0]="$lib/libOrvalisEngine.so.0 $lib/libOrvalisEngine.so.$version"
    [liborvalisengine-dev]="usr/include/OrvalisEngine.h $lib/cmake/Orvalis/OrvalisConfig.cmake
        $lib/cmake/Orvalis/OrvalisConfigVersion.cmake $lib/cmake/Orvalis/OrvalisTargets-relwithdebinfo.cmake
        $lib/cmake/Orvalis/OrvalisTargets.cmake $lib/libOrvalisEngine.so $lib/pkgconfig/orvalis.pc"
    [orvalis]="usr/bin/orvalis usr/share/bash-completion/completions/orvalis usr/share/man/man1/orvalis.1.gz")
for package in liborvalisengine0 liborvalisengine-dev orvalis; do
    listed=$(dpkg-deb -c "$(deb $package)" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort | xargs)
    # The build type's name is in one CMake file; a build of another type names its own.
    listed=$(sed -E 's|OrvalisTargets-[a-z]+\.cmake|OrvalisTargets-relwithdebinfo.cmake|' <<<"$listed")
    expected=$(echo ${files[$package]} "usr/share/doc/$package/changelog.gz usr/share/doc/$package/copyright" |
        xargs -n1 | sort | xargs)
    [ "$listed" = "$expected" ] || fail "$package holds: $listed; wanted: $expected"
done

# Depends: the library's from what it links (shlibdeps, with versions); the others name the
# library of exactly this version; the command adds the GL driver it loads at run time.
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
has_depend() { grep -qE "(^|, )${2//+/\\+}( \([^)]*\))?(,|$)" <<<"$(field "$1" Depends)"; }
for package in libc6 libstdc++6 libavcodec59 libavformat59 libavutil57 libswscale6 libswresample4 libglew2.2 libopengl0; do
    has_depend liborvalisengine0 "$package" || fail "liborvalisengine0 Depends lacks $package: $(field liborvalisengine0 Depends)"
done
field liborvalisengine0 Depends | contains "libavcodec59 (>= " || fail "no versions in Depends (shlibdeps did not run)"
for package in liborvalisengine-dev orvalis; do
    field $package Depends | contains "^\(.*, \)\?liborvalisengine0 (= $version)\(,\|$\)" ||
        fail "$package does not depend on liborvalisengine0 (= $version): $(field $package Depends)"
done
for package in libc6 libegl1 libopengl0 libpng16-16 libavformat59 libegl-mesa0 libgl1-mesa-dri; do
    has_depend orvalis "$package" || fail "orvalis Depends lacks $package: $(field orvalis Depends)"
done
# Hosts of the run-time package get its version from its shlibs file.
dpkg-deb -I "$(deb liborvalisengine0)" shlibs | contains "^libOrvalisEngine 0 liborvalisengine0 " || fail "no shlibs"
# Sections as Debian files such packages; a synopsis of its own each; no made-up maintainer or URL.
[ "$(field liborvalisengine0 Section) $(field liborvalisengine-dev Section) $(field orvalis Section)" = \
    "libs libdevel graphics" ] || fail "sections"
declare -A synopses=()
for package in liborvalisengine0 liborvalisengine-dev orvalis; do
    synopsis=$(field $package Description | sed -n 1p)  # sed reads it all: head would cut the writer short
    [ -n "$synopsis" ] && [ -z "${synopses[$synopsis]:-}" ] || fail "$package: synopsis '$synopsis' empty or shared"
    synopses[$synopsis]=1
    field $package Maintainer | contains "^Orvalis developers <[^>]*>$" || fail "$package: maintainer $(field $package Maintainer)"
    if field $package Maintainer | contains 'example'; then fail "$package: placeholder maintainer"; fi
    [ -z "$(field $package Homepage)" ] || fail "$package: a Homepage the project does not have"
done

# Unpacked together: the copyright file is machine-readable, the changelog names this version,
# the binaries are stripped, the command runs and finds its library beside it.
root=$scratch/root
for package in liborvalisengine0 liborvalisengine-dev orvalis; do dpkg-deb -x "$(deb $package)" "$root"; done
for package in liborvalisengine0 liborvalisengine-dev orvalis; do
    doc=$root/usr/share/doc/$package
    head -1 "$doc/copyright" | contains '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' ||
        fail "$package: copyright is not in the machine-readable format"
    grep -q '^Files: \*$' "$doc/copyright" && grep -q '^License: ' "$doc/copyright" || fail "$package: copyright paragraphs"
    gzip -dc "$doc/changelog.gz" >"$scratch/changelog"
    [ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$version" ] || fail "$package: changelog version"
done
for binary in usr/bin/orvalis "$lib/libOrvalisEngine.so.$version"; do
    file -b "$root/$binary" | contains ', stripped' || fail "/$binary is not stripped: $(file -b "$root/$binary")"
done
"$root/usr/bin/orvalis" --version | contains "^orvalis $version$" || fail "orvalis --version from the packages"
ldd "$root/usr/bin/orvalis" | contains "libOrvalisEngine.so.0 => $root/" || fail "the unpacked command links another library"
man=$(gzip -dc "$root/usr/share/man/man1/orvalis.1.gz")
for section in '"EXIT STATUS"' ENVIRONMENT '"SEE ALSO"'; do
    grep -q "^\.SH $section" <<<"$man" || fail "the manual page lacks $section"
done
# The development package builds a host on its own (pkg-config relative to its file).
cc -std=c11 -Wall -Wextra -Werror "$source_dir/examples/stitch_frames.c" -o "$scratch/host" \
    $(PKG_CONFIG_PATH=$root/$lib/pkgconfig pkg-config --cflags --libs orvalis) $(pkg-config --libs egl opengl) ||
    fail "building the example against the unpacked development package"

# apt can resolve what they declare (here, against the installed system and apt's lists).
if command -v apt-get >/dev/null; then
    plan=$(apt-get install -s "$(deb liborvalisengine0)" "$(deb liborvalisengine-dev)" "$(deb orvalis)" 2>&1) ||
        fail "apt-get cannot install the packages: $plan"
    for package in liborvalisengine0 liborvalisengine-dev orvalis; do
        contains "^Inst $package " <<<"$plan" || fail "apt-get would not install $package: $plan"
    done
fi
for package in liborvalisengine0 liborvalisengine-dev orvalis; do
    echo "$package: $(stat -c %s "$(deb $package)") bytes; Depends: $(field $package Depends)"
done
