#!/usr/bin/env python3
"""Small helpers for bench/run.sh (Python 3 stdlib only).

    benchtool.py interleave OUTDIR RUNS NAME=COMMAND...
                                              times the commands in alternation (one warm-up
                                              round, then RUNS rounds) and writes OUTDIR/NAME.json
                                              in hyperfine's export layout; COMMAND is split like
                                              a shell line, with "< FILE" and "> FILE" honoured
    benchtool.py median RESULT.json           median wall time of a timing export, in ms
    benchtool.py get FILE.json KEY            one top-level value of a JSON file
    benchtool.py tables-sql DATABASE OUT.sql  the SQL the sqlite3 shell runs to match `tables`
    benchtool.py small-db OUT.db              a small database of a few tables for the MCP loop
    benchtool.py report RESULTS.tsv           the summary table of a run

RESULTS.tsv holds one measurement a line, tab-separated:
    name, ours, unit, peer name, peer value, target
where unit is "ms" or "MiB", peer name and value may be "-", and target is one of
    ratio<=X    ours / peer must be at most X
    ratio~X     ours / peer must lie within 1 +- X
    value<X     ours must be below X (in its unit)
    -           reported for information only
"""
import json
import os
import re
import shlex
import sqlite3
import statistics
import subprocess
import sys
import time


def median_ms(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    return data["results"][0]["median"] * 1000.0


def cmd_median(args):
    print(f"{median_ms(args[0]):.3f}")


def parse_command(line):
    """argv plus stdin/stdout paths from a shell-like line with optional < and > redirections."""
    words, argv, stdin, stdout = shlex.split(line), [], None, None
    i = 0
    while i < len(words):
        if words[i] in ("<", ">") and i + 1 < len(words):
            if words[i] == "<":
                stdin = words[i + 1]
            else:
                stdout = words[i + 1]
            i += 2
            continue
        argv.append(words[i])
        i += 1
    return argv, stdin, stdout


def run_once(argv, stdin, stdout):
    with open(stdin or os.devnull, "rb") as fin, open(stdout or os.devnull, "wb") as fout:
        start = time.perf_counter()
        code = subprocess.call(argv, stdin=fin, stdout=fout, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if code != 0:
        sys.exit(f"bench: command failed with status {code}: {' '.join(argv)}")
    return elapsed


def cmd_interleave(args):
    """Runs the commands in turn, round after round, so that a machine that slows down or
    speeds up during the run affects every command alike; ratios stay fair on a noisy host."""
    outdir, runs, entries = args[0], int(args[1]), args[2:]
    commands = []
    for entry in entries:
        name, _, line = entry.partition("=")
        commands.append((name, line, parse_command(line)))
    times = {name: [] for name, _, _ in commands}
    for round_no in range(runs + 1):
        shift = round_no % len(commands)  # rotate who goes first
        for name, _, parsed in commands[shift:] + commands[:shift]:
            elapsed = run_once(*parsed)
            if round_no > 0:  # round 0 warms the caches
                times[name].append(elapsed)
    for name, line, _ in commands:
        result = {"command": line, "median": statistics.median(times[name]), "times": times[name]}
        with open(os.path.join(outdir, name + ".json"), "w", encoding="utf-8") as f:
            json.dump({"results": [result]}, f, indent=1)
        print(f"  {name}: median {result['median'] * 1000:.2f} ms over {runs} runs", file=sys.stderr)


def cmd_get(args):
    with open(args[0], encoding="utf-8") as f:
        value = json.load(f)[args[1]]
    print(f"{value:.3f}" if isinstance(value, float) else value)


def quote_identifier(name):
    return '"' + name.replace('"', '""') + '"'


# The listing `halvern-db tables` runs, followed by the same per-object work.
LISTING = ("SELECT name, type, sql FROM sqlite_master"
           " WHERE type IN ('table','view') AND name NOT LIKE 'sqlite_%' ORDER BY name")


def cmd_tables_sql(args):
    database, out = args
    con = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    names = [row[0] for row in con.execute(LISTING)]
    con.close()
    lines = [LISTING + ";"]
    for name in names:
        q = quote_identifier(name)
        lines.append(f"SELECT COUNT(*) FROM {q};")
        lines.append(f"PRAGMA table_info({q});")
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out)
    print(f"{out}: listing + {len(names)} objects")


def cmd_small_db(args):
    out = args[0]
    tmp = out + ".tmp"
    if os.path.exists(tmp):
        os.remove(tmp)
    con = sqlite3.connect(tmp, isolation_level=None)
    con.executescript("""
        BEGIN;
        CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT NOT NULL, email TEXT, created TEXT);
        CREATE TABLE products (id INTEGER PRIMARY KEY, title TEXT, price REAL, stock INTEGER);
        CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id),
                             placed TEXT, total REAL);
        CREATE TABLE order_items (order_id INTEGER, product_id INTEGER, qty INTEGER,
                                  PRIMARY KEY (order_id, product_id));
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)
        INSERT INTO customers SELECT i, 'customer ' || i, 'c' || i || '@example.com',
                                     date('2024-01-01', '+' || i || ' days') FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)
        INSERT INTO products SELECT i, 'product ' || i, round(i * 1.25, 2), i % 7 FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
        INSERT INTO orders SELECT i, 1 + i % 200, date('2024-01-01', '+' || (i % 365) || ' days'),
                                  round(i * 0.37, 2) FROM n;
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)
        INSERT INTO order_items SELECT i, 1 + i % 50, 1 + i % 3 FROM n;
        CREATE VIEW customer_totals AS
            SELECT customer_id, count(*) AS orders, sum(total) AS spent FROM orders GROUP BY customer_id;
        COMMIT;
    """)
    con.close()
    os.replace(tmp, out)
    print(f"{out}: small database for the MCP loop")


def fmt_num(value):
    if value is None:
        return "-"
    return f"{value:.1f}" if abs(value) >= 100 else f"{value:.2f}"


def judge(target, ours, peer):
    """(ratio text, target text, verdict) for one row."""
    ratio = ours / peer if peer not in (None, 0) else None
    rtext = f"{ratio:.2f}" if ratio is not None else "-"
    if target == "-":
        return rtext, "-", "info"
    m = re.fullmatch(r"(ratio|value)(<=|~|<)([0-9.]+)", target)
    if not m:
        raise SystemExit(f"benchtool: bad target {target!r}")
    kind, op, limit = m.group(1), m.group(2), float(m.group(3))
    if kind == "value":
        return rtext, f"< {limit:g}", "pass" if ours < limit else "FAIL"
    if ratio is None:
        return rtext, target, "FAIL"
    if op == "~":
        return rtext, f"~1 (+-{limit * 100:g}%)", "pass" if abs(ratio - 1.0) <= limit else "FAIL"
    return rtext, f"<= {limit:g}", "pass" if ratio <= limit else "FAIL"


def cmd_report(args):
    rows = []
    with open(args[0], encoding="utf-8") as f:
        for line in f:
            if not line.strip():
                continue
            name, ours, unit, peer_name, peer, target = line.rstrip("\n").split("\t")
            ours_v = float(ours)
            peer_v = None if peer == "-" else float(peer)
            ratio, target_text, verdict = judge(target, ours_v, peer_v)
            if target.startswith("value"):
                target_text += f" {unit}"
            rows.append((name, f"{fmt_num(ours_v)} {unit}",
                         peer_name if peer_v is None else f"{peer_name} {fmt_num(peer_v)} {unit}",
                         ratio, target_text, verdict))
    header = ("measurement", "ours", "peer", "ratio", "target", "result")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    def line(cells):
        return "  ".join(c.ljust(w) for c, w in zip(cells, widths)).rstrip()
    print(line(header))
    print(line(["-" * w for w in widths]))
    for r in rows:
        print(line(r))
    fails = sum(1 for r in rows if r[5] == "FAIL")
    judged = sum(1 for r in rows if r[5] != "info")
    print(f"\n{judged - fails} of {judged} targets met.")


COMMANDS = {
    "median": (cmd_median, 1),
    "get": (cmd_get, 2),
    "interleave": (cmd_interleave, None),
    "tables-sql": (cmd_tables_sql, 2),
    "small-db": (cmd_small_db, 1),
    "report": (cmd_report, 1),
}


def main():
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.exit(__doc__)
    fn, nargs = COMMANDS[sys.argv[1]]
    if len(sys.argv) - 2 != nargs and not (nargs is None and len(sys.argv) - 2 >= 3):
        sys.exit(__doc__)
    fn(sys.argv[2:])


if __name__ == "__main__":
    main()
