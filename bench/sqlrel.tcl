# sqlrel.tcl --
#
#	Times one relational expression computed on PostgreSQL by kem::sql rel
#	(a restrict, a join, a projection and a summary composed, then fetched)
#	beside the same query written by hand and run through TDBC, and beside
#	fetching both tables with kem::sql query and computing in memory.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/sqlrel.tcl ?-sizes 1000000? ?-repeat N?
#
#	-sizes   rows of each table (default 1000000)
#	-repeat  runs of each database case, the best kept (default 3; the
#	         in-memory case runs once)
#
#	The tables, loaded once into a throw-away server (tests/pgserver.tcl):
#	emp(id PRIMARY KEY, dept, salary, name) and dept(dept PRIMARY KEY, floor,
#	region), every column NOT NULL, emp.dept spread over dept's keys. The
#	expression: per floor, the number of distinct salaries between 5000 and
#	8999 of the employees on it, and the highest.

package require kem::sql
namespace import ::kem::*
if {[catch {package require tdbc::postgres} why]} {
    puts "sqlrel.tcl: skipped, no PostgreSQL driver: $why"
    exit 0
}

source [file join [file dirname [info script]] options.tcl]
source [file join [file dirname [info script]] .. tests pgserver.tcl]
benchOptions sqlrel.tcl $argv
if {$opts(-sizes) eq {100000 1000000}} {set opts(-sizes) 1000000}
set repeat [expr {$opts(-repeat) eq "" ? 3 : $opts(-repeat)}]

if {![pgserver::start]} {
    puts "sqlrel.tcl: skipped, no PostgreSQL server: [pgserver::why]"
    exit 0
}
set db [pgserver::connect]

proc loadTables {db n} {
    $db allrows {DROP TABLE IF EXISTS emp}
    $db allrows {DROP TABLE IF EXISTS dept}
    $db allrows {CREATE TABLE dept (dept BIGINT PRIMARY KEY, floor BIGINT NOT NULL,
        region TEXT NOT NULL)}
    $db allrows {CREATE TABLE emp (id BIGINT PRIMARY KEY, dept BIGINT NOT NULL,
        salary BIGINT NOT NULL, name TEXT NOT NULL)}
    $db allrows {INSERT INTO dept SELECT g, g % 100, 'r' || (g % 7) FROM generate_series(CAST(0 AS BIGINT), CAST(:m AS BIGINT)) g} \
        [dict create m [expr {$n - 1}]]
    $db allrows {INSERT INTO emp SELECT g, (g * 7919) % CAST(:n AS BIGINT), (g * 104729) % 10000, 'e' || g
        FROM generate_series(CAST(0 AS BIGINT), CAST(:m AS BIGINT)) g} [dict create n $n m [expr {$n - 1}]]
    $db allrows {ANALYZE}
}

# The expression on kem::sql rel (R: ::kem::sql::rel) or relation (R: ::kem::relation), over
# the operands E (emp) and D (dept).
# (restrictwith sets and unsets variables named as the attributes here: the operands' names are
# none of them)
proc compute {R E D} {
    $R summarizeby [$R project [$R join [$R restrictwith $E {$salary >= 5000 && $salary < 9000}] \
        $D] floor salary] floor g \
        N int {[relation cardinality $g]} Top int {[tcl::mathfunc::max {*}[relation list $g salary]]}
}

set handSql {
    SELECT floor, COUNT(*) AS "N", MAX(salary) AS "Top" FROM (
        SELECT DISTINCT d.floor, e.salary FROM emp e JOIN dept d ON e.dept = d.dept
        WHERE e.salary >= 5000 AND e.salary < 9000) s
    GROUP BY floor
}

proc usec {script} {
    set t0 [clock microseconds]
    uplevel #0 $script
    expr {[clock microseconds] - $t0}
}
proc bestOf {n script} {
    set best {}
    for {set i 0} {$i < $n} {incr i} {
        set t [usec $script]
        if {$best eq "" || $t < $best} {set best $t}
    }
    return $best
}

puts [format "%-10s %14s %14s %10s %16s" rows "kem::sql rel" "hand-written" ratio "query + memory"]
foreach n $opts(-sizes) {
    loadTables $db $n
    set remote {
        set e [kem::sql rel table $db emp]
        set d [kem::sql rel table $db dept]
        set ::viaRel [kem::sql rel fetch [compute ::kem::sql::rel $e $d]]
    }
    set hand {
        set ::viaHand [$db allrows -as lists $handSql]
    }
    set tRel [bestOf $repeat $remote]
    set tHand [bestOf $repeat $hand]
    set tMem [usec {
        set e [kem::sql query $db {SELECT id, dept, salary, name FROM emp}]
        set d [kem::sql query $db {SELECT dept, floor, region FROM dept}]
        set ::inMemory [compute ::kem::relation $e $d]
    }]
    if {[relation cardinality $viaRel] != [llength $viaHand]
            || ![relation is $viaRel == $inMemory]} {
        puts stderr "sqlrel.tcl: the three results differ"
        exit 1
    }
    puts [format "%-10d %12.1f ms %12.1f ms %9.2fx %13.1f ms" $n [expr {$tRel / 1000.0}] \
        [expr {$tHand / 1000.0}] [expr {double($tRel) / $tHand}] [expr {$tMem / 1000.0}]]
}
$db close
pgserver::stop
