#!/usr/bin/env bash
# The official site for the updater's tests: nginx on a loopback port serving gx.zip, made
# from a payload of the run directory. The way gx.zip is served is chosen by a marker file
# in DIR/mode/ that the tests write: none (byte ranges, 206), "noranges" (max_ranges 0,
# 200), "slow" (limit_rate), "missing" (404), "truncated" and "damaged" (bad archives),
# "hostile" (the payload and one entry whose name leaves the run directory as Windows reads
# it), "fault" (the fault server, whose fault is written in DIR/mode/fault), and archives the
# publisher did not sign: "unsigned", "foreign" (signed with another key) and "tampered" (one
# byte of the signed archive changed where the extraction alone would not notice it), and
# the payload signed as releases that are not newer than the stand-in viewer's 9.0:
# "older" (8.9) and "equal" (9.0), as whoever stands in the way could replay them; the
# payload (its viewer release 9.1) signed as 9.2, "mismatch"; and "heavy", a 256 MiB archive
# of release 9.2.
# DIR/docroot/big/gx.zip is a 20 MB archive (the payload plus DIR/payload-big/data/large.bin)
# for resuming deep into a large file; the fault server serves it in its "cut" mode.
# Every archive but those three is signed with KEY, the build's signing key, even the bad
# ones, as release 9.1 unless said otherwise: the updater's defences behind the signature
# check stay tested.
#   official_site.sh start DIR PORT STANDIN_EXE KEY
#   official_site.sh stop DIR
set -euo pipefail
. "$(dirname "$0")/../../tools/lib/nginx_site.sh"
action=$1
dir=$(realpath -m "$2")

stop() {
  nginx_site_stop "$dir"
  [ -f "$dir/fault.pid" ] && kill "$(cat "$dir/fault.pid")" 2>/dev/null || true
  rm -f "$dir/fault.pid"
}

case "$action" in
  stop)
    stop
    echo "official site stopped"
    exit 0
    ;;
  start) ;;
  *) echo "usage: $0 start DIR PORT STANDIN_EXE KEY | stop DIR" >&2; exit 2 ;;
esac

port=$3
standin=$4
key=$5
signing() { python3 "$(dirname "$0")/../../tools/update_signing.py" "$@"; }
# The run directories of the tests hold the stand-in viewer, version 9.0: 9.1 is newer.
sign() { signing sign "$1" "${2:-$key}" "${3:-9.1}"; }
# Far from the official ports, so that sites of neighbouring ports never meet.
fault_port=$((port + 1000))
stop
rm -rf "$dir"
mkdir -p "$dir/docroot/unsigned" "$dir/mode" "$dir/payload/sk" "$dir/payload/data/深层"

# The payload: what the update brings. vexora.exe is the test's stand-in program with a
# version mark appended, so a replaced file can be told from the old one. On disk the
# payload keeps UTF-8 names (as Wine writes them, so tests can compare); in the archive the
# names are GBK bytes, as the updater's users' archives carry them.
cp "$standin" "$dir/payload/vexora.exe"
printf '\n#payload 2\n' >>"$dir/payload/vexora.exe"
# The viewer of release 9.1, the release the payload is signed as.
"$(dirname "$0")/set_product_version.py" "$dir/payload/vexora.exe" 9.1
printf '2.0 \xb8\xfc\xd0\xc2\r\n' >"$dir/payload/更新日志.txt"
printf '<html>new start page</html>\r\n' >"$dir/payload/sk/mb.ht"
head -c 300000 /dev/urandom >"$dir/payload/data/big.bin"
printf 'deep\r\n' >"$dir/payload/data/深层/x.txt"
"$(dirname "$0")/../../tools/make_update_archive.sh" "$dir/payload" "$dir/docroot/unsigned/gx.zip"
cp "$dir/docroot/unsigned/gx.zip" "$dir/docroot/gx.zip"
sign "$dir/docroot/gx.zip"
mkdir -p "$dir/docroot/big"
cp -r "$dir/payload" "$dir/payload-big"
head -c 20000000 /dev/urandom >"$dir/payload-big/data/large.bin"
"$(dirname "$0")/../../tools/make_update_archive.sh" "$dir/payload-big" "$dir/docroot/big/gx.zip"
sign "$dir/docroot/big/gx.zip"
# DIR/docroot/heavy/gx.zip: 256 MiB of incompressible entries, stored (eight files of 32 MiB
# beside the stand-in viewer), for the updater's memory, which must not grow with it.
mkdir -p "$dir/docroot/heavy" "$dir/payload-heavy/data/heavy"
# Release 9.2, newer than the payload's 9.1, which a test may have installed just before.
cp "$dir/payload/vexora.exe" "$dir/payload-heavy/"
"$(dirname "$0")/set_product_version.py" "$dir/payload-heavy/vexora.exe" 9.2
for part in 0 1 2 3 4 5 6 7; do head -c $((32 * 1024 * 1024)) /dev/urandom >"$dir/payload-heavy/data/heavy/part$part.bin"; done
(cd "$dir/payload-heavy" && zip -q -0 -r -X "$dir/docroot/heavy/gx.zip" .)
sign "$dir/docroot/heavy/gx.zip" "$key" 9.2
# Two bad archives: one cut in half (no central directory, and so no signature either), one
# with a byte of the last entry's data changed (its CRC-32 no longer matches), signed after.
mkdir -p "$dir/docroot/truncated" "$dir/docroot/damaged"
size=$(stat -c %s "$dir/docroot/unsigned/gx.zip")
head -c $((size / 2)) "$dir/docroot/unsigned/gx.zip" >"$dir/docroot/truncated/gx.zip"
cp "$dir/docroot/unsigned/gx.zip" "$dir/docroot/damaged/gx.zip"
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
sign "$dir/docroot/damaged/gx.zip"
# The hostile archive: the payload, then "<lead byte>/b/../../vxrun-escaped.txt". A byte-wise
# reading sees two folders and two ".." parts, so it stays inside; Windows reads the lead
# byte and the '\' that '/' becomes as one character, so the file would land beside the run
# directory. Info-ZIP stores a harmless name of the same length, patched afterwards in the
# local and the central header.
mkdir -p "$dir/docroot/hostile" "$dir/hostile/Z/b/zz/zz"
printf 'escaped\r\n' >"$dir/hostile/Z/b/zz/zz/vxrun-escaped.txt"
cp "$dir/docroot/unsigned/gx.zip" "$dir/docroot/hostile/gx.zip"
(cd "$dir/hostile" && LC_ALL=C zip -q -X -D "$dir/docroot/hostile/gx.zip" Z/b/zz/zz/vxrun-escaped.txt)
python3 - "$dir/docroot/hostile/gx.zip" <<'PY'
import sys
path = sys.argv[1]
data = open(path, "rb").read()
harmless, hostile = b"Z/b/zz/zz/vxrun-escaped.txt", b"\x81/b/../../vxrun-escaped.txt"
assert data.count(harmless) == 2 and len(harmless) == len(hostile)
open(path, "wb").write(data.replace(harmless, hostile))
PY
sign "$dir/docroot/hostile/gx.zip"
# Archives the publisher did not sign, each of which the extraction would otherwise apply:
# the payload unsigned (above), signed with a key of the site's own, and signed with one
# byte changed afterwards: the modification time of the first entry in the central
# directory.
mkdir -p "$dir/docroot/foreign" "$dir/docroot/tampered"
signing new-key "$dir/foreign.pem"
cp "$dir/docroot/unsigned/gx.zip" "$dir/docroot/foreign/gx.zip"
sign "$dir/docroot/foreign/gx.zip" "$dir/foreign.pem"
cp "$dir/docroot/gx.zip" "$dir/docroot/tampered/gx.zip"
python3 - "$dir/docroot/tampered/gx.zip" <<'PY'
import sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
central = data.index(b"PK\x01\x02")
data[central + 12] ^= 0x01  # the time field's lowest byte: two seconds more or less
open(path, "wb").write(data)
PY
# Releases the publisher did sign, but not newer than the installed viewer, each carrying
# the viewer of its release.
for release in older:8.9 equal:9.0; do
  name=${release%%:*} version=${release#*:}
  mkdir -p "$dir/docroot/$name"
  rm -rf "$dir/payload-$name"
  cp -r "$dir/payload" "$dir/payload-$name"
  "$(dirname "$0")/set_product_version.py" "$dir/payload-$name/vexora.exe" "$version"
  "$(dirname "$0")/../../tools/make_update_archive.sh" "$dir/payload-$name" "$dir/docroot/$name/gx.zip"
  sign "$dir/docroot/$name/gx.zip" "$key" "$version"
done
# A publisher's mistake: the payload (its viewer is 9.1) signed as release 9.2, which the
# signing tool refuses and is made here without its check.
mkdir -p "$dir/docroot/mismatch"
cp "$dir/docroot/unsigned/gx.zip" "$dir/docroot/mismatch/gx.zip"
python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import update_signing; update_signing.sign_unchecked(*sys.argv[2:])' \
  "$(dirname "$0")/../../tools" "$dir/docroot/mismatch/gx.zip" "$key" 9.2

{
  nginx_site_conf_head "$dir"
  cat <<CONF
  access_log $dir/access.log;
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
      if (-f $dir/mode/hostile) { rewrite ^ /hostile/gx.zip last; }
      if (-f $dir/mode/unsigned) { rewrite ^ /unsigned/gx.zip last; }
      if (-f $dir/mode/foreign) { rewrite ^ /foreign/gx.zip last; }
      if (-f $dir/mode/tampered) { rewrite ^ /tampered/gx.zip last; }
      if (-f $dir/mode/older) { rewrite ^ /older/gx.zip last; }
      if (-f $dir/mode/equal) { rewrite ^ /equal/gx.zip last; }
      if (-f $dir/mode/mismatch) { rewrite ^ /mismatch/gx.zip last; }
      if (-f $dir/mode/heavy) { rewrite ^ /heavy/gx.zip last; }
    }
    location /noranges/ { internal; alias $dir/docroot/; max_ranges 0; }
    location /slow/ { internal; alias $dir/docroot/; limit_rate 30k; }
    location /fault/ { internal; proxy_pass http://127.0.0.1:$fault_port/; proxy_buffering off; proxy_read_timeout 3600s; }
  }
}
CONF
} >"$dir/nginx.conf"
# Both ports free first, so that a taken one is named and no half-started site is left.
loopback_ports_free "$port" "$fault_port"
setsid python3 "$(dirname "$0")/fault_server.py" "$fault_port" "$dir/docroot/gx.zip" "$dir/docroot/big/gx.zip" "$dir/mode/fault" \
  >"$dir/fault.log" 2>&1 </dev/null &
echo $! >"$dir/fault.pid"
nginx_site_start "$dir"
for _ in $(seq 50); do
  curl -s -o /dev/null "http://127.0.0.1:$port/gx.zip" && (exec 3<>"/dev/tcp/127.0.0.1/$fault_port") 2>/dev/null && break
  sleep 0.1
done
echo "official site on 127.0.0.1:$port ($(stat -c %s "$dir/docroot/gx.zip") bytes of gx.zip)"
