#!/usr/bin/env bash
# A static loopback site: nginx serving DIR/docroot. The viewer's tests use it as the content
# server and write its files ("ruanjian/db/5.2.txt", "ruanjian/sj.txt", "ruanjian/ad.txt");
# the download benchmark serves its 64 MiB file from it. Hostile mode: while DIR/hostile
# exists, every request is answered by hostile_content.py (on PORT + 1000) as that file says:
# "endless" bodies, "slow" ones, or headers that never end ("slowheader"). A forward proxy
# for plain HTTP listens on PORT + 2000 and logs every request it passes on in
# DIR/proxy.log: the tests of a user behind a proxy point the system's settings at it.
#   content_site.sh start DIR PORT
#   content_site.sh stop DIR
set -euo pipefail
. "$(dirname "$0")/../../tools/lib/nginx_site.sh"
action=$1
dir=$(realpath -m "$2")
stop() {
  nginx_site_stop "$dir"
  [ -f "$dir/hostile.pid" ] && kill "$(cat "$dir/hostile.pid")" 2>/dev/null || true
  rm -f "$dir/hostile.pid"
}
if [ "$action" = stop ]; then
  stop
  echo "content site stopped"
  exit 0
fi
port=$3
hostile_port=$((port + 1000))
proxy_port=$((port + 2000))
stop
rm -rf "$dir"
mkdir -p "$dir/docroot/ruanjian/db"
{
  nginx_site_conf_head "$dir"
  cat <<CONF
  access_log $dir/access.log;
  default_type text/plain;
  server {
    listen 127.0.0.1:$port;
    root $dir/docroot;
    location / {
      if (-f $dir/hostile) { rewrite ^ /hostile\$uri last; }
    }
    location /hostile/ { internal; proxy_pass http://127.0.0.1:$hostile_port/; proxy_buffering off; proxy_read_timeout 3600s; }
  }
  server {
    listen 127.0.0.1:$proxy_port;
    access_log $dir/proxy.log;
    location / { proxy_pass http://\$http_host\$request_uri; }
  }
}
CONF
} >"$dir/nginx.conf"
loopback_ports_free "$port" "$hostile_port" "$proxy_port"
setsid python3 "$(dirname "$0")/hostile_content.py" "$hostile_port" "$dir/hostile" >"$dir/hostile.log" 2>&1 </dev/null &
echo $! >"$dir/hostile.pid"
nginx_site_start "$dir"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$hostile_port") 2>/dev/null && break
  sleep 0.1
done
echo "content site on 127.0.0.1:$port"
