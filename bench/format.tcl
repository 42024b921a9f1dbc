# format.tcl --
#
#	Times kem::format beside the plain Tcl work that it cannot avoid: a text
#	table of N tuples, and N rows of CSV written to a file and read back,
#	each beside tcllib's csv used directly on the same rows (the floor).
#	The table gives seconds for each side and their ratio.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/format.tcl ?-sizes {100000 1000000}? \
#		?-repeat N?
#
#	-sizes   row counts (default 100000 1000000); the text table is timed at
#		 sizes up to 10^5 only
#	-repeat  runs per workload and side, the best kept (default 3 below 10^6,
#		 1 from 10^6)
#
#	Data, for a size N: R {id int name string grp int score double}, id
#	0..N-1, name "name <id>" (every tenth one "name <id>, with a comma",
#	which CSV must quote), grp id % 100, score id / 4.0.
#
#	Workloads:
#	  table      kem::format table $R  beside  a formatter of the same rows
#		     in plain Tcl: widths by string length, one format per row
#	  csv-write  kem::format csv $R -file F  beside  csv::join per row,
#		     puts to the file
#	  csv-read   kem::format fromcsv -file F -heading H -header 1 (a relation
#		     built) beside  gets and csv::split -alternate per line, rows
#		     appended to a list

package require kem
package require kem::format
# tcllib's csv, the comparison
package require csv
namespace import ::kem::*

source [file join [file dirname [info script]] options.tcl]
benchOptions format.tcl $argv

set heading {id int name string grp int score double}
set dir [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] \
    kem-format-bench-[pid]]
file mkdir $dir

# Best wall time of a script over n runs, in seconds.
proc best {n script} {
    set best Inf
    for {set i 0} {$i < $n} {incr i} {
	set t [lindex [uplevel 1 [list time $script 1]] 0]
	set best [expr {min($best, $t / 1e6)}]
    }
    return $best
}

# The floor of a text table: the widest value of each column, then one format per row.
proc plainTable {names rows} {
    set widths [lmap n $names {string length $n}]
    foreach row $rows {
	set widths [lmap w $widths v $row {expr {max($w, [string length $v])}}]
    }
    set fmt "| [join [lmap w $widths {string cat %-$w s}] { | }] |"
    set lines [list [format $fmt {*}$names]]
    foreach row $rows {
	lappend lines [format $fmt {*}$row]
    }
    join $lines \n
}

proc floorWrite {file rows} {
    set ch [open $file w]
    fconfigure $ch -encoding utf-8
    puts $ch [csv::join {id name grp score}]
    foreach row $rows {
	puts $ch [csv::join $row]
    }
    close $ch
}

proc floorRead {file} {
    set ch [open $file r]
    fconfigure $ch -encoding utf-8 -buffersize 1048576
    gets $ch
    set rows {}
    while {[gets $ch line] >= 0} {
	lappend rows [csv::split -alternate $line]
    }
    close $ch
    llength $rows
}

set results {}
# The files go whatever happens.
try {
    foreach n $opts(-sizes) {
        set repeat [expr {$opts(-repeat) ne "" ? $opts(-repeat) : ($n < 1000000 ? 3 : 1)}]
        set rows {}
        for {set i 0} {$i < $n} {incr i} {
	    set name "name $i"
	    if {$i % 10 == 0} {append name ", with a comma"}
	    lappend rows [list $i $name [expr {$i % 100}] [expr {$i / 4.0}]]
        }
        set R [relation table $heading {*}$rows]
        set file [file join $dir rows.csv]

        if {$n <= 100000} {
	    set kem [best $repeat {kem::format table $R}]
	    set floor [best $repeat {plainTable {id name grp score} $rows}]
	    lappend results [list table $n $kem $floor]
        }
        set kem [best $repeat {kem::format csv $R -file $file}]
        set floor [best $repeat {floorWrite $file.floor $rows}]
        lappend results [list csv-write $n $kem $floor]
        set kem [best $repeat {set back [kem::format fromcsv -file $file -heading $heading -header 1]}]
        set floor [best $repeat {floorRead $file}]
        if {![relation is $back == $R]} {
	    puts stderr "csv-read at $n: the relation read back differs from the one written"
	    exit 1
        }
        unset back
        lappend results [list csv-read $n $kem $floor]
        unset R rows
        file delete $file $file.floor
    }
} finally {
    file delete -force $dir
}

puts [format "%-10s %9s %10s %10s %7s" workload rows kem(s) floor(s) ratio]
foreach r $results {
    lassign $r name n kem floor
    puts [format "%-10s %9d %10.3f %10.3f %7.2f" $name $n $kem $floor [expr {$kem / $floor}]]
}
