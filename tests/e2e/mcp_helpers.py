"""Process helpers for driving `halvern-db mcp` over raw pipes.

A reader thread collects stdout line by line so a test can wait for the
next reply with a timeout.  "No reply" is never tested by waiting: a test
sends the line under scrutiny followed by a sentinel request and checks that
the sentinel's reply is the next line, since replies come out in request
order.
"""

import json
import os
import queue
import sqlite3
import subprocess
import threading

REPLY_TIMEOUT = 30
EXIT_TIMEOUT = 30

SENTINEL_ID = "sentinel"
SENTINEL = b'{"jsonrpc":"2.0","id":"sentinel","method":"initialize"}\n'

INIT_RESULT = {
    "capabilities": {"tools": {}},
    "protocolVersion": "2024-11-05",
    "serverInfo": {"name": "halvern-db-studio", "version": "1.0.0"},
}

REFUSAL = "Error: Only read-only queries (SELECT / PRAGMA) are permitted via MCP bridge"


def binary():
    path = os.environ.get("HALVERN_DB_BIN")
    if not path:
        raise RuntimeError("HALVERN_DB_BIN must name the built halvern-db executable")
    return path


def make_db(path, script):
    con = sqlite3.connect(path)
    try:
        con.executescript(script)
        con.commit()
    finally:
        con.close()
    return path


def request(id_, method, params=None):
    msg = {"jsonrpc": "2.0", "id": id_, "method": method}
    if params is not None:
        msg["params"] = params
    return (json.dumps(msg) + "\n").encode()


def tool_call(id_, name, arguments=None):
    params = {"name": name}
    if arguments is not None:
        params["arguments"] = arguments
    return request(id_, "tools/call", params)


def canonical(value):
    """Compact JSON with members sorted at every level, as the server writes replies."""
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


def tool_text(reply, id_=None):
    """The text of a tools/call reply; the result must hold one text item and nothing else."""
    assert set(reply) == {"id", "jsonrpc", "result"}, reply
    assert reply["jsonrpc"] == "2.0"
    if id_ is not None:
        assert reply["id"] == id_
    result = reply["result"]
    assert list(result) == ["content"], result
    content = result["content"]
    assert isinstance(content, list) and len(content) == 1, content
    item = content[0]
    assert set(item) == {"type", "text"} and item["type"] == "text", item
    assert isinstance(item["text"], str)
    return item["text"]


def parse_ordered(text):
    """Parse JSON keeping object members as (name, value) pair lists, to check their order."""
    return json.loads(text, object_pairs_hook=list)


def assert_indented(text):
    """The text is two-space indented JSON in the layout the tools use (no trailing LF)."""
    value = json.loads(text)
    assert text == json.dumps(value, indent=2, ensure_ascii=False), text
    return value


def vm_rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("VmRSS not found")


class McpServer:
    """One running `halvern-db mcp DATABASE` child with a line reader on its stdout."""

    def __init__(self, db_path, stdout=subprocess.PIPE):
        self.proc = subprocess.Popen(
            [binary(), "mcp", str(db_path)],
            stdin=subprocess.PIPE,
            stdout=stdout,
            stderr=subprocess.PIPE,
        )
        self.lines = queue.Queue()
        self._reader = None
        if stdout is subprocess.PIPE:
            self._reader = threading.Thread(target=self._read_stdout, daemon=True)
            self._reader.start()

    def _read_stdout(self):
        for line in iter(self.proc.stdout.readline, b""):
            self.lines.put(line)
        self.lines.put(None)

    @property
    def pid(self):
        return self.proc.pid

    def send(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def raw_reply(self, timeout=REPLY_TIMEOUT):
        try:
            line = self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("no reply from the server in time") from None
        assert line is not None, "server closed stdout instead of replying"
        assert line.endswith(b"\n"), line[:200]
        assert line.count(b"\n") == 1
        return line[:-1]

    def reply(self, timeout=REPLY_TIMEOUT):
        return json.loads(self.raw_reply(timeout).decode("utf-8"))

    def ask(self, data):
        self.send(data)
        return self.reply()

    def call(self, name, arguments=None, id_=1):
        return tool_text(self.ask(tool_call(id_, name, arguments)), id_)

    def expect_silence_then_sentinel(self, data):
        """Send data, then a sentinel; the sentinel's reply must be the very next line."""
        self.send(data + SENTINEL)
        reply = self.reply()
        assert reply == {"id": SENTINEL_ID, "jsonrpc": "2.0", "result": INIT_RESULT}, reply

    def finish(self):
        """Close stdin and collect the end state: (exit status, unread stdout lines, stderr)."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        self.proc.wait(timeout=EXIT_TIMEOUT)
        rest = []
        if self._reader is not None:
            self._reader.join(timeout=EXIT_TIMEOUT)
            while True:
                line = self.lines.get(timeout=EXIT_TIMEOUT)
                if line is None:
                    break
                rest.append(line)
        stderr = self.proc.stderr.read()
        return self.proc.returncode, rest, stderr

    def close_cleanly(self):
        """Ends the server and checks it wrote nothing beyond the replies already read."""
        code, rest, stderr = self.finish()
        assert rest == [], rest[:3]
        assert stderr == b""
        assert code == 0

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=EXIT_TIMEOUT)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream is not None:
                try:
                    stream.close()
                except OSError:
                    pass


def run_once(db_path, data, timeout=EXIT_TIMEOUT):
    """Feed all of data to a fresh server, close stdin and return the CompletedProcess."""
    return subprocess.run(
        [binary(), "mcp", str(db_path)],
        input=data,
        capture_output=True,
        timeout=timeout,
    )
