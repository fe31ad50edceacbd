#!/usr/bin/env bash
# Harvests one listing page (2,000 rows of 3 KB pictures unless ROWS says otherwise) through real
# web servers on loopback, one after another: nginx (1,000 requests a connection), Apache
# (MaxKeepAliveRequests 100), lighttpd, `php -S` and `python3 -m http.server` (HTTP/1.0, its
# default, and HTTP/1.1), and nginx once more with the harvest sending one request at a time
# (nginx-1). For each it prints the records stored, the time, the connections the
# harvest opened and the requests it sent (both from its system calls, traced by strace), the
# requests the server logged as answered, and whether the stored records are byte-identical to
# those of the reference run (python3's HTTP/1.0 server, which closes every connection after one
# answer, so nothing can go ahead on it):
# the dump of `select CODE,name_tovara,cost,ext,hex(foto) from katalog order by id` is compared.
# Every dump is also compared with EXPECTED_SHA256: by default, for 2,000 rows, the digest of the
# records that a harvest fetching one picture at a time stored from each of these servers.
#
# Run by hand, not in CI:   bench/servers/run-servers.sh [BUILD_DIR]   (default: build)
# It installs what is missing with apt-get (nginx-light apache2 lighttpd php-cli strace sqlite3)
# when run as root, serves only on 127.0.0.1, stops every server it started, and leaves its
# files (configurations, logs, catalogues, dumps) in the folder it names at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
tool=$build/bench/servers/bench_site_harvest
rows=${ROWS:-2000}
first_port=${FIRST_PORT:-18181}
if [ "$rows" = 2000 ]; then
  EXPECTED_SHA256=${EXPECTED_SHA256-60bf8b7bbad37255e06c65f037b17131f18d2536eea06bad5fbdba085a2d2d9e}
fi

[ -x "$tool" ] || { echo "run-servers: build $tool first (cmake --build $build)" >&2; exit 2; }

need=()
for pair in nginx:nginx-light apache2:apache2 lighttpd:lighttpd php:php-cli strace:strace \
            sqlite3:sqlite3; do
  command -v "${pair%%:*}" >/dev/null || need+=("${pair#*:}")
done
if [ ${#need[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || { echo "run-servers: install ${need[*]}" >&2; exit 2; }
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
    >/dev/null
fi

work=$(mktemp -d /tmp/harvest-servers.XXXXXX)
chmod 755 "$work"
root=$work/site
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
  fi
}
trap stop_server EXIT

"$tool" write-site "$root" "$rows" >/dev/null
chmod -R a+rX "$root"

fill() { # template port -> config in $work
  sed -e "s|@WORK@|$work|g" -e "s|@ROOT@|$root|g" -e "s|@PORT@|$2|g" "$here/$1" >"$work/$1"
}

wait_for_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "run-servers: nothing listens on port $1" >&2
  return 1
}

start_server() { # name port
  local name=$1 port=$2
  case $name in
    nginx)
      fill nginx.conf "$port"
      nginx -e "$work/nginx-error.log" -c "$work/nginx.conf" -p "$work" 2>"$work/nginx-stderr.log" &
      ;;
    apache)
      mkdir -p "$work/apache"
      fill apache2.conf "$port"
      apache2 -f "$work/apache2.conf" -DFOREGROUND 2>"$work/apache2-stderr.log" &
      ;;
    lighttpd)
      fill lighttpd.conf "$port"
      lighttpd -D -f "$work/lighttpd.conf" 2>"$work/lighttpd-stderr.log" &
      ;;
    php)
      php -S "127.0.0.1:$port" -t "$root" 2>"$work/php-access.log" >/dev/null &
      ;;
    python-1.0)
      python3 -u -m http.server "$port" --bind 127.0.0.1 --directory "$root" \
        2>"$work/python-1.0-access.log" >/dev/null &
      ;;
    python-1.1)
      python3 -u -m http.server "$port" --bind 127.0.0.1 --directory "$root" --protocol HTTP/1.1 \
        2>"$work/python-1.1-access.log" >/dev/null &
      ;;
  esac
  server_pid=$!
  wait_for_port "$port"
}

# The requests the server logged for the catalogue (probes and the like left out).
logged_requests() { # name
  local log
  case $1 in
    nginx) log=$work/nginx-access.log ;;
    apache) log=$work/apache2-access.log ;;
    lighttpd) log=$work/lighttpd-access.log ;;
    *) log=$work/$1-access.log ;;
  esac
  grep -c 'GET /cat/' "$log" || true
}

reference=
printf '%-11s %7s %8s %12s %9s %9s  %s\n' server stored seconds connections sent answered \
  records
port=$first_port
# The reference first: one request a connection.
# nginx-1: nginx again, the harvest sending one request at a time.
for name in python-1.0 python-1.1 php lighttpd nginx apache nginx-1; do
  server=${name%-1}
  ahead=()
  if [ "$name" = nginx-1 ]; then
    ahead=(1)
  fi
  rm -f "$work/$server"*-access.log
  if ! start_server "$server" "$port"; then
    stop_server
    printf '%-11s did not start: see %s\n' "$name" "$work"
    port=$((port + 1))
    continue
  fi
  catalogue=$work/$name.mdb
  out=$work/$name.out
  status=0
  # Only these calls stop the harvest: its connect() calls count the connections, the requests
  # in what it sends count the requests.
  strace -f --seccomp-bpf -qq -e trace=connect,sendto,sendmsg,write,writev -s 1000000 \
    -o "$work/$name.strace" \
  "$tool" harvest "http://127.0.0.1:$port/cat/" \
    "http://127.0.0.1:$port/cat/index.php?cPath=$rows" "$catalogue" "${ahead[@]}" >"$out" 2>&1 ||
    status=$?
  sleep 0.5 # the servers write their logs behind the answers
  stop_server
  connections=$(grep -c "sin_port=htons($port)" "$work/$name.strace" || true)
  sent=$(grep -o 'GET /cat/' "$work/$name.strace" | wc -l)
  requests=$(logged_requests "$server")
  stored=$(sed -n 's/^\([0-9]*\) records stored in \([0-9.]*\) s$/\1/p' "$out")
  seconds=$(sed -n 's/^\([0-9]*\) records stored in \([0-9.]*\) s$/\2/p' "$out")
  sqlite3 "$catalogue" 'select CODE,name_tovara,cost,ext,hex(foto) from katalog order by id' \
    >"$work/$name.dump"
  digest=$(sha256sum <"$work/$name.dump" | cut -d' ' -f1)
  if [ -z "$reference" ]; then
    reference=$digest
    verdict="reference ($(wc -l <"$work/$name.dump") records, sha256 ${digest:0:16})"
  elif [ "$digest" = "$reference" ]; then
    verdict="identical"
  else
    verdict="DIFFERENT (sha256 ${digest:0:16}; diff $work/python-1.0.dump $work/$name.dump)"
  fi
  if [ -n "${EXPECTED_SHA256:-}" ] && [ "$digest" != "$EXPECTED_SHA256" ]; then
    verdict="$verdict, NOT the expected digest"
  fi
  if [ "$status" -ne 0 ]; then
    verdict="$verdict; the harvest failed: $(tail -1 "$out")"
  fi
  printf '%-11s %7s %8s %12s %9s %9s  %s\n' "$name" "${stored:--}" "${seconds:--}" \
    "$connections" "$sent" "$requests" "$verdict"
  port=$((port + 1))
done
echo "files: $work"
