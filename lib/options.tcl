# options.tcl: the package kem::options, the reader of "-option ?value?" words that kem::sql and
# kem::format share, with the rules of Tcl's own commands: an option may be given by a unique
# prefix, "--" ends the options, and the errors are Tcl's ("bad option", "ambiguous option",
# "wrong # args"). Not meant for scripts of their own: its one command may change.
#
#   kem::options::read usage spec words
#
# spec is a dict of option name -> 1 for an option that takes a value, 0 for a flag. Options are
# read from the front of words until a word that does not begin with "-", or "--" (which is
# dropped); a word that begins with "-" but is no option's prefix is an error. Returns a list of
# two: the dict of the options given (a flag's value is 1; an option given twice keeps its last
# value) and the words left. An option's value may begin with "-".

package require Tcl 8.6

namespace eval ::kem::options {}

proc ::kem::options::read {usage spec words} {
    set names [dict keys $spec]
    set given {}
    while {[llength $words]} {
        set word [lindex $words 0]
        if {$word eq "--"} {
            set words [lrange $words 1 end]
            break
        }
        if {![string match -* $word]} break
        set name [tcl::prefix match -message option $names $word]
        if {[dict get $spec $name]} {
            if {[llength $words] < 2} {
                return -code error -level 2 -errorcode {TCL WRONGARGS} \
                    "wrong # args: should be \"$usage\""
            }
            dict set given $name [lindex $words 1]
            set words [lrange $words 2 end]
        } else {
            dict set given $name 1
            set words [lrange $words 1 end]
        }
    }
    return [list $given $words]
}

package provide kem::options 0.9.0
