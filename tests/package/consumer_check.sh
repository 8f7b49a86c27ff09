#!/usr/bin/env bash
# Installs the images library from the source tree, static and shared, and
# builds a small outside project against each install, once through the
# CMake package and once through a plain `pkg-config --cflags --libs
# images` (as the README shows it), and runs it.  Each tree is configured
# for one prefix and installed into another with `cmake --install
# --prefix`, which both the CMake package and images.pc must follow; the
# static one is configured for /usr, whose library folder is Debian's
# multiarch one (lib/x86_64-linux-gnu).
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
fail() {
  echo "consumer_check: $*" >&2
  exit 1
}

# Where libspng is on this machine the library is built with PNG, and the
# consumer must see it whichever way it was built.
expect="consumer: ok, without PNG"
if env -u PKG_CONFIG_PATH pkg-config --exists spng 2>/dev/null; then
  expect="consumer: ok, with PNG"
fi

for kind in static shared; do
  shared=OFF configured=/usr
  [[ $kind == shared ]] && shared=ON configured=/opt/images-elsewhere
  prefix=$work/prefix-$kind
  step cmake -S "$src" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=$shared \
    -DKORVEL_TESTS=OFF -DKORVEL_BENCH=OFF -DCMAKE_INSTALL_PREFIX="$configured"
  step cmake --build "$work/build-$kind" --target images
  # The developers' component, and the shared library's own.
  step cmake --install "$work/build-$kind" --component images --prefix "$prefix"
  step cmake --install "$work/build-$kind" --component images_runtime --prefix "$prefix"
  pc=$(find "$prefix" -name images.pc)
  [[ -n $pc ]] || fail "no images.pc in the $kind install"
  libdir=$(dirname "$(dirname "$pc")")
  if grep -n "$configured" "$pc"; then
    fail "the $kind images.pc names the configured prefix $configured, not where it is"
  fi

  # The CMake package.
  step cmake -S "$here/consumer" -B "$work/consumer-cmake-$kind" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
  step cmake --build "$work/consumer-cmake-$kind"
  got=$(LD_LIBRARY_PATH="$libdir:${LD_LIBRARY_PATH:-}" "$work/consumer-cmake-$kind/consumer" "$work")
  [[ $got == "$expect" ]] || fail "$kind, CMake package: '$got', expected '$expect'"

  # pkg-config, without --static even for the static library.
  export PKG_CONFIG_PATH=$libdir/pkgconfig
  includedir=$(pkg-config --variable=includedir images)
  [[ -f $includedir/images/outfile.h && $(cd "$includedir" && pwd -P) == $(cd "$prefix/include" && pwd -P) ]] ||
    fail "$kind: pkg-config's includedir $includedir is not the install's"
  flags=$(pkg-config --cflags --libs images)
  # shellcheck disable=SC2086
  step c++ -std=c++20 "$here/consumer/main.cpp" -o "$work/consumer-pc-$kind" $flags
  got=$(LD_LIBRARY_PATH="$libdir:${LD_LIBRARY_PATH:-}" "$work/consumer-pc-$kind" "$work")
  [[ $got == "$expect" ]] || fail "$kind, pkg-config ($flags): '$got', expected '$expect'"
  echo "consumer_check: $kind: $got (CMake package and pkg-config: $flags)"
done
# Only the public interface leaves the shared library: its functions, and
# none of the helpers behind them.
symbols=$(nm -DC --defined-only "$(find "$work/prefix-shared" -name libimages.so)")
for public in 'images::bmpread(images::image&, char const\*)' 'images::image::reset(long, long, short, short)' \
              'images::last_error()' 'images::OutFile::commit()' 'images::detail::fail_write_after(int)'; do
  grep -q " $public\$" <<<"$symbols" || { echo "consumer_check: $public is not exported" >&2; exit 1; }
done
if grep -E ' T images::(reduce_|pcx::|gifread_capped|bmp_)' <<<"$symbols"; then
  echo "consumer_check: the library's own helpers are exported" >&2
  exit 1
fi
echo "consumer_check: ok"
