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

# Starts nginx on DIR/nginx.conf; shows nginx's complaint and fails when it does not start.
nginx_site_start() {
  local dir=$1
  if ! nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/nginx-start.log" 2>&1 </dev/null; then
    echo "nginx did not start:"
    cat "$dir/nginx-start.log"
    return 1
  fi
}
