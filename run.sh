#!/usr/bin/env bash
# The station's two set-up commands (and a few helpers):
#   ./run.sh demo    run the station on the embedded SQLite demo plant
#   ./run.sh test    install what is needed, build, run every test on SQLite and PostgreSQL,
#                    then fuzz and run the tests under the sanitizers (SANITIZERS=0: not those)
#   ./run.sh build   build into build/ (executables in build/bin/)
#   ./run.sh bench   measure the full job (bench/RESULTS.md); not part of the tests
#   ./run.sh pg-start [durable]  a throwaway PostgreSQL cluster for running single tests by hand
#   ./run.sh pg-stop DIR     remove the cluster pg-start made
#   ./run.sh cups-start      a throwaway CUPS scheduler for the spooler tests
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev libpq-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  postgresql-15 postgresql-15-orafce postgresql-client-15
  cups cups-daemon cups-client libcups2-dev
  xvfb xauth python3 valgrind iproute2
  qt6-httpserver-dev qt6-websockets-dev chromium poppler-utils
  clang libclang-rt-14-dev
)

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=()
  for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure DIR [cmake arguments...]
configure() {
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" "${launcher[@]}" "$@" >/dev/null
}

build() {
  # shellcheck disable=SC2086 # CMAKE_ARGS is a list of arguments
  configure "$BUILD_DIR" ${CMAKE_ARGS:-}
  cmake --build "$BUILD_DIR" -j"$(nproc)"
}

# libFuzzer (clang) over the committed seed corpus for FUZZ_SECONDS; what it
# finds new goes to a scratch folder, a crashing input next to the build.
# The fuzzing and sanitizer builds: line tables are enough for their stacks and
# -O1 keeps those exact; they compile in about half the time of full debug info.
LIGHT=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1")
fuzz() {
  local dir=$BUILD_DIR-fuzz scratch
  CC=clang CXX=clang++ configure "$dir" -DKORDO_FUZZ=ON "${LIGHT[@]}"
  cmake --build "$dir" -j"$(nproc)" --target kordo-fuzz-entrada
  scratch=$(mktemp -d)
  echo "== fuzzing ${FUZZ_SECONDS:-60} s"
  "$dir/bin/kordo-fuzz-entrada" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=4096 -print_final_stats=1 \
      -artifact_prefix="$dir/" "$scratch" "$ROOT/tests/fuzz/corpus" 2>"$dir/fuzz.log" \
    || { tail -n 60 "$dir/fuzz.log"; rm -rf "$scratch"; return 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$dir/fuzz.log" || true
  rm -rf "$scratch"
}

# Every test under AddressSanitizer + UndefinedBehaviorSanitizer, the threaded
# ones (worker, links, devices, a whole run) under ThreadSanitizer.
THREADED_TESTS=(tests/station/worker tests/station/links tests/devices)
sanitized_tests() {
  local asan=$BUILD_DIR-asan tsan=$BUILD_DIR-tsan
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  configure "$asan" -DKORDO_SANITIZE=address,undefined "${LIGHT[@]}"
  cmake --build "$asan" -j"$(nproc)"
  (cd "$asan" && LSAN_OPTIONS=suppressions="$ROOT/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j2 --timeout 900)
  echo "== ThreadSanitizer"
  configure "$tsan" -DKORDO_SANITIZE=thread "${LIGHT[@]}"
  cmake --build "$tsan" -j"$(nproc)" --target "${THREADED_TESTS[@]/%//all}"
  local d
  for d in "${THREADED_TESTS[@]}"; do
    (cd "$tsan/$d" && TSAN_OPTIONS="suppressions=$ROOT/tests/tsan.supp second_deadlock_stack=1" \
        ctest --output-on-failure -j2 --timeout 900)
  done
}

# A throwaway PostgreSQL 15 cluster on 127.0.0.1, removed on exit whatever
# happens. As root it runs as the postgres user (the server refuses root).
# The tests' clusters skip fsync (FAST); the benchmark's main one is durable as
# a plant runs it, and keeps statement counts (pg_stat_statements). Clusters
# started by one run share one password, so PGPASSWORD serves them all.
FAST_PG=(-c fsync=off)
DURABLE_PG=(-c shared_preload_libraries=pg_stat_statements -c pg_stat_statements.track_utility=on)
PG_DIR=""
PG_DIRS=()
PG_PASSWORD=""
as_pg() { if [ "$(id -u)" = 0 ]; then su postgres -s /bin/sh -c "$1"; else sh -c "$1"; fi; }
# start_postgres [server option...]: FAST_PG when none are given
start_postgres() {
  local bin=/usr/lib/postgresql/15/bin options=("$@")
  [ ${#options[@]} -gt 0 ] || options=("${FAST_PG[@]}")
  PG_DIR=$(mktemp -d /tmp/kordo-pg.XXXXXX)
  PG_DIRS+=("$PG_DIR")
  chmod 755 "$PG_DIR"
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  local pwfile=$PG_DIR/pw
  [ -n "$PG_PASSWORD" ] || PG_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
  echo "$PG_PASSWORD" > "$pwfile"
  chmod 600 "$pwfile"
  if [ "$(id -u)" = 0 ]; then chown -R postgres:postgres "$PG_DIR"; fi
  as_pg "$bin/initdb -D '$PG_DIR/data' -U kordo --pwfile='$pwfile' -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >'$PG_DIR/initdb.log' 2>&1"
  as_pg "$bin/pg_ctl -D '$PG_DIR/data' -l '$PG_DIR/server.log' -w -o \"-p $port -k '$PG_DIR' -c listen_addresses=127.0.0.1 ${options[*]} -c max_connections=200 -c timezone=America/Sao_Paulo\" start >/dev/null"
  export KORDO_TEST_PG_URL="postgresql://kordo@127.0.0.1:$port/postgres"
  export PGPASSWORD=$PG_PASSWORD
  echo "== PostgreSQL 15 on 127.0.0.1:$port ($PG_DIR): ${options[*]}"
}
stop_postgres() {
  local dir
  for dir in "${PG_DIRS[@]}" "$PG_DIR"; do
    if [ -n "$dir" ] && [ -d "$dir" ]; then
      as_pg "/usr/lib/postgresql/15/bin/pg_ctl -D '$dir/data' -m immediate stop" >/dev/null 2>&1 || true
      rm -rf "$dir"
    fi
  done
}

# A throwaway CUPS scheduler on a socket of its own, with a raw queue
# "Generic-Teste" whose device is a TCP printer on 127.0.0.1 (the tests listen
# there). cupsd refuses to run jobs as root, so as root its User is lp.
CUPS_DIR=""
CUPS_PID=""
start_cups() {
  CUPS_DIR=$(mktemp -d /tmp/kordo-cups.XXXXXX)
  chmod 755 "$CUPS_DIR"
  mkdir -p "$CUPS_DIR"/spool/tmp "$CUPS_DIR"/cache "$CUPS_DIR"/state "$CUPS_DIR"/log
  local sink_port user=lp group=lp
  sink_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  if [ "$(id -u)" != 0 ]; then user=$(id -un); group=$(id -gn); fi
  printf '%s\n' "Listen $CUPS_DIR/cups.sock" "LogLevel warn" "Browsing Off" "WebInterface No" \
    "<Location />" "Order allow,deny" "Allow all" "</Location>" \
    "<Policy default>" "<Limit All>" "Order allow,deny" "Allow all" "</Limit>" "</Policy>" > "$CUPS_DIR/cupsd.conf"
  printf '%s\n' "User $user" "Group $group" "SystemGroup root $(id -gn)" "ServerRoot $CUPS_DIR" \
    "RequestRoot $CUPS_DIR/spool" "TempDir $CUPS_DIR/spool/tmp" "CacheDir $CUPS_DIR/cache" "StateDir $CUPS_DIR/state" \
    "ServerBin /usr/lib/cups" "DataDir /usr/share/cups" "ErrorLog $CUPS_DIR/log/error_log" \
    "AccessLog $CUPS_DIR/log/access_log" "PageLog $CUPS_DIR/log/page_log" > "$CUPS_DIR/cups-files.conf"
  if [ "$(id -u)" = 0 ]; then chown -R root:lp "$CUPS_DIR"/spool "$CUPS_DIR"/cache "$CUPS_DIR"/state; fi
  chmod 770 "$CUPS_DIR"/spool "$CUPS_DIR"/spool/tmp "$CUPS_DIR"/cache "$CUPS_DIR"/state
  /usr/sbin/cupsd -f -c "$CUPS_DIR/cupsd.conf" -s "$CUPS_DIR/cups-files.conf" >"$CUPS_DIR/log/cupsd.out" 2>&1 </dev/null &
  CUPS_PID=$!
  for _ in $(seq 100); do [ -S "$CUPS_DIR/cups.sock" ] && break; sleep 0.1; done
  export CUPS_SERVER=$CUPS_DIR/cups.sock
  lpadmin -p Generic-Teste -E -v "socket://127.0.0.1:$sink_port" -m raw 2>/dev/null
  export KORDO_TEST_CUPS_QUEUE=Generic-Teste KORDO_TEST_CUPS_SINK_PORT=$sink_port
  echo "== CUPS on $CUPS_SERVER, queue Generic-Teste -> 127.0.0.1:$sink_port"
}
stop_cups() {
  if [ -n "$CUPS_PID" ]; then kill "$CUPS_PID" 2>/dev/null || true; wait "$CUPS_PID" 2>/dev/null || true; fi
  if [ -n "$CUPS_DIR" ] && [ -d "$CUPS_DIR" ]; then rm -rf "$CUPS_DIR"; fi
}

cmd=${1:-}
case "$cmd" in
  build)
    install_packages
    build
    ;;
  test)
    install_packages
    build
    trap 'stop_postgres; stop_cups' EXIT
    start_postgres
    start_cups
    export QT_QPA_PLATFORM=offscreen
    (cd "$BUILD_DIR" && ctest --output-on-failure -j2 --timeout 600)
    if [ "${SANITIZERS:-1}" = 1 ]; then
      fuzz
      sanitized_tests
    fi
    ;;
  bench)
    # not part of the tests: the full job measured black-box, written to bench/RESULTS.md
    install_packages
    build
    shift
    trap stop_postgres EXIT
    # the main figures on a durable server (fsync, synchronous commit: the
    # defaults), beside them a cluster without fsync, as the tests run it
    start_postgres "${FAST_PG[@]}"
    fast_url=$KORDO_TEST_PG_URL
    start_postgres "${DURABLE_PG[@]}"
    python3 "$ROOT/bench/bench.py" --bin "$BUILD_DIR/bin" --pg-admin "$KORDO_TEST_PG_URL" --pg-log "$PG_DIR/server.log" \
      --pg-fast "$fast_url" --out "$ROOT/bench/RESULTS.md" "$@"
    ;;
  pg-start)
    # a cluster for running single test binaries by hand; prints what to export
    # (pg-start durable: fsync on and statement counts, as the benchmark's main cluster)
    if [ "${2:-}" = durable ]; then start_postgres "${DURABLE_PG[@]}"; else start_postgres; fi
    echo "export KORDO_TEST_PG_URL='$KORDO_TEST_PG_URL' PGPASSWORD='$PGPASSWORD'"
    echo "# stop it with: ./run.sh pg-stop $PG_DIR"
    ;;
  cups-start)
    # a scheduler for running the spooler tests by hand; stays until killed
    start_cups
    echo "export CUPS_SERVER='$CUPS_SERVER' KORDO_TEST_CUPS_QUEUE=Generic-Teste KORDO_TEST_CUPS_SINK_PORT=$KORDO_TEST_CUPS_SINK_PORT"
    echo "# stop it with: kill $CUPS_PID; rm -rf $CUPS_DIR"
    disown "$CUPS_PID"
    ;;
  pg-stop)
    PG_DIR=${2:?cluster folder}
    case "$PG_DIR" in /tmp/kordo-pg.*) stop_postgres ;; *) echo "not a test cluster: $PG_DIR" >&2; exit 2 ;; esac
    ;;
  demo)
    install_packages
    build
    shift
    exec "$ROOT/scripts/demo.sh" "$@"
    ;;
  *)
    echo "usage: ./run.sh demo | test | build | bench | pg-start | pg-stop DIR | cups-start" >&2
    exit 2
    ;;
esac
