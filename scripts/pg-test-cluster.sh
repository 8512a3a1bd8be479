#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: private socket folder, no TCP.
#   pg-test-cluster.sh start DIR   -> prints the socket folder (use as host)
#   pg-test-cluster.sh stop DIR
# The role "sa" (password 5738142, the program's built-in login) is created as
# superuser, and password authentication is required on the socket so that a
# wrong password is refused as on a real server.
set -euo pipefail
cmd=${1:?start|stop}
dir=${2:?cluster folder}
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)
[ -x "$PGBIN/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$cmd" in
start)
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  pwfile="$dir/pw"
  echo "postgres-test" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$pwfile"
  as_pg "$PGBIN/initdb" -D "$dir/data" -U postgres --pwfile="$pwfile" \
      --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  as_pg "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
      -o "-k $dir -c listen_addresses='' -c fsync=off -c full_page_writes=off" start >/dev/null
  chmod 755 "$dir"
  PGPASSWORD=postgres-test psql -h "$dir" -U postgres -d postgres -q -v ON_ERROR_STOP=1 \
      -c "create role sa login superuser password '5738142'" >/dev/null
  echo "$dir"
  ;;
stop)
  [ -d "$dir/data" ] && as_pg "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
  ;;
*) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
