# options.tcl --
#
#	The options of the companion benchmarks (format.tcl, sql.tcl,
#	durable.tcl), sourced by each: -sizes (default 10^5 and 10^6 rows) and
#	-repeat (runs per side; empty: the script's own default), lists written
#	with spaces or commas.
#	Sets the array opts; any other option prints the usage and exits.
#	Also best, the timing of sql.tcl and durable.tcl.

proc benchOptions {script argv} {
    upvar 1 opts opts
    set opts(-sizes) {100000 1000000}
    set opts(-repeat) {}
    foreach {opt val} $argv {
	if {![info exists opts($opt)]} {
	    puts stderr "usage: $script ?-sizes list? ?-repeat N?"
	    exit 1
	}
	set opts($opt) [split [string map {, " "} $val]]
    }
}

# Microseconds of the best of n runs of script (in the global scope), each after setup.
proc best {n setup script} {
    set best {}
    for {set i 0} {$i < $n} {incr i} {
        uplevel #0 $setup
        set t0 [clock microseconds]
        uplevel #0 $script
        set t [expr {[clock microseconds] - $t0}]
        if {$best eq "" || $t < $best} {set best $t}
    }
    return $best
}
