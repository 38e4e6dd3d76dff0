#!/usr/bin/env bash
# Builds the lean Qt for Windows (x86_64-w64-mingw32) that the Windows program links,
# from Debian's own qtbase source (the same Qt version as the Linux build, with Debian's
# patches), and keeps it in a cache folder outside the clone, keyed by the Qt version and
# the flags, so that later runs on the same machine skip the build.
# Prints the install prefix as its last line. JOBS sets the parallel jobs (default: nproc).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
jobs=${JOBS:-$(nproc)}

# Qt Serial Port cannot be had for Windows from Debian (its source tarballs are not
# served), so only qtbase is built; the program has a serial layer of its own there.
# Debian's tarball drops src/3rdparty/wintab, so tablet events go; each feature turned off
# takes the ones that need it along (dynamicgl with OpenGL, schannel with SSL, directwrite
# with direct2d), else the configure or the platform plugin's link fails.
flags=(
    -DQT_BUILD_TESTS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DBUILD_WITH_PCH=OFF -DCMAKE_BUILD_TYPE=Release
    -DFEATURE_pkg_config=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_libpng=OFF
    -DFEATURE_system_libjpeg=OFF -DFEATURE_system_md4c=OFF
    -DFEATURE_sql=OFF -DFEATURE_xml=OFF -DFEATURE_dbus=OFF -DFEATURE_concurrent=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DINPUT_opengl=no
    -DFEATURE_vulkan=OFF -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_openssl=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF
    -DFEATURE_directwrite3=OFF
    -DFEATURE_freetype=OFF -DFEATURE_harfbuzz=OFF -DFEATURE_png=ON -DFEATURE_jpeg=OFF
    -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_imageformatplugin=OFF
    -DFEATURE_textmarkdownreader=OFF -DFEATURE_textmarkdownwriter=OFF -DFEATURE_textodfwriter=OFF
    -DFEATURE_graphicsview=OFF -DFEATURE_mdiarea=OFF -DFEATURE_wizard=OFF
    -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF
    -DFEATURE_lcdnumber=OFF -DFEATURE_fontdialog=OFF -DFEATURE_colordialog=OFF
    -DFEATURE_undocommand=OFF -DFEATURE_undogroup=OFF -DFEATURE_undostack=OFF -DFEATURE_undoview=OFF
    -DFEATURE_whatsthis=OFF -DFEATURE_style_stylesheet=OFF -DFEATURE_sharedmemory=OFF
    -DFEATURE_systemsemaphore=OFF -DFEATURE_sql=OFF -DFEATURE_networkdiskcache=OFF
    -DFEATURE_dtls=OFF -DFEATURE_sctp=OFF -DFEATURE_accessibility=ON
)
toolchain="$here/mingw-toolchain.cmake"
key=$(printf '%s\n' "${flags[@]}" | cat - "$toolchain" | sha256sum | cut -c1-12)
cache=${PIVOTRIX_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/pivotrix/qt-mingw}
prefix="$cache/$version-$key"

if [ -f "$prefix/.complete" ]; then
    echo "Qt for mingw $version found in $prefix" >&2
    echo "$prefix"
    exit 0
fi

# A fresh machine has no source entries: add one for each binary entry of Debian's.
if ! apt-get source --print-uris qt6-base="$version" >/dev/null 2>&1; then
    list=/etc/apt/sources.list.d/debian.sources
    src=/etc/apt/sources.list.d/pivotrix-deb-src.sources
    if [ "$(id -u)" -ne 0 ]; then
        echo "Qt for Windows needs Debian's source entry. Run as root:" >&2
        echo "  sed 's/^Types: deb\$/Types: deb-src/' $list > $src && apt-get update" >&2
        exit 1
    fi
    sed 's/^Types: deb$/Types: deb-src/' "$list" >"$src"
    apt-get update -q >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/qt-mingw.XXXXXX")
trap 'rm -rf "$work"' EXIT
start=$SECONDS
(cd "$work" && apt-get source -q qt6-base="$version" >&2)
srcdir=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)

mkdir -p "$cache"
rm -rf "$prefix.partial"
cmake -S "$srcdir" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix.partial" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    "${flags[@]}" >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >/dev/null
touch "$prefix.partial/.complete"
mv "$prefix.partial" "$prefix"
echo "Qt for mingw $version built in $((SECONDS - start)) s into $prefix" >&2
echo "$prefix"
