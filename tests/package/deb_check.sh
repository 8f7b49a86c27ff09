#!/usr/bin/env bash
# Builds the Debian packages from a configured build folder with CPack and
# checks them: that CPack has nothing to warn about, their names, the files
# each installs, the dependencies they declare, the compressed manual pages
# and copyright files, that the programs in them run, that lintian finds no
# errors (where lintian is installed), and (where apt can resolve them
# offline) that they would install, korvel without the developers' package.
#   deb_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
fail() {
  echo "deb_check: $*" >&2
  exit 1
}
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
if grep -n -i -A3 'warning' "$work/cpack.log" >&2; then
  fail "CPack warned (above)"
fi

shared=no
grep -qiE '^BUILD_SHARED_LIBS(:[A-Z]+)?=(ON|1|TRUE|YES|Y)$' "$build/CMakeCache.txt" && shared=yes
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
soversion=${version%%.*}
png=no
grep -q '^SPNG_FOUND:INTERNAL=1$\|^SPNG_LIBRARY:FILEPATH=/' "$build/CMakeCache.txt" && png=yes
arch=$(dpkg --print-architecture)

python=no
grep -q '^KORVEL_WITH_PYTHON:INTERNAL=ON$' "$build/CMakeCache.txt" && python=yes

packages=(korvel libimages-dev)
[[ $shared == yes ]] && packages+=("libimages$soversion")
[[ $python == yes ]] && packages+=(python3-korvel)
shopt -s nullglob
all=("$work"/*.deb)
((${#all[@]} == ${#packages[@]})) || fail "expected ${packages[*]}, found: ${all[*]:-none}"
declare -A deb
for p in "${packages[@]}"; do
  deb[$p]=$work/${p}_${version}_$arch.deb
  [[ -f ${deb[$p]} ]] || fail "no $(basename "${deb[$p]}") among: ${all[*]}"
  dpkg-deb -c "${deb[$p]}" | awk '{print $6}' | sed 's|^\./|/|' >"$work/$p.files"
  echo "deb_check: $(basename "${deb[$p]}"): Depends: $(dpkg-deb -f "${deb[$p]}" Depends)"
done

# Each file where it belongs, and in that package only.
missing=0
expect() {  # PACKAGE PATTERN...: each pattern (an ERE for a whole line) in PACKAGE's files, none in the others'
  local p=$1 q pattern
  shift
  for pattern in "$@"; do
    grep -qE "^$pattern\$" "$work/$p.files" || { echo "deb_check: $p has nothing like $pattern" >&2; missing=1; }
    for q in "${packages[@]}"; do
      [[ $q == "$p" ]] && continue
      ! grep -qE "^$pattern\$" "$work/$q.files" || { echo "deb_check: $q holds $pattern too" >&2; missing=1; }
    done
  done
}
expect korvel /usr/bin/korvel /usr/bin/imgconv /usr/lib/korvel/korvel-gtk\\.so \
  /usr/share/applications/korvel\\.desktop \
  /usr/share/man/man1/korvel\\.1\\.gz /usr/share/man/man1/imgconv\\.1\\.gz \
  /usr/share/bash-completion/completions/korvel /usr/share/bash-completion/completions/imgconv \
  /usr/share/icons/hicolor/scalable/apps/korvel\\.svg \
  /usr/share/doc/korvel/copyright /usr/share/doc/korvel/examples/cube\\.obj
if [[ -x $build/app/korvel-read ]]; then
  expect korvel /usr/lib/korvel/korvel-read
  if [[ $python == yes ]]; then
    expect python3-korvel '/usr/lib/python3[^/]*/dist-packages/korvel/korvel-read'
  fi
fi
if [[ $png == yes ]]; then
  expect korvel /usr/share/icons/hicolor/{16x16,32x32,48x48}/apps/korvel\\.png
fi
expect libimages-dev /usr/include/images/images\\.h /usr/include/images/xy\\.h /usr/include/images/report\\.h \
  /usr/include/images/outfile\\.h '/usr/lib/(.*/)?cmake/images/imagesConfig\.cmake' \
  '/usr/lib/(.*/)?pkgconfig/images\.pc' /usr/share/doc/libimages-dev/copyright
if [[ $shared == yes ]]; then
  lib=libimages$soversion
  expect libimages-dev '/usr/lib/(.*/)?libimages\.so'
  expect "$lib" "/usr/lib/(.*/)?libimages\\.so\\.$soversion" "/usr/lib/(.*/)?libimages\\.so\\.$version" \
    "/usr/share/doc/$lib/copyright"
  [[ $(dpkg-deb -I "${deb[$lib]}" shlibs) == "libimages $soversion $lib (>= $version)" ]] ||
    fail "$lib's shlibs: $(dpkg-deb -I "${deb[$lib]}" shlibs)"
else
  expect libimages-dev '/usr/lib/(.*/)?libimages\.a'
fi
if [[ $python == yes ]]; then
  expect python3-korvel '/usr/lib/python3[^/]*/dist-packages/korvel/__init__\.py' \
    '/usr/lib/python3[^/]*/dist-packages/korvel/__init__\.pyi' '/usr/lib/python3[^/]*/dist-packages/korvel/dask\.py' \
    '/usr/lib/python3[^/]*/dist-packages/korvel/_korvel[^/]*\.so' /usr/share/doc/python3-korvel/copyright
fi
((missing == 0)) || exit 1
! grep -E '\.so' "$work/korvel.files" | grep -v '^/usr/lib/korvel/' || fail "korvel holds a library"
! grep -E '^/usr/share/man/.*\.[0-9]$' "$work/korvel.files" || fail "a manual page is not compressed"

# Dependencies: korvel's from dpkg-shlibdeps, never the developers' package.
depends() { dpkg-deb -f "${deb[$1]}" Depends; }
for lib in libc6 libstdc++6; do
  [[ $(depends korvel) == *"$lib"* ]] || fail "$lib missing from korvel's Depends"
done
[[ $(depends korvel) != *libimages-dev* ]] || fail "korvel depends on libimages-dev"
if [[ $shared == yes ]]; then
  for p in korvel libimages-dev; do
    [[ $(depends $p) == *"libimages$soversion (= $version)"* ]] || fail "$p does not depend on libimages$soversion (= $version)"
  done
fi

# The packages unpacked into one tree.
root=$work/root
for p in "${packages[@]}"; do dpkg-deb -x "${deb[$p]}" "$root"; done
# Manual pages as gzip -9n leaves them: no name, no time stamp.
for page in korvel imgconv; do
  gz=$root/usr/share/man/man1/$page.1.gz
  gzip -t "$gz" || fail "$page.1.gz is not gzip"
  header=$(od -An -tx1 -N8 "$gz" | tr -d ' \n')
  [[ ${header:6:2} == 00 && ${header:8:8} == 00000000 ]] || fail "$page.1.gz keeps a name or time stamp (header $header)"
  zcat "$gz" | cmp -s - "$(dirname "$0")/../../docs/$page.1" || fail "$page.1.gz is not docs/$page.1"
done
for p in "${packages[@]}"; do
  c=$root/usr/share/doc/$p/copyright
  head -1 "$c" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$p's copyright is not in the machine-readable format"
  grep -q '^ Permission is hereby granted' "$c" || fail "$p's copyright lacks the licence's text"
done

# The programs run from the unpacked tree, korvel's example among them.
libdir=$(dirname "$(grep -E '/pkgconfig/images\.pc$' "$work/libimages-dev.files")")
export LD_LIBRARY_PATH=$root${libdir%/pkgconfig}${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
"$root/usr/bin/korvel" --version
"$root/usr/bin/imgconv" --version
"$root/usr/bin/korvel" --console -o "$work/cube.bmp" "$root/usr/share/doc/korvel/examples/cube.obj" </dev/null >"$work/korvel.log" 2>&1 ||
  { cat "$work/korvel.log" >&2; fail "korvel cannot draw the installed example"; }
[[ -s $work/cube.bmp ]] || fail "korvel drew no cube.bmp"
if [[ $python == yes ]]; then
  site=$(dirname "$(dirname "$(grep -E '/korvel/__init__\.py$' "$work/python3-korvel.files")")")
  /usr/bin/python3 -c 'import sys; sys.exit(sys.argv[1] not in sys.path)' "$site" ||
    fail "the packaged Python module lies in $site, where /usr/bin/python3 does not look"
  PYTHONPATH=$root$site /usr/bin/python3 -c \
    "import korvel, sys; r = korvel.audit(sys.argv[1]); assert r['faces'] == 1536, r" \
    "$root/usr/share/doc/korvel/examples/cube.obj" || fail "the packaged Python module cannot audit the example"
fi
if [[ $shared == yes ]]; then
  [[ $(ldd "$root/usr/bin/korvel") == *"libimages.so.$soversion => $root/"* ]] || fail "korvel does not use the packaged libimages"
fi
# images.pc names the folders it was unpacked with, not a build machine's.
includedir=$(PKG_CONFIG_PATH=$root$libdir pkg-config --variable=includedir images)
[[ -f $includedir/images/images.h ]] || fail "images.pc's includedir $includedir has no images/images.h"

# lintian: no errors.  Its warnings are shown.
if command -v lintian >/dev/null; then
  bad=()
  for p in "${packages[@]}"; do
    lintian --fail-on error "${deb[$p]}" >"$work/lintian-$p.log" 2>&1 || bad+=("$p")
    grep -v '^running with root privileges' "$work/lintian-$p.log" | sed "s/^/deb_check: lintian: /" || true
  done
  ((${#bad[@]} == 0)) || fail "lintian finds errors in ${bad[*]}"
  echo "deb_check: lintian finds no errors"
else
  echo "deb_check: lintian is not installed (Debian: lintian); its check is skipped"
fi

# Would apt install them, dependencies and all?  And korvel alone?
if [[ -n $(find /var/lib/apt/lists -name '*Packages*' -print -quit 2>/dev/null) ]]; then
  alone=("${deb[korvel]}")
  [[ $shared == yes ]] && alone+=("${deb[libimages$soversion]}")
  for set in all alone; do
    if [[ $set == all ]]; then list=("${deb[@]}"); else list=("${alone[@]}"); fi
    apt-get install --simulate -q "${list[@]}" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
    ! grep -q '^Inst libimages-dev' "$work/apt.log" || [[ $set == all ]] || fail "installing korvel brings libimages-dev"
  done
  echo "deb_check: apt would install them, and korvel without libimages-dev"
else
  echo "deb_check: no apt package lists here; the install simulation is skipped"
fi
echo "deb_check: ok"
