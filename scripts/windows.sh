#!/usr/bin/env bash
# Cross-builds the Windows program (x86_64, mingw-w64) with warnings as errors against
# the Qt of scripts/qt-mingw.sh, puts together the portable zip and the NSIS installer
# in build-windows/, and (unless --no-test) runs the Windows test layer under wine:
# the tests built for Windows, then the packaged program end to end.
#   scripts/windows.sh [--no-test]
# Closes with "windows: N passed, M failed"; exits non-zero when a test failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
out=$root/build-windows
build=$out/build

qt=$(scripts/qt-mingw.sh | tail -n1)
version=$(sed -n 's/^project(Pivotrix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
runtime_dirs=(/usr/lib/gcc/x86_64-w64-mingw32/12-posix /usr/x86_64-w64-mingw32/lib)

start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/scripts/mingw-toolchain.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_BUILD_TYPE=Release -DPIVOTRIX_WERROR=ON -DPIVOTRIX_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
echo "windows: built in $((SECONDS - start)) s"

# The package: the program and what it loads, as windeployqt would gather it.
name=Pivotrix-$version
stage=$out/stage/Pivotrix
rm -rf "$out/stage"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/pivotrix.exe" "$stage/"
for dll in Qt6Core Qt6Gui Qt6Widgets Qt6Network; do cp "$qt/bin/$dll.dll" "$stage/"; done
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    for dir in "${runtime_dirs[@]}"; do
        [ -f "$dir/$dll" ] && { cp "$dir/$dll" "$stage/"; break; }
    done
    [ -f "$stage/$dll" ] || { echo "windows: $dll not found" >&2; exit 1; }
done
cp LICENSE "$stage/LICENSE.txt"
find "$stage" -name '*.exe' -o -name '*.dll' | xargs x86_64-w64-mingw32-strip --strip-unneeded
rm -f "$out/$name-win64.zip" "$out/$name-setup.exe"
(cd "$out/stage" && zip -qr9 "$out/$name-win64.zip" Pivotrix)
makensis -V2 -DVERSION="$version" -DSTAGE="$stage" -DOUTFILE="$out/$name-setup.exe" \
    -DICON="$root/resources/pivotrix.ico" resources/pivotrix.nsi
echo "windows: $(du -k "$out/$name-win64.zip" | cut -f1) KiB zip, $(du -k "$out/$name-setup.exe" | cut -f1) KiB installer, $(du -sk "$stage" | cut -f1) KiB unpacked"

[ "${1:-}" = --no-test ] && exit 0
exec tests/wine/run.sh "$build" "$qt" "$out/$name-win64.zip" "$out/$name-setup.exe"
