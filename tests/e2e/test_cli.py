"""End-to-end tests of the terminal subcommands of the built halvern-db executable.

Every test runs the real binary (found through HALVERN_DB_BIN) in a scratch working directory
and builds its databases there with Python's sqlite3 module.
"""

import os
import re
import select
import sqlite3
import subprocess
import threading
from pathlib import Path

import pytest

ESC = "\x1b"
TIMEOUT = 60
COLOUR_VARS = ("CLICOLOR_FORCE", "NO_COLOR", "CLICOLOR")
EQ_RULE = "=" * 58
DASH_RULE = "-" * 58
SCAN_LINE = re.compile(r"  Scan Time  : \d+ µs \(.+\)")
FINISHED_LINE = re.compile(r"⚡ Finished in \d+\.\d{3} ms \(Rows: (\d+)\)")
ELAPSED_LINE = re.compile(r"  Elapsed  : \d+\.\d{3} ms \(Parallel Streaming\)")


def _find_binary():
    configured = os.environ.get("HALVERN_DB_BIN")
    if configured:
        return Path(configured)
    # Convenience for running the file by hand next to an in-tree build.
    return Path(__file__).resolve().parents[2] / "build" / "src" / "main" / "halvern-db"


BIN = _find_binary()


@pytest.fixture(scope="session", autouse=True)
def _binary_present():
    if not BIN.is_file():
        pytest.fail(f"halvern-db binary not found at {BIN}; set HALVERN_DB_BIN")


# --------------------------------------------------------------------------------------------
# Helpers
# --------------------------------------------------------------------------------------------


def clean_env(**extra):
    """The test runner's environment without colour variables, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if k not in COLOUR_VARS}
    env.update(extra)
    return env


def run(*args, cwd, env=None, timeout=TIMEOUT, exe=None):
    """Runs the binary with stdout and stderr as pipes (so colour is off unless forced)."""
    proc = subprocess.run(
        [str(exe or BIN), *[str(a) for a in args]],
        cwd=cwd,
        env=env if env is not None else clean_env(),
        stdin=subprocess.DEVNULL,
        capture_output=True,
        timeout=timeout,
    )
    assert proc.returncode >= 0, f"killed by signal {-proc.returncode}: {proc.stderr!r}"
    return proc


def out_lines(proc):
    text = proc.stdout.decode("utf-8")
    assert text == "" or text.endswith("\n")
    return text.split("\n")[:-1]


def error_line(text):
    """The one standard-error line of a failed run carrying `text`."""
    return ('Error: "' + text + '"\n').encode("utf-8")


def assert_single_error(proc):
    assert proc.returncode == 1
    assert re.fullmatch(rb'Error: ".*"\n', proc.stderr, re.S), proc.stderr
    assert proc.stderr.count(b"\n") == 1, proc.stderr


def make_db(path, script="", rows=None):
    """Creates a database at `path`: runs `script`, then inserts `rows` {table: [tuple...]}."""
    con = sqlite3.connect(path)
    try:
        con.executescript(script)
        for table, values in (rows or {}).items():
            marks = ",".join("?" * len(values[0]))
            quoted = table.replace('"', '""')
            con.executemany(f'INSERT INTO "{quoted}" VALUES ({marks})', values)
        con.commit()
    finally:
        con.close()
    return Path(path)


def fetch(path, sql):
    con = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return con.execute(sql).fetchall()
    finally:
        con.close()


def snapshot(directory):
    """Names, contents and modification times of every file in `directory`."""
    state = {}
    for entry in sorted(Path(directory).iterdir()):
        if entry.is_file():
            state[entry.name] = (entry.read_bytes(), entry.stat().st_mtime_ns)
        else:
            state[entry.name] = "dir"
    return state


def journal_is_wal(path):
    # Bytes 18 and 19 of the header are the read and write format versions: 2 means WAL.
    with open(path, "rb") as f:
        header = f.read(20)
    return header[18:20] == b"\x02\x02"


def sgr(codes, text):
    return f"{ESC}[{codes}m{text}{ESC}[0m"


def summary_lines(path, size_mb, page_size, pages):
    """The database summary with colour off; the Scan Time entry is a pattern."""
    return [
        EQ_RULE,
        "  HALVERN DB STUDIO - DATABASE SUMMARY",
        EQ_RULE,
        f"  Path       : {path}",
        f"  Size       : {size_mb} MB",
        f"  Page Size  : {page_size} Bytes | Pages: {pages}",
        SCAN_LINE,
        DASH_RULE,
    ]


def assert_lines(actual, expected):
    assert len(actual) == len(expected), actual
    for got, want in zip(actual, expected):
        if isinstance(want, re.Pattern):
            assert want.fullmatch(got), got
        else:
            assert got == want


@pytest.fixture
def small_db(tmp_path):
    """t(x) with the rows 1 and 2, in rollback-journal mode."""
    return make_db(tmp_path / "small.db", "CREATE TABLE t (x);", {"t": [(1,), (2,)]})


# --------------------------------------------------------------------------------------------
# Command line: version, help, usage errors
# --------------------------------------------------------------------------------------------


@pytest.mark.parametrize("flag", ["--version", "-V"])
def test_version_prints_name_and_version(tmp_path, flag):
    proc = run(flag, cwd=tmp_path)
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, b"halvern-db 1.0.0\n", b"")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "args, expected",
    [
        (["-h"], ["ui", "query", "tables", "schema", "export", "mcp"]),
        (["--help"], ["ui", "query", "tables", "schema", "export", "mcp", "--database", "--port"]),
        (["help", "query"], ["DATABASE", "SQL", "--limit", "Maximum number of rows to display"]),
        (["query", "--help"], ["DATABASE", "SQL", "--limit"]),
        (["help", "export"], ["TABLE", "--format", "--output", "Output file path (optional)"]),
        (["schema", "-h"], ["DATABASE", "TABLE", "Table name"]),
    ],
)
def test_help_goes_to_stdout_and_exits_zero(tmp_path, args, expected):
    proc = run(*args, cwd=tmp_path)
    assert proc.returncode == 0
    assert proc.stderr == b""
    text = proc.stdout.decode()
    for word in expected:
        assert word in text
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "args",
    [
        ["query", "x.db"],  # SQL missing
        ["query", "x.db", "SELECT 1", "-l", "-5"],
        ["query", "x.db", "SELECT 1", "-l", "abc"],
        ["query", "x.db", "SELECT 1", "--limit="],
        ["query", "x.db", "SELECT 1", "-l", "18446744073709551616"],
        ["tables"],
        ["tables", "x.db", "extra"],
        ["tables", "--bogus", "x.db"],
        ["schema", "x.db"],
        ["export", "x.db"],
        ["export", "x.db", "t", "-o"],
        ["mcp"],
        ["frobnicate", "x.db"],
        ["help", "nosuch"],
        ["-p", "70000"],
        ["-p", "abc"],
        ["--port=-1"],
        ["ui", "x.db", "-p", "65536"],
        ["-d", "x.db", "-p", "99999"],
    ],
)
def test_usage_errors_exit_2_touch_nothing(tmp_path, args):
    proc = run(*args, cwd=tmp_path)
    assert proc.returncode == 2
    assert proc.stdout == b""
    assert proc.stderr.strip() != b""
    assert list(tmp_path.iterdir()) == []  # no workspace.db, no x.db


def test_usage_line_names_the_invoked_file(tmp_path):
    alias = tmp_path / "hdb-alias"
    alias.symlink_to(BIN)
    proc = run("query", "x.db", cwd=tmp_path, exe=alias)
    assert proc.returncode == 2
    assert b"hdb-alias query" in proc.stderr
    # The version keeps the command's own name.
    assert run("--version", cwd=tmp_path, exe=alias).stdout == b"halvern-db 1.0.0\n"


# --------------------------------------------------------------------------------------------
# tables
# --------------------------------------------------------------------------------------------


def test_tables_report_colour_off(tmp_path, small_db):
    proc = run("tables", "small.db", cwd=tmp_path)
    assert proc.returncode == 0 and proc.stderr == b""
    size = small_db.stat().st_size
    page_size, pages = fetch(small_db, "PRAGMA page_size")[0][0], fetch(small_db, "PRAGMA page_count")[0][0]
    assert_lines(
        out_lines(proc),
        summary_lines("small.db", f"{size / 1048576:.2f}", page_size, pages)
        + ["  • t (2 rows, 1 cols)", EQ_RULE],
    )


def test_tables_report_colour_forced(tmp_path, small_db):
    proc = run("tables", "small.db", cwd=tmp_path, env=clean_env(CLICOLOR_FORCE="1"))
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert lines[:3] == [
        sgr("36", EQ_RULE),
        sgr("1;32", "  HALVERN DB STUDIO - DATABASE SUMMARY"),
        sgr("36", EQ_RULE),
    ]
    assert lines[3] == "  Path       : small.db"  # value lines are plain
    assert SCAN_LINE.fullmatch(lines[6])
    assert lines[7:] == [
        sgr("2", DASH_RULE),
        f"  {sgr('33', '•')} {sgr('1;37', 't')} ({sgr('36', '2')} rows, {sgr('32', '1')} cols)",
        sgr("36", EQ_RULE),
    ]


def test_tables_lists_tables_and_views_by_name_and_hides_internal_ones(tmp_path):
    make_db(
        tmp_path / "cat.db",
        """
        CREATE TABLE b (x);
        INSERT INTO b VALUES (1), (2), (3);
        CREATE TABLE "A" (id INTEGER PRIMARY KEY AUTOINCREMENT, y, z);
        INSERT INTO "A" (y) VALUES (1);
        CREATE VIEW a_view AS SELECT x, x * 2 AS twice FROM b WHERE x > 1;
        CREATE TABLE sqlite1 (q);
        CREATE TABLE SQLiteData (q);
        CREATE TABLE sqlite (q);
        CREATE INDEX b_x ON b (x);
        """,
    )
    proc = run("tables", "cat.db", cwd=tmp_path)
    assert proc.returncode == 0
    assert out_lines(proc)[8:] == [
        "  • A (1 rows, 3 cols)",
        "  • a_view (2 rows, 2 cols)",
        "  • b (3 rows, 1 cols)",
        "  • sqlite (0 rows, 1 cols)",
        EQ_RULE,
    ]


def test_tables_on_empty_database_prints_summary_and_closing_rule(tmp_path):
    make_db(tmp_path / "empty.db", "PRAGMA user_version = 1;")  # writes the header, no tables
    proc = run("tables", "empty.db", cwd=tmp_path)
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert len(lines) == 9 and lines[8] == EQ_RULE


@pytest.mark.parametrize(
    "size, shown",
    [
        (131072, "0.12"),  # exactly 0.125: the tie goes to the even digit
        (393216, "0.38"),  # exactly 0.375
        (524288, "0.50"),
        (1048576, "1.00"),
        (3145728, "3.00"),
    ],
)
def test_tables_size_in_mebibytes_and_summary_kept_on_list_failure(tmp_path, size, shown):
    # A zero-filled file passes the header inspection but is not a database, so the summary is
    # printed before the table listing fails.
    (tmp_path / "blank.bin").write_bytes(b"\0" * size)
    proc = run("tables", "blank.bin", cwd=tmp_path)
    assert_lines(out_lines(proc), summary_lines("blank.bin", shown, 0, 0))
    assert_single_error(proc)
    assert proc.stderr.startswith(b'Error: "Failed to list tables: ')


def test_tables_decodes_page_size_65536(tmp_path):
    make_db(tmp_path / "big_pages.db", "PRAGMA page_size = 65536; CREATE TABLE t (x);")
    raw = (tmp_path / "big_pages.db").read_bytes()
    assert raw[16:18] == b"\x00\x01"
    pages = int.from_bytes(raw[28:32], "big")
    proc = run("tables", "big_pages.db", cwd=tmp_path)
    assert proc.returncode == 0
    assert out_lines(proc)[5] == f"  Page Size  : 65536 Bytes | Pages: {pages}"


def test_tables_view_on_dropped_table_fails_after_summary(tmp_path):
    make_db(
        tmp_path / "broken.db",
        "CREATE TABLE gone (q); CREATE VIEW broken AS SELECT * FROM gone; DROP TABLE gone;",
    )
    proc = run("tables", "broken.db", cwd=tmp_path)
    assert len(out_lines(proc)) == 8  # the summary only
    assert proc.returncode == 1
    assert proc.stderr == error_line("Failed to list tables: Col stmt error: no such table: main.gone")


# --------------------------------------------------------------------------------------------
# Colour policy
# --------------------------------------------------------------------------------------------


def run_on_terminal(args, cwd, env):
    """Runs the binary with a pseudo-terminal as standard output; returns (status, output)."""
    master, slave = os.openpty()
    proc = subprocess.Popen(
        [str(BIN), *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=slave,
        stderr=subprocess.DEVNULL,
    )
    os.close(slave)
    chunks = []
    try:
        while True:
            ready, _, _ = select.select([master], [], [], TIMEOUT)
            if not ready:
                break
            try:
                data = os.read(master, 65536)
            except OSError:  # EIO once the child has closed the terminal
                break
            if not data:
                break
            chunks.append(data)
        status = proc.wait(timeout=TIMEOUT)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        os.close(master)
    return status, b"".join(chunks)


@pytest.mark.parametrize(
    "terminal, variables, coloured",
    [
        (False, {}, False),
        (False, {"CLICOLOR_FORCE": "1"}, True),
        (False, {"CLICOLOR_FORCE": ""}, True),  # set, and not "0"
        (False, {"CLICOLOR_FORCE": "0"}, False),
        (False, {"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, True),
        (False, {"CLICOLOR": "1"}, False),
        (True, {}, True),
        (True, {"CLICOLOR": "1"}, True),
        (True, {"CLICOLOR": "0"}, False),
        (True, {"NO_COLOR": ""}, False),
        (True, {"NO_COLOR": "1", "CLICOLOR": "1"}, False),
        (True, {"CLICOLOR_FORCE": "0", "CLICOLOR": "0"}, False),
    ],
)
def test_colour_policy(tmp_path, small_db, terminal, variables, coloured):
    args = ["query", "small.db", "SELECT NULL AS n"]
    env = clean_env(**variables)
    if terminal:
        status, output = run_on_terminal(args, tmp_path, env)
    else:
        proc = run(*args, cwd=tmp_path, env=env)
        status, output = proc.returncode, proc.stdout
    assert status == 0
    assert b"NULL" in output
    assert (ESC.encode() in output) == coloured
    if coloured:
        assert sgr("2", "NULL").encode() in output


# --------------------------------------------------------------------------------------------
# schema
# --------------------------------------------------------------------------------------------

THIRTY = "abcdefghijklmnopqrstuvwxyz1234"
SCHEMA_SCRIPT = f"""
CREATE TABLE items (
    id INTEGER PRIMARY KEY,
    "naïve_名前" REAL NOT NULL DEFAULT 0,
    untyped,
    {THIRTY} TEXT
);
"""


def test_schema_report_colour_off(tmp_path):
    make_db(tmp_path / "s.db", SCHEMA_SCRIPT)
    proc = run("schema", "s.db", "items", cwd=tmp_path)
    assert proc.returncode == 0 and proc.stderr == b""
    assert out_lines(proc) == [
        "📋 SCHEMA FOR TABLE 'items'",
        "CID   COLUMN                   TYPE             NOTNULL  PK      ",
        "-" * 65,
        "0     id                       INTEGER          NO       PRIMARY KEY",
        # Widths count characters: 8 characters, so 16 spaces of filling.
        "1     naïve_名前" + " " * 16 + " REAL             YES      -       ",
        "2     untyped" + " " * 17 + " " + " " * 16 + " NO       -       ",
        # A 30-character name pushes the rest of its line 6 characters to the right.
        f"3     {THIRTY} TEXT             NO       -       ",
    ]


def test_schema_report_colour_forced_pads_inside_the_styles(tmp_path):
    make_db(tmp_path / "s.db", SCHEMA_SCRIPT)
    proc = run("schema", "s.db", "items", cwd=tmp_path, env=clean_env(CLICOLOR_FORCE="1"))
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert lines[:3] == [
        sgr("1;32", "📋 SCHEMA FOR TABLE 'items'"),
        "CID   COLUMN                   TYPE             NOTNULL  PK      ",
        sgr("2", "-" * 65),
    ]
    assert lines[3] == "0     " + " ".join(
        [sgr("1;36", "id" + " " * 22), sgr("33", "INTEGER" + " " * 9), sgr("2", "NO" + " " * 6),
         sgr("1;32", "PRIMARY KEY")]
    )
    assert lines[4] == "1     " + " ".join(
        [sgr("1;36", "naïve_名前" + " " * 16), sgr("33", "REAL" + " " * 12), sgr("31", "YES" + " " * 5),
         sgr("2", "-" + " " * 7)]
    )
    assert lines[5] == "2     " + " ".join(
        [sgr("1;36", "untyped" + " " * 17), sgr("33", " " * 16), sgr("2", "NO" + " " * 6),
         sgr("2", "-" + " " * 7)]
    )


def test_schema_composite_key_and_case_insensitive_name(tmp_path):
    make_db(tmp_path / "s.db", "CREATE TABLE Pairs (a INT, b TEXT NOT NULL, c, PRIMARY KEY (a, b));")
    proc = run("schema", "s.db", "PAIRS", cwd=tmp_path)
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert lines[0] == "📋 SCHEMA FOR TABLE 'PAIRS'"  # the name as typed
    assert [line.endswith("PRIMARY KEY") for line in lines[3:]] == [True, True, False]


@pytest.mark.parametrize("table", ["nope", ""])
def test_schema_of_unknown_table_prints_heading_only(tmp_path, small_db, table):
    proc = run("schema", "small.db", table, cwd=tmp_path)
    assert proc.returncode == 0 and proc.stderr == b""
    assert out_lines(proc) == [
        f"📋 SCHEMA FOR TABLE '{table}'",
        "CID   COLUMN                   TYPE             NOTNULL  PK      ",
        "-" * 65,
    ]


# --------------------------------------------------------------------------------------------
# query: report layout and values
# --------------------------------------------------------------------------------------------


def test_query_report_colour_off(tmp_path, small_db):
    proc = run("query", "small.db", "SELECT NULL AS a, 'x' AS b UNION ALL SELECT 3, 'y z'", cwd=tmp_path)
    assert proc.returncode == 0 and proc.stderr == b""
    lines = out_lines(proc)
    assert FINISHED_LINE.fullmatch(lines[0]).group(1) == "2"
    assert lines[1:] == ["a | b", "-----", "NULL | x", "3 | y z"]


def test_query_report_colour_forced(tmp_path, small_db):
    proc = run("query", "small.db", "SELECT NULL AS a, 'x' AS b", cwd=tmp_path, env=clean_env(CLICOLOR_FORCE="1"))
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert re.fullmatch(rf"{ESC}\[1;32m⚡ Finished in \d+\.\d{{3}} ms \(Rows: 1\){ESC}\[0m", lines[0])
    assert lines[1:] == [sgr("1;36", "a | b"), sgr("2", "-----"), sgr("2", "NULL") + " | x"]


def test_query_rule_counts_header_bytes(tmp_path, small_db):
    # "é" is one character but two bytes, so the rule is one dash longer than the header.
    proc = run("query", "small.db", 'SELECT 1 AS "é", 2 AS x WHERE 0', cwd=tmp_path)
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert FINISHED_LINE.fullmatch(lines[0]).group(1) == "0"
    assert lines[1:] == ["é | x", "------"]


@pytest.mark.parametrize("colour", [False, True])
def test_query_without_result_columns(tmp_path, small_db, colour):
    env = clean_env(CLICOLOR_FORCE="1") if colour else clean_env()
    proc = run("query", "small.db", "PRAGMA foreign_keys = 1", cwd=tmp_path, env=env)
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert len(lines) == 2 and "Finished in" in lines[0]
    assert lines[1] == (sgr("33", "No columns returned.") if colour else "No columns returned.")


@pytest.mark.parametrize(
    "expr, shown",
    [
        ("1.0", "1.0"),
        ("0.0", "0.0"),
        ("0.1", "0.1"),
        ("12.25", "12.25"),
        ("-2.5", "-2.5"),
        ("1e20", "1e20"),
        ("1e16", "1e16"),
        ("1e15", "1000000000000000.0"),
        ("123456789012345680.0", "1.2345678901234568e17"),
        ("0.00001", "0.00001"),
        ("1e-6", "1e-6"),
        ("1.5e-7", "1.5e-7"),
        ("-1e300", "-1e300"),
        ("9e999", "NULL"),  # an infinity
        ("-9223372036854775808", "-9223372036854775808"),
        ("x'00ff'", "<BLOB 2 bytes>"),
        ("x''", "<BLOB 0 bytes>"),
        ("CAST(x'C3' AS TEXT)", "\ufffd"),
        ("CAST(x'61ff62' AS TEXT)", "a\ufffdb"),
        ("'tab\there \"q\" é'", "tab\there \"q\" é"),
    ],
)
def test_query_cell_values(tmp_path, small_db, expr, shown):
    proc = run("query", "small.db", f"SELECT {expr} AS v", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert out_lines(proc)[1:] == ["v", "-", shown]


def test_query_text_with_line_feed_breaks_the_line(tmp_path, small_db):
    proc = run("query", "small.db", "SELECT 'a' || char(10) || 'b' AS v, 2 AS w", cwd=tmp_path)
    assert out_lines(proc)[1:] == ["v | w", "-----", "a", "b | 2"]


@pytest.fixture
def sixty_db(tmp_path):
    return make_db(tmp_path / "sixty.db", "CREATE TABLE n (i);", {"n": [(i,) for i in range(60)]})


@pytest.mark.parametrize(
    "options, count",
    [
        ([], 50),
        (["-l", "2"], 2),
        (["-l", "0"], 1),
        (["-l", "+7"], 7),
        (["--limit=3"], 3),
        (["-l4"], 4),
        (["--limit", "100"], 60),
        (["-l", "18446744073709551615"], 60),
    ],
)
def test_query_limit(tmp_path, sixty_db, options, count):
    proc = run("query", "sixty.db", "SELECT i FROM n ORDER BY i", *options, cwd=tmp_path)
    assert proc.returncode == 0
    lines = out_lines(proc)
    assert FINISHED_LINE.fullmatch(lines[0]).group(1) == str(count)
    assert lines[3:] == [str(i) for i in range(count)]


def test_query_options_may_precede_positionals(tmp_path, sixty_db):
    proc = run("query", "-l", "1", "sixty.db", "SELECT i FROM n ORDER BY i DESC", cwd=tmp_path)
    assert out_lines(proc)[1:] == ["i", "-", "59"]


# --------------------------------------------------------------------------------------------
# query: reading statements versus batches
# --------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "sql, header, row",
    [
        ("  \n\tselect x from t order by x desc  \n", "x", "2"),
        ("EXPLAIN QUERY PLAN SELECT * FROM t", "id | parent | notused | detail", None),
        ("SELECT 1 AS a; DROP TABLE t", "a", "1"),
        ("WITH w AS (SELECT max(x) AS m FROM t) SELECT m FROM w", "m", "2"),
        ("VALUES (1, 2)", "column1 | column2", "1 | 2"),
        ("-- newest first\nSELECT x FROM t ORDER BY x DESC", "x", "2"),
        ("PRAGMA table_info(t)", "cid | name | type | notnull | dflt_value | pk", "0 | x |  | 0 | NULL | 0"),
    ],
)
def test_reading_statements_leave_the_database_untouched(tmp_path, small_db, sql, header, row):
    before = snapshot(tmp_path)
    proc = run("query", "small.db", sql, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    lines = out_lines(proc)
    assert lines[1] == header
    if row is not None:
        assert lines[3] == row
    assert snapshot(tmp_path) == before  # same bytes, same mtime, no -wal/-shm/-journal
    assert not journal_is_wal(small_db)


STATUS_LINES = ["Status", "------", "Query executed successfully"]


@pytest.mark.parametrize(
    "sql, remaining",
    [
        ("INSERT INTO t VALUES (3), (4), (5)", [1, 2, 3, 4, 5]),
        ("WITH n AS (SELECT 7) INSERT INTO t SELECT * FROM n", [1, 2, 7]),
        ("BEGIN; INSERT INTO t VALUES (99)", [1, 2]),  # rolled back when the connection closes
        ("DELETE FROM t WHERE x = 1; UPDATE t SET x = 20", [20]),
        ("   ", [1, 2]),
    ],
)
def test_writing_texts_run_as_batch_and_switch_to_wal(tmp_path, small_db, sql, remaining):
    proc = run("query", "small.db", sql, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    lines = out_lines(proc)
    assert FINISHED_LINE.fullmatch(lines[0]).group(1) == "0"
    assert lines[1:] == STATUS_LINES
    assert [r[0] for r in fetch(small_db, "SELECT x FROM t ORDER BY rowid")] == remaining
    assert journal_is_wal(small_db)


@pytest.mark.parametrize("sql", ["WITH w AS (SELECT 1) SELECT * FROM w", ""])
def test_non_select_text_on_missing_file_creates_it(tmp_path, sql):
    proc = run("query", "fresh.db", sql, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert out_lines(proc)[1:] == STATUS_LINES
    assert (tmp_path / "fresh.db").is_file()


def test_failing_batch_keeps_earlier_statements(tmp_path, small_db):
    proc = run(
        "query", "small.db", "INSERT INTO t VALUES (8); INSERT INTO nope VALUES (1); INSERT INTO t VALUES (9)",
        cwd=tmp_path,
    )
    assert proc.stdout == b""
    assert proc.returncode == 1
    assert proc.stderr == error_line("Query failed: Execute error: no such table: nope")
    assert [r[0] for r in fetch(small_db, "SELECT x FROM t ORDER BY rowid")] == [1, 2, 8]


@pytest.mark.parametrize(
    "sql, message",
    [
        # The quoted form escapes the double quotes of the library's message.
        ("SELEC 1", 'Query failed: Execute error: near \\"SELEC\\": syntax error'),
        ("SELECT * FROM \"no\\where\"", "Query failed: SQL syntax/prepare error: no such table: no\\\\where"),
        ("SELECT ?", "Query failed: Execution error: Wrong number of parameters passed to query. Got 0, needed 1"),
        ("PRAGMA user_version = 5", "Query failed: Fetch error: attempt to write a readonly database"),
        ("SELECT * FROM t WHERE x = 'a", "Query failed: SQL syntax/prepare error: unrecognized token: \\\"'a\\\""),
    ],
)
def test_query_errors(tmp_path, small_db, sql, message):
    before = snapshot(tmp_path)
    proc = run("query", "small.db", sql, cwd=tmp_path)
    assert proc.stdout == b""
    assert proc.returncode == 1
    assert proc.stderr == error_line(message)
    if not sql.startswith("SELEC "):  # the misspelling fails inside a read-write batch
        assert snapshot(tmp_path) == before
    assert fetch(small_db, "PRAGMA user_version") == [(0,)]


def test_error_line_escapes_control_characters(tmp_path, small_db):
    name = "a\"b\\c\nd\te\rf\x01g\x7fh\x85ié'"
    proc = run("export", "small.db", name, "-o", "out.csv", cwd=tmp_path)
    assert proc.returncode == 1
    assert proc.stderr == error_line(
        "Export failed: Prepare error: no such table: a\\\"b\\\\c\\nd\\te\\rf\\u{1}g\\u{7f}h\\u{85}ié'"
    )
    assert not (tmp_path / "out.csv").exists()


def test_unwritable_standard_output_is_a_failure(tmp_path, small_db):
    with open("/dev/full", "wb") as full:
        proc = subprocess.run(
            [str(BIN), "query", "small.db", "SELECT 1"],
            cwd=tmp_path, env=clean_env(), stdout=full, stderr=subprocess.PIPE, timeout=TIMEOUT,
        )
    assert proc.returncode == 1
    assert proc.stderr.startswith(b'Error: "Cannot write to standard output: ')


@pytest.mark.skipif(bool(os.environ.get("HALVERN_SANITIZED")), reason="sanitizers need the address space")
def test_running_out_of_memory_is_a_reported_failure(tmp_path, small_db):
    import resource

    def cap_memory():
        resource.setrlimit(resource.RLIMIT_AS, (400 << 20, 400 << 20))

    endless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x, printf('%.1000c', 'a') FROM c"
    proc = subprocess.run(
        [str(BIN), "query", "small.db", endless, "-l", "100000000"],
        cwd=tmp_path, env=clean_env(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
        timeout=TIMEOUT, preexec_fn=cap_memory,
    )
    assert proc.returncode == 1
    assert proc.stderr == b'Error: "Out of memory"\n'


def test_read_waits_for_an_exclusive_lock_and_reports_it(tmp_path, small_db):
    holder = sqlite3.connect(small_db, isolation_level=None)
    try:
        holder.execute("BEGIN EXCLUSIVE")
        holder.execute("INSERT INTO t VALUES (3)")
        proc = run("query", "small.db", "SELECT * FROM t", cwd=tmp_path)
    finally:
        holder.execute("ROLLBACK")
        holder.close()
    assert proc.stdout == b""
    assert proc.returncode == 1
    assert proc.stderr == error_line("Query failed: SQL syntax/prepare error: database is locked")
    assert [r[0] for r in fetch(small_db, "SELECT x FROM t")] == [1, 2]


# --------------------------------------------------------------------------------------------
# Bad database files
# --------------------------------------------------------------------------------------------


def _bad_file(kind, directory):
    path = directory / "bad.db"
    if kind == "directory":
        path.mkdir()
    elif kind == "50 bytes":
        path.write_bytes(b"SQLite format 3\0" + b"\0" * 34)
    elif kind == "text":
        path.write_text("just some notes, not a database at all\n" * 6)
    elif kind == "truncated":
        make_db(path, "CREATE TABLE t (x);", {"t": [("x" * 400,) for _ in range(300)]})
        data = path.read_bytes()
        path.write_bytes(data[: len(data) // 3])
    return path


BAD_KINDS = ["missing", "directory", "50 bytes", "text", "truncated"]
COMMANDS = {
    "tables": ["tables", "bad.db"],
    "schema": ["schema", "bad.db", "t"],
    "query": ["query", "bad.db", "SELECT * FROM t"],
    "export": ["export", "bad.db", "t", "-o", "out/t.csv"],
}


@pytest.mark.parametrize("command", COMMANDS)
@pytest.mark.parametrize("kind", BAD_KINDS)
def test_bad_database_gives_one_error_line_and_changes_nothing(tmp_path, kind, command):
    (tmp_path / "out").mkdir()
    _bad_file(kind, tmp_path)
    before = snapshot(tmp_path)
    proc = run(*COMMANDS[command], cwd=tmp_path)
    assert_single_error(proc)
    if command != "tables":
        assert proc.stdout == b""
    assert snapshot(tmp_path) == before  # the output directory counts as one entry here
    if not (command == "export" and kind == "truncated"):
        # Only a failure while stepping rows may leave a partial output file.
        assert list((tmp_path / "out").iterdir()) == []


@pytest.mark.parametrize(
    "kind, args, message",
    [
        ("missing", ["tables", "bad.db"], "Header inspect failed: Cannot open file: No such file or directory (os error 2)"),
        ("missing", ["query", "bad.db", "SELECT 1"],
         "Query failed: Failed to open readonly database: unable to open database file: bad.db"),
        ("missing", ["schema", "bad.db", "t"],
         "Failed to describe table: Failed to open readonly database: unable to open database file: bad.db"),
        ("missing", ["export", "bad.db", "t"],
         "Export failed: Failed to open readonly database: unable to open database file: bad.db"),
        ("50 bytes", ["tables", "bad.db"], "Header inspect failed: File is too small to be a valid SQLite database"),
        ("text", ["tables", "bad.db"], "Failed to list tables: Query preparation error: file is not a database"),
        ("text", ["schema", "bad.db", "t"], "Failed to describe table: Prepare error: file is not a database"),
        ("text", ["query", "bad.db", "SELECT * FROM t"], "Query failed: SQL syntax/prepare error: file is not a database"),
        ("text", ["export", "bad.db", "t"], "Export failed: Prepare error: file is not a database"),
    ],
)
def test_bad_database_messages(tmp_path, kind, args, message):
    _bad_file(kind, tmp_path)
    proc = run(*args, cwd=tmp_path)
    assert proc.returncode == 1
    assert proc.stderr == error_line(message)
    if args[0] == "tables" and kind == "text":
        assert len(out_lines(proc)) == 8  # the summary stays printed
    else:
        assert proc.stdout == b""
    assert not (tmp_path / "t.csv").exists()


@pytest.mark.parametrize("command", ["tables", "schema", "query", "export"])
def test_reading_commands_do_not_modify_the_database(tmp_path, command):
    db_dir = tmp_path / "data"
    db_dir.mkdir()
    make_db(db_dir / "d.db", "CREATE TABLE t (x, y); CREATE VIEW v AS SELECT x FROM t;", {"t": [(1, "a"), (2, None)]})
    before = snapshot(db_dir)
    args = {
        "tables": ["tables", "data/d.db"],
        "schema": ["schema", "data/d.db", "t"],
        "query": ["query", "data/d.db", "SELECT * FROM v"],
        "export": ["export", "data/d.db", "t"],
    }[command]
    proc = run(*args, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    assert snapshot(db_dir) == before


# --------------------------------------------------------------------------------------------
# Awkward names and contents
# --------------------------------------------------------------------------------------------

ODD_NAME = 'we"ird] [tab\'le ñ表'


def test_table_name_with_quotes_brackets_and_non_ascii(tmp_path):
    quoted = '"' + ODD_NAME.replace('"', '""') + '"'
    make_db(tmp_path / "odd.db", f'CREATE TABLE {quoted} ("cöl""1", [b]);', {ODD_NAME: [(1, "x"), (2, None)]})

    tables = run("tables", "odd.db", cwd=tmp_path)
    assert tables.returncode == 0
    assert out_lines(tables)[8] == f"  • {ODD_NAME} (2 rows, 2 cols)"

    schema = run("schema", "odd.db", ODD_NAME, cwd=tmp_path)
    assert schema.returncode == 0
    lines = out_lines(schema)
    assert lines[0] == f"📋 SCHEMA FOR TABLE '{ODD_NAME}'"
    assert lines[3].startswith('0     cöl"1 ') and lines[4].startswith("1     b ")

    query = run("query", "odd.db", f"SELECT * FROM {quoted} ORDER BY 1", cwd=tmp_path)
    assert out_lines(query)[1:] == ['cöl"1 | b', "-" * 10, "1 | x", "2 | NULL"]

    export = run("export", "odd.db", ODD_NAME, cwd=tmp_path)  # default name: the table name + .csv
    assert export.returncode == 0, export.stderr
    assert (tmp_path / f"{ODD_NAME}.csv").read_bytes() == '"cöl""1",b\n1,x\n2,\n'.encode()


def _make_invalid_utf8_db(path):
    make_db(path, "CREATE TABLE bad (aXb, y);")
    con = sqlite3.connect(path)
    con.execute("INSERT INTO bad VALUES (CAST(? AS TEXT), 'ok')", (b"p\xffq\xc3",))
    con.commit()
    # Rewrite the stored CREATE statement so the first column's name holds the byte FF.
    con.execute("PRAGMA writable_schema = ON")
    con.execute("UPDATE sqlite_master SET sql = CAST(? AS TEXT) WHERE name = 'bad'", (b"CREATE TABLE bad (a\xffb, y)",))
    con.commit()
    con.close()


def test_invalid_utf8_in_names_and_text(tmp_path):
    _make_invalid_utf8_db(tmp_path / "bad.db")

    query = run("query", "bad.db", "SELECT * FROM bad", cwd=tmp_path)
    assert query.returncode == 0
    text = query.stdout.decode("utf-8")  # valid UTF-8 throughout
    assert "p\ufffdq\ufffd | ok" in text

    export = run("export", "bad.db", "bad", cwd=tmp_path)
    assert export.returncode == 0
    assert (tmp_path / "bad.csv").read_bytes() == "a\ufffdb,y\np\ufffdq\ufffd,ok\n".encode()

    for args in (["tables", "bad.db"], ["schema", "bad.db", "bad"]):
        proc = run(*args, cwd=tmp_path)
        assert proc.returncode == 0


@pytest.fixture(scope="module")
def blob_dir(tmp_path_factory):
    directory = tmp_path_factory.mktemp("blob")
    make_db(directory / "blob.db", "CREATE TABLE b (id, data); INSERT INTO b VALUES (1, zeroblob(104857600));")
    return directory


def test_hundred_megabyte_blob(blob_dir, tmp_path):
    query = run("query", blob_dir / "blob.db", "SELECT * FROM b", cwd=tmp_path)
    assert query.returncode == 0
    assert out_lines(query)[1:] == ["id | data", "---------", "1 | <BLOB 104857600 bytes>"]

    export = run("export", blob_dir / "blob.db", "b", cwd=tmp_path)
    assert export.returncode == 0
    assert (tmp_path / "b.csv").read_bytes() == b"id,data\n1,<BLOB 104857600B>\n"


# --------------------------------------------------------------------------------------------
# export: CSV
# --------------------------------------------------------------------------------------------


def test_export_csv_quoting_and_cell_texts(tmp_path):
    make_db(
        tmp_path / "e.db",
        'CREATE TABLE mixed (label, value, "a,b", "say ""hi""");',
        {
            "mixed": [
                ("plain words with spaces", 3.0, -7, None),
                ("comma, inside", 2.5, 9223372036854775807, ""),
                ('quote " inside', 1e21, 0, "  padded  "),
                ("line\nbreak", 1e-7, None, "cr\rhere"),
                ("", -0.0, 0.1, b"\x00" * 16),
                ("ünï ✓", float("inf"), float("-inf"), "tab\there"),
            ]
        },
    )
    proc = run("export", "e.db", "mixed", cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    expected = (
        'label,value,"a,b","say ""hi"""\n'
        "plain words with spaces,3,-7,\n"
        '"comma, inside",2.5,9223372036854775807,\n'
        '"quote "" inside",1000000000000000000000,0,  padded  \n'
        '"line\nbreak",0.0000001,,"cr\rhere"\n'
        ",-0,0.1,<BLOB 16B>\n"
        "ünï ✓,inf,-inf,tab\there\n"
    ).encode()
    data = (tmp_path / "mixed.csv").read_bytes()
    assert data == expected
    lines = out_lines(proc)
    assert lines[2] == "  Rows     : 6"
    assert lines[4] == f"  Size     : {len(data)} Bytes"


@pytest.mark.parametrize(
    "value, written",
    [
        (2.0, "2"),
        (-0.0, "-0"),
        (123456789.125, "123456789.125"),
        (1e-7, "0.0000001"),
        (1e21, "1" + "0" * 21),
        # Shortest round-trip digits, written out: 1e23 is not exactly representable, and its
        # shortest digit string is a single 1.
        (1e23, "1" + "0" * 23),
        (5e-324, "0." + "0" * 323 + "5"),
        (-1.5e-5, "-0.000015"),
    ],
)
def test_export_csv_real_formatting(tmp_path, value, written):
    make_db(tmp_path / "r.db", "CREATE TABLE r (id, v);", {"r": [(1, value)]})
    proc = run("export", "r.db", "r", cwd=tmp_path)
    assert proc.returncode == 0
    assert (tmp_path / "r.csv").read_bytes() == f"id,v\n1,{written}\n".encode()


def test_export_single_column_empty_records_are_two_quotes(tmp_path):
    make_db(tmp_path / "e.db", "CREATE TABLE one (x);", {"one": [(None,), ("",), ("a",), (None,)]})
    proc = run("export", "e.db", "one", "-o", "one.csv", cwd=tmp_path)
    assert proc.returncode == 0
    assert (tmp_path / "one.csv").read_bytes() == b'x\n""\n""\na\n""\n'


def test_export_summary_colour_off(tmp_path):
    make_db(tmp_path / "e.db", "CREATE TABLE people (id, name);", {"people": [(1, "Ann"), (2, None)]})
    proc = run("export", "e.db", "people", "-o", "people_out.csv", cwd=tmp_path)
    assert proc.returncode == 0 and proc.stderr == b""
    assert (tmp_path / "people_out.csv").read_bytes() == b"id,name\n1,Ann\n2,\n"
    assert_lines(
        out_lines(proc),
        [
            "✅ EXPORT COMPLETED",
            "  Table    : people",
            "  Rows     : 2",
            "  File     : people_out.csv",
            "  Size     : 17 Bytes",
            ELAPSED_LINE,
        ],
    )


def test_export_summary_colour_forced_for_empty_table(tmp_path):
    make_db(tmp_path / "e.db", "CREATE TABLE blank (a, b);")
    proc = run("export", "e.db", "blank", cwd=tmp_path, env=clean_env(CLICOLOR_FORCE="1"))
    assert proc.returncode == 0
    assert (tmp_path / "blank.csv").read_bytes() == b"a,b\n"
    assert_lines(
        out_lines(proc),
        [
            sgr("1;32", "✅ EXPORT COMPLETED"),
            "  Table    : blank",
            "  Rows     : " + sgr("36", "0"),
            "  File     : blank.csv",
            "  Size     : 4 Bytes",
            ELAPSED_LINE,
        ],
    )


def test_export_view_and_replace_existing_file(tmp_path):
    make_db(
        tmp_path / "e.db",
        "CREATE TABLE t (x, y); CREATE VIEW doubled AS SELECT x, x * 2 AS twice FROM t;",
        {"t": [(1, "a"), (2, "b")]},
    )
    target = tmp_path / "out.csv"
    target.write_bytes(b"old content\n" * 500)
    proc = run("export", "e.db", "doubled", "--output=out.csv", cwd=tmp_path)
    assert proc.returncode == 0
    assert target.read_bytes() == b"x,twice\n1,2\n2,4\n"
    assert out_lines(proc)[4] == "  Size     : 16 Bytes"


def test_export_missing_table_writes_nothing(tmp_path, small_db):
    keep = tmp_path / "keep.csv"
    keep.write_bytes(b"precious\n")
    for args in (["export", "small.db", "nope"], ["export", "small.db", "nope", "-o", "keep.csv"]):
        proc = run(*args, cwd=tmp_path)
        assert proc.stdout == b""
        assert proc.returncode == 1
        assert proc.stderr == error_line("Export failed: Prepare error: no such table: nope")
    assert not (tmp_path / "nope.csv").exists()
    assert keep.read_bytes() == b"precious\n"


def test_export_into_missing_directory_fails(tmp_path, small_db):
    proc = run("export", "small.db", "t", "-o", "nodir/t.csv", cwd=tmp_path)
    assert proc.stdout == b""
    assert proc.returncode == 1
    assert proc.stderr == error_line(
        "Export failed: Cannot create output file: No such file or directory (os error 2)"
    )
    assert not (tmp_path / "nodir").exists()


def test_export_onto_the_database_itself_keeps_the_database(tmp_path, small_db):
    before = small_db.read_bytes()
    proc = run("export", "small.db", "t", "-o", "./small.db", cwd=tmp_path)
    assert proc.stdout == b""
    assert_single_error(proc)
    assert proc.stderr.startswith(b'Error: "Export failed: Cannot create output file: ')
    assert small_db.read_bytes() == before


# --------------------------------------------------------------------------------------------
# export: JSON and NDJSON
# --------------------------------------------------------------------------------------------


@pytest.fixture
def json_db(tmp_path):
    return make_db(
        tmp_path / "j.db",
        'CREATE TABLE j (id, "näme", v); CREATE TABLE empty (a);',
        {
            "j": [
                (1, 'say "hi"\tthere/é', 3.0),
                (2, None, float("inf")),
                (3, b"\x01\x02\x03", 1e21),
                (4, "", 0.1),
            ]
        },
    )


JSON_OBJECTS = [
    '{"id":1,"näme":"say \\"hi\\"\\tthere/é","v":3.0}',
    '{"id":2,"näme":null,"v":null}',
    '{"id":3,"näme":"<BLOB 3 bytes>","v":1e21}',
    '{"id":4,"näme":"","v":0.1}',
]


@pytest.mark.parametrize(
    "format_args, default_name, expected",
    [
        (["-f", "json"], "j.json", "[\n" + ",\n".join(JSON_OBJECTS) + "\n]\n"),
        (["--format=JSON"], "j.json", "[\n" + ",\n".join(JSON_OBJECTS) + "\n]\n"),
        (["-f", "ndjson"], "j.ndjson", "".join(o + "\n" for o in JSON_OBJECTS)),
        (["-f", "NdJson"], "j.ndjson", "".join(o + "\n" for o in JSON_OBJECTS)),
        (["-f", "CSV"], "j.csv", 'id,näme,v\n1,"say ""hi""\tthere/é",3\n2,,inf\n3,<BLOB 3B>,1000000000000000000000\n4,,0.1\n'),
    ],
)
def test_export_formats(tmp_path, json_db, format_args, default_name, expected):
    proc = run("export", "j.db", "j", *format_args, cwd=tmp_path)
    assert proc.returncode == 0, proc.stderr
    data = (tmp_path / default_name).read_bytes()
    assert data.decode("utf-8") == expected
    lines = out_lines(proc)
    assert lines[2:5] == ["  Rows     : 4", f"  File     : {default_name}", f"  Size     : {len(data)} Bytes"]


@pytest.mark.parametrize("fmt, expected", [("json", b"[]\n"), ("ndjson", b"")])
def test_export_empty_table_as_json(tmp_path, json_db, fmt, expected):
    proc = run("export", "j.db", "empty", "-f", fmt, "-o", "out.txt", cwd=tmp_path)
    assert proc.returncode == 0
    assert (tmp_path / "out.txt").read_bytes() == expected
    assert out_lines(proc)[2] == "  Rows     : 0"


def test_export_unknown_format_writes_nothing(tmp_path, json_db):
    before = snapshot(tmp_path)
    proc = run("export", "j.db", "j", "-f", "xml", cwd=tmp_path)
    assert proc.stdout == b""
    assert proc.returncode == 1
    assert proc.stderr == error_line(
        "Export failed: Unsupported export format 'xml' (accepted formats: csv, json, ndjson)"
    )
    assert snapshot(tmp_path) == before


# --------------------------------------------------------------------------------------------
# Database resolution for the Web HUD (ui and the bare command)
# --------------------------------------------------------------------------------------------


def run_hud(args, cwd):
    """Starts the HUD path and stops it once it has failed or begun serving.

    The database is resolved before anything is served, so its effects are visible either way.
    Returns the exit status (None when the process was still serving) and standard error.
    """
    proc = subprocess.Popen(
        [str(BIN), *args], cwd=cwd, env=clean_env(), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    )
    watchdog = threading.Timer(TIMEOUT, proc.kill)
    watchdog.start()
    try:
        proc.stdout.readline()  # a banner line once serving, or end of output on exit
        try:
            status = proc.wait(timeout=2)
        except subprocess.TimeoutExpired:
            status = None
            proc.kill()
        proc.wait()
        return status, proc.stderr.read()
    finally:
        watchdog.cancel()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()


def test_ui_creates_missing_database_with_sample_row(tmp_path):
    run_hud(["ui", "new.db", "-p", "0"], tmp_path)
    rows = fetch(tmp_path / "new.db", "SELECT id, title, created_at IS NOT NULL FROM sample_data")
    assert rows == [(1, "Welcome to Halvern DB Studio", 1)]
    assert not journal_is_wal(tmp_path / "new.db")


def test_ui_never_writes_to_an_existing_file(tmp_path):
    (tmp_path / "existing.db").write_bytes(b"")
    run_hud(["ui", "existing.db", "-p", "0"], tmp_path)
    assert (tmp_path / "existing.db").read_bytes() == b""
    assert sorted(p.name for p in tmp_path.iterdir()) == ["existing.db"]


def test_ui_in_missing_directory_fails_to_create(tmp_path):
    status, stderr = run_hud(["ui", "nodir/new.db", "-p", "0"], tmp_path)
    assert status == 1
    assert stderr == error_line(
        "Cannot create database at nodir/new.db: unable to open database file: nodir/new.db"
    )
    assert list(tmp_path.iterdir()) == []


def test_bare_command_seeds_workspace_once(tmp_path):
    run_hud(["-p", "0"], tmp_path)
    expected = ["ENTERPRISE", "HALVERN", "PRO"]
    assert [r[0] for r in fetch(tmp_path / "workspace.db", "SELECT tier FROM demo_users ORDER BY id")] == expected
    run_hud(["-p", "0"], tmp_path)
    assert [r[0] for r in fetch(tmp_path / "workspace.db", "SELECT tier FROM demo_users ORDER BY id")] == expected


@pytest.mark.parametrize(
    "present, creates_workspace",
    [
        (["sales.sqlite3"], False),
        (["notes.db"], False),
        (["archive.sqlite", "readme.txt"], False),
        (["Sales.DB"], True),
        ([".db"], True),
        (["backup.db.bak", "db"], True),
    ],
)
def test_bare_command_looks_for_a_database_by_extension(tmp_path, present, creates_workspace):
    for name in present:
        (tmp_path / name).write_bytes(b"")
    run_hud(["-p", "0"], tmp_path)
    assert (tmp_path / "workspace.db").exists() == creates_workspace
    for name in present:
        assert (tmp_path / name).read_bytes() == b""  # found files are used as they are
