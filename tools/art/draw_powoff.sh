#!/usr/bin/env bash
# Draws the shutdown timer's pictures: the promotional picture beside the schedule form
# (365x424 JPEG) and the program icon (16, 32, 48 pixels). Run it to regenerate both.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/resources/powoff"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The power symbol: a broken ring with a bar, white on transparent, drawn big and scaled.
convert -size 400x400 xc:none -stroke white -strokewidth 40 -fill none \
  -draw "stroke-linecap round path 'M 128,112 A 130,130 0 1 0 272,112'" -draw "stroke-linecap round line 200,40 200,190" "$tmp/power.png"

# Promotional picture: a night-blue gradient, soft light rings, the symbol, the slogan.
convert -size 365x424 gradient:'#0b2a5b'-'#1f6fb2' \
  \( -size 365x424 xc:none -fill 'rgba(255,255,255,0.07)' \
     -draw "circle 300,60 300,190" -draw "circle 40,380 40,470" -draw "circle 330,330 330,380" \) -composite \
  \( "$tmp/power.png" -resize 150x150 \) -gravity north -geometry +0+48 -composite \
  -gravity north -font "$font" -fill white \
  -pointsize 40 -annotate +0+218 'Vexora' \
  -pointsize 30 -annotate +0+272 '定时关机' \
  -fill '#cfe6ff' -pointsize 16 -annotate +0+322 '关机 · 重启 · 注销 · 休眠 · 冬眠' \
  -fill '#9cc9f5' -pointsize 14 -annotate +0+352 '选好日期和时间，到点自动执行' \
  -fill '#7fb3e6' -pointsize 12 -annotate +0+396 'Vexora网视 出品' \
  -quality 92 -sampling-factor 1x1 -strip "$out/promo.jpg"

# Icon: the symbol on a blue disc, at the three sizes Windows asks for.
convert -size 256x256 xc:none -fill '#1f6fb2' -stroke '#0b2a5b' -strokewidth 10 -draw "circle 128,128 128,8" \
  \( "$tmp/power.png" -resize 150x150 \) -gravity center -composite "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=48,32,16 "$out/powoff.ico"
echo "drew $out/promo.jpg and $out/powoff.ico"
