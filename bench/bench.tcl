# bench.tcl --
#
#	Times kem's relation operators beside SQLite's in-memory database driven
#	from Tcl, on the same data and for the same logical work.  Run it with
#	`make bench` (BENCH_ARGS="..." passes options) or directly:
#
#	    TCLLIBPATH=$PWD/build tclsh bench/bench.tcl ?-sizes {10000 100000}? \
#		?-repeat N? ?-only pattern? ?-plot file.png? ?-memory 0|1? \
#		?-duckdb 0|1?
#
#	-sizes   tuple counts to run (default 10000 100000 1000000)
#	-repeat  runs per workload and side; the best time is kept (default 3
#		 at every size: the growth from one size to the next then
#		 compares the same statistic, and the first run at a size, which
#		 also pays for fresh memory from the system, is not the one kept)
#	-plot    a PNG file: draws kem's, SQLite's and DuckDB's times (one
#		 thread and all cores) against the size, one panel per workload, with gnuplot
#		 (`make bench-plot` installs it where missing and writes
#		 build/bench.png)
#	-memory  1 (default) or 0: measure the bytes per tuple of a relation
#		 of the largest size beside SQLite's bytes per row, each in a
#		 fresh process (bench/memory.tcl)
#	-duckdb  1 (default) or 0: also time the value-layer workloads in
#		 DuckDB's in-memory database, with one thread and with all
#		 cores, through its Node.js binding (bench/duckdb.mjs; the
#		 version pinned in bench/duckdb/ is installed with `npm ci` into
#		 $XDG_CACHE_HOME/kem-bench/duckdb or ~/.cache/kem-bench/duckdb
#		 where missing).  Without node, npm or the package, one line
#		 says so and the DuckDB columns show "-"
#	-only    run only the workloads whose name matches one of the glob
#		 patterns in this list (for example -only {join* semi*}, or
#		 with commas, -only insert-each,deleteone); the pattern relvar
#		 selects every relvar workload, constraint every workload of
#		 associations and traces
#
#	For every size the data are first built from Tcl lists (not timed).  Each
#	workload then has an untimed setup, a kem script and an SQLite script.
#	Both scripts run as procedures (so local variables are compiled) and
#	return the number of tuples or rows they produced; the two numbers are
#	compared, so a mismatch shows that the two sides did not do the same
#	work.  SQLite results are always brought into Tcl as a list, so that
#	both sides build their whole result.
#
#	Data, for a size N (G = N/10 groups):
#	  R  {id int name string grp int}   ids 0..N-1, grp = id % G
#	  B  same heading, ids N/2..3N/2-1  (overlaps R by half)
#	  O  {oid int id int qty int}       N orders, id = oid % (N/2): the
#					    first half of R has two orders each
#	  P  {oid int cust int qty int}     O with id renamed to cust
#	DuckDB reads the same rows, written to CSV files for each size before
#	timing, into tables of the same names (bench/duckdb.mjs).
#	SQLite holds the same rows in tables r, b, o and p, with id the integer
#	primary key of r and an index on o(id) and p(cust), as a schema of
#	customers and orders would have them (built before timing).
#
#	Relvar workloads change the relvar ::rv::R, created by each setup with
#	`relvar create R {id int name string grp int} id`, beside the SQLite
#	table t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER).  Their kem
#	procedures live in namespace ::rv, so that the commands name the relvar
#	R as a user would (the global R holds the data relation).  SQLite's
#	statements are the Tcl binding's, prepared once and cached, with values
#	bound from Tcl variables.  Where a relvar starts full, both sides start
#	from the rows of R (untimed); insert workloads make their own rows in
#	the loop on both sides (grp = id % 100).

if {[catch {package require sqlite3}]} {
    puts stderr "bench.tcl: SQLite's Tcl binding is missing (package sqlite3)."
    puts stderr "Install it, for example on Debian: apt-get install -y libsqlite3-tcl"
    exit 1
}
package require kem
namespace import ::kem::*

# Options -------------------------------------------------------------------

set opts(-sizes) {10000 100000 1000000}
set opts(-repeat) {}
set opts(-only) *
set opts(-plot) {}
set opts(-memory) 1
set opts(-duckdb) 1
# Each option takes the words up to the next option name as its value.
# make passes BENCH_ARGS through the shell unquoted, which splits a braced
# list such as {10000 100000} into the words "{10000" and "100000}": joining
# the words and removing one level of braces gives the list back.  Sizes may
# also be separated by commas (-sizes 10000,100000).
set opt {}
set words {}
foreach word [concat $argv --end] {
    if {[info exists opts($word)] || $word eq "--end"} {
	if {$opt ne ""} {
	    set val [join $words " "]
	    if {[catch {llength $val} len]} {
		puts stderr "bench.tcl: bad value \"$val\" for $opt"
		exit 1
	    }
	    if {$len == 1} {
		set val [lindex $val 0]
	    }
	    set opts($opt) $val
	} elseif {[llength $words]} {
	    puts stderr "usage: bench.tcl ?-sizes list? ?-repeat N? ?-only patterns?\
		?-plot file.png? ?-memory 0|1? ?-duckdb 0|1?"
	    exit 1
	}
	set opt $word
	set words {}
    } elseif {$opt eq "" || [string match -* $word]} {
	puts stderr "bench.tcl: unknown option \"$word\"; expected -sizes, -repeat, -only, -plot, -memory or -duckdb"
	exit 1
    } else {
	lappend words $word
    }
}
set opts(-sizes) [split [string map {, " "} $opts(-sizes)]]
set opts(-sizes) [lsearch -all -inline -not $opts(-sizes) {}]
foreach n $opts(-sizes) {
    if {![string is integer -strict $n] || $n < 10} {
	puts stderr "bench.tcl: bad size \"$n\": expected an integer of at least 10"
	exit 1
    }
}
if {$opts(-repeat) ne "" && (![string is integer -strict $opts(-repeat)]
	|| $opts(-repeat) < 1)} {
    puts stderr "bench.tcl: bad -repeat \"$opts(-repeat)\": expected a positive integer"
    exit 1
}

# Workload table --------------------------------------------------------------

# The variables that workload scripts see (global, linked into each procedure).
set dataVars {N G HALF HEAD ROWS BROWS OROWS NVROWS R B O P GROUPED TXT
	ROWTXT FRESH s st loaded OWNROWS DOGROWS}

set workloads {}

# workload name setup kemScript sqliteScript ?cleanup? ?group? ?namespace?
#	Declares a workload.  setup and cleanup run at global level, untimed,
#	before and after each timed run of either side; the two scripts become
#	procedures whose result is the number of tuples (rows) produced.  The
#	kem procedure is made in the namespace given (global by default); -only
#	matches a workload's name or its group.
proc workload {name setup kemScript sqliteScript {cleanup {}} {group {}}
	{ns ::}} {
    global workloads dataVars
    lappend workloads $name
    set ::setup($name) $setup
    set ::cleanup($name) $cleanup
    set ::group($name) $group
    set ::proc($name,kem) [string trimright $ns :]::kem_$name
    set ::proc($name,sql) ::sql_$name
    proc $::proc($name,kem) {} "global [join $dataVars]\n$kemScript"
    proc $::proc($name,sql) {} "global [join $dataVars]\n$sqliteScript"
}

# Loading: relation table from value lists vs INSERTs in one transaction.
workload load {
    db eval {DROP TABLE IF EXISTS t;
	CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
} {
    set loaded [relation table $HEAD {*}$ROWS]
    relation cardinality $loaded
} {
    db transaction {
	foreach row $ROWS {
	    lassign $row id name grp
	    db eval {INSERT INTO t VALUES($id, $name, $grp)}
	}
    }
    db onecolumn {SELECT count(*) FROM t}
} {
    unset -nocomplain ::loaded
    db eval {DROP TABLE IF EXISTS t}
}

# Building from name-value lists: relation create vs reading each list into
# an array by name and inserting it (an array rather than `dict with`, which
# would turn the shared lists into dictionaries).
workload create {
    db eval {DROP TABLE IF EXISTS t;
	CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
} {
    set loaded [relation create $HEAD {*}$NVROWS]
    relation cardinality $loaded
} {
    db transaction {
	foreach nv $NVROWS {
	    array set a $nv
	    db eval {INSERT INTO t VALUES($a(id), $a(name), $a(grp))}
	}
    }
    db onecolumn {SELECT count(*) FROM t}
} {
    unset -nocomplain ::loaded
    db eval {DROP TABLE IF EXISTS t}
}

# Parsing the text form: an untyped copy of a relation's string, read back,
# vs SQLite loading rows from an untyped copy of the text of the row list.
workload parse {
    set s [string range $TXT 0 end]
    set st [string range $ROWTXT 0 end]
    db eval {DROP TABLE IF EXISTS t;
	CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
} {
    relation cardinality $s
} {
    db transaction {
	foreach row $st {
	    lassign $row id name grp
	    db eval {INSERT INTO t VALUES($id, $name, $grp)}
	}
    }
    db onecolumn {SELECT count(*) FROM t}
} {
    unset -nocomplain ::s ::st
    db eval {DROP TABLE IF EXISTS t}
}

# Text generation: the string of a fresh relation (a copy without a string)
# vs selecting every row into a list and taking that list's string.  The
# count is taken first: `string length` turns its argument into a plain
# string, which would make a later count parse the text again.
workload text {
    set FRESH [relation rename $R]
} {
    set n [relation cardinality $FRESH]
    string length $FRESH
    return $n
} {
    set l [db eval {SELECT * FROM r}]
    set n [expr {[llength $l] / 3}]
    string length $l
    return $n
} {
    unset -nocomplain ::FRESH
}

workload union {} {
    relation cardinality [relation union $R $B]
} {
    expr {[llength [db eval {SELECT * FROM r UNION SELECT * FROM b}]] / 3}
}

workload minus {} {
    relation cardinality [relation minus $R $B]
} {
    expr {[llength [db eval {SELECT * FROM r EXCEPT SELECT * FROM b}]] / 3}
}

workload project {} {
    relation cardinality [relation project $R grp]
} {
    llength [db eval {SELECT DISTINCT grp FROM r}]
}

workload restrictwith {} {
    relation cardinality [relation restrictwith $R {$grp < $HALF}]
} {
    expr {[llength [db eval {SELECT * FROM r WHERE grp < $HALF}]] / 3}
}

workload join {} {
    relation cardinality [relation join $R $O]
} {
    expr {[llength [db eval {SELECT r.id, r.name, r.grp, o.oid, o.qty
	FROM r JOIN o ON o.id = r.id}]] / 5}
}

workload join-using {} {
    relation cardinality [relation join $P $R -using {cust id}]
} {
    expr {[llength [db eval {SELECT p.oid, p.cust, p.qty, r.name, r.grp
	FROM p JOIN r ON p.cust = r.id}]] / 5}
}

# The tuples of R that have an order, and those that have none.
workload semijoin {} {
    relation cardinality [relation semijoin $O $R]
} {
    expr {[llength [db eval {SELECT * FROM r
	WHERE EXISTS (SELECT 1 FROM o WHERE o.id = r.id)}]] / 3}
}

workload semiminus {} {
    relation cardinality [relation semiminus $O $R]
} {
    expr {[llength [db eval {SELECT * FROM r
	WHERE NOT EXISTS (SELECT 1 FROM o WHERE o.id = r.id)}]] / 3}
}

workload summarizeby {} {
    relation cardinality \
	[relation summarizeby $R grp g n int {[relation cardinality $g]}]
} {
    expr {[llength [db eval {SELECT grp, count(*) FROM r GROUP BY grp}]] / 2}
}

# Each group's total of one attribute, by the idiom the documentation shows.
workload summarizeby-sum {} {
    relation cardinality [relation summarizeby $R grp g total int \
	{[tcl::mathop::+ {*}[relation list $g id]]}]
} {
    expr {[llength [db eval {SELECT grp, sum(id) FROM r GROUP BY grp}]] / 2}
}

# A computed attribute from each tuple's values.
workload extend {} {
    relation cardinality [relation extend $R t twice int {[tuple extract $t id] * 2}]
} {
    expr {[llength [db eval {SELECT *, id * 2 FROM r}]] / 4}
}

# Each tuple's rank by grp: 1 plus the number of tuples of a smaller grp.
workload rank {} {
    relation cardinality [relation rank $R grp rk]
} {
    expr {[llength [db eval {SELECT *, rank() OVER (ORDER BY grp) FROM r}]] / 4}
}

# Group R by grp (G groups of ten) vs gathering each group's rows as text.
workload group {} {
    relation cardinality [relation group $R members id name]
} {
    expr {[llength [db eval {SELECT grp, group_concat(id || ' ' || name, ' ')
	FROM r GROUP BY grp}]] / 2}
}

# Flatten the grouped relation (made before timing) vs joining the group
# keys back to their rows.
workload ungroup {} {
    relation cardinality [relation ungroup $GROUPED members]
} {
    expr {[llength [db eval {SELECT gk.grp, r.id, r.name
	FROM gk JOIN r ON r.grp = gk.grp}]] / 3}
}

# Relvar workloads ------------------------------------------------------------

namespace eval ::rv {}

# relvarWorkload name setup kemScript sqliteScript
#	A workload of group relvar whose kem procedure runs in namespace ::rv,
#	where R names the relvar.  The relvar and table t are dropped after
#	every run.
proc relvarWorkload {name setup kemScript sqliteScript} {
    workload $name $setup $kemScript $sqliteScript dropRelvar relvar ::rv
}

# newRelvar ?full?
#	Creates the relvar ::rv::R and the table t, both empty or, with full,
#	holding the rows of R: the relvar a private copy of them, so that no
#	change in the timed part starts by copying a value someone else holds.
proc newRelvar {{full 0}} {
    dropRelvar
    relvar create ::rv::R {id int name string grp int} id
    db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
    if {$full} {
	relvar set ::rv::R [relation table $::HEAD {*}$::ROWS]
	db eval {INSERT INTO t SELECT * FROM r}
    }
    # leave no reference to the relvar's value in the interpreter's result
    return
}

proc dropRelvar {} {
    if {[relvar exists ::rv::R]} {
	relvar unset ::rv::R
    }
    db eval {DROP TABLE IF EXISTS t}
    return
}

# N single-tuple inserts, each its own command (SQLite: each INSERT in its
# own implicit transaction, autocommit).
relvarWorkload insert-each {newRelvar} {
    for {set i 0} {$i < $N} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
    }
    relation cardinality [relvar set R]
} {
    for {set i 0} {$i < $N} {incr i} {
	set name n$i
	set grp [expr {$i % 100}]
	db eval {INSERT INTO t VALUES($i, $name, $grp)}
    }
    db onecolumn {SELECT count(*) FROM t}
}

# The same inserts inside one relvar eval (SQLite: one BEGIN ... COMMIT,
# by `db transaction`, which also evaluates the loop as a script).
relvarWorkload insert-eval {newRelvar} {
    relvar eval {
	for {set i 0} {$i < $N} {incr i} {
	    relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
	}
    }
    relation cardinality [relvar set R]
} {
    db transaction {
	for {set i 0} {$i < $N} {incr i} {
	    set name n$i
	    set grp [expr {$i % 100}]
	    db eval {INSERT INTO t VALUES($i, $name, $grp)}
	}
    }
    db onecolumn {SELECT count(*) FROM t}
}

# Every tuple updated by its identifier, one command each; the count is the
# tuples (rows) that the commands report changed.
relvarWorkload updateone {newRelvar 1} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	incr c [relation cardinality \
		[relvar updateone R t [list id $i] {tuple update $t name x$i}]]
    }
    return $c
} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	set name x$i
	db eval {UPDATE t SET name = $name WHERE id = $i}
	incr c [db changes]
    }
    return $c
}

# Every tuple deleted by its identifier, in increasing id order.
relvarWorkload deleteone {newRelvar 1} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	incr c [relvar deleteone R id $i]
    }
    return $c
} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	db eval {DELETE FROM t WHERE id = $i}
	incr c [db changes]
    }
    return $c
}

# Half the tuples deleted by one command with a condition on each tuple.
relvarWorkload delete-half {newRelvar 1} {
    relvar delete R t {[tuple extract $t id] % 2 == 0}
} {
    db eval {DELETE FROM t WHERE id % 2 = 0}
    db changes
}

# The whole value replaced by another of N tuples (B: half of them new).
# SQLite replaces the rows of t by those of table b, which holds the same
# rows as B: DELETE FROM t (which SQLite empties without visiting rows)
# then INSERT ... SELECT, in one transaction.
relvarWorkload set {newRelvar 1} {
    relation cardinality [relvar set R $B]
} {
    db transaction {
	db eval {DELETE FROM t; INSERT INTO t SELECT * FROM b}
    }
    db onecolumn {SELECT count(*) FROM t}
}

# Constraint workloads --------------------------------------------------------
#
# Relvars in namespace ::cb, beside SQLite tables with PRAGMA foreign_keys=ON:
#   Owner {oid int name string}, identifier oid: always 10^4 tuples, oid
#	0..9999, name o$oid; SQLite owner(oid INTEGER PRIMARY KEY, name TEXT).
#   Dog {did int oid int}, identifier did, with
#	`relvar association A Dog oid * Owner oid 1` (each dog refers to exactly
#	one owner, an owner may have any number of dogs, none included); dog i
#	has oid i % 10000.  SQLite dog(did INTEGER PRIMARY KEY, oid INTEGER NOT
#	NULL REFERENCES owner(oid)) with an index dog_oid on dog(oid): SQLite
#	does not index a foreign key column by itself, and its documentation
#	recommends the index (without it every change to owner scans dog);
#	users create it, so the comparison has it.
#   R {id int name string}, identifier id, with an insert trace, beside
#	t(id INTEGER PRIMARY KEY, name TEXT).
# The association is declared in the setup (untimed) while both relvars are
# consistent: Dog is empty, or already holds its N tuples for
# assoc-delete-refused.  Rows are made from lists built once per size
# (OWNROWS, DOGROWS), each setup making private relation values from them.

namespace eval ::cb {}

# constraintWorkload name setup kemScript sqliteScript
#	A workload of group constraint whose kem procedure runs in namespace
#	::cb; the relvars, the association, the tables and the pragma are
#	dropped after every run.
proc constraintWorkload {name setup kemScript sqliteScript} {
    workload $name $setup $kemScript $sqliteScript dropConstraint constraint \
	    ::cb
}

proc constraintData {} {
    global N OWNROWS DOGROWS
    if {![info exists OWNROWS]} {
	set OWNROWS {}
	for {set k 0} {$k < 10000} {incr k} {
	    lappend OWNROWS [list $k o$k]
	}
    }
    if {![info exists DOGROWS]} {
	set DOGROWS {}
	for {set i 0} {$i < $N} {incr i} {
	    lappend DOGROWS [list $i [expr {$i % 10000}]]
	}
    }
}

# newOwnerDog ?dogs?
#	Creates Owner (full), Dog (empty or, with dogs, holding its N tuples)
#	and the association A, and the tables owner and dog likewise.
proc newOwnerDog {{dogs 0}} {
    dropConstraint
    constraintData
    relvar create ::cb::Owner {oid int name string} oid
    relvar create ::cb::Dog {did int oid int} did
    relvar set ::cb::Owner [relation table {oid int name string} {*}$::OWNROWS]
    if {$dogs} {
	relvar set ::cb::Dog [relation table {did int oid int} {*}$::DOGROWS]
    }
    namespace eval ::cb {relvar association A Dog oid * Owner oid 1}
    db eval {
	PRAGMA foreign_keys = ON;
	CREATE TABLE owner(oid INTEGER PRIMARY KEY, name TEXT);
	CREATE TABLE dog(did INTEGER PRIMARY KEY,
	    oid INTEGER NOT NULL REFERENCES owner(oid));
	CREATE INDEX dog_oid ON dog(oid);
    }
    db transaction {
	foreach row $::OWNROWS {
	    lassign $row oid name
	    db eval {INSERT INTO owner VALUES($oid, $name)}
	}
	if {$dogs} {
	    foreach row $::DOGROWS {
		lassign $row did oid
		db eval {INSERT INTO dog VALUES($did, $oid)}
	    }
	}
    }
    return
}

# The insert trace of R and its SQLite counterpart's table.
proc ::cb::norm {op name t} {
    tuple update $t name [string tolower [tuple extract $t name]]
}

proc newTraced {} {
    dropConstraint
    relvar create ::cb::R {id int name string} id
    relvar trace add variable ::cb::R insert ::cb::norm
    db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)}
    return
}

# Also checks, untimed, that every name stored by trace-insert is in lower
# case on the side that ran.
proc dropConstraint {} {
    if {[relvar exists ::cb::R]} {
	set bad [relation cardinality [relation restrictwith [relvar set ::cb::R] \
		{$name ne [string tolower $name]}]]
	if {$bad} {
	    error "trace-insert: $bad tuples of ::cb::R were not normalised"
	}
	relvar unset ::cb::R
    }
    if {[db exists {SELECT 1 FROM sqlite_master WHERE name = 't'}]} {
	set bad [db onecolumn {SELECT count(*) FROM t WHERE name <> lower(name)}]
	if {$bad} {
	    error "trace-insert: $bad rows of t were not normalised"
	}
    }
    if {[relvar constraint exists ::cb::A]} {
	relvar constraint delete ::cb::A
    }
    foreach rv {::cb::Owner ::cb::Dog} {
	if {[relvar exists $rv]} {
	    relvar unset $rv
	}
    }
    db eval {
	DROP TABLE IF EXISTS t;
	DROP TABLE IF EXISTS dog;
	DROP TABLE IF EXISTS owner;
	PRAGMA foreign_keys = OFF;
    }
    return
}

# N single-tuple inserts into Dog, each its own command and each checked
# against Owner's 10^4 tuples (SQLite: each INSERT in its own implicit
# transaction, autocommit, its foreign key checked at its end).
constraintWorkload assoc-insert-each {newOwnerDog} {
    for {set i 0} {$i < $N} {incr i} {
	relvar insert Dog [list did $i oid [expr {$i % 10000}]]
    }
    relation cardinality [relvar set Dog]
} {
    for {set i 0} {$i < $N} {incr i} {
	set oid [expr {$i % 10000}]
	db eval {INSERT INTO dog VALUES($i, $oid)}
    }
    db onecolumn {SELECT count(*) FROM dog}
}

# The same inserts in one relvar eval, the association checked when it ends
# (SQLite: one transaction by `db transaction`; its immediate foreign key is
# still checked at the end of each INSERT).
constraintWorkload assoc-insert-eval {newOwnerDog} {
    relvar eval {
	for {set i 0} {$i < $N} {incr i} {
	    relvar insert Dog [list did $i oid [expr {$i % 10000}]]
	}
    }
    relation cardinality [relvar set Dog]
} {
    db transaction {
	for {set i 0} {$i < $N} {incr i} {
	    set oid [expr {$i % 10000}]
	    db eval {INSERT INTO dog VALUES($i, $oid)}
	}
    }
    db onecolumn {SELECT count(*) FROM dog}
}

# With Dog holding its N tuples, every referenced owner deleted by its
# identifier, each once: 10^4 deletes whatever N (not N/10), or N below
# 10^4, where only owners 0..N-1 have dogs.  Each delete is refused because
# dogs refer to the owner (SQLite: DELETE FROM owner failing with "FOREIGN
# KEY constraint failed").  An owner has N/10^4 dogs: kem's refusal names
# each of them in its message, and SQLite's delete looks for them through
# dog_oid, so the work of a refusal grows with N.  The count is the refused
# deletes, or -1 if Owner (owner) lost a tuple (row).
constraintWorkload assoc-delete-refused {newOwnerDog 1} {
    set c 0
    set m [expr {min($N, 10000)}]
    for {set k 0} {$k < $m} {incr k} {
	if {[catch {relvar deleteone Owner oid $k} msg]
		&& [string match "for association ::cb::A*" $msg]} {
	    incr c
	}
    }
    if {[relation cardinality [relvar set Owner]] != 10000} {
	return -1
    }
    return $c
} {
    set c 0
    set m [expr {min($N, 10000)}]
    for {set k 0} {$k < $m} {incr k} {
	if {[catch {db eval {DELETE FROM owner WHERE oid = $k}} msg]
		&& [string match "*FOREIGN KEY constraint failed*" $msg]} {
	    incr c
	}
    }
    if {[db onecolumn {SELECT count(*) FROM owner}] != 10000} {
	return -1
    }
    return $c
}

# N single-tuple inserts into a relvar whose insert trace ::cb::norm puts the
# name in lower case.  SQLite has no trigger that can change the row being
# inserted (a BEFORE INSERT trigger cannot assign NEW), and lower() in the
# INSERT would leave Tcl out of the work, so its side does the fairest
# equivalent at the Tcl level: a `string tolower` of each name before its
# INSERT (autocommit).  The cleanup checks every stored name (untimed).
constraintWorkload trace-insert {newTraced} {
    for {set i 0} {$i < $N} {incr i} {
	relvar insert R [list id $i name Name$i]
    }
    relation cardinality [relvar set R]
} {
    for {set i 0} {$i < $N} {incr i} {
	set name [string tolower Name$i]
	db eval {INSERT INTO t VALUES($i, $name)}
    }
    db onecolumn {SELECT count(*) FROM t}
}

# Data ------------------------------------------------------------------------

# sqlLoad table rows
#	Inserts rows of three column values into an SQLite table.
proc sqlLoad {table rows} {
    db transaction {
	foreach row $rows {
	    lassign $row v0 v1 v2
	    db eval "INSERT INTO $table VALUES(\$v0, \$v1, \$v2)"
	}
    }
}

proc makeData {n} {
    global N G HALF HEAD ROWS BROWS OROWS NVROWS R B O P GROUPED TXT ROWTXT
    set N $n
    set G [expr {max(1, $n / 10)}]
    set HALF [expr {$G / 2}]
    set HEAD {id int name string grp int}
    set ROWS {}
    set NVROWS {}
    for {set i 0} {$i < $n} {incr i} {
	set row [list $i "n$i" [expr {$i % $G}]]
	lappend ROWS $row
	lappend NVROWS [list id [lindex $row 0] name [lindex $row 1] \
		grp [lindex $row 2]]
    }
    set BROWS {}
    for {set i [expr {$n / 2}]} {$i < $n + $n / 2} {incr i} {
	lappend BROWS [list $i "n$i" [expr {$i % $G}]]
    }
    set OROWS {}
    set half [expr {max(1, $n / 2)}]
    for {set i 0} {$i < $n} {incr i} {
	lappend OROWS [list $i [expr {$i % $half}] [expr {1 + $i % 7}]]
    }
    set R [relation table $HEAD {*}$ROWS]
    set B [relation table $HEAD {*}$BROWS]
    set O [relation table {oid int id int qty int} {*}$OROWS]
    set P [relation rename $O id cust]
    set GROUPED [relation group $R members id name]
    # Plain-string copies of the texts of R and of the row list.  `string
    # cat ""` reads the strings and builds new values; `string range` (or
    # `string length`) on R or ROWS themselves would turn them into plain
    # strings, and the next command on them would parse them again.
    set TXT [string cat "" $R]
    set ROWTXT [string cat "" $ROWS]

    catch {db close}
    sqlite3 db :memory:
    db eval {
	PRAGMA temp_store = MEMORY;
	CREATE TABLE r(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER);
	CREATE TABLE b(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER);
	CREATE TABLE o(oid INTEGER PRIMARY KEY, id INTEGER, qty INTEGER);
	CREATE TABLE p(oid INTEGER PRIMARY KEY, cust INTEGER, qty INTEGER);
	CREATE TABLE gk(grp INTEGER PRIMARY KEY);
    }
    sqlLoad r $ROWS
    sqlLoad b $BROWS
    sqlLoad o $OROWS
    sqlLoad p $OROWS
    db eval {
	CREATE INDEX o_id ON o(id);
	CREATE INDEX p_cust ON p(cust);
	INSERT INTO gk SELECT DISTINCT grp FROM r;
    }
}

proc freeData {} {
    global dataVars
    foreach v $dataVars {
	unset -nocomplain ::$v
    }
    catch {db close}
}

# Memory in use by this process, in MiB (current and peak resident size).
proc memory {} {
    set cur ?; set peak ?
    if {![catch {open /proc/self/status} f]} {
	foreach line [split [read $f] \n] {
	    if {[regexp {^VmRSS:\s+(\d+)} $line -> kb]} {set cur [expr {$kb / 1024}]}
	    if {[regexp {^VmHWM:\s+(\d+)} $line -> kb]} {set peak [expr {$kb / 1024}]}
	}
	close $f
    }
    return "rss $cur MiB, peak $peak MiB"
}

# Timing ----------------------------------------------------------------------

# runOne name side
#	Runs the setup, one timed call of the side's procedure, and the cleanup.
#	Returns {microseconds count}.
proc runOne {name side} {
    uplevel #0 $::setup($name)
    set t0 [clock microseconds]
    set count [$::proc($name,$side)]
    set t1 [clock microseconds]
    uplevel #0 $::cleanup($name)
    return [list [expr {$t1 - $t0}] $count]
}

proc selected {name} {
    foreach pat [split [string map {, " "} $::opts(-only)]] {
	if {$pat eq ""} continue
	if {[string match $pat $name] || [string match $pat $::group($name)]} {
	    return 1
	}
    }
    return 0
}

set chosen [lmap w $workloads {if {[selected $w]} {set w} continue}]
if {![llength $chosen]} {
    puts stderr "bench.tcl: no workload matches \"$opts(-only)\"; workloads: $workloads"
    exit 1
}

if {$opts(-duckdb) ni {0 1}} {
    puts stderr "bench.tcl: bad -duckdb \"$opts(-duckdb)\": expected 0 or 1"
    exit 1
}
if {$opts(-memory) ni {0 1}} {
    puts stderr "bench.tcl: bad -memory \"$opts(-memory)\": expected 0 or 1"
    exit 1
}
if {$opts(-plot) ne "" && [auto_execok gnuplot] eq ""} {
    puts stderr "bench.tcl: -plot needs gnuplot (Debian: apt-get install gnuplot-nox)"
    exit 1
}

proc ms {us} {format %.2f [expr {$us / 1000.0}]}

# DuckDB ----------------------------------------------------------------------

# duckSetup
#	Finds node and DuckDB's Node.js binding, installing the binding where
#	missing: the package.json and package-lock.json of bench/duckdb (exact
#	version, integrity hashes) copied into the cache directory, then
#	`npm ci` there, which checks every package against its hash and runs
#	no install script.  Returns the node_modules directory, or "" with the
#	reason in ::duckWhy.
proc duckSetup {} {
    set ::duckWhy ""
    if {[auto_execok node] eq ""} {
	set ::duckWhy "node is missing (Debian: apt-get install nodejs npm, or make bench-tools)"
	return ""
    }
    if {[info exists ::env(XDG_CACHE_HOME)] && $::env(XDG_CACHE_HOME) ne ""} {
	set cache [file join $::env(XDG_CACHE_HOME) kem-bench duckdb]
    } else {
	set cache [file join [file normalize ~] .cache kem-bench duckdb]
    }
    set src [file join [file dirname [file normalize [info script]]] duckdb]
    set lock [file join $src package-lock.json]
    set modules [file join $cache node_modules]
    set have [file join $cache package-lock.json]
    if {[file exists [file join $modules @duckdb node-api package.json]]
	    && [file exists $have] && [readFile $have] eq [readFile $lock]} {
	return $modules
    }
    if {[auto_execok npm] eq ""} {
	set ::duckWhy "npm is missing (Debian: apt-get install npm, or make bench-tools)"
	return ""
    }
    puts "Installing DuckDB's Node.js binding (bench/duckdb/package-lock.json) into $cache"
    flush stdout
    if {[catch {
	file mkdir $cache
	file copy -force [file join $src package.json] $lock $cache
	exec npm ci --prefix $cache --ignore-scripts --no-audit --no-fund \
		--loglevel=error >@ stdout 2>@ stderr
    } msg]} {
	set ::duckWhy "npm ci into $cache failed: $msg"
	file delete -force $modules
	return ""
    }
    return $modules
}

proc readFile {name} {
    set f [open $name]
    set s [read $f]
    close $f
    return $s
}

# duckRun names repeat
#	Writes the rows of the current size as CSV files, runs bench/duckdb.mjs
#	on them for the workloads named, and sets ::duck(name) to
#	{count us1 usAll note} for each line it prints.  Returns "" or, if the
#	script failed, the reason.
proc duckRun {names repeat} {
    global duck
    array unset duck
    if {[info exists ::env(TMPDIR)] && $::env(TMPDIR) ne ""} {
	set tmp $::env(TMPDIR)
    } else {
	set tmp /tmp
    }
    set dir [file join $tmp kem-bench-duckdb-[pid]]
    file mkdir $dir
    foreach {file head rows} [list r.csv id,name,grp $::ROWS \
	    b.csv id,name,grp $::BROWS o.csv oid,id,qty $::OROWS] {
	set f [open [file join $dir $file] w]
	fconfigure $f -translation lf -buffersize 1048576
	puts $f $head
	foreach row $rows {
	    puts $f [join $row ,]
	}
	close $f
    }
    set script [file join [file dirname [file normalize [info script]]] duckdb.mjs]
    set failed [catch {exec node $script $::duckModules $dir $::HALF $repeat \
	    {*}$names 2>@ stderr} out]
    file delete -force $dir
    if {$failed} {
	return [lindex [split $out \n] 0]
    }
    foreach line [split $out \n] {
	if {[llength $line] >= 4} {
	    set duck([lindex $line 0]) [list {*}[lrange $line 1 3] \
		    [join [lrange $line 4 end]]]
	}
    }
    return ""
}

set duckModules ""
set duckNames {}
if {$opts(-duckdb)} {
    set duckNames [lmap w $chosen {
	if {$group($w) eq ""} {set w} continue
    }]
}
if {[llength $duckNames]} {
    set duckModules [duckSetup]
    if {$duckModules eq ""} {
	puts "DuckDB is not available, its columns show \"-\": $duckWhy"
    }
}

set fmt "%-20s %9s %11s %11s %9s %8s %11s %9s %11s  %s"
puts "Best of the runs; kem/sql is the ratio of the times; growth is kem's time"
puts "divided by its time at the previous size; duckdb-1 is DuckDB with one"
puts "thread, kem/duck1 the ratio to it, duckdb-all DuckDB with all cores.\n"
puts [format $fmt workload size "kem ms" "sqlite ms" kem/sql growth \
	"duckdb-1 ms" kem/duck1 "duckdb-all ms" note]
puts [string repeat - 120]
flush stdout

set prevSize {}
set mismatches 0
foreach n $opts(-sizes) {
    set repeat $opts(-repeat)
    if {$repeat eq ""} {
	set repeat 3
    }
    set t0 [clock milliseconds]
    makeData $n
    set buildSecs [format %.1f [expr {([clock milliseconds] - $t0) / 1000.0}]]
    array unset duck
    set duckNote ""
    if {$duckModules ne ""} {
	set t0 [clock milliseconds]
	set why [duckRun $duckNames $repeat]
	if {$why ne ""} {
	    puts "DuckDB failed at size $n, its columns show \"-\": $why"
	} else {
	    set duckNote ", duckdb [format %.1f [expr {([clock milliseconds]
		    - $t0) / 1000.0}]] s with its data"
	}
    }
    foreach name $chosen {
	set best(kem) {}; set best(sql) {}
	for {set i 0} {$i < $repeat} {incr i} {
	    foreach side {kem sql} {
		lassign [runOne $name $side] us count($side)
		if {$best($side) eq "" || $us < $best($side)} {
		    set best($side) $us
		}
	    }
	}
	set kemTime($name,$n) $best(kem)
	set sqlTime($name,$n) $best(sql)
	set ratio [format %.2f [expr {double($best(kem)) / max(1, $best(sql))}]]
	set growth -
	if {$prevSize ne ""} {
	    set growth [format %.1f [expr {double($best(kem))
		    / max(1, $kemTime($name,$prevSize))}]]
	}
	set note {}
	if {$count(kem) != $count(sql)} {
	    lappend note "MISMATCH: kem $count(kem) tuples, sqlite $count(sql) rows"
	    incr mismatches
	}
	set d1 -; set dratio -; set dall -
	if {[info exists duck($name)]} {
	    lassign $duck($name) dcount dus1 dusAll dnote
	    if {$dcount eq "-"} {
		# no DuckDB counterpart: the reason, once, at the first size
		if {$prevSize eq ""} {
		    lappend note "duckdb: [join [lrange $duck($name) 3 end]]"
		}
	    } else {
		set duckTime($name,$n) $dus1
		set duckAllTime($name,$n) $dusAll
		set d1 [ms $dus1]
		set dall [ms $dusAll]
		set dratio [format %.2f [expr {double($best(kem)) / max(1, $dus1)}]]
		if {$dcount != $count(kem)} {
		    lappend note "MISMATCH: kem $count(kem) tuples, duckdb $dcount rows"
		    incr mismatches
		}
		if {$dnote ne ""} {
		    lappend note "MISMATCH: duckdb $dnote"
		    incr mismatches
		}
	    }
	}
	puts [format $fmt $name $n [ms $best(kem)] [ms $best(sql)] $ratio \
		$growth $d1 $dratio $dall [join $note "; "]]
	flush stdout
    }
    puts "  (size $n: data built in $buildSecs s, $repeat run(s) per side$duckNote, [memory])"
    flush stdout
    freeData
    set prevSize $n
}

# Summary: growth of kem's time against the growth of the size.
set sizes $opts(-sizes)
if {[llength $sizes] > 1} {
    set from [lindex $sizes end-1]
    set to [lindex $sizes end]
    set ideal [expr {double($to) / $from}]
    puts ""
    puts "Growth of time from $from to $to tuples (linear would be about [format %.0f $ideal]):"
    puts [format "%-20s %8s %8s  %s" workload kem sqlite note]
    foreach name $chosen {
	set kg [expr {double($kemTime($name,$to)) / max(1, $kemTime($name,$from))}]
	set sg [expr {double($sqlTime($name,$to)) / max(1, $sqlTime($name,$from))}]
	set note ""
	if {$kg > 1.2 * $ideal} {
	    lappend note "kem grows faster than [format %.0f [expr {1.2 * $ideal}]]x"
	}
	if {$kemTime($name,$to) > 3 * $sqlTime($name,$to)} {
	    lappend note "kem over 3x slower than sqlite"
	}
	puts [format "%-20s %8.1f %8.1f  %s" $name $kg $sg [join $note "; "]]
    }
}
# Bytes per tuple of a relation of the largest size, each side in a process
# of its own so that no memory freed by the workloads is reused.
if {$opts(-memory)} {
    set n [tcl::mathfunc::max {*}$sizes]
    set script [file join [file dirname [info script]] memory.tcl]
    foreach side {kem sqlite} {
	if {[catch {exec [info nameofexecutable] $script -side $side -n $n} line]} {
	    set perTuple($side) ?
	    puts stderr "bench.tcl: memory.tcl -side $side failed: $line"
	} else {
	    set perTuple($side) [lindex $line 2]
	}
    }
    puts ""
    puts "Memory for $n tuples {id int name string grp int}: kem\
	    $perTuple(kem) bytes per tuple beyond its values; sqlite\
	    $perTuple(sqlite) bytes per row, values included"
}

# The plot: one panel per workload, time against size on log scales.
proc plot {file sizes names} {
    set dir [file dirname [file normalize $file]]
    set data [file join $dir bench-plot.dat]
    set f [open $data w]
    foreach name $names {
	puts $f "# $name"
	foreach n $sizes {
	    # NaN where DuckDB did not run: gnuplot leaves the point out
	    set d NaN
	    set dAll NaN
	    if {[info exists ::duckTime($name,$n)]} {
		set d [expr {$::duckTime($name,$n) / 1000.0}]
		set dAll [expr {$::duckAllTime($name,$n) / 1000.0}]
	    }
	    puts $f "$n [expr {$::kemTime($name,$n) / 1000.0}]\
		    [expr {$::sqlTime($name,$n) / 1000.0}] $d $dAll"
	}
	puts $f "\n"
    }
    close $f
    set count [llength $names]
    set cols [expr {min(4, $count)}]
    set rows [expr {($count + $cols - 1) / $cols}]
    set gp "set terminal pngcairo size [expr {$cols * 400}],[expr {$rows * 300}]\
	    font ',9'\nset output '$file'\nset logscale xy\nset key top left\
	    \nset xlabel 'tuples'\nset ylabel 'ms'\nset multiplot layout\
	    $rows,$cols\n"
    set i 0
    foreach name $names {
	append gp "set title '$name'\nplot '$data' index $i using 1:2 with\
		linespoints title 'kem', '' index $i using 1:3 with linespoints\
		title 'sqlite'"
	if {[array names ::duckTime $name,*] ne ""} {
	    append gp ", '' index $i using 1:4 with linespoints title\
		    'duckdb-1', '' index $i using 1:5 with linespoints title\
		    'duckdb-all'"
	}
	append gp \n
	incr i
    }
    append gp "unset multiplot\n"
    exec gnuplot << $gp
    file delete $data
}
if {$opts(-plot) ne ""} {
    plot $opts(-plot) $sizes $chosen
    puts "Plot written to $opts(-plot)"
}

if {$mismatches} {
    puts stderr "bench.tcl: $mismatches workload(s) gave different counts on the two sides"
    exit 1
}
