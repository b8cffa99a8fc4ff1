#!/usr/bin/env python3
"""Drives `halvern-db mcp DATABASE` over its stdio pipes and measures it.

    mcp_driver.py latency BINARY DATABASE OUT.json [--calls 20] [--warmup 3]
        One server; `initialize`, then read_query {"sql": "SELECT * FROM events", "limit": 500}
        sent one at a time (write the request line, wait for the reply line). Writes the median,
        minimum and maximum per-call wall time in ms.

    mcp_driver.py memory BINARY DATABASE OUT.json [--calls 10000] [--warmup 100]
        One server; `initialize`, then list_tables calls one at a time. Reads VmRSS from
        /proc/PID/status after the warm-up calls and again after all calls; writes both (MiB),
        the growth, and the median per-call time.

Every reply is checked to be a result (not an error) for the request's id.
"""
import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

REPLY_TIMEOUT_S = 60.0


class Server:
    """One `halvern-db mcp` child speaking newline-delimited JSON-RPC over pipes."""

    def __init__(self, binary, database):
        self.stderr = tempfile.TemporaryFile()  # a file, so a chatty server never blocks on it
        self.proc = subprocess.Popen([binary, "mcp", database], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=self.stderr, bufsize=0)
        self.out_fd = self.proc.stdout.fileno()
        self.in_fd = self.proc.stdin.fileno()
        self.pending = bytearray()
        self.next_id = 1

    def send(self, payload):
        data = memoryview(payload)
        while data:
            n = os.write(self.in_fd, data)
            data = data[n:]

    def read_line(self):
        scanned = 0
        deadline = time.monotonic() + REPLY_TIMEOUT_S
        while True:
            lf = self.pending.find(b"\n", scanned)
            if lf >= 0:
                line = bytes(self.pending[:lf])
                del self.pending[:lf + 1]
                return line
            scanned = len(self.pending)
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.out_fd], [], [], left)[0]:
                self.fail(f"no reply within {REPLY_TIMEOUT_S:.0f} s")
            chunk = os.read(self.out_fd, 1 << 20)
            if not chunk:
                self.fail("the server closed its output")
            self.pending += chunk

    def request_bytes(self, method, params=None):
        msg = {"jsonrpc": "2.0", "id": self.next_id, "method": method}
        if params is not None:
            msg["params"] = params
        self.next_id += 1
        return (json.dumps(msg, separators=(",", ":")) + "\n").encode()

    def call(self, payload):
        """Sends one request line and returns (reply line, seconds from write to reply)."""
        t0 = time.perf_counter()
        self.send(payload)
        line = self.read_line()
        return line, time.perf_counter() - t0

    def initialize(self):
        line, _ = self.call(self.request_bytes("initialize", {
            "protocolVersion": "2024-11-05", "capabilities": {},
            "clientInfo": {"name": "halvern-bench", "version": "1"}}))
        reply = json.loads(line)
        if "result" not in reply:
            self.fail(f"initialize failed: {line[:300]!r}")
        self.send(b'{"jsonrpc":"2.0","method":"notifications/initialized"}\n')

    def rss_kib(self):
        with open(f"/proc/{self.proc.pid}/status", encoding="ascii") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        self.fail("no VmRSS in /proc status")

    def close(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def fail(self, why):
        self.proc.kill()
        self.proc.wait()
        self.stderr.seek(0)
        err = self.stderr.read().decode(errors="replace").strip()
        sys.exit(f"mcp_driver: {why}" + (f"\nserver stderr: {err}" if err else ""))


def check_tool_reply(server, line, expect_id):
    reply = json.loads(line)
    if reply.get("id") != expect_id or "result" not in reply:
        server.fail(f"unexpected reply to request {expect_id}: {line[:300]!r}")
    text = reply["result"]["content"][0]["text"]
    if text.startswith(("Error", "Query Error", "Unknown tool")):
        server.fail(f"tool error: {text[:300]}")
    return text


def looks_wrong(line):
    """A cheap test for the timed loop; check_tool_reply gives the details."""
    return (b'"result"' not in line or b'"text":"Error' in line
            or b'"text":"Query Error' in line)


def latency(args):
    server = Server(args.binary, args.database)
    server.initialize()
    params = {"name": "read_query",
              "arguments": {"sql": "SELECT * FROM events", "limit": 500}}
    times = []
    reply_bytes = 0
    for i in range(args.warmup + args.calls):
        req_id = server.next_id
        line, seconds = server.call(server.request_bytes("tools/call", params))
        if i == 0:
            text = check_tool_reply(server, line, req_id)
            rows = json.loads(text).get("rows")
            if rows is not None and len(rows) != 500:
                server.fail(f"read_query returned {len(rows)} rows, expected 500")
        elif looks_wrong(line):
            check_tool_reply(server, line, req_id)
        if i >= args.warmup:
            times.append(seconds * 1000.0)
            reply_bytes = len(line)
    server.close()
    result = {"calls": len(times), "median_ms": statistics.median(times),
              "min_ms": min(times), "max_ms": max(times), "reply_bytes": reply_bytes}
    write_json(args.out, result)
    print(f"  read_query x{len(times)}: median {result['median_ms']:.3f} ms "
          f"(min {result['min_ms']:.3f}, max {result['max_ms']:.3f}; reply {reply_bytes} bytes)",
          file=sys.stderr)


def memory(args):
    server = Server(args.binary, args.database)
    server.initialize()
    times = []
    rss_warm = None
    for i in range(args.calls):
        req_id = server.next_id
        payload = server.request_bytes("tools/call", {"name": "list_tables", "arguments": {}})
        line, seconds = server.call(payload)
        if i == 0:
            check_tool_reply(server, line, req_id)
        elif looks_wrong(line):
            check_tool_reply(server, line, req_id)
        times.append(seconds * 1000.0)
        if i + 1 == args.warmup:
            rss_warm = server.rss_kib()
    rss_end = server.rss_kib()
    server.close()
    if rss_warm is None:
        rss_warm = rss_end
    result = {"calls": args.calls, "warmup": args.warmup,
              "rss_warm_mib": rss_warm / 1024.0, "rss_end_mib": rss_end / 1024.0,
              "growth_mib": (rss_end - rss_warm) / 1024.0,
              "median_ms": statistics.median(times)}
    write_json(args.out, result)
    print(f"  list_tables x{args.calls}: VmRSS {result['rss_warm_mib']:.2f} MiB after "
          f"{args.warmup}, {result['rss_end_mib']:.2f} MiB at the end; median "
          f"{result['median_ms']:.3f} ms per call", file=sys.stderr)


def write_json(path, data):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=2)
        f.write("\n")


def main():
    ap = argparse.ArgumentParser(description="Measure the halvern-db MCP bridge.")
    sub = ap.add_subparsers(dest="mode", required=True)
    for mode, calls, warmup in (("latency", 20, 3), ("memory", 10000, 100)):
        p = sub.add_parser(mode)
        p.add_argument("binary")
        p.add_argument("database")
        p.add_argument("out")
        p.add_argument("--calls", type=int, default=calls)
        p.add_argument("--warmup", type=int, default=warmup)
    args = ap.parse_args()
    if args.calls < 1:
        ap.error("--calls must be at least 1")
    (latency if args.mode == "latency" else memory)(args)


if __name__ == "__main__":
    main()
