# Shared by the loopback sites (the demo site and the tests' sites): one nginx with a
# generated configuration and its pid, logs and temporary files in the site's folder.
# Sourced, not run.

# Stops the site's nginx when it runs.
nginx_site_stop() {
  local dir=$1
  [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
  rm -f "$dir/nginx.pid"
}

# Prints the configuration up to the opening of the http block: a root user runs the
# workers as itself, the logs and temporary files stay in DIR. The caller adds the servers
# and closes the block.
nginx_site_conf_head() {
  local dir=$1
  mkdir -p "$dir/temp"
  [ "$(id -u)" -eq 0 ] && echo "user root;"
  cat <<CONF
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 64; }
http {
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
CONF
}

# Fails, naming each loopback port of its arguments that something already listens on and
# what holds it, so that a run stops at once instead of deep inside a server's start.
loopback_ports_free() {
  local port holder taken=0
  for port in "$@"; do
    holder=$(ss -Hltnp "sport = :$port" 2>/dev/null | head -n 1)
    if [ -n "$holder" ]; then
      echo "port $port is taken: $(echo "$holder" | awk '{print $4, $6}')" >&2
      taken=1
    fi
  done
  [ "$taken" = 0 ] || echo "stop what holds it (a run of this checkout that was killed: tools/stop_runs.sh), then run again" >&2
  return "$taken"
}

# Starts nginx on DIR/nginx.conf, whose ports must be free; shows nginx's complaint and
# fails when it does not start.
nginx_site_start() {
  local dir=$1
  # shellcheck disable=SC2046
  loopback_ports_free $(sed -n 's/.*listen 127\.0\.0\.1:\([0-9]*\);.*/\1/p' "$dir/nginx.conf") || return 1
  if ! nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx-start.log" 2>&1 </dev/null; then
    echo "nginx did not start:"
    cat "$dir/nginx-start.log"
    return 1
  fi
}
