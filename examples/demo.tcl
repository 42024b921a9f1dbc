# demo.tcl: a short tour of kem. Run it with `make demo`.
package require kem
namespace import ::kem::*

# Prints a heading for each part of the tour.
proc section {title} {
    puts "\n== $title [string repeat = [expr {60 - [string length $title]}]]"
}

# Runs a command in the caller's scope and prints it with its result, or with its error
# message and errorCode.
proc show {script} {
    puts "% $script"
    if {[catch {uplevel 1 $script} result options]} {
        puts "error: $result"
        puts "errorCode: [dict get $options -errorcode]"
    } else {
        puts $result
    }
}

section "Tuples: a heading and one value per attribute"
show {set fido [tuple create {Name string Breed string Age int} {Age 3 Name Fido Breed Poodle}]}
show {tuple heading $fido}
show {tuple degree $fido}

section "Reading values"
show {tuple get $fido}
show {tuple extract $fido Name}
show {tuple extract $fido Age Name}
show {tuple assign $fido Name {Age years}}
show {list $Name $years}

section "New tuples from old (the original never changes)"
show {tuple update $fido Age 4}
show {tuple rename $fido Breed Kind}
show {tuple extend $fido Weight double 7.5}
show {tuple project $fido Name Age}
show {tuple eliminate $fido Breed}
show {set fido}

section "Equality: by value, in any attribute order"
show {tuple equal $fido {{Age int Breed string Name string} {Age 03 Name Fido Breed Poodle}}}
show {tuple equal $fido [tuple update $fido Age 4]}

section "Wrapping attributes into a nested tuple"
show {set wrapped [tuple wrap $fido Info Breed Age]}
show {tuple extract $wrapped Info}
show {tuple unwrap $wrapped Info}

section "Nested Tuple and Relation attributes"
show {set heading {Name string Home {Tuple {City string}} Pets {Relation {Pet string}}}}
show {set ann [tuple create $heading {Name Ann Home {City Oslo} Pets {{Pet Fido} {Pet Rex}}}]}
show {tuple extract $ann Pets}

section "The text form reads back as an equal tuple"
show {set text [string trim " $ann "]}
show {tuple equal $ann $text}
show {tuple extract $text Home}

section "Errors name what went wrong"
show {tuple create {Name string Age int} {Name Rex Age old}}
show {tuple extract $fido Colour}
