# make_seeds.tcl: writes seed inputs for the fuzz targets, taken from the test suite. Every
# braced word of tests/*.test is tried as a relation text, a tuple text and a heading; those that
# read become seeds of fuzz_relation, fuzz_tuple and fuzz_heading (a relation's or tuple's
# heading is a heading seed too). Run with the package on TCLLIBPATH:
#   TCLLIBPATH=build tclsh tests/fuzz/make_seeds.tcl OUTDIR
# OUTDIR/<target>/ is emptied and refilled.

package require kem

if {[llength $argv] != 1} {
    puts stderr "usage: make_seeds.tcl outdir"
    exit 2
}
set outDir [lindex $argv 0]
set testDir [file dirname [file dirname [file normalize [info script]]]]
set maxLength 4096

# The text inside each pair of matching braces of a file, nested ones included. A backslash
# hides the character after it from the brace count, as in a Tcl word.
proc bracedWords {text} {
    set words {}
    set open {}
    set n [string length $text]
    for {set i 0} {$i < $n} {incr i} {
        switch -- [string index $text $i] {
            "\\" { incr i }
            "\{" { lappend open $i }
            "\}" {
                if {[llength $open]} {
                    set start [lindex $open end]
                    set open [lrange $open 0 end-1]
                    lappend words [string range $text [expr {$start + 1}] [expr {$i - 1}]]
                }
            }
        }
    }
    return $words
}

# Each candidate is read from a fresh copy of its text, so that one reading's internal form
# never serves the next.
proc reads {command text} {
    expr {![catch {{*}$command [string range $text 0 end]}]}
}

set found [dict create fuzz_heading {} fuzz_tuple {} fuzz_relation {}]
foreach file [lsort [glob -directory $testDir *.test]] {
    set f [open $file]
    set text [read $f]
    close $f
    foreach word [bracedWords $text] {
        if {[string length $word] > $maxLength} continue
        if {[reads {::kem::relation degree} $word]} {
            dict set found fuzz_relation $word 1
            dict set found fuzz_heading [lindex $word 0] 1
        }
        if {[reads {::kem::tuple degree} $word]} {
            dict set found fuzz_tuple $word 1
            dict set found fuzz_heading [lindex $word 0] 1
        }
        # a heading reads when the empty relation on it does
        if {[string is list $word] && [reads {::kem::relation degree} [list $word {}]]} {
            dict set found fuzz_heading $word 1
        }
    }
}

dict for {target words} $found {
    set dir [file join $outDir $target]
    file delete -force $dir
    file mkdir $dir
    set i 0
    foreach word [lsort [dict keys $words]] {
        set f [open [file join $dir [format seed-%04d [incr i]]] w]
        fconfigure $f -translation lf -encoding utf-8
        puts -nonewline $f $word
        close $f
    }
    puts "$target: $i seeds from the tests"
}
