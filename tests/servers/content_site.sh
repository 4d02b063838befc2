#!/usr/bin/env bash
# A static loopback site: nginx serving DIR/docroot. The viewer's tests use it as the content
# server and write its files ("ruanjian/db/5.2.txt", "ruanjian/sj.txt", "ruanjian/ad.txt");
# the download benchmark serves its 64 MiB file from it.
#   content_site.sh start DIR PORT
#   content_site.sh stop DIR
set -euo pipefail
. "$(dirname "$0")/../../tools/lib/nginx_site.sh"
action=$1
dir=$(realpath -m "$2")
if [ "$action" = stop ]; then
  nginx_site_stop "$dir"
  echo "content site stopped"
  exit 0
fi
port=$3
nginx_site_stop "$dir"
rm -rf "$dir"
mkdir -p "$dir/docroot/ruanjian/db"
{
  nginx_site_conf_head "$dir"
  cat <<CONF
  access_log $dir/access.log;
  default_type text/plain;
  server { listen 127.0.0.1:$port; root $dir/docroot; }
}
CONF
} >"$dir/nginx.conf"
nginx_site_start "$dir"
echo "content site on 127.0.0.1:$port"
