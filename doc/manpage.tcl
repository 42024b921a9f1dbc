# manpage.tcl: the manual pages of kem, made from the Markdown pages of doc/ (and the overview
# from README.md), so that the Markdown stays the one text of each.
#
#   tclsh doc/manpage.tcl man|html name source.md output
#
# name is the page's name (kem::relation, kem). A page keeps the conventions of Tcl's own
# manual pages: NAME, SYNOPSIS, DESCRIPTION (each section and subcommand of the Markdown page
# an entry of its own), ERRORS, EXAMPLES, SEE ALSO. The Markdown that the pages use is read:
# headings, paragraphs, fenced code, tables, lists, inline code, emphasis and links.

namespace eval manpage {
    # Every page, for SEE ALSO.
    variable pages {kem kem::tuple kem::relation kem::relvar kem::sql kem::format kem::errors}
}

# ---------------------------------------------------------------------------------------------
# Reading Markdown into blocks
# ---------------------------------------------------------------------------------------------

# The blocks of a Markdown text: a list of {kind ...}: {heading level text}, {para text},
# {code lines}, {table rows} (each row a list of cells), {list ordered items}.
proc manpage::blocks {text} {
    set lines [split $text \n]
    set blocks {}
    set n [llength $lines]
    for {set i 0} {$i < $n} {} {
        set line [lindex $lines $i]
        if {[string trim $line] eq ""} {incr i; continue}
        if {[regexp {^(#+)\s+(.*)$} $line -> hashes title]} {
            lappend blocks [list heading [string length $hashes] $title]
            incr i
            continue
        }
        if {[string match "```*" $line]} {
            set code {}
            for {incr i} {$i < $n && ![string match "```*" [lindex $lines $i]]} {incr i} {
                lappend code [lindex $lines $i]
            }
            incr i
            lappend blocks [list code $code]
            continue
        }
        if {[string match "|*" $line]} {
            set rows {}
            for {} {$i < $n && [string match "|*" [lindex $lines $i]]} {incr i} {
                set row [lindex $lines $i]
                # the line under the header row
                if {[regexp {^\|[\s:|-]+\|?\s*$} $row]} continue
                lappend rows [cells $row]
            }
            lappend blocks [list table $rows]
            continue
        }
        if {[regexp {^(\s*)([-*]|\d+\.)\s+} $line -> indent marker]} {
            set ordered [string is digit [string index $marker 0]]
            set items {}
            set depth [string length $indent]
            while {$i < $n} {
                set l [lindex $lines $i]
                if {[regexp {^(\s*)([-*]|\d+\.)\s+(.*)$} $l -> ind mark rest]
                        && [string length $ind] <= $depth} {
                    lappend items $rest
                } elseif {[string trim $l] ne "" && [regexp {^\s+} $l] && [llength $items]} {
                    # a continuation line, or an item of a list within (flattened)
                    regsub {^\s*([-*]|\d+\.)\s+} [string trim $l] {} t
                    if {[regexp {^\s*([-*]|\d+\.)\s+} $l]} {
                        lappend items $t
                    } else {
                        lset items end "[lindex $items end] $t"
                    }
                } else {
                    break
                }
                incr i
            }
            lappend blocks [list list $ordered $items]
            continue
        }
        set para {}
        while {$i < $n} {
            set l [lindex $lines $i]
            if {[string trim $l] eq "" || [regexp {^(#+\s|```|\|)} $l]
                    || [regexp {^\s*([-*]|\d+\.)\s+} $l]} break
            lappend para [string trim $l]
            incr i
        }
        lappend blocks [list para [join $para " "]]
    }
    return $blocks
}

# The cells of a table row "| a | b |" (a "\|" is a bar within a cell).
proc manpage::cells {row} {
    set row [string map {\\| \x01} [string trim $row]]
    set row [string trim $row |]
    lmap c [split $row |] {string map {\x01 |} [string trim $c]}
}

# ---------------------------------------------------------------------------------------------
# The sections of a page
# ---------------------------------------------------------------------------------------------

# Splits a page's blocks into {title sections}: the title (of its level-1 heading) and a list
# of {name blocks} per level-2 section (the blocks before the first one under "").
proc manpage::sections {blocks} {
    set title ""
    set sections {}
    set name ""
    set current {}
    foreach b $blocks {
        if {[lindex $b 0] eq "heading" && [lindex $b 1] == 1} {
            set title [lindex $b 2]
        } elseif {[lindex $b 0] eq "heading" && [lindex $b 1] == 2} {
            lappend sections [list $name $current]
            set name [lindex $b 2]
            set current {}
        } else {
            lappend current $b
        }
    }
    lappend sections [list $name $current]
    return [list $title $sections]
}

# The page of name from the blocks of its Markdown: a list of {section blocks} in the order
# of Tcl's pages, each block's headings being entries of the section.
proc manpage::page {name blocks} {
    variable pages
    lassign [sections $blocks] title sections
    # "relation — operators on relation values": the summary after the dash
    set summary $title
    regexp {^.*? — (.*)$} $title -> summary
    regsub -all {`} $summary {} summary
    set synopsis {}
    set description {}
    set errors {}
    set examples {}
    foreach s $sections {
        lassign $s sname sblocks
        switch -- $sname {
            Synopsis {set synopsis $sblocks}
            Errors {set errors $sblocks}
            "" {lappend description {*}$sblocks}
            default {
                if {$sname eq "Sample data"} {set examples $sblocks}
                lappend description [list heading 2 $sname] {*}$sblocks
            }
        }
    }
    if {![llength $examples]} {
        # the page's first example
        foreach b $description {
            if {[lindex $b 0] eq "code"} {set examples [list $b]; break}
        }
    }
    if {![llength $synopsis]} {
        set synopsis [list [list code [list "package require kem" "namespace import ::kem::*"]]]
    }
    set see [lmap p $pages {expr {$p eq $name ? [continue] : "`$p`"}}]
    return [list $summary [list \
        NAME [list [list name $name $summary]] \
        SYNOPSIS $synopsis \
        DESCRIPTION $description \
        ERRORS [expr {[llength $errors] ? $errors
            : $name eq "kem::errors" ? [list [list para \
                "The tables of DESCRIPTION are every error of the library and its packages."]]
            : [list [list para "The errors of every command are in `kem::errors`."]]}] \
        EXAMPLES $examples \
        "SEE ALSO" [list [list para [join $see ", "]]]]]
}

# ---------------------------------------------------------------------------------------------
# Writing nroff
# ---------------------------------------------------------------------------------------------

# Text for nroff: escapes, then inline code and emphasis as bold and italic, links as their text.
proc manpage::inlineMan {text} {
    set text [string map {\\ \\e} $text]
    regsub -all {\[([^\]]*)\]\([^)]*\)} $text {\1} text
    regsub -all {`([^`]*)`} $text "\\\\fB\\1\\\\fR" text
    regsub -all {\*\*([^*]+)\*\*} $text "\\\\fB\\1\\\\fR" text
    regsub -all {(^|[^\w*])\*([^*\s][^*]*)\*} $text "\\1\\\\fI\\2\\\\fR" text
    set text [string map {- \\-} $text]
    return $text
}

# A line of text that nroff must not read as a request.
proc manpage::lineMan {text} {
    if {[regexp {^[.']} $text]} {set text "\\&$text"}
    return $text
}

proc manpage::blockMan {b} {
    set out {}
    switch -- [lindex $b 0] {
        heading {
            lappend out ".SS \"[string map {\" \\(dq} [inlineMan [lindex $b 2]]]\""
        }
        para {lappend out .PP [lineMan [inlineMan [lindex $b 1]]]}
        name {lappend out "[lindex $b 1] \\- [inlineMan [lindex $b 2]]"}
        code {
            lappend out .PP .RS .nf
            foreach l [lindex $b 1] {
                lappend out [lineMan [string map {- \\- \\ \\e} $l]]
            }
            lappend out .fi .RE
        }
        list {
            lassign $b - ordered items
            set k 0
            foreach item $items {
                set mark [expr {$ordered ? "[incr k]." : "\\(bu"}]
                lappend out ".IP $mark 4" [lineMan [inlineMan $item]]
            }
        }
        table {
            set rows [lindex $b 1]
            set columns [llength [lindex $rows 0]]
            # (text blocks left ragged: narrow columns cannot be adjusted to both margins)
            lappend out .PP .na .TS "allbox tab(\x02);" "[string repeat {lx } $columns]."
            foreach row $rows {
                set cellsOut [lmap c $row {string cat "T\{\n" [lineMan [inlineMan $c]] "\nT\}"}]
                lappend out [join $cellsOut \x02]
            }
            lappend out .TE .ad
        }
    }
    return $out
}

proc manpage::writeMan {name summary sections} {
    set out [list {'\" t} ".TH \"$name\" n \"\" kem \"kem commands\""]
    foreach {sname blocks} $sections {
        lappend out ".SH \"$sname\""
        foreach b $blocks {lappend out {*}[blockMan $b]}
    }
    return [join $out \n]\n
}

# ---------------------------------------------------------------------------------------------
# Writing HTML
# ---------------------------------------------------------------------------------------------

proc manpage::escapeHtml {text} {
    string map {& &amp; < &lt; > &gt; \" &quot;} $text
}

proc manpage::inlineHtml {text} {
    set text [escapeHtml $text]
    regsub -all {\[([^\]]*)\]\(([^)]*)\)} $text {<a href="\2">\1</a>} text
    regsub -all {`([^`]*)`} $text {<code>\1</code>} text
    regsub -all {\*\*([^*]+)\*\*} $text {<b>\1</b>} text
    regsub -all {(^|[^\w*])\*([^*\s][^*]*)\*} $text {\1<i>\2</i>} text
    return $text
}

proc manpage::blockHtml {b} {
    switch -- [lindex $b 0] {
        heading {return "<h3>[inlineHtml [lindex $b 2]]</h3>"}
        para {return "<p>[inlineHtml [lindex $b 1]]</p>"}
        name {return "<p>[escapeHtml [lindex $b 1]] - [inlineHtml [lindex $b 2]]</p>"}
        code {return "<pre>[escapeHtml [join [lindex $b 1] \n]]</pre>"}
        list {
            lassign $b - ordered items
            set tag [expr {$ordered ? "ol" : "ul"}]
            return "<$tag>[join [lmap i $items {string cat <li> [inlineHtml $i] </li>}] {}]</$tag>"
        }
        table {
            set rows [lindex $b 1]
            set out "<table><tr>[join [lmap c [lindex $rows 0] {string cat <th> [inlineHtml $c] </th>}] {}]</tr>"
            foreach row [lrange $rows 1 end] {
                append out "<tr>[join [lmap c $row {string cat <td> [inlineHtml $c] </td>}] {}]</tr>"
            }
            return "$out</table>"
        }
    }
}

proc manpage::writeHtml {name summary sections} {
    set out [list "<!DOCTYPE html>" "<html><head><meta charset=\"utf-8\">" \
        "<title>[escapeHtml $name]</title></head><body>"]
    foreach {sname blocks} $sections {
        lappend out "<h2>[escapeHtml $sname]</h2>"
        foreach b $blocks {lappend out [blockHtml $b]}
    }
    lappend out "</body></html>"
    return [join $out \n]\n
}

# ---------------------------------------------------------------------------------------------

proc manpage::main {argv} {
    if {[llength $argv] != 4 || [lindex $argv 0] ni {man html}} {
        puts stderr "usage: tclsh manpage.tcl man|html name source.md output"
        exit 1
    }
    lassign $argv format name source output
    set f [open $source]
    fconfigure $f -encoding utf-8
    set text [read $f]
    close $f
    if {$name eq "kem"} {
        # the overview: README.md up to its build commands, and its "Using it" section
        set intro [lindex [regexp -inline {^.*?\n```} $text] 0]
        set intro [string range $intro 0 end-3]
        set using [lindex [regexp -inline {\n## Using it\n.*?(?=\n## |$)} $text] 0]
        set text "$intro\n$using"
    }
    lassign [page $name [blocks $text]] summary sections
    set result [expr {$format eq "man" ? [writeMan $name $summary $sections]
        : [writeHtml $name $summary $sections]}]
    set f [open $output w]
    fconfigure $f -encoding utf-8
    puts -nonewline $f $result
    close $f
}

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    manpage::main $argv
}
