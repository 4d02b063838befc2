#!/usr/bin/env bash
# Draws the viewer's pictures: the main window's skin (962x672 JPEG), the picture buttons
# (strips of their states, 24-bit BMP), the banner frame and the pane's edge strips, and the
# program icon. Run it to regenerate them all.
set -euo pipefail
out="$(cd "$(dirname "$0")/../.." && pwd)/resources/viewer"
font=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The skin: a dark title band with the name, a channel bar, the pane's place, a footer with
# the ticker's place.
convert -size 962x672 gradient:'#16202e'-'#0b111a' \
  -fill '#1f2d42' -draw "rectangle 0,0 962,92" \
  -fill '#27415f' -draw "rectangle 0,92 962,131" \
  -fill '#0e1622' -draw "rectangle 0,632 962,672" \
  -fill '#2f6fb5' -draw "rectangle 0,90 962,92" \
  -font "$font" -fill white -pointsize 30 -annotate +22+50 'Vexora网视' \
  -fill '#8fb7e6' -pointsize 14 -annotate +26+76 '2013 Beta 5  ·  海量频道 高清直播' \
  -fill '#1a2433' -draw "roundrectangle 470,28 944,92 6,6" \
  -fill '#000000' -draw "rectangle 752,104 922,126" \
  -fill '#8fb7e6' -pointsize 12 -annotate +720+120 '搜索' \
  -fill '#6f8fb5' -pointsize 12 -annotate +14+655 '推荐' \
  -quality 92 -sampling-factor 1x1 -strip "$out/skin.jpg"

# A picture button strip: the states side by side (normal, hover[, pressed]).
button() {  # name width height label states
  local name=$1 w=$2 h=$3 label=$4 states=$5 files=()
  local colours=('#27415f' '#3a6aa0' '#1b2e45') texts=('#d8e6f7' '#ffffff' '#b0c4dc')
  for i in $(seq 0 $((states - 1))); do
    convert -size "${w}x${h}" xc:"${colours[$i]}" -fill none -stroke '#4a7fbf' -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 4,4" \
      -stroke none -font "$font" -fill "${texts[$i]}" -pointsize $((h * 5 / 10)) -gravity center -annotate +0+0 "$label" \
      "$tmp/$name-$i.png"
    files+=("$tmp/$name-$i.png")
  done
  convert "${files[@]}" +append -type TrueColor BMP3:"$out/$name.bmp"
}
button channel1 77 34 '首页' 2
button channel9 77 34 '直播' 2
button channel2 77 34 '点播' 2
button channel3 77 34 '频道' 2
button channel8 77 34 '节目' 2
button channel10 77 34 '留言' 2
button menu 27 20 '≡' 3
button minimise 27 20 '–' 3
button restore 27 20 '□' 3
button close 40 20 '×' 3

# The banner frame's decoration and the edge strips above and below the pane.
convert -size 567x61 xc:none -fill none -stroke '#4a7fbf' -strokewidth 2 -draw "roundrectangle 1,1 565,59 6,6" \
  -background '#1a2433' -flatten -type TrueColor BMP3:"$out/banner_frame.bmp"
convert -size 966x2 xc:'#2f6fb5' -type TrueColor BMP3:"$out/strip_top.bmp"
convert -size 963x2 xc:'#2f6fb5' -type TrueColor BMP3:"$out/strip_bottom.bmp"

# The message board: a light card with a title band; the labels draw their text on it.
convert -size 404x392 gradient:'#f4f8fd'-'#dfe9f5' \
  -fill '#1f2d42' -draw "rectangle 0,0 404,26" \
  -font "$font" -fill white -pointsize 14 -annotate +12+19 'Vexora网视 · 留言板' \
  -fill none -stroke '#9db8d8' -draw "roundrectangle 30,80 374,300 8,8" -stroke none \
  -fill '#2f6fb5' -pointsize 18 -annotate +40+64 '功能详解' \
  -quality 92 -sampling-factor 1x1 -strip "$out/message_board.jpg"

# The recommendation pop-up: a black title strip over a dark card (the page covers the rest).
convert -size 360x320 xc:'#16202e' -fill black -draw "rectangle 0,0 360,21" -quality 92 -strip "$out/popup.jpg"

# The icon: a play sign on a blue screen.
convert -size 256x256 xc:none -fill '#2f6fb5' -stroke '#16202e' -strokewidth 10 -draw "roundrectangle 12,36 244,220 24,24" \
  -stroke none -fill white -draw "polygon 100,80 100,176 180,128" "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=48,32,16 "$out/vexora.ico"
echo "drew the viewer's pictures in $out"
