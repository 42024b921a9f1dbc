// duckdb.mjs --
//
//	DuckDB's side of bench/bench.tcl, run by it once per size with Node.js:
//
//	    node bench/duckdb.mjs MODULES DIR HALF REPEAT WORKLOAD...
//
//	MODULES is the node_modules directory where @duckdb/node-api was
//	installed (bench.tcl installs the version pinned in bench/duckdb/).  DIR
//	holds the rows that bench.tcl generated for this size, as plain CSV
//	files with a header line: r.csv and b.csv {id name grp}, o.csv {oid id
//	qty}.  HALF is the bound of restrictwith; REPEAT the runs per workload
//	and thread setting.  Before timing, the rows are loaded into tables of
//	an in-memory database: r and b (id INTEGER PRIMARY KEY, name VARCHAR,
//	grp INTEGER), o (oid INTEGER PRIMARY KEY, id, qty), p (o with id named
//	cust), gk (the distinct grp values) and g (r grouped by grp, for
//	ungroup).  DuckDB joins by hashing and uses an index only for lookups
//	of single keys, so the tables have no secondary indexes.
//
//	Each workload is timed with `SET threads = 1`, then with the default
//	number of threads (all cores); the best of REPEAT runs of each is kept.
//	A query workload runs `CREATE OR REPLACE TABLE result AS <query>`, so
//	that DuckDB builds its whole result, and its count is the row count of
//	result (untimed).  For each workload named, one line on stdout:
//
//	    NAME COUNT MICROSECONDS-1-THREAD MICROSECONDS-ALL-THREADS
//
//	or `NAME - - - reason` for a workload with no DuckDB counterpart.

import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';

const [modules, dir, halfArg, repeatArg, ...names] = process.argv.slice(2);
if (!names.length) {
    console.error('usage: node duckdb.mjs MODULES DIR HALF REPEAT WORKLOAD...');
    process.exit(1);
}
const require = createRequire(path.join(path.resolve(modules), 'kem-bench.js'));
const { DuckDBInstance } = require('@duckdb/node-api');
const half = Number(halfArg);
const repeat = Math.max(1, Number(repeatArg));

const instance = await DuckDBInstance.create(':memory:');
const db = await instance.connect();

const csv = (name) => `read_csv('${path.join(dir, name).replaceAll("'", "''")}', header = true,
    columns = ${name === 'o.csv' ? "{'oid': 'INTEGER', 'id': 'INTEGER', 'qty': 'INTEGER'}"
	: "{'id': 'INTEGER', 'name': 'VARCHAR', 'grp': 'INTEGER'}"})`;

await db.run(`
    CREATE TABLE r(id INTEGER PRIMARY KEY, name VARCHAR, grp INTEGER);
    CREATE TABLE b(id INTEGER PRIMARY KEY, name VARCHAR, grp INTEGER);
    CREATE TABLE o(oid INTEGER PRIMARY KEY, id INTEGER, qty INTEGER);
    CREATE TABLE p(oid INTEGER PRIMARY KEY, cust INTEGER, qty INTEGER);
    INSERT INTO r SELECT * FROM ${csv('r.csv')};
    INSERT INTO b SELECT * FROM ${csv('b.csv')};
    INSERT INTO o SELECT * FROM ${csv('o.csv')};
    INSERT INTO p SELECT * FROM o;
    CREATE TABLE gk AS SELECT DISTINCT grp FROM r;
    CREATE TABLE g AS SELECT grp, list({'id': id, 'name': name}) AS members
	FROM r GROUP BY grp;
`);

// In memory, as kem's and SQLite's rows are: the values of r, for load.
const rows = (await db.runAndReadAll('SELECT id, name, grp FROM r')).getRows();
const tmpText = path.join(dir, 'text-out.csv');

// The queries, each materialised as table result.
const queries = {
    union: 'SELECT * FROM r UNION SELECT * FROM b',
    minus: 'SELECT * FROM r EXCEPT SELECT * FROM b',
    project: 'SELECT DISTINCT grp FROM r',
    restrictwith: `SELECT * FROM r WHERE grp < ${half}`,
    join: 'SELECT r.id, r.name, r.grp, o.oid, o.qty FROM r JOIN o ON o.id = r.id',
    'join-using': 'SELECT p.oid, p.cust, p.qty, r.name, r.grp FROM p JOIN r ON p.cust = r.id',
    semijoin: 'SELECT * FROM r WHERE EXISTS (SELECT 1 FROM o WHERE o.id = r.id)',
    semiminus: 'SELECT * FROM r WHERE NOT EXISTS (SELECT 1 FROM o WHERE o.id = r.id)',
    summarizeby: 'SELECT grp, count(*) AS n FROM r GROUP BY grp',
    // DuckDB has nested values: each group's rows as a list of structs.
    group: "SELECT grp, list({'id': id, 'name': name}) AS members FROM r GROUP BY grp",
    ungroup: 'SELECT grp, m.id, m.name FROM (SELECT grp, unnest(members) AS m FROM g)',
    extend: 'SELECT *, id * 2 AS twice FROM r',
    rank: 'SELECT *, rank() OVER (ORDER BY grp) AS rk FROM r',
    'summarizeby-sum': 'SELECT grp, sum(id) AS total FROM r GROUP BY grp',
};

// Workloads that are not one query: {setup, run, count}; run is timed.
const special = {
    // The rows, held by this process, appended to a fresh table one value
    // at a time through DuckDB's appender (no SQL text per row).
    load: {
	setup: () => db.run('CREATE OR REPLACE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR, grp INTEGER)'),
	run: async () => {
	    const a = await db.createAppender('t');
	    for (const [id, name, grp] of rows) {
		a.appendInteger(id);
		a.appendVarchar(name);
		a.appendInteger(grp);
		a.endRow();
	    }
	    a.closeSync();
	},
	count: 'SELECT count(*) FROM t',
    },
    // The text of the rows read into a table: DuckDB's CSV reader on the
    // file of r's rows.
    parse: {
	setup: () => db.run('DROP TABLE IF EXISTS t'),
	run: () => db.run(`CREATE TABLE t(id INTEGER PRIMARY KEY, name VARCHAR, grp INTEGER);
	    INSERT INTO t SELECT * FROM ${csv('r.csv')}`),
	count: 'SELECT count(*) FROM t',
    },
    // The text of a table: r written out as CSV.
    text: {
	setup: async () => {},
	run: () => db.run(`COPY r TO '${tmpText.replaceAll("'", "''")}' (HEADER false)`),
	count: 'SELECT count(*) FROM r',
    },
};

const skipped = {
    create: 'no SQL counterpart: rows as name-value lists are what load does',
};

async function count(sql) {
    const rows = (await db.runAndReadAll(sql)).getRows();
    return Number(rows[0][0]);
}

async function best(w) {
    let us = Infinity;
    for (let i = 0; i < repeat; i++) {
	await w.setup();
	const t0 = process.hrtime.bigint();
	await w.run();
	const t1 = process.hrtime.bigint();
	us = Math.min(us, Number((t1 - t0) / 1000n));
    }
    return us;
}

for (const name of names) {
    let w = special[name];
    if (!w && queries[name]) {
	w = {
	    setup: () => db.run('DROP TABLE IF EXISTS result'),
	    run: () => db.run(`CREATE OR REPLACE TABLE result AS ${queries[name]}`),
	    count: 'SELECT count(*) FROM result',
	};
    }
    if (!w) {
	console.log(`${name} - - - ${skipped[name] ?? 'no DuckDB counterpart'}`);
	continue;
    }
    await db.run('SET threads = 1');
    const one = await best(w);
    const n = await count(w.count);
    await db.run('RESET threads');
    const all = await best(w);
    const nAll = await count(w.count);
    console.log(n === nAll ? `${name} ${n} ${one} ${all}`
	: `${name} ${n} ${one} ${all} all threads gave ${nAll} rows`);
}
fs.rmSync(tmpText, { force: true });
db.closeSync();
