#!/usr/bin/env bash
# Draws the updater's pictures: the window background (609x250, JPEG) and the program
# icon (16, 32, 48 pixels). Run it to regenerate both.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/resources/updater"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The download arrow over a disc, white on transparent.
convert -size 400x400 xc:none -fill white -stroke none \
  -draw "rectangle 170,60 230,220" -draw "polygon 110,200 290,200 200,300" \
  -draw "rectangle 100,320 300,345" "$tmp/arrow.png"

# Background: a light title band on the left for the black heading, a deep blue body for
# the white figures and the white "-", "■", "X" at the top right, a light strip behind the
# black status line and the progress bar, a picture on the left.
convert -size 609x250 gradient:'#1d5fa6'-'#0c2f5e' \
  -fill '#e9f1fb' -draw "polygon 0,0 330,0 300,30 0,30" \
  -fill '#e9f1fb' -draw "roundrectangle 200,94 590,128 6,6" \
  \( -size 170x170 xc:none -fill 'rgba(255,255,255,0.10)' -draw "circle 85,85 85,5" \) -geometry +14+52 -composite \
  \( "$tmp/arrow.png" -resize 110x110 \) -geometry +44+80 -composite \
  -stroke 'rgba(255,255,255,0.25)' -fill none -draw "line 208,158 560,158" -draw "line 208,195 560,195" -stroke none \
  -font "$font" -fill '#9cc9f5' -pointsize 13 -annotate +40+236 'Vexora 在线升级' \
  -quality 92 -sampling-factor 1x1 "$out/background.jpg"

convert -size 256x256 xc:none -fill '#2f8f4e' -stroke '#17502a' -strokewidth 10 -draw "circle 128,128 128,8" \
  \( "$tmp/arrow.png" -resize 170x170 \) -gravity center -composite "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=48,32,16 "$out/update.ico"
echo "drew $out/background.jpg and $out/update.ico"
