#!/bin/bash
# Draws the program's own pictures with ImageMagick: the splash logo (images/logo.png) and the
# picture of the support page (images/coffee.jpg). The outputs are committed; running this again
# gives the same files (no time stamps or other metadata are written).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=$root/images
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
png=(-strip -define png:exclude-chunks=date,time,tIME +set date:create +set date:modify)

# --- logo: a ring around spectrum bars that form a V, in the interface's blue-to-violet accents ----
size=512
bars=""
for i in 0 1 2 3 4 5 6 7 8; do
  d=$(( i > 4 ? i - 4 : 4 - i ))
  x0=$(( 131 + i * 28 ))
  x1=$(( x0 + 18 ))
  y1=$(( 360 - d * 30 ))
  bars+="roundrectangle $x0,166 $x1,$y1 9,9 "
done
convert -size ${size}x${size} xc:black -fill none -stroke white -strokewidth 26 \
  -draw "circle 256,256 256,46" -stroke none -fill white -draw "$bars" \
  -blur 0x0.6 "$work/mask.png"
convert -size ${size}x${size} -define gradient:angle=135 gradient:'#6aa8ff-#a77bff' "$work/gradient.png"
convert "$work/gradient.png" "$work/mask.png" -alpha off -compose CopyOpacity -composite \
  "${png[@]}" PNG32:"$out/logo.png"

# --- coffee: a steaming cup on a saucer over a warm dark backdrop, a small heart in the steam ------
w=800
h=420
cup="M 282,170 L 518,170 L 504,286 Q 498,322 462,324 L 338,324 Q 302,322 296,286 Z"
heart="M 400,108 C 386,98 372,88 372,74 C 372,62 384,56 393,60 C 397,62 399,65 400,68"
heart+=" C 401,65 403,62 407,60 C 416,56 428,62 428,74 C 428,88 414,98 400,108 Z"
convert -size ${w}x${h} -define gradient:angle=160 gradient:'#2a1a14-#1a1430' \
  -fill '#00000040' -draw "ellipse 400,350 250,40 0,360" \
  -fill '#e9e4f5' -draw "ellipse 400,334 190,26 0,360" \
  -fill '#cfc7e4' -draw "ellipse 400,330 150,16 0,360" \
  -fill none -stroke '#e9e4f5' -strokewidth 18 -draw "ellipse 508,236 44,42 -90,90" \
  -stroke none -fill '#f4f0fb' -draw "path '$cup'" \
  -fill '#5a3422' -draw "ellipse 400,172 118,16 0,360" \
  -fill '#7a4a30' -draw "ellipse 400,170 96,10 0,360" \
  -fill none -stroke '#ffffff60' -strokewidth 6 -draw "stroke-linecap round" \
  -draw "path 'M 356,150 C 332,126 380,112 356,88 C 336,68 366,56 356,40'" \
  -draw "path 'M 444,150 C 420,126 468,112 444,88 C 424,68 454,56 444,40'" \
  -stroke none -fill '#ff8fa3' \
  -draw "path '$heart'" \
  -strip -sampling-factor 4:2:0 -quality 88 "$out/coffee.jpg"
