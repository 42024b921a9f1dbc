# sqlrel.tcl: kem::sql rel, relational expressions over the tables of a TDBC connection,
# compiled to one SQL query that runs when the result is asked for. Part of the package kem::sql,
# which sources this file.
#
#   kem::sql rel table ?-heading heading? ?-null value? db table
#   kem::sql rel value db relationValue
#   kem::sql rel union|intersect|minus|times|join|semijoin|semiminus|project|eliminate|rename
#                |restrictwith|extend|summarizeby|rank|tclose|divide ...   (as relation's own)
#   kem::sql rel fetch r          -> the kem relation
#   kem::sql rel cardinality r    -> its number of tuples, counted by the database
#   kem::sql rel isempty r        -> 1 when it has no tuple, asked of the database
#   kem::sql rel sql r            -> {sqlText parameterDict}
#
# A remote relation is a value of its own: the list {kemsqlrel db driver heading sql params
# checks}. sql is one SELECT statement whose columns are the attributes, named as they are and
# in heading order, and whose rows are distinct: every operator keeps that so, and takes its
# operands as subqueries. params holds every value the text refers to (as :name), checks the
# source tables whose NULLs must be refused before the query runs. Headings and errors are those
# of relation itself: each operator first runs relation's own operator on empty relations of the
# operands' headings, which says whether the operands fit and what the result's heading is,
# before anything is sent.

# (sourced by sql.tcl, within the package kem::sql)

namespace eval ::kem::sql::rel {
    # counter for parameter, alias and table-expression names
    variable counter 0
    # the named queries that Sub made for the operator being built (see Make)
    variable pending {}
    namespace ensemble create -command ::kem::sql::rel -map {
        table Table value Value union Union intersect Intersect minus Minus times Times
        join Join semijoin Semijoin semiminus Semiminus project Project eliminate Eliminate
        rename Rename restrictwith Restrictwith extend Extend summarizeby Summarizeby
        rank Rank tclose Tclose divide Divide fetch Fetch cardinality Cardinality
        isempty Isempty sql Sql heading Heading
    }
}

# ---------------------------------------------------------------------------------------------
# The value and its parts
# ---------------------------------------------------------------------------------------------

# Fails with message msg and errorCode {KEM SQL word ?detail?}, as kem::sql's own commands.
proc ::kem::sql::rel::Fail {word msg args} {
    return -code error -errorcode [list KEM SQL $word {*}$args] $msg
}

# The driver of a connection that rel compiles for: SQLite's or PostgreSQL's. The SQL of others
# (their collations, arithmetic and quoting) is not known here, so it is refused rather than
# guessed.
proc ::kem::sql::rel::RelDriver {db} {
    set driver [::kem::sql::Driver $db]
    if {$driver ni {sqlite3 postgres}} {
        Fail CONNECTION "kem::sql rel compiles for SQLite and PostgreSQL connections only:\
            \"$db\" is neither" $db
    }
    return $driver
}

proc ::kem::sql::rel::Untranslatable {part msg} {
    return -code error -errorcode [list KEM SQL UNTRANSLATABLE $part] $msg
}

proc ::kem::sql::rel::Next {prefix} {
    variable counter
    return $prefix[incr counter]
}

# A new remote relation. Its operands, each a named query of the WITH clause, are those that Sub
# gave the operator since it read its operands (Parts).
proc ::kem::sql::rel::Make {db driver heading sql params checks {fence 0}} {
    variable pending
    set ctes $pending
    set pending {}
    list kemsqlrel [Next kq] $db $driver $heading $sql $params $checks $ctes $fence
}

# The parts of a remote relation as a dict, or an error when r is none.
proc ::kem::sql::rel::Parts {r} {
    variable pending
    set pending {}
    if {[catch {llength $r} n] || $n != 10 || [lindex $r 0] ne "kemsqlrel"} {
        Fail NOT_REMOTE "\"[string range $r 0 199]\" is no remote relation\
            (made by kem::sql rel table or value)"
    }
    lassign $r - id db driver heading sql params checks ctes fence
    dict create id $id db $db driver $driver heading $heading sql $sql params $params \
        checks $checks ctes $ctes fence $fence
}

# The operands' parts, all on one connection.
proc ::kem::sql::rel::Operands {rs} {
    set parts [lmap r $rs {Parts $r}]
    set db [dict get [lindex $parts 0] db]
    foreach p $parts {
        if {[dict get $p db] ne $db} {
            Fail CONNECTION "operands are on different connections: \"$db\" and\
                \"[dict get $p db]\"" [dict get $p db]
        }
    }
    return $parts
}

# An empty relation of the operand's heading: relation's own operators tell from it whether the
# operands fit and what heading the result has.
proc ::kem::sql::rel::Empty {p} {
    list [dict get $p heading] {}
}

# The class of an attribute type in SQL: I integer, D double, S string, B boolean; other types
# have no form here.
proc ::kem::sql::rel::Class {type attr} {
    switch -- $type {
        int - long - wideInt {return I}
        double {return D}
        string {return S}
        boolean {return B}
        default {
            Untranslatable $type "attribute \"$attr\" is of type \"$type\", which has no SQL form\
                here (int, long, wideInt, double, string and boolean have)"
        }
    }
}

# Refuses a heading whose types or names SQL cannot carry: names that only case tells apart (SQLite
# matches column names without case), that hold NUL or are longer than PostgreSQL keeps.
proc ::kem::sql::rel::CheckHeading {heading} {
    set seen {}
    foreach {name type} $heading {
        Class $type $name
        if {$name eq "" || [string first \0 $name] >= 0
                || [string length [encoding convertto utf-8 $name]] > 63} {
            Fail NAME "attribute name \"$name\" cannot be a column name" $name
        }
        set lower [string tolower $name]
        if {[dict exists $seen $lower]} {
            Fail NAME "attributes \"[dict get $seen $lower]\" and \"$name\" would be one column:\
                SQL names do not tell case apart" $name
        }
        dict set seen $lower $name
    }
}

# The SQL type a value of a class is cast to.
proc ::kem::sql::rel::CastType {driver class} {
    if {$driver eq "postgres"} {
        return [dict get {I BIGINT D {DOUBLE PRECISION} S TEXT B BOOLEAN} $class]
    }
    return [dict get {I INTEGER D REAL S TEXT B INTEGER} $class]
}

# A new parameter holding value (of a class), as its SQL text; adds it to the dict paramsVar.
proc ::kem::sql::rel::Param {paramsVar driver class value} {
    upvar 1 $paramsVar params
    set name [Next kp]
    switch -- $class {
        I {set value [expr {$value + 0}]}
        D {set value [expr {double($value)}]}
        B {set value [expr {$value ? 1 : 0}]}
    }
    dict set params $name $value
    return "CAST(:$name AS [CastType $driver $class])"
}

# The select list of columns items ({sqlExpr name} pairs); a relation of no attributes selects
# one constant column, so that its rows can still be counted.
proc ::kem::sql::rel::SelectList {items} {
    if {![llength $items]} {return {1 AS "kem_none"}}
    join [lmap i $items {
        lassign $i e name
        expr {$e eq [Q $name] ? $e : "$e AS [Q $name]"}
    }] {, }
}

# The columns of a heading taken from the alias a, under their own names.
proc ::kem::sql::rel::Columns {a heading} {
    set items {}
    foreach {name type} $heading {lappend items [list "$a.[Q $name]" $name]}
    return $items
}

proc ::kem::sql::rel::Q {name} {::kem::sql::Q $name}

# The operand p in a FROM clause under the alias a. Each operand is a named query of the WITH
# clause, which the new relation's Make takes along with the operand's own: nested subqueries
# would soon be deeper than SQLite's parser allows.
#
# An expression that can fail (a division by zero, an integer overflow) must be evaluated on the
# tuples of its operand only, as Tcl evaluates it: the operand of such a restrictwith or extend,
# and the extend itself, are materialized (fence 1), so that the database does not move a
# condition from elsewhere past it or it past another.
proc ::kem::sql::rel::Sub {p a {fence 0}} {
    variable pending
    dict for {name def} [dict get $p ctes] {dict set pending $name $def}
    set m [expr {$fence || [dict get $p fence] ? "MATERIALIZED " : ""}]
    dict set pending [dict get $p id] "AS ${m}([dict get $p sql])"
    return "[dict get $p id] AS $a"
}

# The whole statement of a query sql over the relation p's WITH clause.
proc ::kem::sql::rel::Full {p sql} {
    set ctes [dict get $p ctes]
    if {![dict size $ctes]} {return $sql}
    set defs {}
    dict for {name def} $ctes {lappend defs "$name $def"}
    return "WITH RECURSIVE [join $defs {, }] $sql"
}

proc ::kem::sql::rel::Merge {parts} {
    set params {}
    set checks {}
    foreach p $parts {
        set params [dict merge $params [dict get $p params]]
        foreach c [dict get $p checks] {
            if {$c ni $checks} {lappend checks $c}
        }
    }
    list $params $checks
}

# Runs relation's own operator on the empty relations of the operands (the words given as
# {rel p} stand for an operand) and returns its result's heading; its errors are the operator's.
proc ::kem::sql::rel::Check {op words} {
    set args [lmap w $words {
        if {[llength $w] == 2 && [lindex $w 0] eq "rel"} {Empty [lindex $w 1]} else {lindex $w 1}
    }]
    try {
        set result [::kem::relation $op {*}$args]
    } on error {msg opts} {
        return -code error -level 2 -errorcode [dict get $opts -errorcode] $msg
    }
    return [::kem::relation heading $result]
}

# ---------------------------------------------------------------------------------------------
# Sources
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::rel::Table {args} {
    set usage "kem::sql rel table ?-heading heading? ?-null value? db table"
    lassign [::kem::options::read $usage {-heading 1 -null 1} $args] opts rest
    if {[llength $rest] != 2} {::kem::sql::WrongArgs $usage}
    lassign $rest db table
    set driver [RelDriver $db]
    variable pending
    set pending {}
    set cols [::kem::sql::TableColumns $db $table]
    set columns [lmap c $cols {lindex $c 0}]
    if {[dict exists $opts -heading]} {
        set given [dict get $opts -heading]
        if {[catch {dict size $given}] || [lsort [dict keys $given]] ne [lsort $columns]} {
            Fail HEADING "heading \"$given\" does not name the columns of table \"$table\":\
                [join $columns {, }]" $given
        }
        set heading {}
        foreach c $columns {lappend heading $c [dict get $given $c]}
    } else {
        set heading {}
        foreach c $cols {
            lappend heading [lindex $c 0] [::kem::sql::TypeOfDeclared $driver [lindex $c 1]]
        }
    }
    if {[catch {::kem::relation create $heading} msg opt]} {
        return -options $opt $msg
    }
    CheckHeading $heading
    set params {}
    set items {}
    set checks {}
    set from [::kem::sql::QT $db $table]
    foreach {name type} $heading {
        set col "t.[Q $name]"
        if {[dict exists $opts -null]} {
            set null [dict get $opts -null]
            set class [Class $type $name]
            if {($class eq "I" && ![string is entier -strict $null])
                    || ($class eq "D" && ![string is double -strict $null])
                    || ($class eq "B" && ![string is boolean -strict $null])} {
                Fail NULL "-null value \"$null\" is no value of type $type of column \"$name\"" $name
            }
            set col "COALESCE($col, [Param params $driver $class $null])"
        }
        lappend items [list $col $name]
    }
    if {![dict exists $opts -null]} {
        # the columns that can hold NULL are checked before each query
        set notNull [NotNull $db $table]
        set nullable [lmap c $columns {expr {[dict exists $notNull $c] ? [continue] : $c}}]
        if {[llength $nullable]} {
            set checks [list [list $from $nullable $table]]
        }
    }
    # a table with a primary key holds no row twice
    set distinct [expr {[llength [lindex [::kem::sql::TableKeys $db $table] 0]] ? "" : "DISTINCT "}]
    set sql "SELECT $distinct[SelectList $items] FROM $from AS t"
    Make $db $driver $heading $sql $params $checks
}

# The columns of a table that cannot hold NULL, as a dict: declared NOT NULL or of the primary
# key (in SQLite only an INTEGER PRIMARY KEY is never NULL).
proc ::kem::sql::rel::NotNull {db table} {
    switch -- [::kem::sql::Driver $db] {
        sqlite3 {
            set cols [$db allrows -as lists {
                SELECT name FROM pragma_table_info(:table)
                WHERE "notnull" = 1 OR (pk = 1 AND upper(type) = 'INTEGER'
                    AND (SELECT COUNT(*) FROM pragma_table_info(:table) WHERE pk > 0) = 1)
            } [dict create table $table]]
        }
        postgres {
            set cols [$db allrows -as lists {
                SELECT column_name FROM information_schema.columns
                WHERE table_schema = current_schema() AND table_name = :table
                  AND is_nullable = 'NO'
            } [dict create table $table]]
        }
        default {set cols {}}
    }
    set d {}
    foreach c $cols {dict set d [lindex $c 0] {}}
    return $d
}

proc ::kem::sql::rel::Value {args} {
    if {[llength $args] != 2} {::kem::sql::WrongArgs "kem::sql rel value db relationValue"}
    lassign $args db value
    set driver [RelDriver $db]
    variable pending
    set pending {}
    set heading [::kem::relation heading $value]
    CheckHeading $heading
    set params {}
    set classes {}
    foreach {name type} $heading {lappend classes [Class $type $name]}
    set rows {}
    foreach t [::kem::relation body $value] {
        set row {}
        foreach {name type} $heading class $classes {
            set v [dict get $t $name]
            if {$v eq "" && $class ne "S"} {
                Fail VALUE "the empty value of attribute \"$name\" of type $type has no SQL\
                    form here" $name
            }
            lappend row [Param params $driver $class $v]
        }
        lappend rows $row
    }
    set n [llength $classes]
    if {!$n} {
        set sql [expr {[llength $rows] ? {SELECT 1 AS "kem_none"}
            : {SELECT 1 AS "kem_none" WHERE 1 = 0}}]
    } elseif {![llength $rows]} {
        set items {}
        foreach {name type} $heading class $classes {
            lappend items [list "CAST(NULL AS [CastType $driver $class])" $name]
        }
        set sql "SELECT [SelectList $items] WHERE 1 = 0"
    } else {
        # VALUES names its columns column1... in SQLite; PostgreSQL takes the names after the alias
        set values [join [lmap row $rows {string cat ( [join $row {, }] )}] {, }]
        set items {}
        set i 0
        foreach {name type} $heading {
            incr i
            lappend items [list "v.[expr {$driver eq "postgres" ? "c$i" : "column$i"}]" $name]
        }
        if {$driver eq "postgres"} {
            set alias "v([join [lmap i [lseq $n] {string cat c $i}] {, }])"
        } else {
            set alias v
        }
        set sql "SELECT DISTINCT [SelectList $items] FROM (VALUES $values) AS $alias"
    }
    Make $db $driver $heading $sql $params {}
}

proc ::kem::sql::rel::lseq {n} {
    set l {}
    for {set i 1} {$i <= $n} {incr i} {lappend l $i}
    return $l
}

# ---------------------------------------------------------------------------------------------
# Set operators, product, joins
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::rel::SetOp {op keyword usage rs min max} {
    if {[llength $rs] < $min || ($max && [llength $rs] > $max)} {::kem::sql::WrongArgs $usage}
    set parts [Operands $rs]
    set heading [Check $op [lmap p $parts {list rel $p}]]
    set selects {}
    foreach p $parts {
        set a [Next t]
        lappend selects "SELECT [SelectList [Columns $a $heading]] FROM [Sub $p $a]"
    }
    lassign [Merge $parts] params checks
    set p0 [lindex $parts 0]
    Make [dict get $p0 db] [dict get $p0 driver] $heading [join $selects " $keyword "] \
        $params $checks
}

proc ::kem::sql::rel::Union {args} {
    SetOp union UNION "kem::sql rel union relation1 relation2 ?relation3 ...?" $args 2 0
}
proc ::kem::sql::rel::Intersect {args} {
    SetOp intersect INTERSECT "kem::sql rel intersect relation1 relation2 ?relation3 ...?" $args 2 0
}
proc ::kem::sql::rel::Minus {args} {
    SetOp minus EXCEPT "kem::sql rel minus relation1 relation2" $args 2 2
}

proc ::kem::sql::rel::Times {args} {
    if {[llength $args] < 2} {
        ::kem::sql::WrongArgs "kem::sql rel times relation1 relation2 ?relation3 ...?"
    }
    set parts [Operands $args]
    set heading [Check times [lmap p $parts {list rel $p}]]
    CheckHeading $heading
    set items {}
    set from {}
    foreach p $parts {
        set a [Next t]
        lappend items {*}[Columns $a [dict get $p heading]]
        lappend from [Sub $p $a]
    }
    lassign [Merge $parts] params checks
    set p0 [lindex $parts 0]
    Make [dict get $p0 db] [dict get $p0 driver] $heading \
        "SELECT [SelectList $items] FROM [join $from { CROSS JOIN }]" $params $checks
}

# The words of a join-like command: {operands usings}, where usings holds, for each operand
# after the first, its -using list or the word "natural".
proc ::kem::sql::rel::JoinWords {usage words} {
    if {[llength $words] < 2} {::kem::sql::WrongArgs $usage}
    set operands [list [lindex $words 0]]
    set usings {}
    set i 1
    while {$i < [llength $words]} {
        set w [lindex $words $i]
        if {$w eq "-using"} {::kem::sql::WrongArgs $usage}
        lappend operands $w
        incr i
        if {[lindex $words $i] eq "-using"} {
            if {$i + 1 >= [llength $words]} {::kem::sql::WrongArgs $usage}
            lappend usings [list using [lindex $words [incr i]]]
            incr i
        } else {
            lappend usings natural
        }
    }
    list $operands $usings
}

# The pairs of attributes a join step matches: the -using pairs, or the attributes both headings
# have with the same name and type.
proc ::kem::sql::rel::JoinPairs {left right using} {
    if {$using ne "natural"} {return [lindex $using 1]}
    set pairs {}
    foreach {name type} $right {
        if {[dict exists $left $name] && [dict get $left $name] eq $type} {
            lappend pairs $name $name
        }
    }
    return $pairs
}

proc ::kem::sql::rel::CheckWords {parts usings} {
    set words [list [list rel [lindex $parts 0]]]
    foreach p [lrange $parts 1 end] u $usings {
        lappend words [list rel $p]
        if {$u ne "natural"} {lappend words {word -using} [list word [lindex $u 1]]}
    }
    return $words
}

proc ::kem::sql::rel::Join {args} {
    lassign [JoinWords "kem::sql rel join relation1 relation2 ?-using joinAttrs relation3 ... ?" \
        $args] operands usings
    set parts [Operands $operands]
    set heading [Check join [CheckWords $parts $usings]]
    CheckHeading $heading
    set left [lindex $parts 0]
    foreach p [lrange $parts 1 end] u $usings {
        set lh [dict get $left heading]
        set rh [dict get $p heading]
        set pairs [JoinPairs $lh $rh $u]
        set a [Next t]
        set b [Next t]
        set on {}
        set dropped {}
        foreach {x y} $pairs {
            lappend on "$a.[Q $x] = $b.[Q $y]"
            dict set dropped $y {}
        }
        set items [Columns $a $lh]
        set h $lh
        foreach {name type} $rh {
            if {![dict exists $dropped $name]} {
                lappend items [list "$b.[Q $name]" $name]
                lappend h $name $type
            }
        }
        set cond [expr {[llength $on] ? [join $on { AND }] : "1 = 1"}]
        lassign [Merge [list $left $p]] params checks
        set r [Make [dict get $left db] [dict get $left driver] $h \
            "SELECT [SelectList $items] FROM [Sub $left $a] JOIN [Sub $p $b] ON $cond" \
            $params $checks]
        set left [Parts $r]
    }
    return $r
}

proc ::kem::sql::rel::SemiOp {op not args} {
    lassign [JoinWords "kem::sql rel $op relation1 relation2 ?-using joinAttrs?" $args] \
        operands usings
    set parts [Operands $operands]
    set heading [Check $op [CheckWords $parts $usings]]
    set left [lindex $parts 0]
    foreach p [lrange $parts 1 end] u $usings {
        set pairs [JoinPairs [dict get $left heading] [dict get $p heading] $u]
        set a [Next t]
        set b [Next t]
        set on [lmap {x y} $pairs {string cat "$a.[Q $x] = $b.[Q $y]"}]
        set cond [expr {[llength $on] ? " WHERE [join $on { AND }]" : ""}]
        lassign [Merge [list $left $p]] params checks
        set r [Make [dict get $left db] [dict get $left driver] [dict get $p heading] \
            "SELECT [SelectList [Columns $b [dict get $p heading]]] FROM [Sub $p $b]\
                WHERE $not EXISTS (SELECT 1 FROM [Sub $left $a]$cond)" $params $checks]
        set left [Parts $r]
    }
    return $r
}
proc ::kem::sql::rel::Semijoin {args} {SemiOp semijoin "" {*}$args}
proc ::kem::sql::rel::Semiminus {args} {SemiOp semiminus NOT {*}$args}

proc ::kem::sql::rel::Divide {args} {
    if {[llength $args] != 3} {
        ::kem::sql::WrongArgs "kem::sql rel divide dividend divisor mediator"
    }
    set parts [Operands $args]
    lassign $parts d s m
    set heading [Check divide [lmap p $parts {list rel $p}]]
    set ad [Next t]
    set as [Next t]
    set am [Next t]
    set on {}
    foreach {name type} [dict get $d heading] {lappend on "$am.[Q $name] = $ad.[Q $name]"}
    foreach {name type} [dict get $s heading] {lappend on "$am.[Q $name] = $as.[Q $name]"}
    set cond [expr {[llength $on] ? " WHERE [join $on { AND }]" : ""}]
    lassign [Merge $parts] params checks
    Make [dict get $d db] [dict get $d driver] $heading \
        "SELECT [SelectList [Columns $ad $heading]] FROM [Sub $d $ad] WHERE NOT EXISTS\
            (SELECT 1 FROM [Sub $s $as] WHERE NOT EXISTS (SELECT 1 FROM [Sub $m $am]$cond))" \
        $params $checks
}

# ---------------------------------------------------------------------------------------------
# Operators on one relation
# ---------------------------------------------------------------------------------------------

# A new remote relation over one operand p, by the query sql.
proc ::kem::sql::rel::Over {p heading sql {params {}} {fence 0}} {
    Make [dict get $p db] [dict get $p driver] $heading $sql \
        [dict merge [dict get $p params] $params] [dict get $p checks] $fence
}

# 1 when compiled SQL can fail: it divides or does integer arithmetic.
proc ::kem::sql::rel::MayFail {sql} {
    regexp {kem_int\(|kem_nonzero\(| [-+*/%] |\(- } $sql
}

proc ::kem::sql::rel::Project {args} {
    if {![llength $args]} {::kem::sql::WrongArgs "kem::sql rel project relationValue ?attr ... ?"}
    set p [Parts [lindex $args 0]]
    set heading [Check project [list [list rel $p] {*}[lmap a [lrange $args 1 end] {list w $a}]]]
    set a [Next t]
    Over $p $heading "SELECT DISTINCT [SelectList [Columns $a $heading]] FROM [Sub $p $a]"
}

proc ::kem::sql::rel::Eliminate {args} {
    if {![llength $args]} {
        ::kem::sql::WrongArgs "kem::sql rel eliminate relationValue ?attr ... ?"
    }
    set p [Parts [lindex $args 0]]
    set heading [Check eliminate [list [list rel $p] {*}[lmap a [lrange $args 1 end] {list w $a}]]]
    set a [Next t]
    Over $p $heading "SELECT DISTINCT [SelectList [Columns $a $heading]] FROM [Sub $p $a]"
}

proc ::kem::sql::rel::Rename {args} {
    if {![llength $args]} {
        ::kem::sql::WrongArgs "kem::sql rel rename relationValue ?oldname newname ... ?"
    }
    set p [Parts [lindex $args 0]]
    set heading [Check rename [list [list rel $p] {*}[lmap a [lrange $args 1 end] {list w $a}]]]
    CheckHeading $heading
    set a [Next t]
    set items {}
    foreach {old -} [dict get $p heading] {new -} $heading {
        lappend items [list "$a.[Q $old]" $new]
    }
    Over $p $heading "SELECT [SelectList $items] FROM [Sub $p $a]"
}

proc ::kem::sql::rel::Restrictwith {args} {
    if {[llength $args] != 2} {::kem::sql::WrongArgs "kem::sql rel restrictwith relValue expr"}
    lassign $args r expr
    set p [Parts $r]
    set heading [dict get $p heading]
    set params {}
    set a [Next t]
    set e [Compile $expr [dict get $p driver] $heading attrs "" $a params]
    set cond [Truth $e [dict get $p driver] $expr]
    set fence [MayFail $cond]
    if {$fence && ![regexp {\mt[0-9]+\.} $cond]} {
        # a condition of no attribute that can fail: PostgreSQL would compute it once, before it
        # knows whether there is any tuple; a condition on a column is computed per tuple
        set col [expr {[llength $heading] ? [lindex $heading 0] : "kem_none"}]
        set cond "(CASE WHEN $a.[Q $col] IS NULL THEN [False [dict get $p driver]] ELSE $cond END)"
    }
    Over $p $heading "SELECT [SelectList [Columns $a $heading]] FROM [Sub $p $a $fence]\
        WHERE $cond" $params $fence
}

proc ::kem::sql::rel::Extend {args} {
    if {[llength $args] < 2} {
        ::kem::sql::WrongArgs "kem::sql rel extend relationValue tupleVarName\
            ?attr1 type1 expr1 ... attrN typeN exprN?"
    }
    set p [Parts [lindex $args 0]]
    set var [lindex $args 1]
    set triples [lrange $args 2 end]
    set heading [Check extend [list [list rel $p] [list w $var] {*}[lmap a $triples {list w $a}]]]
    CheckHeading $heading
    set driver [dict get $p driver]
    set params {}
    set a [Next t]
    set items [Columns $a [dict get $p heading]]
    foreach {name type expr} $triples {
        set e [Compile $expr $driver [dict get $p heading] tuple $var $a params]
        lappend items [list [Fits $e $type $name $expr] $name]
    }
    set fence [MayFail [join $items]]
    Over $p $heading "SELECT [SelectList $items] FROM [Sub $p $a $fence]" $params $fence
}

# The SQL of a compiled expression as a value of the attribute type type, or an error when the
# expression's values are not of that type.
proc ::kem::sql::rel::Fits {e type name expr} {
    lassign $e class sql
    set want [Class $type $name]
    if {$class ne $want} {
        set names {I integer D double S string B boolean}
        Untranslatable $type "expression \"$expr\" gives [dict get $names $class] values, not\
            values of type $type of attribute \"$name\""
    }
    return $sql
}

proc ::kem::sql::rel::Summarizeby {args} {
    if {[llength $args] < 3} {
        ::kem::sql::WrongArgs "kem::sql rel summarizeby relationValue perRelation relationVarName\
            ?attr1 type1 expr1 ... attrN typeN exprN?"
    }
    lassign $args r per var
    set triples [lrange $args 3 end]
    set p [Parts $r]
    set heading [Check summarizeby [list [list rel $p] [list w $per] [list w $var] \
        {*}[lmap a $triples {list w $a}]]]
    CheckHeading $heading
    set driver [dict get $p driver]
    set a [Next t]
    set items [Columns $a [lrange $heading 0 [expr {2 * [llength $per] - 1}]]]
    set groups [lmap {c -} [lrange $heading 0 [expr {2 * [llength $per] - 1}]] {string cat $a. [Q $c]}]
    foreach {name type expr} $triples {
        lappend items [list [Fits [Aggregate $expr $var [dict get $p heading] $driver $a] \
            $type $name $expr] $name]
    }
    set sql "SELECT [SelectList $items] FROM [Sub $p $a]"
    if {[llength $groups]} {
        append sql " GROUP BY [join $groups {, }]"
    } else {
        # one tuple over the whole relation, none for an empty one
        append sql " HAVING COUNT(*) > 0"
    }
    Over $p $heading $sql
}

# An aggregate expression of summarizeby, as {class sql}: the group's cardinality, the maximum,
# minimum or sum of one attribute's values, or the sum divided by the cardinality.
proc ::kem::sql::rel::Aggregate {expr var heading driver a} {
    # the words as written with single blanks between them and none inside brackets
    regsub -all {\s+} [string trim $expr] " " e
    regsub -all {\[ } $e {[} e
    regsub -all { \]} $e {]} e
    set card "\[relation cardinality \$$var\]"
    set list "{*}\[relation list \$$var @\]"
    set int [expr {$driver eq "postgres" ? "BIGINT" : "INTEGER"}]
    if {$e eq $card} {
        return [list I "COUNT(*)"]
    }
    foreach {template kind} [list \
            "\[tcl::mathfunc::max $list\]" MAX "\[::tcl::mathfunc::max $list\]" MAX \
            "\[tcl::mathfunc::min $list\]" MIN "\[::tcl::mathfunc::min $list\]" MIN \
            "\[tcl::mathop::+ $list\]" SUM "\[::tcl::mathop::+ $list\]" SUM \
            "\[tcl::mathop::+ 0 $list\]" SUM "\[::tcl::mathop::+ 0 $list\]" SUM \
            "\[tcl::mathop::/ \[tcl::mathop::+ $list\] $card\]" MEAN \
            "\[tcl::mathop::/ \[tcl::mathop::+ 0 $list\] $card\]" MEAN] {
        set at [string first @ $template]
        set head [string range $template 0 $at-1]
        set tail [string range $template $at+1 end]
        if {[string first $head $e] != 0 || [string length $e] <= [string length $head$tail]
                || [string range $e end-[expr {[string length $tail] - 1}] end] ne $tail} {
            continue
        }
        set attr [string range $e [string length $head] end-[string length $tail]]
        if {[regexp {[\s\[\]\$\{\}\\"]} $attr]} continue
        if {$kind in {MAX MIN}} {
            set class [AggAttr $attr $heading $expr {I D}]
            return [list $class "${kind}($a.[Q $attr])"]
        }
        AggAttr $attr $heading $expr I
        set s "CAST(SUM($a.[Q $attr]) AS $int)"
        if {$kind eq "SUM"} {return [list I $s]}
        # Tcl's integer division rounds toward negative infinity; the count is positive
        return [list I "(CASE WHEN $s % COUNT(*) < 0 THEN $s / COUNT(*) - 1\
            ELSE $s / COUNT(*) END)"]
    }
    Untranslatable $expr "aggregate \"$expr\" has no SQL form here: \[relation cardinality\
        \$$var\], and tcl::mathfunc::max or min, tcl::mathop::+ (of integers) of\
        {*}\[relation list \$$var attr\], or that sum divided by the cardinality, have"
}

proc ::kem::sql::rel::AggAttr {attr heading expr classes} {
    if {![dict exists $heading $attr]} {
        Untranslatable $attr "aggregate \"$expr\" names \"$attr\", no attribute of the relation"
    }
    set class [Class [dict get $heading $attr] $attr]
    if {$class ni $classes} {
        Untranslatable $attr "aggregate \"$expr\" over attribute \"$attr\" of type\
            [dict get $heading $attr] has no exact SQL form"
    }
    return $class
}

proc ::kem::sql::rel::Rank {args} {
    set usage "kem::sql rel rank relationValue ?-ascending | -descending? rankAttr newAttr"
    if {[llength $args] != 3 && [llength $args] != 4} {::kem::sql::WrongArgs $usage}
    set p [Parts [lindex $args 0]]
    set heading [Check rank [list [list rel $p] {*}[lmap a [lrange $args 1 end] {list w $a}]]]
    CheckHeading $heading
    lassign [lrange $args end-1 end] attr new
    set a [Next t]
    set order [expr {[llength $args] == 4 && [lindex $args 1] eq "-descending" ? "DESC" : "ASC"}]
    set key "$a.[Q $attr][Collate [dict get $p driver] [dict get $heading $attr]]"
    set items [Columns $a [dict get $p heading]]
    lappend items [list "RANK() OVER (ORDER BY $key $order)" $new]
    Over $p $heading "SELECT [SelectList $items] FROM [Sub $p $a]"
}

# What makes strings compare by code point: PostgreSQL's "C" collation (SQLite's default one
# compares the UTF-8 bytes, which is the code point order).
proc ::kem::sql::rel::Collate {driver type} {
    expr {$driver eq "postgres" && $type eq "string" ? { COLLATE "C"} : ""}
}

proc ::kem::sql::rel::Tclose {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel tclose relation"}
    set p [Parts [lindex $args 0]]
    set heading [Check tclose [list [list rel $p]]]
    lassign $heading x - y -
    variable pending
    set c [Next kc]
    set a [Next t]
    set e [Next t]
    set o [Next t]
    set from [Sub $p $a]
    set again [Sub $p $e]
    # the closure as a recursive named query: UNION (not UNION ALL) ends it on a cycle
    dict set pending $c "(kx, ky) AS (SELECT $a.[Q $x], $a.[Q $y] FROM $from\
        UNION SELECT $c.kx, $e.[Q $y] FROM $c JOIN $again ON $c.ky = $e.[Q $x])"
    set sql "SELECT $o.kx AS [Q $x], $o.ky AS [Q $y] FROM $c AS $o"
    Make [dict get $p db] [dict get $p driver] $heading $sql [dict get $p params] \
        [dict get $p checks]
}

# ---------------------------------------------------------------------------------------------
# Expressions
# ---------------------------------------------------------------------------------------------

# Compiles a Tcl expression over the attributes of heading to {class sql}. mode "attrs": the
# attributes are the variables $Name; mode "tuple": they are [tuple extract $var Name]. Every
# literal becomes a parameter of the dict paramsVar. A part with no exact SQL form is refused.
proc ::kem::sql::rel::Compile {expr driver heading mode var alias paramsVar} {
    upvar 1 $paramsVar params
    set st [dict create tokens [Tokens $expr $heading $mode $var] pos 0 driver $driver \
        expr $expr params $params heading $heading alias $alias]
    set e [ParseCond st]
    if {[dict get $st pos] < [llength [dict get $st tokens]]} {
        set t [lindex [dict get $st tokens] [dict get $st pos]]
        Untranslatable [lindex $t 1] "expression \"$expr\": unexpected \"[lindex $t 1]\""
    }
    set params [dict get $st params]
    return $e
}

# The tokens of an expression: {op text}, {attr name}, {num class text}, {str text}.
proc ::kem::sql::rel::Tokens {expr heading mode var} {
    set tokens {}
    set i 0
    set n [string length $expr]
    set ops {== != <= >= && || < > + - * / % ! ( ) ? :}
    set refused {** << >>}
    while {$i < $n} {
        set rest [string range $expr $i end]
        if {[regexp {^\s+} $rest m]} {incr i [string length $m]; continue}
        if {[regexp {^\$(?:\{([^\}]*)\}|((?:[[:alnum:]_]|::)+))(\()?} $rest m b1 b2 paren]} {
            set name [expr {$b1 ne "" || [string index $m 1] eq "\{" ? $b1 : $b2}]
            if {$paren ne ""} {
                Untranslatable $m "array element \"$m\" has no SQL form"
            }
            if {$mode ne "attrs" || ![dict exists $heading $name]} {
                Untranslatable $m "variable \"$m\" is no attribute of the relation: only\
                    attributes have a form in SQL"
            }
            lappend tokens [list attr $name]
            incr i [string length $m]
            continue
        }
        if {[string index $rest 0] eq "\["} {
            if {$mode eq "tuple" && [regexp {^\[\s*tuple\s+extract\s+\$((?:[[:alnum:]_]|::)+|\{[^\}]*\})\s+((?:[^\s\[\]\$\\\{\}"])+)\s*\]} \
                    $rest m v attr] && [string trim $v "{}"] eq $var && [dict exists $heading $attr]} {
                lappend tokens [list attr $attr]
                incr i [string length $m]
                continue
            }
            set close [string first \] $rest]
            set part [expr {$close < 0 ? $rest : [string range $rest 0 $close]}]
            Untranslatable $part "command substitution \"$part\" has no SQL form"
        }
        if {[regexp {^(?:[0-9]+\.[0-9]*|\.[0-9]+|[0-9]+)(?:[eE][-+]?[0-9]+)?} $rest m]} {
            if {[regexp {^[[:alnum:]_.]} [string range $rest [string length $m] end]]} {
                regexp {^[[:alnum:]_.]+} $rest m
                Untranslatable $m "number \"$m\" has no SQL form here (decimal integers and\
                    doubles have)"
            }
            if {[regexp {^[0-9]+$} $m]} {
                if {[string length $m] > 1 && [string index $m 0] eq "0"} {
                    Untranslatable $m "number \"$m\" has no SQL form here (Tcl reads a leading\
                        zero as octal)"
                }
                lappend tokens [list num I $m]
            } else {
                lappend tokens [list num D $m]
            }
            incr i [string length $m]
            continue
        }
        if {[string index $rest 0] eq "\""} {
            if {![regexp {^"([^"]*)"} $rest m text] || [regexp {[\[\$\\]} $text]} {
                Untranslatable [string range $rest 0 39] "string \"[string range $rest 0 39]\"\
                    with substitutions has no SQL form"
            }
            lappend tokens [list str $text]
            incr i [string length $m]
            continue
        }
        if {[string index $rest 0] eq "\{"} {
            if {![regexp {^\{([^\{\}\\]*)\}} $rest m text]} {
                Untranslatable [string range $rest 0 39] "braced string\
                    \"[string range $rest 0 39]\" has no SQL form here"
            }
            lappend tokens [list str $text]
            incr i [string length $m]
            continue
        }
        if {[regexp {^(eq|ne|lt|gt|le|ge)(?![[:alnum:]_])} $rest m]
                && ($m in {eq ne} || ![catch {expr {"a" lt "b"}}])} {
            lappend tokens [list op $m]
            incr i 2
            continue
        }
        if {[regexp {^[[:alpha:]_][[:alnum:]_:]*} $rest m]} {
            Untranslatable $m "\"$m\" has no SQL form here (no function, named operator or\
                bare word has, but eq ne lt gt le ge)"
        }
        set found 0
        foreach op $refused {
            if {[string range $rest 0 [string length $op]-1] eq $op} {
                Untranslatable $op "operator \"$op\" has no SQL form here"
            }
        }
        foreach op $ops {
            if {[string range $rest 0 [string length $op]-1] eq $op} {
                lappend tokens [list op $op]
                incr i [string length $op]
                set found 1
                break
            }
        }
        if {!$found} {
            set c [string index $rest 0]
            Untranslatable $c "\"$c\" in expression \"$expr\" has no SQL form here"
        }
    }
    return $tokens
}

proc ::kem::sql::rel::Peek {stVar} {
    upvar 1 $stVar st
    lindex [dict get $st tokens] [dict get $st pos]
}
proc ::kem::sql::rel::Accept {stVar ops} {
    upvar 1 $stVar st
    set t [lindex [dict get $st tokens] [dict get $st pos]]
    if {[lindex $t 0] eq "op" && [lindex $t 1] in $ops} {
        dict incr st pos
        return [lindex $t 1]
    }
    return ""
}

# ?: then || then && then comparisons, as Tcl's expr binds them.
proc ::kem::sql::rel::ParseCond {stVar} {
    upvar 1 $stVar st
    set c [ParseBinary st]
    if {[Accept st ?] eq ""} {return $c}
    set a [ParseCond st]
    if {[Accept st :] eq ""} {
        Untranslatable ? "expression \"[dict get $st expr]\": \"?\" without \":\""
    }
    set b [ParseCond st]
    if {[lindex $a 0] ne [lindex $b 0]} {
        Untranslatable ?: "expression \"[dict get $st expr]\": the branches of ?: give values\
            of different kinds"
    }
    set cond [Truth $c [dict get $st driver] [dict get $st expr]]
    list [lindex $a 0] "(CASE WHEN $cond THEN [lindex $a 1] ELSE [lindex $b 1] END)"
}

# The binary operators, from the loosest to the tightest binding, as Tcl's expr binds them (eq
# and ne less tightly than == and !=), each level with the proc that makes one of two operands.
variable ::kem::sql::rel::binaryLevels {
    {||} LogicOf
    {&&} LogicOf
    {eq ne} Compare
    {== !=} Compare
    {< > <= >= lt gt le ge} Compare
    {+ -} Arith
    {* / %} Arith
}

# Operands of the next level joined left to right by the operators of this one; the operands
# of the last level are those of the unary operators.
proc ::kem::sql::rel::ParseBinary {stVar {level 0}} {
    upvar 1 $stVar st
    variable binaryLevels
    lassign [lrange $binaryLevels [expr {2 * $level}] [expr {2 * $level + 1}]] ops combine
    set next [expr {2 * ($level + 1) < [llength $binaryLevels]
        ? [list ParseBinary st [expr {$level + 1}]] : {ParseUnary st}}]
    set a [{*}$next]
    while {[set op [Accept st $ops]] ne ""} {
        set b [{*}$next]
        set a [$combine $op $a $b st]
    }
    return $a
}

# && and || as Logic makes them.
proc ::kem::sql::rel::LogicOf {op a b stVar} {
    upvar 1 $stVar st
    Logic [dict get {&& AND || OR} $op] $a $b [dict get $st driver] [dict get $st expr]
}

# Tcl evaluates the right operand of && and || only when the left one does not decide: CASE
# keeps that order where the right operand can fail, so that what Tcl does not evaluate (a
# division by zero) does not fail here.
proc ::kem::sql::rel::Logic {op a b driver expr} {
    set x [Truth $a $driver $expr]
    set y [Truth $b $driver $expr]
    if {![MayFail $y]} {
        # when the right operand cannot fail, the order does not matter: plain AND and OR leave
        # the database free to plan
        return [list B "($x $op $y)"]
    }
    if {$op eq "AND"} {
        return [list B "(CASE WHEN $x THEN $y ELSE [False $driver] END)"]
    }
    return [list B "(CASE WHEN $x THEN [True $driver] ELSE $y END)"]
}
proc ::kem::sql::rel::True {driver} {expr {$driver eq "postgres" ? "TRUE" : "1"}}
proc ::kem::sql::rel::False {driver} {expr {$driver eq "postgres" ? "FALSE" : "0"}}

# The SQL condition of a value used as a truth value: a boolean, a number (true when not 0).
proc ::kem::sql::rel::Truth {e driver expr} {
    lassign $e class sql
    switch -- $class {
        B {return $sql}
        I - D {return "($sql <> 0)"}
        default {
            Untranslatable string "expression \"$expr\": a string used as a truth value has\
                no exact SQL form"
        }
    }
}

# A comparison. Numbers compare as numbers; strings by code point, with == and the like only
# where Tcl would not compare them as numbers (one side a literal that does not look like one).
# Booleans do not compare: Tcl compares their texts, and "yes" and 1 are one boolean.
proc ::kem::sql::rel::Compare {op a b stVar} {
    upvar 1 $stVar st
    set driver [dict get $st driver]
    set expr [dict get $st expr]
    lassign $a ca sa
    lassign $b cb sb
    set sqlOp [dict get {== = != <> < < > > <= <= >= >= eq = ne <> lt < gt > le <= ge >=} $op]
    if {$op in {eq ne lt gt le ge}} {
        foreach {c s} [list $ca $a $cb $b] {
            if {$c ne "S" && [lindex $s 2] ne "lit"} {
                Untranslatable $op "expression \"$expr\": \"$op\" compares texts, and the text\
                    of a non-string value is not kept by the database"
            }
        }
        set sa [StringOperand $a st]
        set sb [StringOperand $b st]
        return [list B "($sa[Collate $driver string] $sqlOp $sb)"]
    }
    if {"B" in [list $ca $cb]} {
        Untranslatable $op "expression \"$expr\": \"$op\" on a boolean compares its text, which\
            the database does not keep"
    }
    if {$ca in {I D} && $cb in {I D}} {
        return [list B "($sa $sqlOp $sb)"]
    }
    if {$ca eq "S" && $cb eq "S" && ([lindex $a 2] eq "lit" || [lindex $b 2] eq "lit")} {
        # a string literal here does not look like a number (Number made those numbers)
        return [list B "($sa[Collate $driver string] $sqlOp $sb)"]
    }
    Untranslatable $op "expression \"$expr\": \"$op\" between [Kind $a] and [Kind $b] compares\
        as numbers or as strings depending on the values: use eq, ne, lt, gt, le or ge"
}

proc ::kem::sql::rel::Kind {e} {
    set names {I {an integer} D {a double} S {a string} B {a boolean}}
    dict get $names [lindex $e 0]
}

# A literal's or string attribute's SQL as a text operand: a number literal goes by its text.
proc ::kem::sql::rel::StringOperand {e stVar} {
    upvar 1 $stVar st
    if {[lindex $e 2] eq "lit" && [lindex $e 0] ne "S"} {
        set params [dict get $st params]
        set sql [Param params [dict get $st driver] S [lindex $e 3]]
        dict set st params $params
        return $sql
    }
    return [lindex $e 1]
}

# Arithmetic on numbers: integers stay integers (an overflow of 64 bits fails on the database,
# where Tcl would go on with a bignum), / and % round toward negative infinity as Tcl's do.
proc ::kem::sql::rel::Arith {op a b stVar} {
    upvar 1 $stVar st
    set driver [dict get $st driver]
    set expr [dict get $st expr]
    lassign $a ca sa
    lassign $b cb sb
    foreach c [list $ca $cb] e [list $a $b] {
        if {$c ni {I D}} {
            Untranslatable $op "expression \"$expr\": \"$op\" on [Kind $e] has no exact SQL form"
        }
    }
    set class [expr {$ca eq "I" && $cb eq "I" ? "I" : "D"}]
    if {$driver eq "postgres" && ![regexp {\mt[0-9]+\.} $sb]
            && ($op in {/ %} || ![regexp {\mt[0-9]+\.} $sa])} {
        # PostgreSQL computes an expression of constants as it plans the query, and fails on a
        # division by zero or an overflow there, even when there is no row to compute it for:
        # a subquery is no constant
        set sb "(SELECT $sb)"
    }
    if {$op eq "%" && $class ne "I"} {
        Untranslatable % "expression \"$expr\": \"%\" takes integers"
    }
    if {$op in {+ - *}} {
        return [list $class [Checked $class "($sa $op $sb)" $driver]]
    }
    # SQLite gives NULL for a division by zero: it fails here as in Tcl (where a double divided
    # by zero gives Inf, which SQL has no way to give)
    if {$driver eq "sqlite3"} {
        set sb "[NonZero $sb]"
    }
    if {$class eq "D"} {
        return [list D "(CAST($sa AS [CastType $driver D]) / $sb)"]
    }
    if {$op eq "/"} {
        return [list I [Checked I "(CASE WHEN ($sa % $sb <> 0) AND (($sa < 0) <> ($sb < 0))\
            THEN $sa / $sb - 1 ELSE $sa / $sb END)" $driver]]
    }
    return [list I "(CASE WHEN ($sa % $sb <> 0) AND (($sa % $sb < 0) <> ($sb < 0))\
        THEN $sa % $sb + $sb ELSE $sa % $sb END)"]
}

# SQLite turns an integer that overflows into a double: kem_int fails on it instead (PostgreSQL
# fails by itself).
proc ::kem::sql::rel::Checked {class sql driver} {
    if {$class eq "I" && $driver eq "sqlite3"} {return "kem_int($sql)"}
    return $sql
}
proc ::kem::sql::rel::NonZero {sql} {return "kem_nonzero($sql)"}

proc ::kem::sql::rel::ParseUnary {stVar} {
    upvar 1 $stVar st
    if {[set op [Accept st {- + !}]] ne ""} {
        set a [ParseUnary st]
        set driver [dict get $st driver]
        if {$op eq "!"} {
            return [list B "(NOT [Truth $a $driver [dict get $st expr]])"]
        }
        if {[lindex $a 0] ni {I D}} {
            Untranslatable $op "expression \"[dict get $st expr]\": unary \"$op\" on [Kind $a]\
                has no exact SQL form"
        }
        if {$op eq "+"} {return [lrange $a 0 1]}
        return [list [lindex $a 0] [Checked [lindex $a 0] "(- [lindex $a 1])" $driver]]
    }
    return [ParsePrimary st]
}

proc ::kem::sql::rel::ParsePrimary {stVar} {
    upvar 1 $stVar st
    set expr [dict get $st expr]
    set t [Peek st]
    if {$t eq ""} {
        Untranslatable end "expression \"$expr\" ends too early"
    }
    dict incr st pos
    switch -- [lindex $t 0] {
        attr {
            return [Attr st [lindex $t 1]]
        }
        num {
            return [Number st [lindex $t 1] [lindex $t 2]]
        }
        str {
            set text [lindex $t 1]
            if {[string is double -strict $text] || [string is entier -strict $text]} {
                if {[regexp {^-?(0|[1-9][0-9]*)$} $text]} {return [Number st I $text]}
                if {[regexp {^-?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$} $text]
                        && ![regexp {^-?0[0-9]} $text]} {
                    return [Number st D $text]
                }
                Untranslatable $text "expression \"$expr\": \"$text\" is a number to Tcl in a form\
                    that has no SQL form here"
            }
            set params [dict get $st params]
            set sql [Param params [dict get $st driver] S $text]
            dict set st params $params
            return [list S $sql lit $text]
        }
        op {
            if {[lindex $t 1] eq "("} {
                set e [ParseCond st]
                if {[Accept st )] eq ""} {
                    Untranslatable ( "expression \"$expr\": \"(\" without \")\""
                }
                return [lrange $e 0 1]
            }
        }
    }
    Untranslatable [lindex $t end] "expression \"$expr\": unexpected \"[lindex $t end]\""
}

proc ::kem::sql::rel::Number {stVar class text} {
    upvar 1 $stVar st
    if {$class eq "I" && ($text > 0x7fffffffffffffff || $text < -0x8000000000000000)} {
        Untranslatable $text "integer \"$text\" does not fit in 64 bits"
    }
    if {$class eq "D" && ([catch {expr {double($text)}} d] || [string match -nocase *inf* $d])} {
        Untranslatable $text "double \"$text\" is not finite"
    }
    set params [dict get $st params]
    set sql [Param params [dict get $st driver] $class $text]
    dict set st params $params
    return [list $class $sql lit $text]
}

# An attribute's value: a boolean as an SQL condition (SQLite keeps 1 and 0).
proc ::kem::sql::rel::Attr {stVar name} {
    upvar 1 $stVar st
    set heading [dict get $st heading]
    set class [Class [dict get $heading $name] $name]
    set sql "[dict get $st alias].[Q $name]"
    if {$class eq "B" && [dict get $st driver] ne "postgres"} {
        set sql "($sql <> 0)"
    }
    return [list $class $sql]
}

# ---------------------------------------------------------------------------------------------
# Running the query
# ---------------------------------------------------------------------------------------------

# Runs a statement for the remote relation p: first the check that no source table has a NULL
# where no stand-in was given, then sql. Returns {columns rows}, rows as dicts without the NULL
# columns.
proc ::kem::sql::rel::Run {p sql} {
    set db [dict get $p db]
    ::kem::sql::Driver $db
    set h [::kem::sql::SqliteHandle $db]
    if {$h ne ""} {
        $h function kem_int ::kem::sql::rel::SqlInt
        $h function kem_nonzero ::kem::sql::rel::SqlNonZero
    }
    foreach c [dict get $p checks] {
        lassign $c from columns table
        set cond [join [lmap col $columns {string cat "[Q $col] IS NULL"}] { OR }]
        set cols [join [lmap col $columns {Q $col}] {, }]
        lassign [Rows $db $h "SELECT $cols FROM $from WHERE $cond LIMIT 1" {}] - rows
        if {[llength $rows]} {
            set row [lindex $rows 0]
            foreach col $columns {
                if {![dict exists $row $col]} break
            }
            Fail NULL "NULL in column \"$col\" of table \"$table\" (give -null to stand for it)" \
                $col $table
        }
    }
    Rows $db $h $sql [dict get $p params]
}

proc ::kem::sql::rel::Rows {db h sql params} {
    if {$h ne ""} {
        return [::kem::sql::SqliteRows $h $sql $params]
    }
    set stmt [$db prepare $sql]
    try {
        set rs [$stmt execute $params]
        try {
            return [list [$rs columns] [$rs allrows -as dicts]]
        } finally {
            $rs close
        }
    } finally {
        $stmt close
    }
}

proc ::kem::sql::rel::SqlInt {x} {
    if {![string is wideinteger -strict $x]} {
        return -code error "integer overflow: the value does not fit in 64 bits"
    }
    return $x
}
proc ::kem::sql::rel::SqlNonZero {x} {
    if {$x == 0} {return -code error "divide by zero"}
    return $x
}

proc ::kem::sql::rel::Fetch {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel fetch r"}
    set p [Parts [lindex $args 0]]
    set heading [dict get $p heading]
    lassign [Run $p [Full $p [dict get $p sql]]] columns rows
    if {![llength $heading]} {
        return [expr {[llength $rows] ? {{} {{}}} : {{} {}}}]
    }
    # the texts as kem writes its values: doubles in Tcl's form, booleans as 1 and 0
    set fix {}
    foreach {name type} $heading {
        switch -- $type {
            double {dict set fix $name {expr {double($v)}}}
            boolean {dict set fix $name {expr {[string is true -strict $v] ? 1 : 0}}}
        }
    }
    if {[dict size $fix]} {
        set rows [lmap row $rows {
            dict for {name code} $fix {
                if {[dict exists $row $name]} {
                    set v [dict get $row $name]
                    dict set row $name [eval $code]
                }
            }
            set row
        }]
    }
    ::kem::sql::RelationOf [dict keys $heading] $rows [dict create -heading $heading] "query result"
}

proc ::kem::sql::rel::Cardinality {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel cardinality r"}
    set p [Parts [lindex $args 0]]
    lassign [Run $p [Full $p "SELECT COUNT(*) AS n FROM ([dict get $p sql]) AS t"]] - rows
    return [dict get [lindex $rows 0] n]
}

proc ::kem::sql::rel::Isempty {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel isempty r"}
    set p [Parts [lindex $args 0]]
    lassign [Run $p [Full $p "SELECT CASE WHEN EXISTS ([dict get $p sql]) THEN 0 ELSE 1 END\
        AS e"]] - rows
    return [dict get [lindex $rows 0] e]
}

proc ::kem::sql::rel::Sql {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel sql r"}
    set p [Parts [lindex $args 0]]
    list [Full $p [dict get $p sql]] [dict get $p params]
}

proc ::kem::sql::rel::Heading {args} {
    if {[llength $args] != 1} {::kem::sql::WrongArgs "kem::sql rel heading r"}
    dict get [Parts [lindex $args 0]] heading
}

