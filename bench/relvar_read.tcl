# relvar_read.tcl --
#
#	Whether reading a relvar's whole value after a change costs time that
#	grows with the relvar.  For each size, the relvar ::rv::R {id int name
#	string grp int} (identifier id) is filled with that many tuples
#	(untimed), then K iterations of a change, alone or followed by a read,
#	are timed; the table gives microseconds per iteration.  A read that
#	hands out the value it holds costs the same at every size; one that
#	copies or rearranges the whole value grows with the size.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/relvar_read.tcl ?-sizes list? ?-k K?
#
#	Cases:
#	  insert        relvar insert R ...
#	  insert+set    relvar insert R ...; relvar set R        (result dropped)
#	  insert+var    relvar insert R ...; relation cardinality $R
#	  insert+hold   relvar insert R ...; set v [relvar set R]
#		the value is held, so the next insert must leave it alone: a
#		copy per iteration is expected here
#	  deleteone     relvar deleteone R id $i
#	  deleteone+set relvar deleteone R id $i; relvar set R
#	  updateone     relvar updateone R t [list id $i] {tuple update $t name x$i}
#	  updateone+set the same, then relvar set R

package require kem
namespace import ::kem::*

set opts(-sizes) {1000 10000 100000}
set opts(-k) 1000
foreach {opt val} $argv {
    if {![info exists opts($opt)]} {
	puts stderr "usage: relvar_read.tcl ?-sizes list? ?-k K?"
	exit 1
    }
    set opts($opt) [split [string map {, " "} $val]]
}
set K [lindex $opts(-k) 0]

namespace eval ::rv {}

proc fill {n} {
    if {[relvar exists ::rv::R]} {
	relvar unset ::rv::R
    }
    relvar create ::rv::R {id int name string grp int} id
    set rows {}
    for {set i 0} {$i < $n} {incr i} {
	lappend rows [list $i n$i [expr {$i % 100}]]
    }
    relvar set ::rv::R [relation table {id int name string grp int} {*}$rows]
    return
}

# Each case: a procedure in ::rv taking the size n and the count k.
proc case {name body} {
    lappend ::cases $name
    proc ::rv::$name {n k} $body
}

case insert {
    for {set i $n} {$i < $n + $k} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
    }
}
case insert+set {
    for {set i $n} {$i < $n + $k} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
	relvar set R
    }
}
case insert+var {
    variable R
    for {set i $n} {$i < $n + $k} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
	relation cardinality $R
    }
}
case insert+hold {
    for {set i $n} {$i < $n + $k} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
	set v [relvar set R]
    }
}
case deleteone {
    for {set i 0} {$i < $k} {incr i} {
	relvar deleteone R id $i
    }
}
case deleteone+set {
    for {set i 0} {$i < $k} {incr i} {
	relvar deleteone R id $i
	relvar set R
    }
}
case updateone {
    for {set i 0} {$i < $k} {incr i} {
	relvar updateone R t [list id $i] {tuple update $t name x$i}
    }
}
case updateone+set {
    for {set i 0} {$i < $k} {incr i} {
	relvar updateone R t [list id $i] {tuple update $t name x$i}
	relvar set R
    }
}

puts "microseconds per iteration, $K iterations per case and size"
set line [format %-14s case]
foreach n $opts(-sizes) {
    append line [format " %11s" $n]
}
puts $line
foreach name $cases {
    set line [format %-14s $name]
    foreach n $opts(-sizes) {
	if {$n < $K} {
	    append line [format " %11s" -]
	    continue
	}
	fill $n
	set t0 [clock microseconds]
	::rv::$name $n $K
	set us [expr {[clock microseconds] - $t0}]
	append line [format " %11.2f" [expr {double($us) / $K}]]
    }
    puts $line
    flush stdout
}
relvar unset ::rv::R
