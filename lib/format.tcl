# format.tcl: the package kem::format, readable and exchangeable forms of relations.
#
#   kem::format table    relation ?-option value ...?   text table for terminals and logs
#   kem::format relvar   relvarName ?-option value ...? a relvar's table, identifiers marked
#   kem::format html     relation ?-option value ...?   HTML table (or a whole page)
#   kem::format csv      relation ?-option value ...?   CSV text, or CSV written to a file
#   kem::format fromcsv  ?-option value ...?            relation from CSV text, file or channel
#   kem::format json     relation ?-option value ...?   JSON array of objects
#   kem::format fromjson heading json                   relation from such a JSON array
#
# CSV is joined and split here, JSON written by tcllib's json::write and read by a parser of
# this package, and terminal widths measured by tcllib's textutil::wcswidth (plus a table of
# zero-width characters, which that package counts as one column). doc/format.md describes
# every command.

package require Tcl 8.6
package require kem
package require kem::options
package require json::write
# textutil::wcswidth defines its procedures in ::textutil without creating the namespace.
namespace eval ::textutil {}
package require textutil::wcswidth

namespace eval ::kem::format {
    namespace ensemble create -command ::kem::format -map {
        table    ::kem::format::Table
        relvar   ::kem::format::Relvar
        html     ::kem::format::Html
        csv      ::kem::format::Csv
        fromcsv  ::kem::format::FromCsv
        json     ::kem::format::Json
        fromjson ::kem::format::FromJson
    }

    # Border characters: top left, top junction, top right, horizontal, vertical, middle left,
    # middle junction, middle right, bottom left, bottom junction, bottom right.
    variable Borders {
        ascii {tl + tj + tr + h - v | ml + mj + mr + bl + bj + br + more ...}
        box   {tl ┌ tj ┬ tr ┐ h ─ v │ ml ├ mj ┼ mr ┤ bl └ bj ┴ br ┘ more …}
    }

    # Characters that take no column on a terminal: the combining and enclosing marks and the
    # format characters of the Basic Multilingual Plane (Unicode 14 categories Mn, Me and Cf,
    # without the soft hyphen), the Hangul medial vowels and final consonants, and U+200B.
    variable ZeroWidthRanges {
        0300-036F 0483-0489 0591-05BD 05BF 05C1-05C2 05C4-05C5 05C7 0600-0605 0610-061A 061C
        064B-065F 0670 06D6-06DD 06DF-06E4 06E7-06E8 06EA-06ED 070F 0711 0730-074A 07A6-07B0
        07EB-07F3 07FD 0816-0819 081B-0823 0825-0827 0829-082D 0859-085B 0890-0891 0898-089F
        08CA-0902 093A 093C 0941-0948 094D 0951-0957 0962-0963 0981 09BC 09C1-09C4 09CD
        09E2-09E3 09FE 0A01-0A02 0A3C 0A41-0A42 0A47-0A48 0A4B-0A4D 0A51 0A70-0A71 0A75
        0A81-0A82 0ABC 0AC1-0AC5 0AC7-0AC8 0ACD 0AE2-0AE3 0AFA-0AFF 0B01 0B3C 0B3F 0B41-0B44
        0B4D 0B55-0B56 0B62-0B63 0B82 0BC0 0BCD 0C00 0C04 0C3C 0C3E-0C40 0C46-0C48 0C4A-0C4D
        0C55-0C56 0C62-0C63 0C81 0CBC 0CBF 0CC6 0CCC-0CCD 0CE2-0CE3 0D00-0D01 0D3B-0D3C
        0D41-0D44 0D4D 0D62-0D63 0D81 0DCA 0DD2-0DD4 0DD6 0E31 0E34-0E3A 0E47-0E4E 0EB1
        0EB4-0EBC 0EC8-0ECD 0F18-0F19 0F35 0F37 0F39 0F71-0F7E 0F80-0F84 0F86-0F87 0F8D-0F97
        0F99-0FBC 0FC6 102D-1030 1032-1037 1039-103A 103D-103E 1058-1059 105E-1060 1071-1074
        1082 1085-1086 108D 109D 1160-11FF 135D-135F 1712-1714 1732-1733 1752-1753 1772-1773
        17B4-17B5 17B7-17BD 17C6 17C9-17D3 17DD 180B-180F 1885-1886 18A9 1920-1922 1927-1928
        1932 1939-193B 1A17-1A18 1A1B 1A56 1A58-1A5E 1A60 1A62 1A65-1A6C 1A73-1A7C 1A7F
        1AB0-1ACE 1B00-1B03 1B34 1B36-1B3A 1B3C 1B42 1B6B-1B73 1B80-1B81 1BA2-1BA5 1BA8-1BA9
        1BAB-1BAD 1BE6 1BE8-1BE9 1BED 1BEF-1BF1 1C2C-1C33 1C36-1C37 1CD0-1CD2 1CD4-1CE0
        1CE2-1CE8 1CED 1CF4 1CF8-1CF9 1DC0-1DFF 200B-200F 202A-202E 2060-2064 2066-206F
        20D0-20F0 2CEF-2CF1 2D7F 2DE0-2DFF 302A-302D 3099-309A A66F-A672 A674-A67D A69E-A69F
        A6F0-A6F1 A802 A806 A80B A825-A826 A82C A8C4-A8C5 A8E0-A8F1 A8FF A926-A92D A947-A951
        A980-A982 A9B3 A9B6-A9B9 A9BC-A9BD A9E5 AA29-AA2E AA31-AA32 AA35-AA36 AA43 AA4C AA7C
        AAB0 AAB2-AAB4 AAB7-AAB8 AABE-AABF AAC1 AAEC-AAED AAF6 ABE5 ABE8 ABED FB1E FE00-FE0F
        FE20-FE2F FEFF FFF9-FFFB
    }
    # The same as a list of code point pairs, {first last first last ...}, for a binary search.
    variable ZeroWidth {}
    foreach range $ZeroWidthRanges {
        lassign [split $range -] first last
        if {$last eq ""} {set last $first}
        lappend ZeroWidth [scan $first %x] [scan $last %x]
    }
    unset range first last

    # The display width of each character seen so far outside printable ASCII.
    variable CharWidth
    array set CharWidth {}

    # Control characters as a terminal table shows them: as Tcl escapes, so that no value can
    # move the cursor or start an escape sequence. A line feed starts a new line in its cell.
    variable ControlMap [list \t {\t} \r {\r}]
    for {set c 0} {$c < 160} {incr c} {
        if {$c in {9 10 13} || ($c >= 32 && $c < 127)} continue
        lappend ControlMap [format %c $c] [format {\x%02x} $c]
    }
    unset c

    # A JSON token after its blanks (see JsonParse): a string (any backslash pair: JsonString
    # checks the escapes), a number, a literal, or any one character.
    variable JsonToken [string cat {[ \t\n\r]*(} \
        {"(?:[^"\\\u0000-\u001f]|\\.)*"} \
        {|-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?} \
        {|true|false|null|.)}]

    # Compiled row loops of the text table and the CSV writer, by number of columns.
    variable RowLoops
    array set RowLoops {}
}

package provide kem::format 0.9.0

# --- shared helpers --------------------------------------------------------------------------

# Raises Tcl's wrong-arguments error for a usage text.
proc ::kem::format::WrongArgs {usage} {
    return -code error -errorcode {TCL WRONGARGS} "wrong # args: should be \"$usage\""
}

# Raises one of this package's errors: message, errorCode {KEM FORMAT word ?detail ...?}.
proc ::kem::format::Fail {word message args} {
    return -code error -errorcode [list KEM FORMAT $word {*}$args] $message
}

# Reads "-option value" pairs against a dict of defaults (kem::options, with Tcl's rules);
# returns the dict of every option with its value, and under the key "given" the options given.
proc ::kem::format::Options {usage defaults words} {
    lassign [::kem::options::read $usage [dict map {name value} $defaults {list 1}] $words] \
        given rest
    if {[llength $rest]} {
        WrongArgs $usage
    }
    set options [dict merge $defaults $given]
    dict set options given [dict keys $given]
    return $options
}

# Checks that an option's value is a boolean and returns it as 0 or 1.
proc ::kem::format::Bool {option value} {
    if {![string is boolean -strict $value]} {
        Fail BAD_OPTION "expected boolean value for $option but got \"$value\"" $option $value
    }
    return [expr {$value ? 1 : 0}]
}

# Checks a single-character option value (a CSV separator).
proc ::kem::format::Char {option value} {
    if {[string length $value] != 1 || $value in {\" \n \r}} {
        Fail BAD_OPTION "expected one character other than a quote or a line end for $option\
            but got \"$value\"" $option $value
    }
    return $value
}

# How a column of the given type is shown: number, text, tuple or relation.
proc ::kem::format::Kind {type} {
    switch -exact -- [lindex $type 0] {
        int - long - wideInt - bignum - double {return number}
        boolean {return boolean}
        Tuple {return tuple}
        Relation {return relation}
        default {return text}
    }
}

# The values of a relation column by column, in the order of the -sort and -descending options
# when -sort names attributes (storage order otherwise): a list of one value list per
# attribute, in heading order.
proc ::kem::format::Columns {relation sort descending} {
    set attrs [::kem::relation attributes $relation]
    if {![llength $sort]} {
        return [lmap a $attrs {::kem::relation list $relation $a}]
    }
    # relation tag numbers the tuples in sort order; the numbers then give the permutation.
    set tag _order
    while {$tag in $attrs} {append tag _}
    set tagged [::kem::relation tag $relation $tag \
        [expr {$descending ? "-descending" : "-ascending"}] $sort]
    set order [lsort -integer -indices [::kem::relation list $tagged $tag]]
    lmap a $attrs {
        set column [::kem::relation list $tagged $a]
        lmap i $order {lindex $column $i}
    }
}

# Reads the -sort and -descending options and returns the columns of a relation.
proc ::kem::format::SortedColumns {relation options} {
    Columns $relation [dict get $options -sort] \
        [Bool -descending [dict get $options -descending]]
}

# A loop over the rows of a table given as columns: a lambda of two arguments, cols (one value
# list per column, count >= 1 of them) and arg (anything the script uses), that runs script
# once per row with v0, v1, ... set to the row's values and returns the list of its results.
# Cached per number of columns and script, so that its bytecode is compiled once.
proc ::kem::format::RowLoop {count script} {
    variable RowLoops
    set key $count,$script
    if {![info exists RowLoops($key)]} {
        set spec {}
        for {set i 0} {$i < $count} {incr i} {
            append spec " v$i \[lindex \$cols $i\]"
        }
        set RowLoops($key) [list {cols arg} [string cat \
            "set out {}\n" \
            "foreach$spec {lappend out \[$script\]}\n" \
            "return \$out"] ::kem::format]
    }
    return $RowLoops($key)
}

# The list "$v0 $v1 ..." of the row variables of RowLoop, as script text.
proc ::kem::format::RowVars {count} {
    set vars {}
    for {set i 0} {$i < $count} {incr i} {
        lappend vars "\$v$i"
    }
    return [join $vars]
}

# --- terminal widths -------------------------------------------------------------------------

# The number of terminal columns a character (a code point) takes: 0, 1 or 2.
proc ::kem::format::CodeWidth {code} {
    variable ZeroWidth
    # A surrogate stands for a character outside the Basic Multilingual Plane; those are
    # mostly wide (emoji, the rarer CJK ideographs): two columns, for the pair.
    if {$code >= 0xD800 && $code <= 0xDBFF} {return 2}
    if {$code >= 0xDC00 && $code <= 0xDFFF} {return 0}
    set lo 0
    set hi [expr {[llength $ZeroWidth] / 2 - 1}]
    while {$lo <= $hi} {
        set mid [expr {($lo + $hi) / 2}]
        if {$code < [lindex $ZeroWidth [expr {2 * $mid}]]} {
            set hi [expr {$mid - 1}]
        } elseif {$code > [lindex $ZeroWidth [expr {2 * $mid + 1}]]} {
            set lo [expr {$mid + 1}]
        } else {
            return 0
        }
    }
    set width [::textutil::wcswidth_char $code]
    expr {$width < 0 ? 1 : $width}
}

# The number of terminal columns a line of text (without control characters) takes.
proc ::kem::format::Width {text} {
    variable CharWidth
    set rest [regsub -all {[ -~]+} $text {}]
    set width [expr {[string length $text] - [string length $rest]}]
    foreach char [split $rest {}] {
        if {![info exists CharWidth($char)]} {
            set CharWidth($char) [CodeWidth [scan $char %c]]
        }
        incr width $CharWidth($char)
    }
    return $width
}

# Cuts a line of text to at most limit columns, ending it in the ellipsis when it is cut.
# Returns the line and its width.
proc ::kem::format::Clip {text width limit ellipsis} {
    if {$limit <= 0 || $width <= $limit} {
        return [list $text $width]
    }
    set room [expr {$limit - [string length $ellipsis]}]
    set used 0
    set kept {}
    foreach char [split $text {}] {
        set w [Width $char]
        if {$used + $w > $room} break
        append kept $char
        incr used $w
    }
    list $kept$ellipsis [expr {$used + [string length $ellipsis]}]
}

# The lines of a scalar value in a text table: a list of {line width} pairs, control
# characters escaped, each line cut to the limit.
proc ::kem::format::TextCell {value limit ellipsis} {
    variable ControlMap
    if {[regexp {[\x00-\x09\x0b-\x1f\x7f-\x9f]} $value]} {
        set value [string map $ControlMap $value]
    }
    lmap line [split $value \n] {
        Clip $line [Width $line] $limit $ellipsis
    }
}

# --- text tables -----------------------------------------------------------------------------

# Draws a table: heading, columns (one value list per attribute) and number of rows, with the
# options of a nested table (-border, -width, -types, and marks: a dict from attribute name to
# the text appended to its header). Returns the lines, all of one width, and that width.
proc ::kem::format::Draw {heading columns count options marks} {
    variable Borders
    set b [dict get $Borders [dict get $options -border]]
    set limit [dict get $options -width]
    set ellipsis [dict get $b more]

    if {![llength $heading]} {
        # No attribute: one column without a name, holding the empty tuple (when there is one).
        set heading {{} {}}
        set columns [list [lrepeat $count {}]]
        set headerCells [list [list [Clip "(no attributes)" 15 $limit $ellipsis]]]
    } else {
        set headerCells [lmap {name type} $heading {
            HeaderCell $name $type $options $marks $ellipsis
        }]
    }
    set cells {}
    set fast {}
    set widths {}
    set aligns {}
    foreach {name type} $heading column $columns header $headerCells {
        set kind [Kind $type]
        lassign [ColumnCells $kind $column $options $ellipsis] columnCells isFast width
        foreach pair $header {
            set width [expr {max($width, [lindex $pair 1])}]
        }
        lappend cells $columnCells
        lappend fast $isFast
        lappend widths $width
        lappend aligns [expr {$kind eq "number" ? "right" : "left"}]
    }

    # The marker of an empty body spans every column; widen the last one when it is too long.
    set marker [Clip "(no tuples)" 11 $limit $ellipsis]
    if {$count == 0} {
        set inner [expr {[tcl::mathop::+ {*}$widths] + 3 * ([llength $widths] - 1)}]
        if {[lindex $marker 1] > $inner} {
            lset widths end [expr {[lindex $widths end] + [lindex $marker 1] - $inner}]
        }
    }

    set v [dict get $b v]
    set rule [lmap w $widths {string repeat [dict get $b h] [expr {$w + 2}]}]
    set top [RuleLine $b $rule tl tj tr]
    set total [string length $top]
    set lines [list $top {*}[CellRows [list $headerCells] $widths $aligns $v]]
    if {$count == 0} {
        lappend lines [RuleLine $b $rule ml bj mr] {*}[EmptyBody $b $marker $total]
    } else {
        set middle [RuleLine $b $rule ml mj mr]
        lappend lines $middle {*}[BodyLines $cells $fast $widths $aligns $v $middle] \
            [RuleLine $b $rule bl bj br]
    }
    list $lines $total
}

# The lines of a heading cell: the name with its mark, and under it the type with -types 1;
# a list of {line width} pairs.
proc ::kem::format::HeaderCell {name type options marks ellipsis} {
    set limit [dict get $options -width]
    if {[dict exists $marks $name]} {append name [dict get $marks $name]}
    set header [TextCell $name $limit $ellipsis]
    if {[dict get $options -types]} {
        set typeWord [expr {[Kind $type] in {tuple relation} ? [lindex $type 0] : $type}]
        lappend header {*}[TextCell $typeWord $limit $ellipsis]
    }
    return $header
}

# The cells of one column of values of the given kind, and how they are given: a list of the
# cells, 1 when each cell is one line of printable ASCII given as its text (as many columns as
# characters) or 0 when each is a list of {line width} pairs, and the width of the widest.
proc ::kem::format::ColumnCells {kind column options ellipsis} {
    set limit [dict get $options -width]
    if {$kind in {tuple relation}} {
        set columnCells [lmap value $column {Nested $kind $value $options}]
    } elseif {![regexp {[^ -~]} [join $column {}]]} {
        # Printable ASCII only: one line per value, as many columns as characters.
        set longest [tcl::mathfunc::max 0 {*}[lmap v $column {string length $v}]]
        if {$limit > 0 && $longest > $limit} {
            set room [expr {$limit - [string length $ellipsis] - 1}]
            set column [lmap v $column {
                if {[string length $v] > $limit} {
                    string cat [string range $v 0 $room] $ellipsis
                } else {
                    set v
                }
            }]
            set longest $limit
        }
        return [list $column 1 $longest]
    } else {
        set columnCells [lmap value $column {TextCell $value $limit $ellipsis}]
    }
    set width 0
    foreach cell $columnCells {
        foreach pair $cell {
            set width [expr {max($width, [lindex $pair 1])}]
        }
    }
    list $columnCells 0 $width
}

# A rule across the table: the left corner or junction, the horizontal lines of the columns
# (rule) joined by the junction, and the right one; left, junction and right name border
# characters.
proc ::kem::format::RuleLine {b rule left junction right} {
    string cat [dict get $b $left] [join $rule [dict get $b $junction]] [dict get $b $right]
}

# The lines of an empty body: the marker, {line width}, across the whole width, then the
# bottom rule without junctions.
proc ::kem::format::EmptyBody {b marker total} {
    lassign $marker text width
    set v [dict get $b v]
    list "$v $text[string repeat " " [expr {$total - 4 - $width}]] $v" \
        "[dict get $b bl][string repeat [dict get $b h] [expr {$total - 2}]][dict get $b br]"
}

# The lines of the rows of a table from its cells (by column, as ColumnCells gives them),
# padded to the widths and aligned; when some cell has several lines, the middle rule
# separates the rows.
proc ::kem::format::BodyLines {cells fast widths aligns v middle} {
    set n [llength $cells]
    if {"0" ni $fast} {
        # Every column is single-line ASCII: one format per row, compiled once per degree.
        set fmt "$v [join [lmap w $widths a $aligns {
            expr {$a eq "right" ? "%${w}s" : "%-${w}s"}
        }] " $v "] $v"
        return [apply [RowLoop $n "format \$arg [RowVars $n]"] $cells $fmt]
    }
    # Multi-line cells: every value as a list of {line width} pairs, then row by row.
    set cells [lmap column $cells isFast $fast {
        if {$isFast} {
            lmap value $column {list [list $value [string length $value]]}
        } else {
            set column
        }
    }]
    set tall 0
    foreach column $cells {
        foreach cell $column {
            if {[llength $cell] > 1} {set tall 1; break}
        }
        if {$tall} break
    }
    set lines {}
    set first 1
    foreach row [apply [RowLoop $n "list [RowVars $n]"] $cells {}] {
        if {$tall && !$first} {lappend lines $middle}
        set first 0
        lappend lines {*}[CellRows [list $row] $widths $aligns $v]
    }
    return $lines
}

# The lines of table rows whose cells are lists of {line width} pairs, padded to the column
# widths and aligned, between vertical bars.
proc ::kem::format::CellRows {rows widths aligns v} {
    set lines {}
    foreach row $rows {
        set height [tcl::mathfunc::max {*}[lmap cell $row {llength $cell}]]
        for {set i 0} {$i < $height} {incr i} {
            set parts [lmap cell $row w $widths a $aligns {
                lassign [lindex $cell $i] text width
                if {$width eq ""} {set width 0}
                set pad [string repeat " " [expr {$w - $width}]]
                # (not expr: it would turn a value such as 007 into 7)
                if {$a eq "right"} {string cat $pad $text} else {string cat $text $pad}
            }]
            lappend lines "$v [join $parts " $v "] $v"
        }
    }
    return $lines
}

# The lines of a nested Tuple or Relation value drawn as a table, as {line width} pairs, each
# cut to the width limit like a value (its cells are cut already, but its rules and bars
# still add columns).
proc ::kem::format::Nested {kind value options} {
    if {$kind eq "tuple"} {
        set heading [::kem::tuple heading $value]
        set columns [lmap a [::kem::tuple attributes $value] {
            list [::kem::tuple extract $value $a]
        }]
        set count 1
    } else {
        set heading [::kem::relation heading $value]
        set columns [lmap a [::kem::relation attributes $value] {
            ::kem::relation list $value $a
        }]
        set count [::kem::relation cardinality $value]
    }
    lassign [Draw $heading $columns $count $options {}] lines width
    set limit [dict get $options -width]
    if {$limit > 0 && $width > $limit} {
        variable Borders
        set ellipsis [dict get $Borders [dict get $options -border] more]
        return [lmap line $lines {Clip $line $width $limit $ellipsis}]
    }
    lmap line $lines {list $line $width}
}

# Reads the options of a text table.
proc ::kem::format::TableOptions {usage words} {
    set options [Options $usage {
        -border ascii -count 1 -descending 0 -sort {} -title {} -types 0 -width 0
    } $words]
    dict set options -border [tcl::prefix match -message border {ascii box} \
        [dict get $options -border]]
    foreach option {-count -types} {
        dict set options $option [Bool $option [dict get $options $option]]
    }
    set width [dict get $options -width]
    if {![string is integer -strict $width] || ($width != 0 && $width < 4)} {
        Fail BAD_OPTION "expected 0 or an integer of at least 4 for -width but got \"$width\"" \
            -width $width
    }
    return $options
}

# The whole text of a table: title, table and the count of tuples.
proc ::kem::format::TableText {relation options marks footer} {
    set count [::kem::relation cardinality $relation]
    set columns [SortedColumns $relation $options]
    lassign [Draw [::kem::relation heading $relation] $columns $count $options $marks] lines
    set title [dict get $options -title]
    if {$title ne ""} {
        # control characters escaped as in the cells
        set lines [linsert $lines 0 {*}[lmap pair [TextCell $title 0 {}] {lindex $pair 0}]]
    }
    if {[dict get $options -count]} {
        set footer [linsert $footer 0 [expr {$count == 1 ? "1 tuple" : "$count tuples"}]]
    }
    if {[llength $footer]} {
        lappend lines [join $footer ", "]
    }
    join $lines \n
}

proc ::kem::format::Table {args} {
    set usage "kem::format table relation ?-option value ...?"
    if {![llength $args]} {WrongArgs $usage}
    set options [TableOptions $usage [lrange $args 1 end]]
    TableText [lindex $args 0] $options {} {}
}

proc ::kem::format::Relvar {args} {
    set usage "kem::format relvar relvarName ?-option value ...?"
    if {![llength $args]} {WrongArgs $usage}
    set options [TableOptions $usage [lrange $args 1 end]]
    # Names are looked up in the caller's namespace (an ensemble adds no frame).
    set name [uplevel 1 [list ::kem::relvar path [lindex $args 0]]]
    set value [::kem::relvar set $name]
    set identifiers [::kem::relvar identifiers $name]
    set marks {}
    set legend {}
    set n 0
    foreach id $identifiers {
        set mark [expr {[llength $identifiers] == 1 ? "*" : "*[incr n]"}]
        foreach attr $id {dict append marks $attr " $mark"}
        lappend legend "$mark ([join $id {, }])"
    }
    if {[dict get $options -title] eq ""} {
        dict set options -title $name
    }
    set footer [list "identifier[expr {[llength $identifiers] == 1 ? "" : "s"}]\
        [join $legend {, }]"]
    TableText $value $options $marks $footer
}

# --- HTML ------------------------------------------------------------------------------------

# Text escaped for HTML content and attribute values.
proc ::kem::format::Escape {text} {
    string map {& &amp; < &lt; > &gt; \" &quot; ' &#39;} $text
}

# The CSS classes of a column of the given type.
proc ::kem::format::HtmlClass {type} {
    set kind [Kind $type]
    switch -exact -- $kind {
        number {return "kem-[lindex $type 0] kem-number"}
        tuple - relation {return kem-$kind}
        default {return kem-[lindex $type 0]}
    }
}

# An HTML table of a heading and its columns.
proc ::kem::format::HtmlTable {heading columns count options class} {
    set html "<table class=\"[Escape $class]\">"
    if {[dict get $options -title] ne ""} {
        append html "<caption>[Escape [dict get $options -title]]</caption>"
        dict set options -title {}
    }
    set types [dict get $options -types]
    append html "<thead><tr>"
    set classes {}
    set kinds {}
    foreach {name type} $heading {
        set c [HtmlClass $type]
        lappend classes $c
        lappend kinds [Kind $type]
        append html "<th class=\"$c\">[Escape $name]"
        if {$types} {
            set word [expr {[Kind $type] in {tuple relation} ? [lindex $type 0] : $type}]
            append html "<br><span class=\"kem-type\">[Escape $word]</span>"
        }
        append html "</th>"
    }
    if {![llength $heading]} {
        append html "<th class=\"kem-none\">(no attributes)</th>"
    }
    append html "</tr></thead><tbody>"
    if {$count == 0} {
        set span [expr {max(1, [llength $heading] / 2)}]
        append html "<tr><td class=\"kem-empty\" colspan=\"$span\">(no tuples)</td></tr>"
    } elseif {![llength $heading]} {
        append html "<tr><td class=\"kem-none\"></td></tr>"
    } else {
        set n [llength $columns]
        set rows [apply [RowLoop $n "list [RowVars $n]"] $columns {}]
        foreach row $rows {
            append html "<tr>"
            foreach value $row c $classes kind $kinds {
                append html "<td class=\"$c\">"
                switch -exact -- $kind {
                    tuple {
                        set attrs [::kem::tuple attributes $value]
                        append html [HtmlTable [::kem::tuple heading $value] \
                            [lmap a $attrs {list [::kem::tuple extract $value $a]}] 1 \
                            $options "kem kem-nested"]
                    }
                    relation {
                        append html [HtmlTable [::kem::relation heading $value] \
                            [lmap a [::kem::relation attributes $value] {
                                ::kem::relation list $value $a
                            }] [::kem::relation cardinality $value] $options "kem kem-nested"]
                    }
                    default {append html [Escape $value]}
                }
                append html "</td>"
            }
            append html "</tr>\n"
        }
    }
    append html "</tbody></table>"
}

proc ::kem::format::Html {args} {
    set usage "kem::format html relation ?-option value ...?"
    if {![llength $args]} {WrongArgs $usage}
    set options [Options $usage {
        -class kem -descending 0 -document 0 -sort {} -title {} -types 0
    } [lrange $args 1 end]]
    foreach option {-document -types} {
        dict set options $option [Bool $option [dict get $options $option]]
    }
    set relation [lindex $args 0]
    set table [HtmlTable [::kem::relation heading $relation] \
        [SortedColumns $relation $options] [::kem::relation cardinality $relation] \
        $options [dict get $options -class]]
    if {![dict get $options -document]} {
        return $table
    }
    set title [dict get $options -title]
    if {$title eq ""} {set title relation}
    string cat "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" \
        "<title>[Escape $title]</title>\n<style>\n" \
        "table.kem {border-collapse: collapse; font-family: sans-serif}\n" \
        "table.kem th, table.kem td {border: 1px solid #999; padding: 2px 6px;\
            vertical-align: top; text-align: left; white-space: pre-wrap}\n" \
        "table.kem .kem-number {text-align: right}\n" \
        "table.kem .kem-type {font-weight: normal; font-size: smaller; color: #555}\n" \
        "</style></head><body>\n" $table "\n</body></html>\n"
}

# --- CSV -------------------------------------------------------------------------------------

# The regular expression that finds, in a field, a character that makes it quoted: the
# separator, a quote or a line end. The separator is written as a \u escape, so that no
# character (a "-" or "]" in the bracket, a backslash) has a meaning of its own there.
proc ::kem::format::QuotePattern {sep} {
    format {["\r\n\u%04x]} [scan $sep %c]
}

# One CSV record of a list of values: a field that holds the separator, a quote or a line
# end is quoted, its quotes doubled; the others are written as they are. pattern is the
# QuotePattern of the separator.
proc ::kem::format::JoinRecord {values sep pattern} {
    join [lmap value $values {
        if {[regexp $pattern $value]} {
            string cat \" [string map {\" \"\"} $value] \"
        } else {
            set value
        }
    }] $sep
}

# The fields of a CSV record, the reverse of JoinRecord: a field that begins with a quote
# runs to the next quote not doubled, which must end the record or be followed by the
# separator; in any other field a quote is a character like the others. Returns the list of
# fields, or the code "open" when a quoted field is still open at the end of the text (the
# record goes on on the next line), or "after" when text follows the closing quote.
proc ::kem::format::SplitRecord {line sep} {
    if {[string first \" $line] < 0} {
        return [list fields [split $line $sep]]
    }
    set fields {}
    set n [string length $line]
    set p 0
    while 1 {
        if {[string index $line $p] eq "\""} {
            set value {}
            incr p
            while 1 {
                set q [string first \" $line $p]
                if {$q < 0} {
                    return open
                }
                append value [string range $line $p [expr {$q - 1}]]
                set p [expr {$q + 1}]
                if {[string index $line $p] ne "\""} break
                append value \"
                incr p
            }
            lappend fields $value
            if {$p >= $n} {
                return [list fields $fields]
            }
            if {[string index $line $p] ne $sep} {
                return after
            }
            incr p
        } else {
            set s [string first $sep $line $p]
            if {$s < 0} {
                lappend fields [string range $line $p end]
                return [list fields $fields]
            }
            lappend fields [string range $line $p [expr {$s - 1}]]
            set p [expr {$s + 1}]
        }
    }
}

proc ::kem::format::Csv {args} {
    set usage "kem::format csv relation ?-option value ...?"
    if {![llength $args]} {WrongArgs $usage}
    set options [Options $usage {
        -channel {} -descending 0 -encoding utf-8 -file {} -header 1 -separator , -sort {}
    } [lrange $args 1 end]]
    set header [Bool -header [dict get $options -header]]
    set sep [Char -separator [dict get $options -separator]]
    set relation [lindex $args 0]
    set heading [::kem::relation heading $relation]
    if {![llength $heading]} {
        Fail CSV_DEGREE "a relation without attributes has no CSV form"
    }
    set columns [SortedColumns $relation $options]
    # Nested values are written as in a relation's text: a tuple as its name-value list, a
    # relation as its body.
    set columns [lmap {name type} $heading column $columns {
        if {[Kind $type] in {tuple relation}} {
            lmap value $column {lindex $value 1}
        } else {
            set column
        }
    }]
    set n [llength $columns]
    if {$n == 1} {
        # A lone empty field would be an empty line, which the reader skips: quote it.
        set script {apply {{line} {if {$line eq ""} {return {""}} else {return $line}}} \
            [::kem::format::JoinRecord [list $v0] {*}$arg]}
    } else {
        set script "::kem::format::JoinRecord \[list [RowVars $n]\] {*}\$arg"
    }
    set joinArgs [list $sep [QuotePattern $sep]]
    set chan [dict get $options -channel]
    set file [dict get $options -file]
    if {$chan ne "" && $file ne ""} {
        Fail BAD_OPTION "-channel and -file cannot both be given" -channel
    }
    if {$chan eq "" && $file eq ""} {
        set lines [apply [RowLoop $n $script] $columns $joinArgs]
        if {$header} {
            set lines [linsert $lines 0 [JoinRecord [dict keys $heading] {*}$joinArgs]]
        }
        if {![llength $lines]} {
            return ""
        }
        return [join $lines \n]\n
    }
    if {$file ne ""} {
        set chan [open $file w]
    }
    try {
        if {$file ne ""} {
            fconfigure $chan -encoding [dict get $options -encoding]
        }
        if {$header} {
            puts $chan [JoinRecord [dict keys $heading] {*}$joinArgs]
        }
        # Written in slices, so that the text of a slice is all that is held at once.
        set total [llength [lindex $columns 0]]
        for {set first 0} {$first < $total} {incr first 10000} {
            set last [expr {$first + 9999}]
            set slice [lmap column $columns {lrange $column $first $last}]
            puts $chan [join [apply [RowLoop $n $script] $slice $joinArgs] \n]
        }
    } finally {
        if {$file ne ""} {
            close $chan
        }
    }
    return
}

# The index of the first value list of rows that makes "relation table heading" fail: the
# shortest failing prefix, by bisection (the whole list is known to fail).
proc ::kem::format::FirstBad {build rows} {
    set lo 0
    set hi [expr {[llength $rows] - 1}]
    while {$lo < $hi} {
        set mid [expr {($lo + $hi) / 2}]
        if {[catch {{*}$build [lrange $rows 0 $mid]}]} {
            set hi $mid
        } else {
            set lo [expr {$mid + 1}]
        }
    }
    return $lo
}

# Explains why building a relation from rows failed, naming the place of the record that
# made it fail (place is a command prefix that takes an index and returns for example
# "line 7"): a value not of its attribute's type, or a repeated tuple. Returns normally when
# neither explains it.
proc ::kem::format::Explain {prefix heading build rows place} {
    set bad [FirstBad $build $rows]
    set row [lindex $rows $bad]
    # CSV rows are value lists, JSON rows name-value lists in heading order
    set values [expr {$prefix eq "JSON" ? [dict values $row] : $row}]
    set col 0
    foreach {name type} $heading value $values {
        incr col
        if {[catch {::kem::tuple create [list $name $type] [list $name $value]}]} {
            set where [{*}$place $bad]
            Fail ${prefix}_VALUE "$where, column $col ($name): \"$value\" is not a valid\
                [expr {[llength $type] > 1 ? [lindex $type 0] : $type}] value" \
                {*}$where column $col attribute $name value $value
        }
    }
    for {set j 0} {$j < $bad} {incr j} {
        if {[catch {{*}$build [list [lindex $rows $j] $row]}]} {
            set where [{*}$place $bad]
            set earlier [{*}$place $j]
            Fail ${prefix}_DUPLICATE "$where repeats the tuple of $earlier" \
                {*}$where previous [lindex $earlier end]
        }
    }
}

proc ::kem::format::FromCsv {args} {
    set usage "kem::format fromcsv ?-option value ...?"
    set options [Options $usage {
        -channel {} -encoding utf-8 -file {} -header {} -heading {} -separator , -string {}
        -types {}
    } $args]
    set sep [Char -separator [dict get $options -separator]]
    set given [dict get $options given]
    set heading [dict get $options -heading]
    set types [dict get $options -types]
    set header [dict get $options -header]
    set hasHeading [expr {"-heading" in $given}]
    if {$hasHeading && "-types" in $given} {
        Fail BAD_OPTION "-heading and -types cannot both be given" -types
    }
    if {"-header" ni $given} {
        set header [expr {!$hasHeading}]
    }
    set header [Bool -header $header]
    if {!$header && !$hasHeading} {
        Fail BAD_OPTION "without a header row the -heading option is needed" -heading
    }
    if {$hasHeading} {
        # Let the library check the heading (and report a bad one its own way).
        set heading [::kem::relation heading [::kem::relation table $heading]]
        if {![llength $heading]} {
            Fail CSV_DEGREE "a relation without attributes has no CSV form"
        }
    }
    if {[llength $types] % 2} {
        Fail BAD_OPTION "-types needs a list of attribute names and types" -types $types
    }
    set sources [lmap option {-string -file -channel} {
        if {$option ni $given} continue
        set option
    }]
    if {[llength $sources] != 1} {
        Fail BAD_OPTION "exactly one of -string, -file and -channel must be given" \
            {*}$sources
    }

    set chan {}
    set lines {}
    switch -exact -- [lindex $sources 0] {
        -string {
            set lines [split [dict get $options -string] \n]
        }
        -file {
            set chan [open [dict get $options -file] r]
        }
        -channel {
            set chan [dict get $options -channel]
        }
    }
    try {
        if {[dict get $options -file] ne ""} {
            # Line ends are read as they are: a CR LF that ends a record is taken apart below,
            # one inside a quoted field is part of the value.
            fconfigure $chan -encoding [dict get $options -encoding] -buffersize 1048576 \
                -translation lf
        }
        lassign [ReadCsv $chan $lines $sep $header $heading $types] heading rows jumps order
    } finally {
        if {[dict get $options -file] ne ""} {
            close $chan
        }
    }
    unset lines
    if {[catch {::kem::relation table $heading {*}$rows} relation errorOptions]} {
        Explain CSV $heading [list apply {{heading rows} {
            ::kem::relation table $heading {*}$rows
        }} $heading] $rows [list ::kem::format::RecordLine $jumps]
        return -options $errorOptions $relation
    }
    if {$order ne ""} {
        set relation [::kem::relation project $relation {*}$order]
    }
    return $relation
}

# Reads the records of CSV text from a channel, or from a list of lines when chan is empty,
# skipping empty lines; a quoted field may span lines. The first record is the header when
# header is 1. Returns the heading of the columns in the file's order, the value lists, the
# jumps that give the first line of each (see RecordLine), and the attribute order of the heading asked for when
# the file's order differs (empty otherwise).
proc ::kem::format::ReadCsv {chan lines sep header heading types} {
    set rows {}
    # The first line of each record: where it is not the line after the previous record's
    # first line (a record of several lines, an empty line), a pair of index and line.
    set jumps {}
    set expected -1
    set order {}
    set degree [expr {[llength $heading] / 2}]
    set lineNo 0
    set i 0
    set n [llength $lines]
    while 1 {
        if {$chan ne ""} {
            if {[gets $chan line] < 0} break
        } else {
            if {$i >= $n} break
            set line [lindex $lines $i]
            incr i
        }
        incr lineNo
        if {$line eq ""} continue
        set start $lineNo
        while 1 {
            # A CR that ends the line ends the record (CR LF), unless a quoted field is
            # still open: then it is part of the value.
            set record $line
            if {[string index $record end] eq "\r"} {
                set record [string range $record 0 end-1]
            }
            set split [SplitRecord $record $sep]
            if {[lindex $split 0] eq "fields"} break
            if {$split eq "after"} {
                Fail CSV_QUOTE "line $start: text after the closing quote of a field" \
                    line $start
            }
            # Only a quote can close the open field: take lines up to one that holds one.
            while 1 {
                if {$chan ne ""} {
                    set more [gets $chan next]
                } elseif {$i < $n} {
                    set next [lindex $lines $i]
                    incr i
                    set more 1
                } else {
                    set more -1
                }
                if {$more < 0} {
                    Fail CSV_QUOTE "line $start: quoted field not closed at the end of the\
                        text" line $start
                }
                incr lineNo
                append line \n $next
                if {[string first \" $next] >= 0} break
            }
        }
        if {$record eq ""} continue
        set fields [lindex $split 1]
        if {[llength $fields] != $degree || $header} {
            if {$header} {
                set header 0
                lassign [HeaderHeading $fields $start $heading $types] heading order
                set degree [llength $fields]
                continue
            }
            Fail CSV_COLUMNS "line $start: [llength $fields] field[expr {
                [llength $fields] == 1 ? "" : "s"}] where $degree [expr {
                $degree == 1 ? "is" : "are"}] expected" line $start
        }
        if {$start != $expected} {
            lappend jumps [llength $rows] $start
        }
        lappend rows $fields
        set expected [expr {$start + 1}]
    }
    if {$header} {
        Fail CSV_HEADER "no header row: the text is empty"
    }
    list $heading $rows $jumps $order
}

# The place of the record of the given index, "line N", from the jumps that ReadCsv returns.
proc ::kem::format::RecordLine {jumps index} {
    set line 0
    foreach {first start} $jumps {
        if {$first > $index} break
        set line [expr {$start + $index - $first}]
    }
    list line $line
}

# The heading of a file's columns from its header row: the heading given, in the header's
# order, or the header's names with the types given (string by default). Returns that heading
# and the attribute order of the given heading when it differs from the file's.
proc ::kem::format::HeaderHeading {names line heading types} {
    if {[llength [lsort -unique $names]] != [llength $names]} {
        Fail CSV_HEADER "line $line: the header row names an attribute twice" line $line
    }
    if {$heading ne ""} {
        set wanted [dict keys $heading]
        if {[lsort $names] ne [lsort $wanted]} {
            Fail CSV_HEADER "line $line: the header row names [list $names], the heading\
                [list $wanted]" line $line
        }
        set fileHeading [concat {*}[lmap name $names {list $name [dict get $heading $name]}]]
        return [list $fileHeading [expr {$names eq $wanted ? "" : $wanted}]]
    }
    foreach name [dict keys $types] {
        if {$name ni $names} {
            Fail CSV_HEADER "line $line: -types names \"$name\", which the header row does not"\
                line $line
        }
    }
    set fileHeading [concat {*}[lmap name $names {
        list $name [expr {[dict exists $types $name] ? [dict get $types $name] : "string"}]
    }]]
    # Let the library check the heading (and report a bad one its own way).
    ::kem::relation table $fileHeading
    return [list $fileHeading {}]
}

# --- JSON ------------------------------------------------------------------------------------

# The JSON text of a value of the given type; a Tuple- or Relation-typed value is given as it
# is inside a tuple: a tuple as its name-value list, a relation as its list of them.
proc ::kem::format::JsonValue {type value} {
    switch -exact -- [Kind $type] {
        number {
            if {$value eq ""} {return null}
            if {[lindex $type 0] ne "double"} {
                # decimal digits, whatever the notation (0x1F, 007) of the stored text
                return [expr {$value + 0}]
            }
            set d [expr {double($value)}]
            if {$d != $d || $d == Inf || $d == -Inf} {
                # JSON has no infinities and no NaN: written as strings, read back as doubles
                return [::json::write string $value]
            }
            return $d
        }
        boolean {
            if {$value eq ""} {return null}
            return [expr {$value ? "true" : "false"}]
        }
        tuple {
            return [JsonTuple [lindex $type 1] $value]
        }
        relation {
            set heading [lindex $type 1]
            return [::json::write array {*}[lmap t $value {JsonTuple $heading $t}]]
        }
        default {
            return [::json::write string $value]
        }
    }
}

# The JSON object of a tuple, from its heading and its name-value list.
proc ::kem::format::JsonTuple {heading values} {
    ::json::write object {*}[concat {*}[lmap {name type} $heading {
        list $name [JsonValue $type [dict get $values $name]]
    }]]
}

proc ::kem::format::Json {args} {
    set usage "kem::format json relation ?-option value ...?"
    if {![llength $args]} {WrongArgs $usage}
    set options [Options $usage {-descending 0 -indent 0 -sort {}} [lrange $args 1 end]]
    set indent [Bool -indent [dict get $options -indent]]
    set relation [lindex $args 0]
    set heading [::kem::relation heading $relation]
    set columns [SortedColumns $relation $options]
    if {![llength $heading]} {
        set rows [lrepeat [::kem::relation cardinality $relation] {}]
    } else {
        set n [llength $columns]
        set rows [apply [RowLoop $n "list [RowVars $n]"] $columns {}]
    }
    # json::write keeps its layout settings globally: set them for this call only.
    set wasIndented [::json::write indented]
    set wasAligned [::json::write aligned]
    try {
        ::json::write indented $indent
        ::json::write aligned $indent
        set nested [lmap {name type} $heading {expr {[Kind $type] in {tuple relation}}}]
        ::json::write array {*}[lmap row $rows {
            ::json::write object {*}[concat {*}[lmap {name type} $heading value $row \
                    isNested $nested {
                # a nested value from relation list is a whole value: heading and body
                if {$isNested} {set value [lindex $value 1]}
                list $name [JsonValue $type $value]
            }]]
        }]
    } finally {
        ::json::write indented $wasIndented
        ::json::write aligned $wasAligned
    }
}

# Parses JSON text into a tree of nodes, each a pair of kind and content: {object {name node
# ...}} (the members in their order, names decoded), {array {node ...}}, {string text},
# {number text} (as written) and {literal true|false|null}. Text that is not exactly one JSON
# value, with blanks around it, fails with JSON_SYNTAX.
#
# One regexp cuts the whole text into tokens, each after its blanks: a string, a number, a
# literal, or any other single character (punctuation, or a character no token begins with,
# which the parser then refuses). A loop with an explicit stack of the open objects and arrays
# then reads them, so that no procedure is called per value.
proc ::kem::format::JsonParse {text} {
    variable JsonToken
    set tokens [regexp -all -inline $JsonToken $text]
    set n [llength $tokens]
    # The innermost open container: its kind (empty at the top) and its items; the stack holds
    # the kinds and items of those around it.
    set kind {}
    set items {}
    set stack {}
    # What may come next: value, first (a value or the end of an empty array), key, keyfirst
    # (a name or the end of an empty object), colon, sep (a comma or the closing bracket) or
    # end.
    set state value
    for {set t 1} {$t < $n} {incr t 2} {
        set token [lindex $tokens $t]
        set node {}
        switch -exact -- $state {
            value - first {
                switch -exact -- [string index $token 0] {
                    "\{" {
                        lappend stack $kind $items
                        set kind object
                        set items {}
                        set state keyfirst
                        continue
                    }
                    "\[" {
                        lappend stack $kind $items
                        set kind array
                        set items {}
                        set state first
                        continue
                    }
                    "\]" {
                        if {$state ne "first"} {
                            JsonSyntax $text [JsonPosition $tokens $t] "expected a value"
                        }
                        set node [list array $items]
                    }
                    "\"" {
                        set node [list string [JsonString $text $tokens $t]]
                    }
                    default {
                        if {$token in {true false null}} {
                            set node [list literal $token]
                        } elseif {[string is digit [string index $token end]]} {
                            set node [list number $token]
                        } else {
                            JsonSyntax $text [JsonPosition $tokens $t] "expected a value"
                        }
                    }
                }
            }
            key - keyfirst {
                if {$token eq "\}" && $state eq "keyfirst"} {
                    set node [list object $items]
                } elseif {[string index $token 0] eq "\""} {
                    lappend items [JsonString $text $tokens $t]
                    set state colon
                    continue
                } else {
                    JsonSyntax $text [JsonPosition $tokens $t] "expected a member name"
                }
            }
            colon {
                if {$token ne ":"} {
                    JsonSyntax $text [JsonPosition $tokens $t] "expected \":\""
                }
                set state value
                continue
            }
            sep {
                if {$token eq ","} {
                    set state [expr {$kind eq "object" ? "key" : "value"}]
                    continue
                }
                set close [expr {$kind eq "object" ? "\}" : "\]"}]
                if {$token ne $close} {
                    JsonSyntax $text [JsonPosition $tokens $t] "expected \",\" or \"$close\""
                }
                set node [list $kind $items]
            }
            end {
                # (blanks at the very end come as a token of their own)
                if {[string trim $token " \t\n\r"] ne ""} {
                    JsonSyntax $text [JsonPosition $tokens $t] "text after the JSON value"
                }
                continue
            }
        }
        if {[lindex $node 0] eq $kind && $state ni {value key colon}} {
            # a container closed: back to the one around it
            set items [lindex $stack end]
            set kind [lindex $stack end-1]
            set stack [lrange $stack 0 end-2]
        }
        if {$kind eq ""} {
            set result $node
            set state end
        } else {
            lappend items $node
            set state sep
        }
    }
    if {$state ne "end"} {
        set close [expr {$kind eq "object" ? "\}" : "\]"}]
        JsonSyntax $text [string length $text] [dict get [list \
            value "expected a value" first "expected a value" key "expected a member name" \
            keyfirst "expected a member name" colon "expected \":\"" \
            sep "expected \",\" or \"$close\""] $state]
    }
    return $result
}

# Raises JSON_SYNTAX for the character index pos of the text.
proc ::kem::format::JsonSyntax {text pos message} {
    if {$pos >= [string length $text]} {
        Fail JSON_SYNTAX "not valid JSON: $message at the end of the text" position $pos
    }
    Fail JSON_SYNTAX "not valid JSON: $message at position $pos" position $pos
}

# The character index of the token at index t of JsonParse's token list.
proc ::kem::format::JsonPosition {tokens t} {
    set pos 0
    for {set i 0} {$i < $t - 1} {incr i 2} {
        incr pos [string length [lindex $tokens $i]]
    }
    expr {$pos + [string length [lindex $tokens [expr {$t - 1}]]]
        - [string length [lindex $tokens $t]]}
}

# The text of the string token at index t of JsonParse's token list. Every backslash must
# start one of JSON's escapes, which are also Tcl's: subst (backslashes only) decodes them.
proc ::kem::format::JsonString {text tokens t} {
    set token [lindex $tokens $t]
    if {[string length $token] < 2} {
        # a quote that begins no string: not closed, or a control character inside
        JsonSyntax $text [JsonPosition $tokens $t] "bad string"
    }
    set raw [string range $token 1 end-1]
    if {[string first \\ $raw] < 0} {
        return $raw
    }
    if {[regexp {\\(?:[^"\\/bfnrtu]|u(?![0-9a-fA-F]{4}))} $raw]} {
        JsonSyntax $text [JsonPosition $tokens $t] "bad escape in a string"
    }
    subst -nocommands -novariables $raw
}

# A word for the kind of a JSON node, for messages.
proc ::kem::format::JsonKind {node} {
    switch -exact -- [lindex $node 0] {
        object {return "an object"}
        array {return "an array"}
        string {return "a string"}
        number {return "a number"}
        default {return [lindex $node 1]}
    }
}

# The name-value list of a tuple of the given heading from a JSON object node; where names
# the place ("element 3", "element 3, attribute Pets, element 1") for errors.
proc ::kem::format::JsonToTuple {heading node where} {
    if {[lindex $node 0] ne "object"} {
        Fail JSON_SHAPE "$where is not an object" at $where
    }
    set object {}
    foreach {name value} [lindex $node 1] {
        if {![dict exists $heading $name]} {
            Fail JSON_ATTRS "$where has the unknown attribute \"$name\"" at $where attribute $name
        }
        if {[dict exists $object $name]} {
            Fail JSON_ATTRS "$where has the attribute \"$name\" twice" at $where attribute $name
        }
        dict set object $name $value
    }
    concat {*}[lmap {name type} $heading {
        if {![dict exists $object $name]} {
            Fail JSON_ATTRS "$where has no attribute \"$name\"" at $where attribute $name
        }
        list $name [JsonToValue $type [dict get $object $name] "$where, attribute $name"]
    }]
}

# A value of the given type from its JSON node. A scalar attribute takes a string, a number
# or a literal (null is the empty value of a number or boolean, the text "null" otherwise),
# never an object or an array; the library then checks the text against the type.
proc ::kem::format::JsonToValue {type node where} {
    lassign $node kind content
    switch -exact -- [Kind $type] {
        tuple {
            return [JsonToTuple [lindex $type 1] $node $where]
        }
        relation {
            if {$kind ne "array"} {
                Fail JSON_SHAPE "$where is not an array" at $where
            }
            set i 0
            return [lmap element $content {
                JsonToTuple [lindex $type 1] $element "$where, element [incr i]"
            }]
        }
        number - boolean {
            if {$node eq {literal null}} {return ""}
        }
    }
    if {$kind in {object array}} {
        Fail JSON_SHAPE "$where is [JsonKind $node], not a value of type $type" at $where
    }
    return $content
}

proc ::kem::format::FromJson {args} {
    if {[llength $args] != 2} {
        WrongArgs "kem::format fromjson heading json"
    }
    lassign $args heading text
    # Let the library check the heading (and report a bad one its own way).
    set heading [::kem::relation heading [::kem::relation table $heading]]
    set data [JsonParse $text]
    if {[lindex $data 0] ne "array"} {
        Fail JSON_SHAPE "the JSON text is not an array"
    }
    set i 0
    set tuples [lmap element [lindex $data 1] {
        JsonToTuple $heading $element "element [incr i]"
    }]
    if {[catch {::kem::relation create $heading {*}$tuples} relation errorOptions]} {
        Explain JSON $heading [list apply {{heading tuples} {
            ::kem::relation create $heading {*}$tuples
        }} $heading] $tuples [list apply {{i} {list element [expr {$i + 1}]}}]
        return -options $errorOptions $relation
    }
    return $relation
}
