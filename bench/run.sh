#!/usr/bin/env bash
# Measures halvern-db against the tools people would otherwise reach for (the sqlite3 shell,
# a Python script) and prints medians and ratios. Nothing here asserts; it reports.
#
# Usage: bench/run.sh PATH_TO_HALVERN_DB
#
# Environment:
#   ROWS             rows in the events table of the timed database (default 1000000)
#   MEM_ROWS         the two row counts of the export memory check (default "100000 1000000");
#                    below about 100000 rows SQLite's page cache is not yet full, so a
#                    smaller first count shows growth that a larger table would not
#   RUNS             timed runs per command, after one warm-up run (default 5)
#   QUICK_RUNS       timed runs for the commands that take milliseconds (query); more runs
#                    there cost little and steady the median (default: RUNS, at least 30)
#   MCP_CALLS        timed read_query calls over the MCP bridge (default 20)
#   MCP_LIST_CALLS   list_tables calls in the MCP memory check (default 10000)
#   BENCH_DB_SCRIPT  the database generator (default ../shared/bench/make_bench_db.py,
#                    relative to the repository)
#
# Databases are generated once and cached in bench/out/ (bench-ROWS.db, small.db).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
out="$here/out"

usage() { echo "usage: bench/run.sh PATH_TO_HALVERN_DB" >&2; exit 2; }
[[ $# -eq 1 ]] || usage
[[ -x "$1" && -f "$1" ]] || { echo "bench: '$1' is not an executable file" >&2; exit 2; }
bin=$(realpath "$1")

ROWS=${ROWS:-1000000}
RUNS=${RUNS:-5}
QUICK_RUNS=${QUICK_RUNS:-$(( ${RUNS:-5} > 30 ? ${RUNS:-5} : 30 ))}
MCP_CALLS=${MCP_CALLS:-20}
MCP_LIST_CALLS=${MCP_LIST_CALLS:-10000}
for v in ROWS RUNS QUICK_RUNS MCP_CALLS MCP_LIST_CALLS; do
  [[ ${!v} =~ ^[1-9][0-9]*$ ]] || { echo "bench: $v must be a positive integer (got '${!v}')" >&2; exit 2; }
done
(( MCP_LIST_CALLS > 100 )) || { echo "bench: MCP_LIST_CALLS must be above 100 (the warm-up)" >&2; exit 2; }
read -r -a mem_rows <<<"${MEM_ROWS:-100000 1000000}"
if [[ ${#mem_rows[@]} -ne 2 || ! ${mem_rows[0]} =~ ^[1-9][0-9]*$ || ! ${mem_rows[1]} =~ ^[1-9][0-9]*$ ]]; then
  echo "bench: MEM_ROWS must be two positive integers (got '${MEM_ROWS:-}')" >&2
  exit 2
fi
gen=${BENCH_DB_SCRIPT:-$repo/../shared/bench/make_bench_db.py}
py=/usr/bin/python3

# --- tools ------------------------------------------------------------------------------------
missing=()
command -v sqlite3 >/dev/null 2>&1 || missing+=(sqlite3)
[[ -x $py ]] || missing+=("$py")
if ! [[ -x /usr/bin/time ]] || ! /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
  missing+=("/usr/bin/time (GNU time)")
fi
if ((${#missing[@]})); then
  echo "bench: missing ${missing[*]}; run scripts/install-deps.sh --bench first" >&2
  exit 1
fi
[[ -f $gen ]] || { echo "bench: database generator not found: $gen (set BENCH_DB_SCRIPT)" >&2; exit 1; }

mkdir -p "$out/results" "$out/tmp"
res="$out/results"
tmp="$out/tmp"
trap 'rm -f "$tmp"/*.csv "$tmp"/time.txt' EXIT

# --- databases --------------------------------------------------------------------------------
# Generated once per row count; a partial file never takes the cached name.
make_db() {
  local rows=$1 db="$out/bench-$1.db"
  if [[ ! -s $db ]]; then
    echo "bench: generating $db ($rows rows; this takes a while the first time)" >&2
    "$py" "$gen" "$db.part" --rows "$rows" >/dev/null
    mv "$db.part" "$db"
  fi
}
make_db "$ROWS"
make_db "${mem_rows[0]}"
make_db "${mem_rows[1]}"
db="$out/bench-$ROWS.db"
mcp_db="$out/small.db"
[[ -s $mcp_db ]] || "$py" "$here/benchtool.py" small-db "$mcp_db" >/dev/null
tables_sql="$out/tables-$ROWS.sql"
if [[ ! -s $tables_sql || $tables_sql -ot $db ]]; then
  "$py" "$here/benchtool.py" tables-sql "$db" "$tables_sql" >/dev/null
fi

# --- helpers ----------------------------------------------------------------------------------
# Single-quotes a word for the command lines of benchtool.py interleave.
q() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

median() { "$py" "$here/benchtool.py" median "$res/$1.json"; }

# peak_mib COMMAND...: the largest peak RSS (GNU time %M) over RUNS runs, in MiB.
peak_mib() {
  local i kib max=0
  for ((i = 0; i < RUNS; i++)); do
    /usr/bin/time -f %M -o "$tmp/time.txt" "$@" >/dev/null
    kib=$(tail -n 1 "$tmp/time.txt")
    ((kib > max)) && max=$kib
  done
  awk -v k="$max" 'BEGIN { printf "%.2f", k / 1024 }'
}

results="$out/results-$ROWS.tsv"
: >"$results"
# record NAME OURS UNIT PEER_NAME PEER_VALUE TARGET (see benchtool.py for TARGET forms)
record() { printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >>"$results"; }

{
  echo "halvern-db bench: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "  binary   $bin ($("$bin" --version 2>/dev/null || echo '?'))"
  echo "  peers    sqlite3 $(sqlite3 --version | cut -d' ' -f1), $("$py" --version 2>&1)"
  echo "  database $db (events: $ROWS rows); RUNS=$RUNS QUICK_RUNS=$QUICK_RUNS MCP_CALLS=$MCP_CALLS MCP_LIST_CALLS=$MCP_LIST_CALLS"
  ((RUNS >= 5)) || echo "  note: RUNS=$RUNS is below 5; treat these figures as a development run"
} >&2

# Each comparison runs its commands in alternation (benchtool.py interleave), so that load
# from elsewhere on a shared machine falls on ours and the peer alike.
il() {
  local runs=$1
  shift
  echo "--- ${*%%=*}" >&2
  "$py" "$here/benchtool.py" interleave "$res" "$runs" "$@"
}

# --- 1. export --------------------------------------------------------------------------------
il "$RUNS" \
  "export_ours=$(q "$bin") export $(q "$db") events -o $(q "$tmp/ours.csv")" \
  "export_sqlite3=sqlite3 -csv -header $(q "$db") 'SELECT * FROM events' > $(q "$tmp/sqlite3.csv")" \
  "export_python=$py $(q "$here/peers/csv_export.py") $(q "$db") events $(q "$tmp/python.csv")"
ours=$(median export_ours)
record "export events to CSV" "$ours" ms "sqlite3 -csv" "$(median export_sqlite3)" "ratio<=1.0"
record "export events to CSV" "$ours" ms "python csv" "$(median export_python)" "ratio<=0.5"

echo "--- export peak RSS (${mem_rows[0]} and ${mem_rows[1]} rows)" >&2
rss_small=$(peak_mib "$bin" export "$out/bench-${mem_rows[0]}.db" events -o "$tmp/ours.csv")
rss_large=$(peak_mib "$bin" export "$out/bench-${mem_rows[1]}.db" events -o "$tmp/ours.csv")
record "export peak RSS, ${mem_rows[0]} rows" "$rss_small" MiB - - "value<12"
record "export peak RSS, ${mem_rows[1]} rows" "$rss_large" MiB - - "value<12"
record "export peak RSS growth, ${mem_rows[0]} to ${mem_rows[1]} rows" \
  "$(awk -v a="$rss_small" -v b="$rss_large" 'BEGIN { d = b - a; printf "%.2f", d < 0 ? 0 : d }')" \
  MiB - - "value<1"

# --- 2. tables --------------------------------------------------------------------------------
il "$RUNS" "tables_ours=$(q "$bin") tables $(q "$db")" "tables_sqlite3=sqlite3 $(q "$db") < $(q "$tables_sql")"
record "tables" "$(median tables_ours)" ms "sqlite3 script" "$(median tables_sqlite3)" "ratio<=1.1"
echo "--- tables peak RSS" >&2
record "tables peak RSS" "$(peak_mib "$bin" tables "$db")" MiB - - "value<16"

# --- 3. query ---------------------------------------------------------------------------------
il "$QUICK_RUNS" \
  "query_ours=$(q "$bin") query $(q "$db") 'SELECT * FROM events' -l 500" \
  "query_sqlite3=sqlite3 -json $(q "$db") 'SELECT * FROM events LIMIT 500'" \
  "query_ours_sql_limit=$(q "$bin") query $(q "$db") 'SELECT * FROM events LIMIT 500' -l 500"
query_ours=$(median query_ours)
sqlite3_json=$(median query_sqlite3)
record "query -l 500" "$query_ours" ms "sqlite3 -json" "$sqlite3_json" "ratio<=1.5"
record "query LIMIT 500 -l 500" "$(median query_ours_sql_limit)" ms "query -l 500" "$query_ours" "ratio~0.15"

# --- 4. MCP bridge ----------------------------------------------------------------------------
echo "--- mcp read_query latency" >&2
"$py" "$here/mcp_driver.py" latency "$bin" "$db" "$res/mcp_latency.json" --calls "$MCP_CALLS"
record "mcp read_query, per call" "$("$py" "$here/benchtool.py" get "$res/mcp_latency.json" median_ms)" \
  ms "sqlite3 -json process" "$sqlite3_json" "ratio<=1.0"

echo "--- mcp list_tables memory ($MCP_LIST_CALLS calls on $mcp_db)" >&2
"$py" "$here/mcp_driver.py" memory "$bin" "$mcp_db" "$res/mcp_memory.json" --calls "$MCP_LIST_CALLS"
get_mem() { "$py" "$here/benchtool.py" get "$res/mcp_memory.json" "$1"; }
record "mcp list_tables, per call" "$(get_mem median_ms)" ms - - -
record "mcp VmRSS after 100 calls" "$(get_mem rss_warm_mib)" MiB - - -
record "mcp VmRSS growth, $MCP_LIST_CALLS calls" "$(get_mem growth_mib)" MiB - - "value<1"

# --- summary ----------------------------------------------------------------------------------
echo >&2
{
  echo "halvern-db vs peers, events = $ROWS rows: medians of $RUNS runs ($QUICK_RUNS for query),"
  echo "peak RSS the largest of $RUNS runs; ratio = ours / peer"
  "$py" "$here/benchtool.py" report "$results"
} | tee "$out/summary-$ROWS.txt"
