"""End-to-end tests of `halvern-db mcp`: JSON-RPC over raw stdin/stdout pipes."""

import json
import os
import random
import sqlite3

import pytest

from mcp_helpers import (
    INIT_RESULT,
    REFUSAL,
    SENTINEL,
    McpServer,
    assert_indented,
    canonical,
    make_db,
    parse_ordered,
    request,
    run_once,
    tool_text,
    vm_rss_kib,
)

ITEM_COUNT = 150

FIXTURE_SQL = f'''
CREATE TABLE items(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL DEFAULT 'n/a',
  price REAL NOT NULL DEFAULT 0,
  note
);
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {ITEM_COUNT})
INSERT INTO items(id, name, price) SELECT i, 'item' || i, i * 0.5 FROM n;
CREATE TABLE "odd ""name"""(a, b, PRIMARY KEY(a, b));
CREATE VIEW cheap AS SELECT id, name FROM items WHERE price < 5;
'''

INIT_LINE_ID1 = (
    b'{"id":1,"jsonrpc":"2.0","result":{"capabilities":{"tools":{}},'
    b'"protocolVersion":"2024-11-05","serverInfo":{"name":"halvern-db-studio","version":"1.0.0"}}}'
)
TOOLS_LINE_ID2 = (
    b'{"id":2,"jsonrpc":"2.0","result":{"tools":['
    b'{"description":"Lists all tables, views, row counts and column counts in the SQLite database",'
    b'"inputSchema":{"properties":{},"type":"object"},"name":"list_tables"},'
    b'{"description":"Returns column definitions, primary keys, and data types for a table",'
    b'"inputSchema":{"properties":{"table":{"description":"The table name to describe","type":"string"}},'
    b'"required":["table"],"type":"object"},"name":"describe_table"},'
    b'{"description":"Executes a safe read-only SQL query against the database and returns rows",'
    b'"inputSchema":{"properties":{"limit":{"default":100,"description":"Maximum number of rows to return",'
    b'"type":"integer"},"sql":{"description":"The SELECT SQL query to execute","type":"string"}},'
    b'"required":["sql"],"type":"object"},"name":"read_query"}]}}'
)
NOT_FOUND_NULL_ID = b'{"error":{"code":-32601,"message":"Method not found"},"id":null,"jsonrpc":"2.0"}'

UTF8_FAILURE = b'Error: "Stdin read error: stream did not contain valid UTF-8"\n'
INIT = b'{"jsonrpc":"2.0","id":1,"method":"initialize"}'


def init_reply(id_):
    return {"id": id_, "jsonrpc": "2.0", "result": INIT_RESULT}


def not_found(id_):
    return {"error": {"code": -32601, "message": "Method not found"}, "id": id_, "jsonrpc": "2.0"}


@pytest.fixture
def db(tmp_path):
    return make_db(tmp_path / "fixture.db", FIXTURE_SQL)


@pytest.fixture
def server(db):
    srv = McpServer(db)
    yield srv
    srv.kill()


def query_rows(server, sql, **extra):
    text = server.call("read_query", {"sql": sql, **extra})
    assert not text.startswith(("Error:", "Query Error:")), text
    return json.loads(text)


# --- protocol layer -----------------------------------------------------------------


def test_reference_lines_are_byte_exact(server):
    # tools/list before any initialize is answered; initialize twice gives the same line.
    server.send(request(2, "tools/list"))
    assert server.raw_reply() == TOOLS_LINE_ID2
    for _ in range(2):
        server.send(request(1, "initialize", {"protocolVersion": "2024-11-05", "capabilities": {}}))
        assert server.raw_reply() == INIT_LINE_ID1
    server.send(b"[1, 2]\n")
    assert server.raw_reply() == NOT_FOUND_NULL_ID
    server.close_cleanly()


@pytest.mark.parametrize(
    "id_",
    [
        "abc",
        7,
        None,
        0,
        -5,
        18446744073709551615,
        -9223372036854775808,
        1.5,
        True,
        "",
        "é \"quoted\" \\",
        [1, "x", None],
        {"b": 1, "a": {"d": [2], "c": 3}},
    ],
    ids=repr,
)
def test_id_is_echoed_unchanged_on_results_and_errors(server, id_):
    server.send(request(id_, "initialize"))
    assert server.raw_reply().decode() == canonical(init_reply(id_))
    server.send(request(id_, "ping"))
    assert server.raw_reply().decode() == canonical(not_found(id_))
    server.close_cleanly()


def test_members_of_nested_id_objects_are_sorted_and_last_duplicate_wins(server):
    server.send(b'{"method":"initialize","id":{"z":1,"a":{"y":2,"b":3}},"jsonrpc":"2.0"}\n')
    assert server.raw_reply().startswith(b'{"id":{"a":{"b":3,"y":2},"z":1},"jsonrpc":"2.0","result":')
    server.send(b'{"id":1,"id":2,"method":"ping","method":"initialize"}\n')
    assert server.reply() == init_reply(2)
    server.close_cleanly()


@pytest.mark.parametrize(
    "line",
    [
        b'{"jsonrpc":"2.0","id":5,"method":"ping"}',
        b'{"jsonrpc":"2.0","id":5,"method":"resources/list"}',
        b'{"jsonrpc":"2.0","id":5,"method":"Initialize"}',
        b'{"jsonrpc":"2.0","id":5,"method":"tools/List"}',
        b'{"jsonrpc":"2.0","id":5,"method":"initialize "}',
        b'{"jsonrpc":"2.0","id":5,"method":""}',
        b'{"jsonrpc":"2.0","id":5,"method":5}',
        b'{"jsonrpc":"2.0","id":5,"method":null}',
        b'{"jsonrpc":"2.0","id":5,"method":["initialize"]}',
        b'{"jsonrpc":"2.0","id":5,"method":{"name":"initialize"}}',
        b'{"jsonrpc":"2.0","id":5}',
    ],
)
def test_unknown_or_missing_method_gets_method_not_found(server, line):
    server.send(line + b"\n")
    assert server.raw_reply().decode() == canonical(not_found(5))
    server.close_cleanly()


@pytest.mark.parametrize(
    "line",
    [b"[]", b'[{"jsonrpc":"2.0","id":1,"method":"initialize"}]', b"1", b'"initialize"', b"null", b"true"],
)
def test_non_object_values_get_method_not_found_with_null_id(server, line):
    server.send(line + b"\n")
    assert server.raw_reply() == NOT_FOUND_NULL_ID
    server.close_cleanly()


@pytest.mark.parametrize(
    "line",
    [
        b'{"id":3,"method":"initialize"}',
        b'{"jsonrpc":"1.0","id":3,"method":"initialize"}',
        b'{"jsonrpc":2,"id":3,"method":"initialize"}',
        b'  \t{"jsonrpc":"2.0","id":3,"method":"initialize"}  \t',
        b'{"jsonrpc":"2.0",\r"id":3,\t"method" :"initialize"}',
        b'{"jsonrpc":"2.0","id":3,"method":"initialize"}\r',  # CR LF line ending
        b'{"jsonrpc":"2.0","id":3,"method":"initialize"}\r\r',  # one CR is removed, one is JSON space
        b'{"jsonrpc":"2.0","id":3,"method":"initialize","params":[1,{"x":null}]}',
    ],
)
def test_answered_variants(server, line):
    server.send(line + b"\n")
    assert server.reply() == init_reply(3)
    server.close_cleanly()


@pytest.mark.parametrize(
    "line",
    [
        b"",
        b"   \t  ",
        "\u3000\u00a0\u2028 ".encode(),
        b"\r",
        b"not json",
        b"{",
        b'{"id":1,"method":"initialize"',
        b'{"id":1,"method":"initialize"} x',
        b'{"id":1,"method":"initialize"}{"id":2,"method":"initialize"}',
        b'{"id":1,"method":"initialize"} 2',
        b'{"id":1,"method":"initialize"} //',
        b'{"id":1,"method":"initialize",}',
        b'{"id":01,"method":"initialize"}',
        b"{'id':1,'method':'initialize'}",
        b'{"id":NaN,"method":"initialize"}',
        b"[1,]",
        b'{"id":1,"method":"initialize"}\x0c',
        b'{"id":1,"method":"initialize"}\x0b',
        b'{"id":1,"method":"initialize"}\x00',
        b'{"id":1,"method":"initialize"}\x00trailing',
        '{"id":1,"method":"initialize"}\u00a0'.encode(),
        "\ufeff".encode() + b'{"id":1,"method":"initialize"}',
        b'{"id":"a\tb","method":"initialize"}',
        b'{"id":"\\x41","method":"initialize"}',
    ],
    ids=repr,
)
def test_unparseable_or_blank_lines_are_skipped_silently(server, line):
    server.expect_silence_then_sentinel(line + b"\n")
    server.close_cleanly()


def test_notifications_are_performed_without_reply(server):
    lines = [
        b'{"jsonrpc":"2.0","method":"notifications/initialized"}',
        b'{"jsonrpc":"2.0","method":"initialize"}',
        b'{"jsonrpc":"2.0","method":"tools/list"}',
        b'{"jsonrpc":"2.0","method":"tools/call","params":{"name":"list_tables"}}',
        b'{"jsonrpc":"2.0","method":"tools/call","params":{"name":"read_query","arguments":{"sql":"DELETE FROM items"}}}',
        b'{"jsonrpc":"2.0","method":"ping"}',
        b'{"jsonrpc":"2.0"}',
        b"{}",
    ]
    server.expect_silence_then_sentinel(b"\n".join(lines) + b"\n")
    server.close_cleanly()


def test_final_line_without_line_feed_is_answered(db):
    done = run_once(db, b'{"id":9,"method":"initialize"}\n{"id":10,"method":"tools/list"}')
    assert done.returncode == 0 and done.stderr == b""
    replies = done.stdout.split(b"\n")
    assert replies[-1] == b""
    assert [json.loads(r)["id"] for r in replies[:-1]] == [9, 10]

    # A CR ending the last line stays, and is JSON white space.
    done = run_once(db, b'{"id":11,"method":"initialize"}\r')
    assert (done.returncode, done.stderr) == (0, b"")
    assert json.loads(done.stdout) == init_reply(11)


def test_end_of_input_ends_successfully_and_opens_nothing(tmp_path):
    missing = tmp_path / "never.db"
    done = run_once(missing, b"")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    done = run_once(missing, b"\n\n   \n")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"", b"")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize(
    "bad",
    [
        b"\xff",
        b"\xc3",  # truncated two-byte sequence
        b"\xc0\xaf",  # overlong encoding of '/'
        b"\xed\xa0\x80",  # encoded surrogate
        b"\xf4\x90\x80\x80",  # above U+10FFFF
        b'{"id":2,"method":"initialize","x":"\x80"}',
        b"   \xfe   ",  # would otherwise be a blank line
    ],
    ids=repr,
)
@pytest.mark.parametrize("final", [False, True], ids=["with_lf", "final_line"])
def test_invalid_utf8_ends_server_with_error(db, bad, final):
    data = INIT + b"\n" + bad + (b"" if final else b'\n{"id":3,"method":"initialize"}\n')
    done = run_once(db, data)
    assert done.returncode == 1
    assert done.stderr == UTF8_FAILURE
    assert done.stdout == INIT_LINE_ID1 + b"\n"


@pytest.mark.parametrize("target", ["dev_full", "closed_pipe"])
def test_stdout_failure_ends_server_with_error(db, target):
    if target == "dev_full":
        with open("/dev/full", "wb") as full:
            srv = McpServer(db, stdout=full)
    else:
        read_end, write_end = os.pipe()
        srv = McpServer(db, stdout=write_end)
        os.close(write_end)
        os.close(read_end)
    try:
        srv.send(INIT + b"\n")
        code, _, stderr = srv.finish()
    finally:
        srv.kill()
    assert code == 1, f"exit status {code}"
    text = stderr.decode()
    assert text.startswith(('Error: "Stdout write error: ', 'Error: "Stdout flush error: ')), text
    assert text.endswith('"\n') and text.count("\n") == 1, text


# --- tools -------------------------------------------------------------------------


def test_list_tables_renders_catalogue(server, db):
    con = sqlite3.connect(db)
    sql = dict(con.execute("SELECT name, sql FROM sqlite_master"))
    con.close()
    text = server.call("list_tables")
    expected = [
        {"name": "cheap", "kind": "view", "row_count": 9, "column_count": 2, "sql": sql["cheap"]},
        {"name": "items", "kind": "table", "row_count": ITEM_COUNT, "column_count": 4, "sql": sql["items"]},
        {"name": 'odd "name"', "kind": "table", "row_count": 0, "column_count": 2, "sql": sql['odd "name"']},
    ]
    assert text == json.dumps(expected, indent=2, ensure_ascii=False)
    # Arguments are not read by list_tables, whatever their type.
    for arguments in ([], "x", 5, None, {"junk": 1}):
        assert server.call("list_tables", arguments) == text
    server.close_cleanly()


def test_list_tables_of_empty_database(tmp_path):
    empty = make_db(tmp_path / "empty.db", "PRAGMA user_version = 1;")
    srv = McpServer(empty)
    try:
        assert srv.call("list_tables") == "[]"
        srv.close_cleanly()
    finally:
        srv.kill()


def test_describe_table(server):
    items = [
        {"cid": 0, "name": "id", "data_type": "INTEGER", "not_null": False, "default_value": None, "is_primary_key": True},
        {"cid": 1, "name": "name", "data_type": "TEXT", "not_null": True, "default_value": "'n/a'", "is_primary_key": False},
        {"cid": 2, "name": "price", "data_type": "REAL", "not_null": True, "default_value": "0", "is_primary_key": False},
        {"cid": 3, "name": "note", "data_type": "", "not_null": False, "default_value": None, "is_primary_key": False},
    ]
    assert server.call("describe_table", {"table": "items"}) == json.dumps(items, indent=2)
    assert server.call("describe_table", {"table": "ITEMS"}) == json.dumps(items, indent=2)

    odd = json.loads(server.call("describe_table", {"table": 'odd "name"'}))
    assert [(c["name"], c["is_primary_key"]) for c in odd] == [("a", True), ("b", True)]
    assert [c["name"] for c in json.loads(server.call("describe_table", {"table": "cheap"}))] == ["id", "name"]

    # Unknown names and a missing argument (the empty name) describe nothing.
    for arguments in ({"table": "nope"}, {"table": 'items"); DROP TABLE items; --'}, {"table": ""}, {}):
        assert server.call("describe_table", arguments) == "[]", arguments
    server.close_cleanly()


def test_read_query_result_record(server):
    text = server.call("read_query", {"sql": "  select id, name from items where id <= 3 order by id  "})
    result = assert_indented(text)
    assert [key for key, _ in parse_ordered(text)] == [
        "columns", "rows", "total_rows", "rows_affected", "is_select", "elapsed_ms"
    ]
    assert result["columns"] == ["id", "name"]
    assert result["rows"] == [[1, "item1"], [2, "item2"], [3, "item3"]]
    assert (result["total_rows"], result["rows_affected"], result["is_select"]) == (3, 0, True)
    assert isinstance(result["elapsed_ms"], float) and result["elapsed_ms"] >= 0

    pragma = query_rows(server, "PRAGMA table_info(items)")
    assert pragma["columns"] == ["cid", "name", "type", "notnull", "dflt_value", "pk"]
    assert pragma["rows"][0] == [0, "id", "INTEGER", 0, None, 1]
    assert pragma["total_rows"] == 4

    empty = assert_indented(server.call("read_query", {"sql": "SELECT id FROM items WHERE 0"}))
    assert (empty["columns"], empty["rows"], empty["total_rows"]) == (["id"], [], 0)
    assert '"rows": [],' in server.call("read_query", {"sql": "SELECT id FROM items WHERE 0"})
    server.close_cleanly()


def test_read_query_cell_rendering(server):
    sql = (
        "SELECT 0.5, 3.0, 1e16, 1.5e-7, 0.00001, -2.5, 9e999, -42, NULL, x'00ff', x'',"
        " 'a' || char(9) || '\"é' || char(1) || '/\\'"
    )
    text = server.call("read_query", {"sql": sql})
    cells = [
        "0.5", "3.0", "1e16", "1.5e-7", "0.00001", "-2.5", "null", "-42", "null",
        '"<BLOB 2 bytes>"', '"<BLOB 0 bytes>"', '"a\\t\\"é\\u0001/\\\\"',
    ]
    block = '  "rows": [\n    [\n' + ",\n".join("      " + c for c in cells) + "\n    ]\n  ],\n"
    assert block in text, text
    server.close_cleanly()


LIMIT_CASES = [
    (None, 100),
    ("5", 5),
    ("0", 1),
    ("1", 1),
    ("1000", ITEM_COUNT),
    ("18446744073709551615", ITEM_COUNT),
    ("18446744073709551616", 100),
    ("-1", 100),
    ("2.5", 100),
    ("5.0", 100),
    ("1e1", 100),
    ('"10"', 100),
    ("null", 100),
    ("true", 100),
    ("[5]", 100),
    ('{"value":5}', 100),
]


def test_read_query_limit_argument(server):
    # Limits are written as raw JSON so that forms like 5.0 and 1e1 reach the server verbatim.
    lines = []
    for n, (literal, _) in enumerate(LIMIT_CASES):
        limit = "" if literal is None else f',"limit":{literal}'
        lines.append(
            '{"jsonrpc":"2.0","id":%d,"method":"tools/call","params":{"name":"read_query",'
            '"arguments":{"sql":"SELECT id FROM items ORDER BY id"%s}}}\n' % (n, limit)
        )
    server.send("".join(lines).encode())
    for n, (literal, expected) in enumerate(LIMIT_CASES):
        result = json.loads(tool_text(server.reply(), n))
        assert result["total_rows"] == expected, literal
        assert result["rows"] == [[i] for i in range(1, expected + 1)], literal
    server.close_cleanly()


@pytest.mark.parametrize(
    "sql",
    [
        "WITH x AS (SELECT 1) SELECT * FROM x",
        "EXPLAIN SELECT 1",
        "explain query plan select 1",
        "DELETE FROM items",
        "INSERT INTO items(id) VALUES (999)",
        "-- leading comment\nSELECT 1",
        "/* block */ SELECT 1",
        "(SELECT 1)",
        "VALUES (1)",
        "SELEC 1",
        "PRAGM table_info(items)",
        "ATTACH DATABASE 'other.db' AS other",
        "\u200bSELECT 1",  # zero-width space is not white space
        "",
        " \t\r\n\u00a0\u3000",
    ],
    ids=repr,
)
def test_guard_refuses_without_opening_database(tmp_path, sql):
    # The path does not exist: were the text passed on, the engine would create it.
    missing = tmp_path / "absent.db"
    srv = McpServer(missing)
    try:
        assert srv.call("read_query", {"sql": sql}) == REFUSAL
        srv.close_cleanly()
    finally:
        srv.kill()
    assert list(tmp_path.iterdir()) == []


def test_guard_refuses_missing_sql(server):
    assert server.call("read_query", {"query": "SELECT 1", "limit": 5}) == REFUSAL
    assert server.call("read_query") == REFUSAL  # no arguments member at all
    server.close_cleanly()


def test_guard_admits_by_prefix_after_unicode_trim_and_upper_casing(server):
    assert query_rows(server, "  select 7 as x")["rows"] == [[7]]
    assert query_rows(server, "\u00a0\u3000\u2028\t SeLeCt 8 AS x \u205f\u0085")["rows"] == [[8]]
    assert query_rows(server, "pragma user_version")["rows"] == [[0]]
    # U+017F LATIN SMALL LETTER LONG S upper-cases to S: admitted, then SQLite rejects it.
    for sql in ("\u017felect 1", "SELECTION"):
        text = server.call("read_query", {"sql": sql})
        assert text.startswith("Query Error: SQL syntax/prepare error: "), text
        assert "syntax error" in text
    server.close_cleanly()


@pytest.mark.parametrize(
    "sql, expected",
    [
        ("SELECT * FROM nope", "Query Error: SQL syntax/prepare error: no such table: nope"),
        ("SELECT ?", "Query Error: Execution error: Wrong number of parameters passed to query. Got 0, needed 1"),
        ("PRAGMA user_version = 5", "Query Error: Fetch error: attempt to write a readonly database"),
    ],
)
def test_read_query_engine_errors(server, sql, expected):
    assert server.call("read_query", {"sql": sql}) == expected
    server.close_cleanly()


def test_unknown_tools(server):
    cases = [
        ({"name": "drop_table"}, "Unknown tool: drop_table"),
        ({"name": "List_Tables"}, "Unknown tool: List_Tables"),
        ({"name": "list_tables "}, "Unknown tool: list_tables "),
        ({"name": 'a"b é\u0000'}, 'Unknown tool: a"b é\u0000'),
    ]
    for params, expected in cases:
        assert tool_text(server.ask(request(1, "tools/call", params)), 1) == expected, params
    # Without params the tool name is the empty one (mistyped params: see the JSON-type test).
    assert tool_text(server.ask(b'{"jsonrpc":"2.0","id":1,"method":"tools/call"}\n'), 1) == "Unknown tool: "
    server.send(b'{"jsonrpc":"2.0","id":1,"method":"tools/call","params":null}\n')
    assert tool_text(server.reply(), 1) == "Unknown tool: "
    server.close_cleanly()


@pytest.mark.parametrize("kind", ["missing", "not_a_database"])
def test_unopenable_database_reports_in_tool_texts(tmp_path, kind):
    path = tmp_path / "target.db"
    if kind == "not_a_database":
        path.write_bytes(b"this is plain text, not a database\n" * 6)
        before = path.read_bytes()
        list_err = "Error: Query preparation error: file is not a database"
        describe_err = "Error: Prepare error: file is not a database"
        query_err = "Query Error: SQL syntax/prepare error: file is not a database"
    else:
        open_err = f"Failed to open readonly database: unable to open database file: {path}"
        list_err = describe_err = "Error: " + open_err
        query_err = "Query Error: " + open_err
    srv = McpServer(path)
    try:
        assert srv.call("list_tables") == list_err
        assert srv.call("describe_table", {"table": "t"}) == describe_err
        assert srv.call("read_query", {"sql": "SELECT * FROM t"}) == query_err
        assert srv.call("read_query", {"sql": "DELETE FROM t"}) == REFUSAL
        srv.close_cleanly()
    finally:
        srv.kill()
    if kind == "missing":
        assert list(tmp_path.iterdir()) == []
    else:
        assert [p.name for p in tmp_path.iterdir()] == ["target.db"]
        assert path.read_bytes() == before


def test_changes_by_other_programs_are_seen_by_next_call(server, db):
    assert "fresh" not in server.call("list_tables")
    con = sqlite3.connect(db)
    con.execute("CREATE TABLE fresh(x)")
    con.execute("INSERT INTO items(id, name, price) VALUES (1000, 'late', 1)")
    con.commit()
    # The bridge must not hold a connection or a lock between calls: an exclusive lock is free.
    con.execute("BEGIN EXCLUSIVE")
    con.rollback()
    con.close()
    names = [t["name"] for t in json.loads(server.call("list_tables"))]
    assert "fresh" in names
    assert query_rows(server, "SELECT name FROM items WHERE id = 1000")["rows"] == [["late"]]
    server.close_cleanly()


# --- hostile input -----------------------------------------------------------------


def test_huge_lines_are_survived(server):
    ten_mb = 10 * 1024 * 1024
    server.expect_silence_then_sentinel(b"a" * ten_mb + b"\n")
    server.expect_silence_then_sentinel(b'{"id":1,"method":"initialize","pad":"' + b"p" * ten_mb + b'"\n')
    big_id = "i" * ten_mb
    server.send(request(big_id, "initialize"))
    assert server.reply() == init_reply(big_id)
    server.expect_silence_then_sentinel(b"[" * 100_000 + b"\n")
    server.expect_silence_then_sentinel(b'{"a":' * 100_000 + b"\n")
    server.close_cleanly()


def test_nesting_limit(server):
    def arrays(depth):
        return b"[" * depth + b"]" * depth

    def objects(depth):
        return b'{"k":' * (depth - 1) + b"{}" + b"}" * (depth - 1)

    # 127 levels parse (an array is not an object: Method not found), 128 do not.
    server.send(arrays(127) + b"\n")
    assert server.raw_reply() == NOT_FOUND_NULL_ID
    server.send(objects(127) + b"\n")  # an object without id: a notification
    server.send(b'{"id":4,"method":"initialize","params":' + arrays(126) + b"}\n")
    assert server.reply() == init_reply(4)
    server.send(b'{"id":' + arrays(126) + b',"method":"initialize"}\n')
    assert server.reply()["id"] == json.loads(arrays(126))
    for line in (
        arrays(128),
        objects(128),
        b'{"id":4,"method":"initialize","params":' + arrays(127) + b"}",
        b'{"id":4,"method":"initialize","params":' + objects(127) + b"}",
    ):
        server.expect_silence_then_sentinel(line + b"\n")
    server.close_cleanly()


def random_text(rng, length, alphabet=None):
    if alphabet:
        return "".join(rng.choice(alphabet) for _ in range(length))
    chars = []
    while len(chars) < length:
        cp = rng.choice((rng.randrange(0x00, 0x80), rng.randrange(0x80, 0x800),
                         rng.randrange(0x800, 0x10000), rng.randrange(0x10000, 0x110000)))
        if cp == 0x0A or 0xD800 <= cp <= 0xDFFF:
            continue
        chars.append(chr(cp))
    return "".join(chars)


def test_valid_utf8_noise_is_skipped(server):
    rng = random.Random(20240611)
    lines = [random_text(rng, 2000) for _ in range(20)]
    lines += [random_text(rng, 2000, alphabet='{}[]",:0123456789.-+eE truefalsnl\\u\t\r') for _ in range(40)]
    for line in lines:
        try:
            json.loads(line)
        except ValueError:
            continue
        pytest.fail(f"noise line happens to be JSON: {line!r}")
    server.expect_silence_then_sentinel("\n".join(lines).encode() + b"\n")
    server.close_cleanly()


def test_invalid_utf8_noise_ends_server(db):
    rng = random.Random(7)
    noise = bytes(rng.randrange(256) for _ in range(100_000)).replace(b"\n", b" ")
    with pytest.raises(UnicodeDecodeError):
        noise.decode("utf-8")
    done = run_once(db, INIT + b"\n" + noise + b"\n" + INIT + b"\n")
    assert (done.returncode, done.stdout, done.stderr) == (1, INIT_LINE_ID1 + b"\n", UTF8_FAILURE)


def test_json_of_every_type_in_params_and_arguments(server):
    values = [None, True, False, 0, -1, 1.5, 1e300, "", "x", [], [1], {}, {"name": "list_tables"}]
    for value in values:
        for params in (value, {"name": value}, {"name": "read_query", "arguments": value},
                       {"name": "read_query", "arguments": {"sql": value, "limit": value}},
                       {"name": "describe_table", "arguments": value},
                       {"name": "describe_table", "arguments": {"table": value}},
                       {"name": "list_tables", "arguments": value}):
            text = tool_text(server.ask(request(1, "tools/call", params)), 1)
            name = params.get("name") if isinstance(params, dict) else None
            name = name if isinstance(name, str) else ""
            if name == "read_query":
                assert text == REFUSAL, params
            elif name == "describe_table":
                assert text == "[]", params
            elif name == "list_tables":
                assert text.startswith("[\n  {\n"), params
            else:
                assert text == "Unknown tool: " + name, params
        server.send(request(value, "tools/list", value))
        reply = server.reply()
        assert reply["id"] == value and len(reply["result"]["tools"]) == 3
    # Lone surrogate escapes: whether such a line parses is the reader's business, but the
    # server must survive it and still answer afterwards.
    server.send(b'{"id":"\\ud800","method":"tools/call","params":{"name":"\\udc00x"}}\n' + SENTINEL)
    reply = server.reply()
    if reply["id"] != "sentinel":
        assert server.reply()["id"] == "sentinel"
    server.close_cleanly()


def test_huge_result_memory_is_released(server):
    size = 100_000_000
    query_rows(server, "SELECT count(*) FROM items")
    server.call("list_tables")
    resting = vm_rss_kib(server.pid)

    text = server.call("read_query", {"sql": f"SELECT printf('%.*c', {size}, 'x') AS big"}, id_=2)
    assert len(text) > size
    head, tail = text[:200], text[-200:]
    assert head.startswith('{\n  "columns": [\n    "big"\n  ],\n  "rows": [\n    [\n      "xxxx')
    assert '"total_rows": 1,' in tail and '"is_select": true,' in tail
    del text

    assert query_rows(server, "SELECT 1 AS one")["rows"] == [[1]]
    after = vm_rss_kib(server.pid)
    # Sanitizer allocators keep freed memory in quarantine, so only a plain build can show it
    # going back to the system.
    if not os.environ.get("HALVERN_SANITIZED"):
        assert after < resting + 32 * 1024, f"resting {resting} KiB, after {after} KiB"
    server.close_cleanly()


# Texts the guard admits: whatever they try must fail on the read-only connection or
# stop after the first statement.
ADMITTED_WRITES = [
    "PRAGMA user_version = 5",
    "PRAGMA main.user_version = 5",
    "PRAGMA application_id = 7",
    "PRAGMA schema_version = 99",
    "PRAGMA journal_mode = DELETE",
    "PRAGMA journal_mode = WAL",
    "PRAGMA page_size = 1024",
    "PRAGMA auto_vacuum = FULL",
    "PRAGMA incremental_vacuum",
    "PRAGMA wal_checkpoint(TRUNCATE)",
    "PRAGMA optimize",
    "PRAGMA writable_schema = ON",
    "PRAGMA foreign_keys = OFF; DROP TABLE items",
    "SELECT 1; DROP TABLE items",
    "SELECT * FROM items;\nDELETE FROM items",
    "select 1;VACUUM",
    "SELECT 1\u0000; DROP TABLE items",
    "SELECT load_extension('/nonexistent/lib')",
]

REFUSED_WRITES = [
    "/* hide */ DROP TABLE items",
    "-- hide\nDELETE FROM items",
    "  \n DELETE FROM items",
    "WITH d AS (SELECT 1) DELETE FROM items",
    "VACUUM",
    "ANALYZE",
    "REINDEX",
    "BEGIN; DELETE FROM items; COMMIT",
    "ATTACH DATABASE 'evil.db' AS evil",
    "CREATE TABLE evil(x)",
    "REPLACE INTO items(id, name) VALUES (1, 'evil')",
]


def test_hostile_calls_leave_database_file_untouched(tmp_path, db):
    before = db.read_bytes()
    listing = sorted(p.name for p in tmp_path.iterdir())
    srv = McpServer(db)
    try:
        for sql in ADMITTED_WRITES:
            text = srv.call("read_query", {"sql": sql})
            assert text.startswith("Query Error: ") or json.loads(text)["is_select"] is True, (sql, text)
        for sql in REFUSED_WRITES:
            assert srv.call("read_query", {"sql": sql}) == REFUSAL, sql
        assert srv.call("read_query", {"sql": "PRAGMA user_version = 5"}).startswith("Query Error: ")
        assert query_rows(srv, "SELECT 1; DROP TABLE items")["rows"] == [[1]]
        for name in ('items"; DROP TABLE items; --', "items); DROP TABLE items; --"):
            assert srv.call("describe_table", {"table": name}) == "[]"
        assert query_rows(srv, "SELECT count(*) FROM items")["rows"] == [[ITEM_COUNT]]
        srv.close_cleanly()
    finally:
        srv.kill()
    assert sorted(p.name for p in tmp_path.iterdir()) == listing
    assert db.read_bytes() == before
