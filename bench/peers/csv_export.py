#!/usr/bin/env python3
"""Exports one table to CSV the way a short Python script would: sqlite3 + csv.writer.

    python3 csv_export.py DATABASE TABLE OUTPUT.csv

The comparison point for `halvern-db export`: a header row, then every row, streamed.
"""
import csv
import sqlite3
import sys


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__.strip().splitlines()[2].strip())
    database, table, output = sys.argv[1:]
    con = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    cur = con.execute('SELECT * FROM "%s"' % table.replace('"', '""'))
    with open(output, "w", newline="", encoding="utf-8") as f:
        writer = csv.writer(f, lineterminator="\n")
        writer.writerow([d[0] for d in cur.description])
        writer.writerows(cur)
    con.close()


if __name__ == "__main__":
    main()
