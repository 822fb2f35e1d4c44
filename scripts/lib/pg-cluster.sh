# Throwaway PostgreSQL + PostGIS cluster for tests and the demo (sourced, bash).
#
#   source scripts/lib/pg-cluster.sh
#   pg_cluster_start            # initdb in a temp dir, start on a free port, create roles + template
#   pg_cluster_create_db NAME   # a database cloned from the template (schema, no rows)
#   pg_cluster_psql [DB] [psql args...]   # psql as the admin role
#   pg_cluster_stop             # stop the server, remove the temp dir
#
# The server refuses to run as root, so under root the cluster belongs to the unprivileged user
# trassel-pg (created when missing). It listens on 127.0.0.1 and on a socket in the temp dir.
#
# Exported for the tests:
#   TRASSEL_TEST_PGHOST      socket directory          TRASSEL_TEST_PGTCPHOST  127.0.0.1
#   TRASSEL_TEST_PGPORT      port                      TRASSEL_TEST_PGTEMPLATE template database
#   TRASSEL_TEST_PGUSER / TRASSEL_TEST_PGPASSWORD      superuser (scram-sha-256)
#   TRASSEL_TEST_PGPASSWORD_SCRAM / _MD5 / _PLAIN      passwords of the login roles trassel_scram,
#       trassel_md5 and trassel_plain, which the server authenticates by scram-sha-256, md5 and
#       cleartext password; each holds a space, a single quote, a backslash and "=".

PG_CLUSTER_OS_USER=trassel-pg
PG_CLUSTER_FIRST_PORT=54329

_pg_cluster_lib_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

_pg_cluster_bin_dir() {
  local dir
  for dir in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$dir/initdb" ]; then
      echo "$dir"
      return 0
    fi
  done
  echo "pg-cluster: no PostgreSQL server found (install postgresql-15)" >&2
  return 1
}

# Runs a command as the cluster's owner.
_pg_cluster_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$PG_CLUSTER_OS_USER" -- "$@"
  else
    "$@"
  fi
}

_pg_cluster_port_in_use() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

pg_cluster_psql() {
  local db="${1:-postgres}"
  [ $# -gt 0 ] && shift
  PGPASSWORD="$TRASSEL_TEST_PGPASSWORD" PGSSLMODE=disable PGCONNECT_TIMEOUT=10 \
    "$PG_CLUSTER_BIN/psql" -X -q -v ON_ERROR_STOP=1 \
    -h "$TRASSEL_TEST_PGHOST" -p "$TRASSEL_TEST_PGPORT" -U "$TRASSEL_TEST_PGUSER" -d "$db" "$@"
}

pg_cluster_create_db() {
  echo 'CREATE DATABASE :"name" TEMPLATE :"template";' |
    pg_cluster_psql postgres -v name="$1" -v template="$TRASSEL_TEST_PGTEMPLATE"
}

pg_cluster_start() {
  pg_cluster_stop
  # Under root the cluster's owner must reach the dir, so it lives in /tmp rather than $TMPDIR.
  local parent="${TMPDIR:-/tmp}"
  [ "$(id -u)" -eq 0 ] && parent=/tmp
  PG_CLUSTER_DIR="$(mktemp -d "$parent/trassel-pg.XXXXXX")" || return 1
  # A separate shell so that "set -e" holds whatever the caller's shell options are.
  if ! bash -euo pipefail -c 'source "$1"; _pg_cluster_start_inner "$2"' pg-cluster \
    "$_pg_cluster_lib_dir/pg-cluster.sh" "$PG_CLUSTER_DIR"; then
    echo "pg-cluster: start failed" >&2
    pg_cluster_stop
    return 1
  fi
  # shellcheck disable=SC1091
  source "$PG_CLUSTER_DIR/env"
  echo "PostgreSQL test cluster on port $TRASSEL_TEST_PGPORT (socket dir $TRASSEL_TEST_PGHOST)"
}

_pg_cluster_start_inner() {
  local dir="$1" bin port password scram_pw md5_pw plain_pw
  bin="$(_pg_cluster_bin_dir)"
  if [ "$(id -u)" -eq 0 ] && ! id "$PG_CLUSTER_OS_USER" >/dev/null 2>&1; then
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$PG_CLUSTER_OS_USER"
  fi

  mkdir "$dir/data" "$dir/socket"
  chmod 0755 "$dir" "$dir/socket"
  chmod 0700 "$dir/data"
  if [ "$(id -u)" -eq 0 ]; then
    chown -R "$PG_CLUSTER_OS_USER:" "$dir"
  fi

  password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
  scram_pw="s cr'am\\=pw"
  md5_pw="m d'5\\=pw"
  plain_pw="p l'ain\\=pw"
  (umask 077 && printf '%s\n' "$password" >"$dir/pwfile")
  if [ "$(id -u)" -eq 0 ]; then chown "$PG_CLUSTER_OS_USER:" "$dir/pwfile"; fi

  _pg_cluster_as_owner "$bin/initdb" -D "$dir/data" -U trassel_admin --pwfile="$dir/pwfile" \
    --auth=scram-sha-256 -E UTF8 --locale=C.UTF-8 --no-sync >"$dir/initdb.log" 2>&1 || {
    cat "$dir/initdb.log" >&2
    return 1
  }
  rm -f "$dir/pwfile"

  cat >>"$dir/data/postgresql.conf" <<EOF
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir/socket'
unix_socket_permissions = 0777
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
log_min_messages = warning
EOF
  # Each login role gets the authentication method that its name says, over socket and TCP.
  cat >"$dir/data/pg_hba.conf" <<EOF
local all trassel_admin scram-sha-256
host  all trassel_admin 127.0.0.1/32 scram-sha-256
local all trassel_scram scram-sha-256
host  all trassel_scram 127.0.0.1/32 scram-sha-256
local all trassel_md5 md5
host  all trassel_md5 127.0.0.1/32 md5
local all trassel_plain password
host  all trassel_plain 127.0.0.1/32 password
EOF

  # A port that another program takes between the check and the start makes the start fail: try on.
  port=$PG_CLUSTER_FIRST_PORT
  local attempts=0
  while :; do
    if ! _pg_cluster_port_in_use "$port" &&
      _pg_cluster_as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "-p $port" -w -t 60 start >/dev/null 2>&1; then
      break
    fi
    attempts=$((attempts + 1))
    if [ $attempts -ge 50 ]; then
      echo "pg-cluster: could not start the server" >&2
      cat "$dir/server.log" >&2 2>/dev/null || true
      return 1
    fi
    port=$((port + 1))
  done

  cat >"$dir/env" <<EOF
export PG_CLUSTER_BIN='$bin'
export TRASSEL_TEST_PGHOST='$dir/socket'
export TRASSEL_TEST_PGTCPHOST=127.0.0.1
export TRASSEL_TEST_PGPORT=$port
export TRASSEL_TEST_PGUSER=trassel_admin
export TRASSEL_TEST_PGPASSWORD='$password'
export TRASSEL_TEST_PGTEMPLATE=trassel_template
export TRASSEL_TEST_PGPASSWORD_SCRAM=$(printf '%q' "$scram_pw")
export TRASSEL_TEST_PGPASSWORD_MD5=$(printf '%q' "$md5_pw")
export TRASSEL_TEST_PGPASSWORD_PLAIN=$(printf '%q' "$plain_pw")
EOF
  chmod 0600 "$dir/env"
  # shellcheck disable=SC1091
  source "$dir/env"

  pg_cluster_psql postgres -v scram_pw="$scram_pw" -v md5_pw="$md5_pw" -v plain_pw="$plain_pw" <<'EOF'
SET password_encryption = 'scram-sha-256';
CREATE ROLE trassel_scram LOGIN PASSWORD :'scram_pw';
CREATE ROLE trassel_plain LOGIN PASSWORD :'plain_pw';
SET password_encryption = 'md5';
CREATE ROLE trassel_md5 LOGIN PASSWORD :'md5_pw';
CREATE DATABASE trassel_template;
EOF
  # Tables that tests create later are readable by every login role too.
  pg_cluster_psql trassel_template -f "$_pg_cluster_lib_dir/pg-schema.sql"
  pg_cluster_psql trassel_template <<'EOF'
GRANT SELECT ON ALL TABLES IN SCHEMA public TO PUBLIC;
ALTER DEFAULT PRIVILEGES IN SCHEMA public GRANT SELECT ON TABLES TO PUBLIC;
EOF
  pg_cluster_psql postgres -c 'ALTER DATABASE trassel_template WITH IS_TEMPLATE true'
}

pg_cluster_stop() {
  local dir="${PG_CLUSTER_DIR:-}"
  [ -n "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    local bin
    bin="${PG_CLUSTER_BIN:-$(_pg_cluster_bin_dir)}"
    _pg_cluster_as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$(basename "$dir")" in
    trassel-pg.*) rm -rf "$dir" ;;
  esac
  unset PG_CLUSTER_DIR PG_CLUSTER_BIN TRASSEL_TEST_PGHOST TRASSEL_TEST_PGTCPHOST TRASSEL_TEST_PGPORT \
    TRASSEL_TEST_PGUSER TRASSEL_TEST_PGPASSWORD TRASSEL_TEST_PGTEMPLATE \
    TRASSEL_TEST_PGPASSWORD_SCRAM TRASSEL_TEST_PGPASSWORD_MD5 TRASSEL_TEST_PGPASSWORD_PLAIN
}
