#!/usr/bin/env bash
# The official site for the updater's tests: nginx on a loopback port serving gx.zip, made
# from a payload of the run directory. The way gx.zip is served is chosen by a marker file
# in DIR/mode/ that the tests write: none (byte ranges, 206), "noranges" (max_ranges 0,
# 200), "slow" (limit_rate), "missing" (404), "truncated" and "damaged" (bad archives),
# "fault" (the fault server, whose fault is written in DIR/mode/fault).
#   official_site.sh start DIR PORT STANDIN_EXE
#   official_site.sh stop DIR
set -euo pipefail
action=$1
dir=$(realpath -m "$2")

stop() {
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  [ -f "$dir/fault.pid" ] && kill "$(cat "$dir/fault.pid")" 2>/dev/null || true
  rm -f "$dir/nginx.pid" "$dir/fault.pid"
}

case "$action" in
  stop)
    stop
    echo "official site stopped"
    exit 0
    ;;
  start) ;;
  *) echo "usage: $0 start DIR PORT STANDIN_EXE | stop DIR" >&2; exit 2 ;;
esac

port=$3
standin=$4
fault_port=$((port + 1))
stop
rm -rf "$dir"
mkdir -p "$dir/docroot" "$dir/mode" "$dir/temp" "$dir/payload/sk" "$dir/payload/data/深层"

# The payload: what the update brings. vexora.exe is the test's stand-in program with a
# version mark appended, so a replaced file can be told from the old one. On disk the
# payload keeps UTF-8 names (as Wine writes them, so tests can compare); in the archive the
# names are GBK bytes, as the updater's users' archives carry them.
cp "$standin" "$dir/payload/vexora.exe"
printf '\n#payload 2\n' >>"$dir/payload/vexora.exe"
printf '2.0 \xb8\xfc\xd0\xc2\r\n' >"$dir/payload/更新日志.txt"
printf '<html>new start page</html>\r\n' >"$dir/payload/sk/mb.ht"
head -c 300000 /dev/urandom >"$dir/payload/data/big.bin"
printf 'deep\r\n' >"$dir/payload/data/深层/x.txt"
cp -r "$dir/payload" "$dir/staging"
mv "$dir/staging/更新日志.txt" "$dir/staging/$(printf '更新日志.txt' | iconv -f UTF-8 -t GBK)"
mv "$dir/staging/data/深层" "$dir/staging/data/$(printf '深层' | iconv -f UTF-8 -t GBK)"
# Directory entries come before the files inside them; LC_ALL=C keeps the names as bytes,
# without the UTF-8 flag.
(cd "$dir/staging" && LC_ALL=C zip -q -X -r "$dir/docroot/gx.zip" .)
# Two bad archives: one cut in half (no central directory), one with a byte of the last
# entry's data changed (its CRC-32 no longer matches).
mkdir -p "$dir/docroot/truncated" "$dir/docroot/damaged"
size=$(stat -c %s "$dir/docroot/gx.zip")
head -c $((size / 2)) "$dir/docroot/gx.zip" >"$dir/docroot/truncated/gx.zip"
cp "$dir/docroot/gx.zip" "$dir/docroot/damaged/gx.zip"
python3 - "$dir/docroot/damaged/gx.zip" <<'PY'
import sys, zipfile
path = sys.argv[1]
with zipfile.ZipFile(path) as archive:
    last = archive.infolist()[-1]
    offset = last.header_offset + 30 + len(last.orig_filename.encode("cp437", "replace")) + len(last.extra) + last.compress_size // 2
data = bytearray(open(path, "rb").read())
data[offset] ^= 0xFF
open(path, "wb").write(data)
PY

user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $dir/docroot;
    location = /gx.zip {
      if (-f $dir/mode/noranges) { rewrite ^ /noranges/gx.zip last; }
      if (-f $dir/mode/slow) { rewrite ^ /slow/gx.zip last; }
      if (-f $dir/mode/fault) { rewrite ^ /fault/gx.zip last; }
      if (-f $dir/mode/missing) { return 404; }
      if (-f $dir/mode/truncated) { rewrite ^ /truncated/gx.zip last; }
      if (-f $dir/mode/damaged) { rewrite ^ /damaged/gx.zip last; }
    }
    location /noranges/ { internal; alias $dir/docroot/; max_ranges 0; }
    location /slow/ { internal; alias $dir/docroot/; limit_rate 30k; }
    location /fault/ { internal; proxy_pass http://127.0.0.1:$fault_port/; proxy_buffering off; proxy_read_timeout 3600s; }
  }
}
CONF
setsid python3 "$(dirname "$0")/fault_server.py" "$fault_port" "$dir/docroot/gx.zip" "$dir/mode/fault" \
  >"$dir/fault.log" 2>&1 </dev/null &
echo $! >"$dir/fault.pid"
if ! nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx-start.log" 2>&1 </dev/null; then
  echo "nginx did not start:"
  cat "$dir/nginx-start.log"
  exit 1
fi
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/gx.zip" && (exec 3<>"/dev/tcp/127.0.0.1/$fault_port") 2>/dev/null && break
  sleep 0.1
done
echo "official site on 127.0.0.1:$port ($(stat -c %s "$dir/docroot/gx.zip") bytes of gx.zip)"
