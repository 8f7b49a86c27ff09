#!/bin/sh
# Whole-process conversions: imgconv beside ImageMagick (convert),
# GraphicsMagick (gm convert) and netpbm, timed in one run on the same
# pictures.  Prints a Markdown table of milliseconds per run and the ratio
# of imgconv's time to the fastest peer's (below 1: imgconv is faster).
#
#   bench/peers_bench.sh [IMGCONV] [RUNS]
#
# IMGCONV defaults to build/tools/imgconv; RUNS (default 20) runs of each
# command, after one to warm the caches; the best of three rounds counts.
# Peers that are not installed (Debian imagemagick, graphicsmagick, netpbm)
# are left out of the table.
set -eu

IMGCONV=${1:-build/tools/imgconv}
RUNS=${2:-20}
[ -x "$IMGCONV" ] || { echo "peers_bench: no imgconv at $IMGCONV" >&2; exit 2; }
IMGCONV=$(cd "$(dirname "$IMGCONV")" && pwd)/$(basename "$IMGCONV")

have() { command -v "$1" >/dev/null 2>&1; }
# ImageMagick's convert, not a stand-in of the same name earlier on the path.
IM=
for c in convert /usr/bin/convert; do
    if have "$c" && "$c" -version 2>/dev/null | grep -q ImageMagick; then CONVERT=$(command -v "$c"); IM=1; break; fi
done
GM=; have gm && GM=1
NETPBM=; have bmptopnm && have ppmtopcx && have pcxtoppm && have ppmtobmp && have giftopnm && have pamflip && NETPBM=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The pictures: 24 bits of 2000 x 1500 with detail and smooth areas, the
# same at 8 bits, and as PCX and GIF.
[ "$IM" ] || { echo "peers_bench: ImageMagick (Debian imagemagick) makes the pictures" >&2; exit 2; }
"$CONVERT" -seed 1 -size 2000x1500 plasma:fractal -type TrueColor BMP3:big24.bmp
"$IMGCONV" big24.bmp big24.pcx
"$IMGCONV" big24.bmp big8.bmp --reduce cube
"$IMGCONV" big24.bmp big8.pcx --reduce cube
C=$CONVERT
"$C" big8.bmp big8.gif

# ms TOOL NAME COMMAND: the best of three rounds of RUNS runs, per run.
ms() {
    sh -c "$1" >/dev/null 2>&1 || { echo "-"; return; }
    best=
    for round in 1 2 3; do
        t0=$(date +%s%N)
        i=0
        while [ $i -lt "$RUNS" ]; do sh -c "$1" >/dev/null 2>&1; i=$((i + 1)); done
        t1=$(date +%s%N)
        t=$(( (t1 - t0) / RUNS / 1000 ))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

row() {  # row NAME IMGCONV-CMD IM-CMD GM-CMD NETPBM-CMD
    own=$(ms "$2")
    im=-; gm=-; pbm=-
    [ "$IM" ] && im=$(ms "$3")
    [ "$GM" ] && gm=$(ms "$4")
    [ "$NETPBM" ] && pbm=$(ms "$5")
    fastest=
    for t in $im $gm $pbm; do
        [ "$t" = - ] && continue
        if [ -z "$fastest" ] || [ "$t" -lt "$fastest" ]; then fastest=$t; fi
    done
    ratio=-
    [ -n "$fastest" ] && [ "$own" != - ] && ratio=$(awk "BEGIN { printf \"%.2f\", $own / $fastest }")
    f() { [ "$1" = - ] && echo - || awk "BEGIN { printf \"%.1f\", $1 / 1000 }"; }
    printf '| %s | %s | %s | %s | %s | %s |\n' "$1" "$(f "$own")" "$(f "$im")" "$(f "$gm")" "$(f "$pbm")" "$ratio"
}

echo "| conversion (2000 x 1500) | imgconv ms | convert ms | gm convert ms | netpbm ms | imgconv / fastest peer |"
echo "|---|---:|---:|---:|---:|---:|"
I=$IMGCONV
row "BMP 24 -> PCX 24" "$I big24.bmp o.pcx" "$C big24.bmp o.pcx" "gm convert big24.bmp o.pcx" \
    "bmptopnm big24.bmp | ppmtopcx > o.pcx"
row "PCX 24 -> BMP 24" "$I big24.pcx o.bmp" "$C big24.pcx BMP3:o.bmp" "gm convert big24.pcx o.bmp" \
    "pcxtoppm big24.pcx | ppmtobmp > o.bmp"
row "BMP 8 -> PCX 8" "$I big8.bmp o.pcx" "$C big8.bmp o.pcx" "gm convert big8.bmp o.pcx" \
    "bmptopnm big8.bmp | ppmtopcx -8bit > o.pcx"
row "PCX 8 -> BMP 8" "$I big8.pcx o.bmp" "$C big8.pcx BMP3:o.bmp" "gm convert big8.pcx o.bmp" \
    "pcxtoppm big8.pcx | ppmtobmp > o.bmp"
row "GIF -> BMP 8" "$I big8.gif o.bmp" "$C big8.gif BMP3:o.bmp" "gm convert big8.gif o.bmp" \
    "giftopnm big8.gif | ppmtobmp > o.bmp"
row "BMP 24 turned 90 -> BMP" "$I big24.bmp o.bmp --turn 90" "$C big24.bmp -rotate 90 BMP3:o.bmp" \
    "gm convert big24.bmp -rotate 90 o.bmp" "bmptopnm big24.bmp | pamflip -cw | ppmtobmp > o.bmp"
row "BMP 24 flipped -> BMP" "$I big24.bmp o.bmp --flip h" "$C big24.bmp -flop BMP3:o.bmp" \
    "gm convert big24.bmp -flop o.bmp" "bmptopnm big24.bmp | pamflip -lr | ppmtobmp > o.bmp"
