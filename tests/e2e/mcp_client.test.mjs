// Drives `halvern-db mcp` with the official MCP TypeScript client over stdio.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const BIN = process.env.HALVERN_DB_BIN;
const REFUSAL = 'Error: Only read-only queries (SELECT / PRAGMA) are permitted via MCP bridge';

const FIXTURE_SQL = `
CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT NOT NULL, price REAL DEFAULT 0);
INSERT INTO items VALUES (1, 'apple', 0.5), (2, 'pear', 1.25), (3, 'plum', 2.0);
CREATE VIEW cheap AS SELECT name FROM items WHERE price < 1;
`;

let workDir;
let dbPath;
let dbBytes;
let client;
let transport;
let child;
let stderrText = '';

function textOf(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  return result.content[0].text;
}

async function call(name, args) {
  return textOf(await client.callTool({ name, arguments: args }));
}

before(async () => {
  assert.ok(BIN, 'HALVERN_DB_BIN must name the built halvern-db executable');
  workDir = mkdtempSync(join(tmpdir(), 'halvern-mcp-client-'));
  dbPath = join(workDir, 'shop.db');
  execFileSync(
    '/usr/bin/python3',
    ['-c', 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.executescript(sys.argv[2]); c.close()',
      dbPath, FIXTURE_SQL],
    { timeout: 30_000 },
  );
  dbBytes = readFileSync(dbPath);

  transport = new StdioClientTransport({ command: BIN, args: ['mcp', dbPath], stderr: 'pipe' });
  transport.stderr.on('data', (chunk) => { stderrText += chunk.toString(); });
  client = new Client({ name: 'halvern-e2e', version: '0.0.1' });
  await client.connect(transport, { timeout: 30_000 });
  // The transport keeps its child process private; its exit status is what a clean close shows.
  child = transport._process;
});

after(async () => {
  if (client) await client.close();
  if (workDir) rmSync(workDir, { recursive: true, force: true });
});

test('initialize handshake reports the server identity', () => {
  assert.deepEqual(client.getServerVersion(), { name: 'halvern-db-studio', version: '1.0.0' });
  assert.deepEqual(client.getServerCapabilities(), { tools: {} });
});

test('tools/list offers exactly the three tools', async () => {
  const { tools } = await client.listTools();
  assert.deepEqual(tools, [
    {
      name: 'list_tables',
      description: 'Lists all tables, views, row counts and column counts in the SQLite database',
      inputSchema: { type: 'object', properties: {} },
    },
    {
      name: 'describe_table',
      description: 'Returns column definitions, primary keys, and data types for a table',
      inputSchema: {
        type: 'object',
        properties: { table: { type: 'string', description: 'The table name to describe' } },
        required: ['table'],
      },
    },
    {
      name: 'read_query',
      description: 'Executes a safe read-only SQL query against the database and returns rows',
      inputSchema: {
        type: 'object',
        properties: {
          sql: { type: 'string', description: 'The SELECT SQL query to execute' },
          limit: { type: 'integer', description: 'Maximum number of rows to return', default: 100 },
        },
        required: ['sql'],
      },
    },
  ]);
});

test('list_tables and describe_table return the catalogue', async () => {
  const tables = JSON.parse(await call('list_tables', {}));
  assert.deepEqual(
    tables.map((t) => [t.name, t.kind, t.row_count, t.column_count]),
    [['cheap', 'view', 1, 1], ['items', 'table', 3, 3]],
  );
  assert.match(tables[1].sql, /^CREATE TABLE items\(/);

  const columns = JSON.parse(await call('describe_table', { table: 'items' }));
  assert.deepEqual(columns, [
    { cid: 0, name: 'id', data_type: 'INTEGER', not_null: false, default_value: null, is_primary_key: true },
    { cid: 1, name: 'name', data_type: 'TEXT', not_null: true, default_value: null, is_primary_key: false },
    { cid: 2, name: 'price', data_type: 'REAL', not_null: false, default_value: '0', is_primary_key: false },
  ]);
  assert.equal(await call('describe_table', { table: 'missing' }), '[]');
});

test('read_query returns rows up to the limit', async () => {
  const text = await call('read_query', { sql: 'SELECT name, price FROM items ORDER BY id', limit: 2 });
  assert.match(text, /^\{\n {2}"columns": \[\n/);
  const result = JSON.parse(text);
  assert.deepEqual(result.columns, ['name', 'price']);
  assert.deepEqual(result.rows, [['apple', 0.5], ['pear', 1.25]]);
  assert.equal(result.total_rows, 2);
  assert.equal(result.rows_affected, 0);
  assert.equal(result.is_select, true);
  assert.equal(typeof result.elapsed_ms, 'number');
  assert.ok(text.includes('"rows_affected": 0,\n  "is_select": true,'));

  const all = JSON.parse(await call('read_query', { sql: 'pragma table_info(items)' }));
  assert.equal(all.total_rows, 3);
  assert.deepEqual(all.columns, ['cid', 'name', 'type', 'notnull', 'dflt_value', 'pk']);
});

test('requests in flight at once are each answered with their own result', async () => {
  const ids = [1, 2, 3, 1, 3];
  const texts = await Promise.all(
    ids.map((id) => call('read_query', { sql: `SELECT name FROM items WHERE id = ${id}` })),
  );
  assert.deepEqual(texts.map((t) => JSON.parse(t).rows[0][0]), ['apple', 'pear', 'plum', 'apple', 'plum']);
});

test('failures come back as texts', async () => {
  assert.equal(await call('read_query', { sql: 'DELETE FROM items' }), REFUSAL);
  assert.equal(await call('read_query', { sql: 'WITH x AS (SELECT 1) SELECT * FROM x' }), REFUSAL);
  assert.equal(
    await call('read_query', { sql: 'PRAGMA user_version = 5' }),
    'Query Error: Fetch error: attempt to write a readonly database',
  );
  assert.equal(
    await call('read_query', { sql: 'SELECT * FROM nope' }),
    'Query Error: SQL syntax/prepare error: no such table: nope',
  );
  assert.equal(await call('drop_table', { table: 'items' }), 'Unknown tool: drop_table');
});

test('closing ends the server cleanly and leaves the database untouched', async () => {
  assert.ok(child, 'transport child process');
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve([child.exitCode, child.signalCode]);
    else child.once('exit', (code, signal) => resolve([code, signal]));
  });
  await client.close();
  client = undefined;
  assert.deepEqual(await exited, [0, null]);
  assert.equal(stderrText, '');
  assert.deepEqual(readFileSync(dbPath), dbBytes);
  assert.deepEqual(readdirSync(workDir), ['shop.db']);
});
