#!/usr/bin/env bash
# Builds the Debian package from a configured build folder with CPack and
# checks it: its name, the files it installs, the dependencies it declares,
# that the programs in it run, and (where apt can resolve them offline) that
# it would install.
#   deb_check.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
(cd "$build" && cpack -G DEB -B "$work" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
shopt -s nullglob
debs=("$work"/korvel_*_*.deb)
if ((${#debs[@]} != 1)); then
  echo "deb_check: expected one korvel_VERSION_ARCH.deb, found: ${debs[*]:-none}" >&2
  exit 1
fi
deb=${debs[0]}
echo "deb_check: $(basename "$deb")"

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
missing=0
for f in /usr/bin/korvel /usr/bin/imgconv \
         /usr/include/images/images.h /usr/include/images/xy.h /usr/include/images/report.h \
         /usr/include/images/outfile.h \
         /usr/share/applications/korvel.desktop \
         /usr/share/man/man1/korvel.1 /usr/share/man/man1/imgconv.1 \
         /usr/share/bash-completion/completions/korvel /usr/share/bash-completion/completions/imgconv \
         /usr/share/icons/hicolor/scalable/apps/korvel.svg; do
  grep -qx "$f" "$work/files" || { echo "deb_check: $f is not in the package" >&2; missing=1; }
done
for pattern in '^/usr/lib/(.*/)?libimages\.a$' '^/usr/lib/(.*/)?cmake/images/imagesConfig\.cmake$' \
               '^/usr/lib/(.*/)?pkgconfig/images\.pc$' '^/usr/lib/korvel/korvel-gtk\.so$'; do
  grep -qE "$pattern" "$work/files" || { echo "deb_check: nothing matches $pattern" >&2; missing=1; }
done
((missing == 0)) || exit 1

depends=$(dpkg-deb -f "$deb" Depends)
echo "deb_check: Depends: $depends"
for lib in libc6 libstdc++6; do
  [[ $depends == *"$lib"* ]] || { echo "deb_check: $lib missing from Depends" >&2; exit 1; }
done

# The programs run from the unpacked tree.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/korvel" --version
"$work/root/usr/bin/imgconv" --version
# images.pc names the folders it was unpacked with, not a build machine's.
pc=$(grep -E '/pkgconfig/images\.pc$' "$work/files")
includedir=$(PKG_CONFIG_PATH=$work/root$(dirname "$pc") pkg-config --variable=includedir images)
[[ -f $includedir/images/images.h ]] || { echo "deb_check: images.pc's includedir $includedir has no images/images.h" >&2; exit 1; }

# Would apt install it, dependencies and all?
if [[ -n $(find /var/lib/apt/lists -name '*Packages*' -print -quit 2>/dev/null) ]]; then
  apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
  echo "deb_check: apt would install it"
else
  echo "deb_check: no apt package lists here; the install simulation is skipped"
fi
echo "deb_check: ok"
