# all.tcl: runs the test files of this directory and sums their results.
#
#   tclsh tests/all.tcl ?pattern ...? ?-option value ...?
#
# A pattern selects test files by name (tuple, tu*, package.test); options (-match, -skip,
# -verbose, -constraints, ...) go to tcltest in every file. Each file runs in a child
# interpreter of its own, so that deleting the child frees everything the file made. In the
# record-counting build (::kem::debug exists) the library's live-record counts must then be
# back where they were before the file ran; a difference is reported as a leak and counts as
# a failure.
#
# Each file is named before it runs, so that a crash is seen to be in it, and its counts follow
# on the same line; when tcltest has printed something in between (a failure, or -verbose
# output), the line is written whole again after it. The failures are listed again at the end.
# The last line reads "N passed, N failed, N skipped"; the exit status is non-zero on any
# failure.

package require Tcl 8.6
package require tcltest 2
package require kem

set testDir [file normalize [file dirname [info script]]]

set patterns {}
set options {}
for {set i 0} {$i < $argc} {incr i} {
    set arg [lindex $argv $i]
    if {[string match -* $arg]} {
        lappend options $arg [lindex $argv [incr i]]
    } else {
        lappend patterns $arg
    }
}

proc selected {file patterns} {
    set name [file tail $file]
    if {![llength $patterns]} {return 1}
    foreach p $patterns {
        if {[string match $p $name] || [string match $p [file rootname $name]]} {return 1}
    }
    return 0
}

proc liveCounts {} {
    if {[llength [info commands ::kem::debug]]} {return [::kem::debug counts]}
    return {}
}

# Runs one file in a new child interpreter. Returns a dict: passed, failed, skipped, failures
# (names of failed tests) and error (the error that stopped the file, if any). Only plain
# strings cross back from the child, so no value of the library outlives it.
proc runFile {file options} {
    set child [interp create]
    $child eval {package require tcltest 2}
    $child eval [list ::tcltest::configure {*}$options]
    $child eval {
        # Keep the totals: cleanupTests then neither prints nor resets them.
        set ::tcltest::testSingleFile false
        # Note the name of every test that fails.
        set ::tcltest::failedNames {}
        rename ::tcltest::test ::tcltest::RunOneTest
        proc ::tcltest::test {name args} {
            variable numTests
            set before $numTests(Failed)
            uplevel 1 [list ::tcltest::RunOneTest $name {*}$args]
            if {$numTests(Failed) > $before} {lappend ::tcltest::failedNames $name}
        }
    }
    set error {}
    if {[$child eval [list catch [list source $file] ::sourceError]]} {
        set error [$child eval {format %s $::errorInfo}]
    }
    array set n [$child eval {array get ::tcltest::numTests}]
    set failures [$child eval {join $::tcltest::failedNames}]
    interp delete $child
    dict create passed $n(Passed) failed $n(Failed) skipped $n(Skipped) \
        failures $failures error $error
}

set files [lmap f [lsort [glob -nocomplain -directory $testDir *.test]] {
    if {![selected $f $patterns]} continue
    set f
}]
if {![llength $files]} {
    puts "no test files match: $patterns"
    exit 1
}

set width [tcl::mathfunc::max {*}[lmap f $files {string length [file tail $f]}]]

# "name ....... " with the dots up to a common column
proc lead {name width} {
    return "$name [string repeat . [expr {$width - [string length $name] + 2}]] "
}

proc counts {r} {
    format "%4d passed, %d failed, %d skipped" \
        [dict get $r passed] [dict get $r failed] [dict get $r skipped]
}

set total [dict create passed 0 failed 0 skipped 0]
set report {}
set baseline [liveCounts]
foreach file $files {
    set name [file tail $file]
    # tcltest writes to stdout only for failures and when asked to be verbose
    set verbose [dict exists $options -verbose]
    if {$verbose} {
        puts $name
    } else {
        puts -nonewline [lead $name $width]
    }
    flush stdout
    set r [runFile $file $options]
    set printed [expr {$verbose || [dict get $r failures] ne ""}]
    set problems {}
    if {[dict get $r failures] ne ""} {
        lappend problems "failed: [dict get $r failures]"
    }
    if {[dict get $r error] ne ""} {
        dict incr r failed
        lappend problems "error while sourcing: [dict get $r error]"
    }
    set now [liveCounts]
    set leaked [dict map {kind count} $now {expr {$count - [dict get $baseline $kind]}}]
    set leaked [dict filter $leaked script {kind count} {expr {$count != 0}}]
    if {[dict size $leaked]} {
        dict incr r failed
        lappend problems "leaked records: $leaked"
        set baseline $now
    }
    if {$printed} {
        puts [lead $name $width][counts $r]
    } else {
        puts [counts $r]
    }
    foreach key {passed failed skipped} {dict incr total $key [dict get $r $key]}
    foreach problem $problems {lappend report "$name $problem"}
}

if {[llength $report]} {
    puts "\nFailures:"
    foreach line $report {puts "  $line"}
}
puts "[dict get $total passed] passed, [dict get $total failed] failed,\
    [dict get $total skipped] skipped"
exit [expr {[dict get $total failed] > 0}]
