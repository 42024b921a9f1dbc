# demo.tcl: a short tour of kem. Run it with `make demo`.
package require kem
namespace import ::kem::*

# Prints a heading for each part of the tour.
proc section {title} {
    puts "\n== $title [string repeat = [expr {60 - [string length $title]}]]"
}

# Runs a command in the caller's scope and prints it with its result (through the command
# prefix `print`, and not at all when it is empty), or with its error message (without the line
# end that ends the message of a broken constraint) and errorCode.
proc show {script {print puts}} {
    puts "% $script"
    if {[catch {uplevel 1 $script} result options]} {
        puts "error: [string trimright $result \n]"
        puts "errorCode: [dict get $options -errorcode]"
    } elseif {$result ne ""} {
        {*}$print $result
    }
}

# Prints a relation as a table: the attribute names, then one line per tuple in storage
# order, each column as wide as its widest value.
proc table {rel} {
    set rows [list [relation attributes $rel]]
    foreach t [relation body $rel] {lappend rows [dict values $t]}
    set widths [lmap name [lindex $rows 0] {string length $name}]
    foreach row $rows {
        set widths [lmap w $widths v $row {expr {max($w, [string length $v])}}]
    }
    set rule [lmap w $widths {string repeat - $w}]
    foreach row [linsert $rows 1 $rule] {
        puts [string trimright [join [lmap w $widths v $row {format %-*s $w $v}] "  "]]
    }
    puts "([relation cardinality $rel] tuples)"
}

# Like show, for a command whose result is a relation: prints it as a table.
proc rshow {script} {uplevel 1 [list show $script table]}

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

section "Relations: a library's authors and books"
# relation table takes a heading and one list of values per tuple, in heading order.
rshow {set authors [relation table {Id int Name string Country string} {*}{
    {1 {Ursula K. Le Guin} US}  {2 {Stanislaw Lem} PL}     {3 {Tove Jansson} FI}
    {4 {Italo Calvino} IT}      {5 {Octavia E. Butler} US} {6 {Jorge Luis Borges} AR}
}]}
rshow {set books [relation table {BookId int Title string AuthorId int Year int Pages int} {*}{
    {101 {A Wizard of Earthsea} 1 1968 183}  {102 {The Dispossessed} 1 1974 341}
    {103 Solaris 2 1961 204}                 {104 {The Cyberiad} 2 1965 295}
    {105 {Comet in Moominland} 3 1946 192}   {106 {Invisible Cities} 4 1972 165}
    {107 Kindred 5 1979 264}                 {108 {If on a winter's night a traveler} 4 1979 260}
    {109 Ficciones 6 1944 174}
}]}
show {relation heading $books}
show {list [relation degree $books] [relation cardinality $books]}

section "The text form: heading, then the tuples, in any order"
# relation create takes name-value lists, which may name the attributes in any order.
show {set loans [relation create {BookId int Member string Days int} {*}{
    {BookId 101 Member Ann Days 14}   {BookId 103 Member Ben Days 7}
    {BookId 101 Member Cleo Days 21}  {BookId 106 Member Ann Days 10}
    {BookId 107 Member Ben Days 30}   {Member Dan BookId 102 Days 14}
    {BookId 104 Member Cleo Days 12}
}]}
show {relation is $loans == [list [relation heading $loans] [lreverse [relation body $loans]]]}

section "Restrict: keep the tuples that satisfy an expression"
rshow {set old [relation restrictwith $books {$Year < 1965}]}
rshow {relation restrict $loans loan {[tuple extract $loan Days] > 14}}

section "Project: keep some attributes (duplicates disappear)"
rshow {relation project $loans Member}

section "Union and minus need equal headings"
rshow {relation union $old [relation restrictwith $books {$AuthorId == 1}]}
rshow {relation minus [relation project $books BookId] [relation project $loans BookId]}

section "Joins: on common attributes, or on named pairs with -using"
rshow {relation project [relation join $loans $books] Member Title Days}
rshow {set written [relation join $books $authors -using {AuthorId Id}]
    relation project $written Title Name Country}

section "Semijoin and semiminus: matching, or not matching"
# Both return tuples of their last relation. Books by US authors:
rshow {set us [relation restrictwith $authors {$Country eq "US"}]
    relation semijoin $us $books -using {Id AuthorId}}
# Authors with no loans: no book of theirs is on loan.
rshow {relation semiminus [relation join $loans $books] $authors -using {AuthorId Id}}

section "Summarize: one tuple per group, computed from the group"
# Each new attribute is a name, a type and an expression over the group relation $g.
rshow {relation summarizeby $loans Member g {*}{
    Loans     int {[relation cardinality $g]}
    TotalDays int {[tcl::mathop::+ {*}[relation list $g Days]]}
}}
rshow {relation summarizeby $written Country g {*}{
    Books int {[relation cardinality $g]}
    Pages int {[tcl::mathop::+ {*}[relation list $g Pages]]}
}}

section "Extend: add computed attributes"
rshow {relation extend $loans l {*}{
    Overdue boolean {[tuple extract $l Days] > 14}
    Fee     double  {max(0, [tuple extract $l Days] - 14) * 0.25}
}}

section "Group and ungroup: relation-valued attributes"
rshow {set shelves [relation group [relation project $written Name Title Year] Works Title Year]}
show {relation extract [relation restrictwith $shelves {$Name eq "Italo Calvino"}] Works}
show {relation is [relation ungroup $shelves Works] == [relation project $written Name Title Year]}

section "Rank and tag: number the tuples by an ordering"
rshow {relation rank $loans -descending Days Rank}
rshow {relation tag [relation eliminate $books BookId Pages] Nth -ascending Year -within AuthorId}

section "Transitive closure: everyone each librarian reports to"
rshow {set reports [relation table {Who string Boss string} {*}{
    {Joe Ivy} {Kim Ivy} {Lou Joe} {Max Lou} {Nia Kim}
}]}
rshow {relation tclose $reports}
show {relation list [relation restrictwith [relation tclose $reports] {$Who eq "Max"}] Boss}

section "Foreach: a script per tuple, here in sorted order"
show {relation foreach loan [relation join $loans $books] -descending {Days Member} {
    relation assign $loan Member Title Days
    puts [format "%-5s %2d days  %s" $Member $Days $Title]
}}

section "Relvars: the library's own database"
# A relvar holds a relation under a name, with identifiers that no two tuples may share.
# These three live in the namespace ::library.
namespace eval library {}
show {relvar create library::Book {BookId int Title string Copies int} BookId Title}
show {relvar create library::Member {MemberId int Name string} MemberId Name}
show {relvar create library::Loan {BookId int MemberId int Due string} {BookId MemberId}}
show {relvar identifiers library::Book}
# A whole value at once, from the books relation above: one copy of each, two of Solaris.
rshow {relvar set library::Book [relation extend [relation project $books BookId Title] b {*}{
    Copies int {[tuple extract $b BookId] == 103 ? 2 : 1}
}]}
# Tuples one by one; insert returns the tuples it added.
rshow {relvar insert library::Member {*}{
    {MemberId 1 Name Ann}  {MemberId 2 Name Ben}  {MemberId 3 Name Cleo}  {MemberId 4 Name Dan}
}}
rshow {relvar insert library::Loan {*}{
    {BookId 101 MemberId 1 Due 2024-05-02}  {BookId 103 MemberId 2 Due 2024-05-09}
    {BookId 106 MemberId 1 Due 2024-05-12}
}}
show {lsort [relvar names ::library::*]}

section "Changing relvars: update, updateone, deleteone"
rshow {relvar update library::Loan l {[tuple extract $l MemberId] == 1} {
    tuple update $l Due 2024-05-30
}}
rshow {relvar updateone library::Member m {MemberId 3} {tuple update $m Name "Cleo Ames"}}
show {relvar deleteone library::Loan BookId 103 MemberId 2}
# The variable ::library::Loan mirrors the relvar: read it like any variable.
rshow {set library::Loan}
rshow {relvar restrictone library::Member Name Dan}

section "Relvars guard their identifiers and their variable"
show {relvar insert library::Member {MemberId 5 Name Ann}}
show {relvar insert library::Loan {BookId 101 MemberId 1 Due 2024-06-01}}
show {set library::Member {}}
show {relation cardinality $library::Member}

section "Transactions: relvar eval keeps all of its changes, or none"
# Lends a book, refusing when every copy is out.
proc lend {bookId memberId due} {
    set out [relation cardinality [relation restrict $library::Loan l {
        [tuple extract $l BookId] == $bookId}]]
    set copies [relation extract [relvar restrictone library::Book BookId $bookId] Copies]
    if {$out >= $copies} {
        error "no copy of book $bookId left"
    }
    relvar insert library::Loan [list BookId $bookId MemberId $memberId Due $due]
}
rshow {set library::Loan}
# Both copies of Solaris go out, in one transaction that commits.
show {relvar eval {
    lend 103 3 2024-06-07
    lend 103 4 2024-06-07
    format "%d loans" [relation cardinality $library::Loan]
}}
rshow {set library::Loan}
# No copy of Solaris is left: the second loan fails, so the whole transaction fails, and the
# first loan (Ficciones, to Dan) is undone with it.
show {relvar eval {
    lend 109 4 2024-06-14
    lend 103 2 2024-06-14
}}
rshow {set library::Loan}
# By hand: transaction begin, a change, then rollback puts the value back.
show {relvar transaction begin}
show {relvar delete library::Loan l {[tuple extract $l BookId] == 103}}
show {relation cardinality $library::Loan}
show {relvar transaction rollback}
show {relation cardinality $library::Loan}

section "Constraints: loans refer to known books and members"
# The loans above refer to books and members that exist, so the rules can be declared now: a
# loan refers to exactly one book (1) and one member (1); a book or a member may have any
# number of loans (*). A constraint cannot be declared inside a transaction.
show {relvar association library::LoanBook library::Loan BookId * library::Book BookId 1}
show {relvar association library::LoanMember library::Loan MemberId * library::Member MemberId 1}
show {relvar constraint member library::Loan}
show {relvar constraint info library::LoanBook}
# A rule that the data does not keep is refused: Ben has no loan.
show {relvar association library::Active library::Loan MemberId + library::Member MemberId 1}
show {relvar constraint exists library::Active}
# Constraints are checked when a transaction ends. This one lends Kindred, then a book that the
# library does not have: the transaction fails with a message that lists the offending tuple,
# and the first loan is undone with it.
rshow {set library::Loan}
show {relvar eval {
    relvar insert library::Loan {BookId 107 MemberId 2 Due 2024-06-21}
    relvar insert library::Loan {BookId 110 MemberId 2 Due 2024-06-21}
}}
rshow {set library::Loan}
# Inside a transaction the rules may be broken for a while: Dan gives back Solaris and leaves,
# and at the end no loan refers to him any more.
show {relvar eval {
    relvar deleteone library::Member MemberId 4
    relvar deleteone library::Loan BookId 103 MemberId 4
}}
# A single command is a transaction of its own: Ann still has loans, so she cannot leave.
show {relvar deleteone library::Member MemberId 1}
rshow {set library::Member}
# A relvar that a constraint names cannot be removed.
show {relvar unset library::Loan}

section "Errors name what went wrong"
show {tuple create {Name string Age int} {Name Rex Age old}}
show {tuple extract $fido Colour}
show {relation union $books $loans}
show {relation insert $loans {BookId 103 Member Ben Days 7}}

section "Keeping the database in an SQLite file"
# kem::sql saves every relvar with its identifiers and tuples, and every constraint, in one SQL
# transaction; a fresh interpreter loads them back, equal in everything.
if {[catch {package require kem::sql} why]} {
    puts "(skipped: kem::sql cannot load: $why)"
} else {
set file [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] kem-demo-[pid].sqlite]
try {
    show {kem::sql save $file}
    set fresh [interp create]
    $fresh eval {package require kem::sql}
    $fresh eval [list kem::sql load $file]
    set same 1
    foreach r [relvar names] {
        set theirs [$fresh eval [list ::kem::relvar set $r]]
        if {![relation is $theirs == [relvar set $r]]
                || [$fresh eval [list ::kem::relvar identifiers $r]] ne [relvar identifiers $r]} {
            set same 0
        }
    }
    foreach c [relvar constraint names] {
        if {[$fresh eval [list ::kem::relvar constraint info $c]] ne [relvar constraint info $c]} {
            set same 0
        }
    }
    puts "loaded into a fresh interpreter: [llength [$fresh eval {::kem::relvar names}]] relvars,\
        [llength [$fresh eval {::kem::relvar constraint names}]] constraints, all equal: $same"
    interp delete $fresh
} finally {
    file delete $file
}
}

section "Durable relvars: each commit is in the file before the command returns"
# kem::sql open makes an SQLite file the home of the relvars that match a pattern: it saves
# them there (or loads them, when the file holds a save), then writes every transaction that
# commits, and only what it changed, before the relvar command returns. Another process may
# read the file meanwhile; it sees every committed change and nothing else.
if {![catch {package require kem::sql}]} {
set file [file join [expr {[info exists env(TMPDIR)] ? $env(TMPDIR) : "/tmp"}] kem-durable-[pid].sqlite]
try {
    show {kem::sql open -pattern ::library::* $file}
    rshow {relvar insert library::Member {MemberId 5 Name Eve}}
    rshow {relvar eval {
        relvar updateone library::Book b {BookId 101} {tuple update $b Copies 3}
        relvar insert library::Member {MemberId 6 Name Fay}
    }}
    # a transaction that fails writes nothing
    show {relvar eval {relvar insert library::Member {MemberId 7 Name Gus}; error "changed my mind"}}
    # a second process, started now, loads the file that this one still has open
    set reader {
        package require kem::sql
        kem::sql load [lindex $argv 0]
        foreach t [::kem::relation body [::kem::relvar set ::library::Member]] {
            puts "  [dict get $t MemberId] [dict get $t Name]"
        }
        puts "  copies of book 101: [::kem::relation extract [::kem::relvar restrictone \
            ::library::Book BookId 101] Copies]"
    }
    set script [file join [file dirname $file] kem-reader-[pid].tcl]
    set f [open $script w]
    puts $f $reader
    close $f
    puts "another process reads the file:"
    puts [exec [info nameofexecutable] $script $file]
    file delete $script
    show {kem::sql attached}
    show {kem::sql close $file}
} finally {
    catch {kem::sql close}
    file delete $file $file-wal $file-shm $file-kemlock
}
}

section "The library's relvars as tables (package kem::format)"
# kem::format draws relations as text tables (and writes HTML, CSV and JSON); a relvar's
# table marks the attributes of its identifiers with *1, *2, ...
if {[catch {package require kem::format} why]} {
    puts "(skipped: kem::format cannot load: $why)"
} else {
    foreach name [lsort [relvar names ::library::*]] {
        puts [kem::format relvar $name -border box]
    }
}
