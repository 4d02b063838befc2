#!/usr/bin/env bash
# The local demo site: one nginx serving, on the loopback ports a build's server settings
# name (BUILD/servers.env), the content server (notice, announced version, ad list, "/cmp/",
# "/ly/"), the channel server ("/tv/"), the banner server ("/ruanjian/468.htm",
# "/ruanjian/ad.html") and the official site ("/" and that build's gx.zip, with byte
# ranges). Texts are GBK. The access log records each request's Range header.
#   demo_site.sh start DIR BUILD
#   demo_site.sh stop DIR
set -euo pipefail
. "$(dirname "$0")/lib/nginx_site.sh"
action=$1
dir=$(realpath -m "$2")

if [ "$action" = stop ]; then
  nginx_site_stop "$dir"
  echo "demo site stopped"
  exit 0
fi
[ "$action" = start ] || { echo "usage: $0 start DIR BUILD | stop DIR" >&2; exit 2; }
build=$(realpath "$3")
# shellcheck disable=SC1091
. "$build/servers.env"

# host:port of a setting, the port 80 when it names none; loopback only, always.
port_of() {
  local host=${1%%:*} port=80
  [ "$1" != "$host" ] && port=${1#*:}
  if [ "$host" != 127.0.0.1 ] && [ "$host" != localhost ]; then
    echo "the demo site serves loopback addresses only; $build points at $1" >&2
    exit 1
  fi
  echo "$port"
}
content_port=$(port_of "$VEXORA_CONTENT_HOST")
channel_port=$(port_of "$VEXORA_CHANNEL_HOST:$VEXORA_CHANNEL_PORT")
banner_port=$(port_of "$VEXORA_BANNER_HOST")
official_port=$(port_of "$VEXORA_OFFICIAL_HOST:$VEXORA_OFFICIAL_PORT")

nginx_site_stop "$dir"
rm -rf "$dir"
mkdir -p "$dir/content/ruanjian/db" "$dir/content/cmp" "$dir/content/ly" "$dir/channel/tv" \
  "$dir/banner/ruanjian" "$dir/official"

# Writes standard input, UTF-8, to a file as GBK.
gbk() { iconv -f UTF-8 -t GBK >"$1"; }

page() {
  local title=$1 body=$2
  cat <<HTML
<html><head><meta http-equiv="Content-Type" content="text/html; charset=gbk"><title>$title</title>
<style>body{margin:0;background:#0b111a;color:#d8e6f7;font-family:宋体,SimSun,sans-serif;font-size:12px}
h1{margin:0;padding:14px 20px;font-size:18px;background:#1f2d42;color:#fff}p{padding:0 20px}</style></head>
<body><h1>$title</h1>$body</body></html>
HTML
}

content="http://$VEXORA_CONTENT_HOST"
channel="http://$VEXORA_CHANNEL_HOST:$VEXORA_CHANNEL_PORT"
printf '欢迎使用Vexora网视！这是本机演示站点' | gbk "$dir/content/ruanjian/db/5.2.txt"
printf '%s' "$VEXORA_VERSION" >"$dir/content/ruanjian/sj.txt"
printf '%s\r\n' "今日推荐：纪录片《山河》" "$channel/tv/" "热门点播：周末电影合集" "$content/cmp/" \
  "节目预告：晚间新闻" "$channel/tv/" "欢迎留言，说说您的建议" "$content/ly/" | gbk "$dir/content/ruanjian/ad.txt"
page "点播" "<p>电影、剧集、综艺，随时点播。</p>" | gbk "$dir/content/cmp/index.html"
page "留言板" "<p>意见建议，欢迎告诉我们。</p>" | gbk "$dir/content/ly/index.html"
page "直播频道" "<p>海量频道，高清直播。</p>" | gbk "$dir/channel/tv/index.html"
page "Vexora网视推荐" "<p>每天精选，最新关注。</p>" | gbk "$dir/banner/ruanjian/468.htm"
page "Vexora推荐" "<p>您最新关注的信息。</p>" | gbk "$dir/banner/ruanjian/ad.html"
page "Vexora网视官方网站" "<p><a href=\"gx.zip\">下载升级包</a></p>" | gbk "$dir/official/index.html"
cp "$build/gx.zip" "$dir/official/gx.zip"

server() {
  printf '  server { listen 127.0.0.1:%s; root %s; }\n' "$1" "$2"
}
{
  nginx_site_conf_head "$dir"
  cat <<CONF
  log_format ranges '\$remote_addr \$server_port "\$request" \$status \$body_bytes_sent range="\$http_range"';
  access_log $dir/access.log ranges;
  types { text/html html htm; text/plain txt; application/zip zip; }
  default_type application/octet-stream;
$(server "$content_port" "$dir/content")
$(server "$channel_port" "$dir/channel")
$(server "$banner_port" "$dir/banner")
$(server "$official_port" "$dir/official")
}
CONF
} >"$dir/nginx.conf"
nginx_site_start "$dir"
echo "demo site: content $content_port, channel $channel_port, banner $banner_port, official $official_port"
