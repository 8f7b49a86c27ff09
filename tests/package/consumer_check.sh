#!/usr/bin/env bash
# Installs the images library from the source tree into a temporary prefix
# and builds a small outside project against it, once through the CMake
# package and once through pkg-config, static and shared, and runs it.
#   consumer_check.sh SOURCE_DIR WORK_DIR
set -euo pipefail
src=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
here=$(cd "$(dirname "$0")" && pwd)

# Runs a step quietly, showing its output only when it fails.
step() {
  local log=$work/step.log
  "$@" >"$log" 2>&1 || { echo "consumer_check: failed: $*" >&2; cat "$log" >&2; return 1; }
}

for kind in static shared; do
  shared=OFF
  [[ $kind == shared ]] && shared=ON
  prefix=$work/prefix-$kind
  step cmake -S "$src" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
    -DKORVEL_TESTS=OFF -DKORVEL_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$prefix"
  step cmake --build "$work/build-$kind" --target images
  step cmake --install "$work/build-$kind" --component images

  # The CMake package.
  step cmake -S "$here/consumer" -B "$work/consumer-cmake-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
  step cmake --build "$work/consumer-cmake-$kind"
  LD_LIBRARY_PATH="$prefix/lib:${LD_LIBRARY_PATH:-}" "$work/consumer-cmake-$kind/consumer" "$work"

  # pkg-config.
  export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib/$(gcc -print-multiarch 2>/dev/null)/pkgconfig"
  flags=(--cflags --libs)
  [[ $kind == static ]] && flags+=(--static)
  # shellcheck disable=SC2046
  c++ -std=c++20 "$here/consumer/main.cpp" -o "$work/consumer-pc-$kind" $(pkg-config "${flags[@]}" images)
  LD_LIBRARY_PATH="$prefix/lib:${LD_LIBRARY_PATH:-}" "$work/consumer-pc-$kind" "$work"
done
# Only the public interface leaves the shared library: its functions, and
# none of the helpers behind them.
symbols=$(nm -DC --defined-only "$work"/prefix-shared/lib/libimages.so)
for public in 'images::bmpread(images::image&, char const\*)' 'images::image::reset(long, long, short, short)' \
              'images::last_error()'; do
  grep -q " $public\$" <<<"$symbols" || { echo "consumer_check: $public is not exported" >&2; exit 1; }
done
if grep -E ' T images::(reduce_|pcx::|gifread_capped|bmp_)' <<<"$symbols"; then
  echo "consumer_check: the library's own helpers are exported" >&2
  exit 1
fi
echo "consumer_check: ok"
