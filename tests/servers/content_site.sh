#!/usr/bin/env bash
# A static loopback site: nginx serving DIR/docroot. The viewer's tests use it as the content
# server and write its files ("ruanjian/db/5.2.txt", "ruanjian/sj.txt", "ruanjian/ad.txt");
# the download benchmark serves its 64 MiB file from it.
#   content_site.sh start DIR PORT
#   content_site.sh stop DIR
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
if [ "$action" = stop ]; then
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  rm -f "$dir/nginx.pid"
  echo "content site stopped"
  exit 0
fi
port=$3
[ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
rm -rf "$dir"
mkdir -p "$dir/docroot/ruanjian/db" "$dir/temp"
cat >"$dir/nginx.conf" <<CONF
$([ "$(id -u)" -eq 0 ] && echo "user root;")
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp;
  default_type text/plain;
  server { listen 127.0.0.1:$port; root $dir/docroot; }
}
CONF
if ! nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx-start.log" 2>&1 </dev/null; then
  echo "nginx did not start:"
  cat "$dir/nginx-start.log"
  exit 1
fi
echo "content site on 127.0.0.1:$port"
