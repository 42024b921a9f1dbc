# sql.tcl: the package kem::sql, which keeps relvars in SQL databases through TDBC.
#
#   kem::sql save   ?-connection db? ?-pattern pattern? ?--? ?file?
#   kem::sql load   ?-connection db? ?-replace? ?--? ?file?
#   kem::sql query  ?-params dict? ?-heading heading? ?-null value? db sql
#   kem::sql store  ?-relvar? ?-identifiers idList? ?-tables dict? ?-append|-replace? db table value
#   kem::sql relvar ?-name relvarName? ?-heading heading? ?-null value? db table
#   kem::sql open   ?-pattern pattern? ?-sync normal|full? ?-replace? ?--? file
#   kem::sql close  ?file?
#   kem::sql attached
#   kem::sql rel    operator ?arg ...?   (lib/sqlrel.tcl)
#
# save and load keep every relvar (or those matching a pattern), its identifiers and tuples in
# their order, and the constraints among them, in an SQLite file (or any open TDBC connection),
# in a format of our own (doc/sql.md). open makes an SQLite file of that format the durable
# home of relvars: a commit trace writes every commit of theirs to it, in one SQL transaction,
# before the commit is final; close detaches it. query, store and relvar exchange relations
# with plain SQL tables. Every value goes to the database as a bound parameter, and every table and column name
# is quoted as an identifier, so no relvar or attribute name changes what the SQL does.

package require Tcl 8.6
package require kem
package require tdbc
package require kem::options

namespace eval ::kem::sql {
    # The version of the file format written by save; load reads it and every older one.
    variable formatVersion 1
    # Tables of the format: the metadata, the relvars, their attributes, the constraints.
    variable metaTables {kem_meta kem_relvar kem_attribute kem_constraint}
    # Counter for scratch names.
    variable counter 0
    # How a value of each storage class is bound (see BindCode): @v stands for the value, @k
    # for its parameter's name, @set for the command that gives the parameter its value.
    # (sqlitereal: a REAL column of SQLite keeps -0.0 as 0, so it goes as the 8 bytes of the
    # double, big-endian, which load reads back)
    variable bindTemplates {
        integer {if {@v ne {}} {@set @k [expr {@v + 0}]}}
        bignum {@set @k [expr {@v eq {} ? {} : @v + 0}]}
        real {if {@v ne {}} {@set @k [expr {double(@v)}]}}
        sqlitereal {if {@v ne {}} {
            set x [expr {double(@v)}]
            if {$x == 0 && [string index $x 0] eq "-"} {set x [binary format Q $x]}
            @set @k $x
        }}
        boolean {if {@v ne {}} {@set @k [expr {@v ? 1 : 0}]}}
        blob {@set @k [binary format a* @v]}
        utf8 {@set @k [encoding convertto utf-8 @v]}
        text {@set @k @v}
    }

    namespace ensemble create -command ::kem::sql -map {
        save Save load Load query Query store Store relvar Relvar
        open Open close Close attached Attached rel ::kem::sql::rel
    }
}

# ---------------------------------------------------------------------------------------------
# Errors and small helpers
# ---------------------------------------------------------------------------------------------

# Fails with message msg and errorCode {KEM SQL word ?detail?}.
proc ::kem::sql::Fail {word msg args} {
    return -code error -errorcode [list KEM SQL $word {*}$args] $msg
}

proc ::kem::sql::WrongArgs {usage} {
    return -code error -level 2 -errorcode {TCL WRONGARGS} "wrong # args: should be \"$usage\""
}

# An SQL identifier: the name between double quotes, inner double quotes doubled.
proc ::kem::sql::Q {name} {
    return "\"[string map {\" \"\"} $name]\""
}

# A table's name in SQL, qualified with its schema: the current schema of PostgreSQL (else an
# unqualified name finds a catalogue table such as pg_type first), SQLite's main database (else
# a temporary table of the name would be found first).
proc ::kem::sql::QT {db table} {
    switch -- [Driver $db] {
        sqlite3 {return "\"main\".[Q $table]"}
        postgres {
            set schema [lindex [$db allrows -as lists {SELECT current_schema()}] 0 0]
            return "[Q $schema].[Q $table]"
        }
        default {return [Q $table]}
    }
}

# The kind of driver behind a TDBC connection: sqlite3, postgres or other.
proc ::kem::sql::Driver {db} {
    if {[catch {info object class $db} class]} {
        Fail CONNECTION "\"$db\" is not a TDBC connection" $db
    }
    if {![info object isa typeof $db ::tdbc::connection]} {
        Fail CONNECTION "\"$db\" is not a TDBC connection" $db
    }
    switch -glob -- $class {
        ::tdbc::sqlite3::* {return sqlite3}
        ::tdbc::postgres::* {return postgres}
        default {return other}
    }
}

# ---------------------------------------------------------------------------------------------
# Types
# ---------------------------------------------------------------------------------------------

# How an attribute type is stored: integer, bignum, real, boolean, blob or text.
proc ::kem::sql::Storage {type} {
    switch -- $type {
        int - long - wideInt {return integer}
        bignum {return bignum}
        double {return real}
        boolean {return boolean}
        bytearray {return blob}
        default {return text}
    }
}

# The SQL column type of a storage class for a driver.
proc ::kem::sql::SqlType {driver storage} {
    if {$driver eq "sqlite3"} {
        set types {integer INTEGER bignum TEXT real REAL boolean BOOLEAN blob BLOB text TEXT
            utf8 BLOB}
    } elseif {$driver eq "postgres"} {
        set types {integer BIGINT bignum TEXT real {DOUBLE PRECISION} boolean BOOLEAN
            blob BYTEA text TEXT utf8 BYTEA}
    } else {
        set types {integer BIGINT bignum TEXT real {DOUBLE PRECISION} boolean BOOLEAN
            blob BLOB text TEXT utf8 BLOB}
    }
    return [dict get $types $storage]
}

# The attribute type for a declared SQL column type (of a table that kem::sql did not write).
# An SQLite INTEGER holds 64 bits; a PostgreSQL integer 32.
proc ::kem::sql::TypeOfDeclared {driver declared} {
    set t [string tolower [string trim $declared]]
    regsub {\s*\(.*$} $t {} t
    if {$t eq "integer" || $t eq "int"} {
        return [expr {$driver eq "sqlite3" ? "wideInt" : "int"}]
    }
    switch -regexp -- $t {
        {^(int2|int4|smallint|mediumint|tinyint|serial|smallserial)$} {return int}
        {^(int8|bigint|bigserial)$} {return wideInt}
        {int} {return wideInt}
        {^(bool|boolean)$} {return boolean}
        {^(real|float|float4|float8|double|double precision|numeric_real)$} {return double}
        {(doub|floa|real)} {return double}
        {^(blob|bytea|varbinary|binary|longblob|mediumblob|tinyblob)$} {return bytearray}
        default {return string}
    }
}

# A guess at the type of a query's column from its texts (the empty string stands for none):
# wideInt when all are integers that fit in 64 bits, bignum when all are integers, double when
# all are numbers, else string. A number type is guessed only when every text is the canonical
# form of its value, so that the value's text is the text read: 01, 0x1, " 1", 1.00, 1e0, inf
# and the like make the column string. A double's canonical form is Tcl's, or an integer of at
# most 15 digits, Infinity or -Infinity (the forms PostgreSQL writes).
proc ::kem::sql::TypeOfValues {values} {
    set integer 1
    set wide 1
    set number 1
    set any 0
    foreach v $values {
        if {$v eq ""} continue
        set any 1
        if {$integer && !([string is entier -strict $v] && $v eq [expr {$v + 0}])} {
            set integer 0
        }
        if {$integer} {
            if {$wide && ($v > 0x7fffffffffffffff || $v < -0x8000000000000000)} {set wide 0}
        } elseif {![string is double -strict $v] || [catch {expr {double($v)}} d]
                || !($v eq $d || [regexp {^(-?(0|[1-9][0-9]{0,14})|-?Infinity)$} $v])} {
            # (NaN is no value of expr either)
            set number 0
            break
        }
    }
    if {!$any} {return string}
    if {$integer} {return [expr {$wide ? "wideInt" : "bignum"}]}
    if {$number} {return double}
    return string
}

# The type a column of texts gets: type when every text is a value of it, and (when distinct
# is 1) no two distinct texts are equal values of it, else string. So a type read from the
# database or guessed never makes a row of the result equal to another, and never fails on a
# text that the type cannot hold (NaN is no double).
proc ::kem::sql::CheckedType {type values distinct} {
    if {$type eq "string"} {return string}
    set texts [dict create]
    foreach v $values {
        if {$v ne ""} {dict set texts $v {}}
    }
    if {$distinct} {
        set failed [catch {::kem::relation table [list v $type] \
            {*}[lmap v [dict keys $texts] {list $v}]}]
    } else {
        # numbered, the texts are never duplicates: only a bad value fails
        set i 0
        set failed [catch {::kem::relation table [list v $type i int] \
            {*}[lmap v [dict keys $texts] {list $v [incr i]}]}]
    }
    return [expr {$failed ? "string" : $type}]
}

# A lambda {chunk base} that turns tuples (name-value lists in heading order) into one flat
# name-value list of parameters for a multi-row insert: s<j> the sequence number base+j, and
# p<j>_<i> the value of attribute i of tuple j, in the form its storage class binds exactly.
# An empty value of a storage class other than text (and blob) binds no parameter: NULL.
proc ::kem::sql::BinderFor {storages withSeq} {
    # The loop's body: one command per value, made from a template of its storage class in
    # which @v stands for the value's variable, @k for its parameter's name and @set for the
    # command that gives the parameter its value.
    set loop {}
    set vars {}
    set i 0
    foreach s $storages {
        lappend vars - v$i
        incr i
    }
    if {[llength $vars]} {
        lappend loop "lassign \$t $vars"
    }
    if {$withSeq} {
        lappend loop {lappend d s$j [expr {$base + $j}]}
    }
    set i 0
    foreach s $storages {
        lappend loop [BindCode $s "\$v$i" "p\${j}_$i" "lappend d"]
        incr i
    }
    lappend loop {incr j}
    set body [join [list {set d {}} {set j 0} "foreach t \$chunk [list [join $loop \n]]" \
        {return $d}] \n]
    return [list {chunk base} $body ::kem::sql]
}

# The code that binds the value of the Tcl expression value (a variable's "$name") as the
# parameter param, in the form its storage class binds exactly, by the command set (which takes
# the parameter's name and value): an empty value of a storage class other than text (and blob)
# gives the parameter no value, NULL.
proc ::kem::sql::BindCode {storage value param set} {
    variable bindTemplates
    string map [list @v $value @k $param @set $set] [dict get $bindTemplates $storage]
}

# The INSERT statement text, into the table target (its name in SQL), for rows rows of the given columns (a sequence column first when
# seqColumn is not empty), with the parameters that BinderFor names.
proc ::kem::sql::InsertSql {target seqColumn columns rows} {
    set cols {}
    if {$seqColumn ne ""} {lappend cols [Q $seqColumn]}
    foreach c $columns {lappend cols [Q $c]}
    set tuples {}
    for {set j 0} {$j < $rows} {incr j} {
        set ps {}
        if {$seqColumn ne ""} {lappend ps :s$j}
        for {set i 0} {$i < [llength $columns]} {incr i} {lappend ps :p${j}_$i}
        lappend tuples "([join $ps ,])"
    }
    if {![llength $cols]} {
        # a relation of degree 0 and no sequence column: one row of defaults
        return "INSERT INTO $target DEFAULT VALUES"
    }
    return "INSERT INTO $target ([join $cols ,]) VALUES [join $tuples ,]"
}

# The sqlite3 command behind a tdbc::sqlite3 connection, or the empty string (for another
# driver, or one that does not tell it). Save, load and store move their rows through it: the
# TDBC layer over SQLite renders every statement with its values for a trace and makes a dict
# per row, which costs more than SQLite itself. Everything else goes through TDBC.
proc ::kem::sql::SqliteHandle {db} {
    if {[Driver $db] ne "sqlite3" || [catch {$db getDBhandle} h]} {return ""}
    return $h
}

# Runs one insert on an sqlite3 command, with the parameters of d as variables of a frame of
# its own (so none is left over from the rows before: a missing one is NULL).
proc ::kem::sql::SqliteExec {h sql d} {
    dict with d {}
    unset d
    $h eval $sql
}

# Inserts the tuples of body (name-value lists in heading order) into table, numbering them
# from 0 in seqColumn when it is not empty. Several rows go in each statement. (Through TDBC the
# parameters go to execute, not allrows, whose option parsing would give every value a string
# form: a bytearray with one binds as text in SQLite.)
proc ::kem::sql::InsertRows {db table seqColumn columns storages body} {
    set n [llength $body]
    if {!$n} return
    if {![llength $columns] && $seqColumn eq ""} {
        # degree 0: at most one tuple, the empty one
        $db allrows [InsertSql [QT $db $table] {} {} 1]
        return
    }
    set h [SqliteHandle $db]
    set perRow [expr {[llength $columns] + ($seqColumn ne "")}]
    # SQLite is quickest with a few dozen parameters a statement; through TDBC each statement
    # costs much more, so it takes as many rows as 999 parameters allow
    if {$h ne ""} {
        set batch [expr {max(1, 64 / $perRow)}]
    } else {
        set batch [expr {max(1, min(256, 999 / $perRow))}]
    }
    set binder [BinderFor $storages [expr {$seqColumn ne ""}]]
    set full [expr {$n / $batch * $batch}]
    set target [QT $db $table]
    foreach {from to rows} [list 0 $full $batch $full $n [expr {$n - $full}]] {
        if {$from >= $to} continue
        set sql [InsertSql $target $seqColumn $columns $rows]
        if {$h ne ""} {
            for {set at $from} {$at < $to} {incr at $rows} {
                SqliteExec $h $sql [apply $binder [lrange $body $at [expr {$at + $rows - 1}]] $at]
            }
            continue
        }
        set stmt [$db prepare $sql]
        try {
            for {set at $from} {$at < $to} {incr at $rows} {
                [$stmt execute [apply $binder [lrange $body $at [expr {$at + $rows - 1}]] $at]] close
            }
        } finally {
            $stmt close
        }
    }
}

# ---------------------------------------------------------------------------------------------
# What the database holds: per-driver catalogue queries
# ---------------------------------------------------------------------------------------------

# The names of the tables and views of the database (of the current schema).
proc ::kem::sql::TableNames {db} {
    switch -- [Driver $db] {
        sqlite3 {
            return [$db allrows -as lists \
                {SELECT name FROM sqlite_master WHERE type IN ('table', 'view')}]
        }
        postgres {
            return [$db allrows -as lists {
                SELECT table_name FROM information_schema.tables
                WHERE table_schema = current_schema()
            }]
        }
        default {
            return [dict keys [$db tables]]
        }
    }
}

# The columns of a table as a list of {name declaredType} pairs, in the table's order.
proc ::kem::sql::TableColumns {db table} {
    switch -- [Driver $db] {
        sqlite3 {
            set rows [$db allrows -as lists \
                {SELECT name, type FROM pragma_table_info(:table) ORDER BY cid} \
                [dict create table $table]]
        }
        postgres {
            set rows [$db allrows -as lists {
                SELECT column_name, data_type FROM information_schema.columns
                WHERE table_schema = current_schema() AND table_name = :table
                ORDER BY ordinal_position
            } [dict create table $table]]
        }
        default {
            set rows {}
            dict for {name info} [$db columns $table] {
                lappend rows [list $name [expr {[dict exists $info type] ? [dict get $info type] : ""}]]
            }
        }
    }
    if {![llength $rows]} {
        Fail NO_TABLE "no table \"$table\" in the database" $table
    }
    return $rows
}

# The keys of a table: a list whose first element is the primary key (a list of columns,
# empty when there is none) and whose other elements are the columns of each UNIQUE
# constraint or unique index.
proc ::kem::sql::TableKeys {db table} {
    switch -- [Driver $db] {
        sqlite3 {
            set primary [$db allrows -as lists \
                {SELECT name FROM pragma_table_info(:table) WHERE pk > 0 ORDER BY pk} \
                [dict create table $table]]
            set keys [list [concat {*}$primary]]
            foreach index [$db allrows -as lists {
                SELECT name FROM pragma_index_list(:table)
                WHERE "unique" = 1 AND origin <> 'pk' AND partial = 0 ORDER BY seq DESC
            } [dict create table $table]] {
                set cols [$db allrows -as lists \
                    {SELECT name FROM pragma_index_info(:index) ORDER BY seqno} \
                    [dict create index [lindex $index 0]]]
                # an index on an expression has a column of no name
                if {"{}" in $cols || "" in $cols} continue
                lappend keys [concat {*}$cols]
            }
            return $keys
        }
        postgres {
            set rows [$db allrows -as lists {
                SELECT tc.constraint_type, tc.constraint_name, k.column_name
                FROM information_schema.table_constraints tc
                JOIN information_schema.key_column_usage k
                  ON k.constraint_schema = tc.constraint_schema
                 AND k.constraint_name = tc.constraint_name
                 AND k.table_name = tc.table_name
                WHERE tc.table_schema = current_schema() AND tc.table_name = :table
                  AND tc.constraint_type IN ('PRIMARY KEY', 'UNIQUE')
                ORDER BY tc.constraint_type, tc.constraint_name, k.ordinal_position
            } [dict create table $table]]
            set primary {}
            set unique {}
            foreach row $rows {
                lassign $row kind name column
                if {$kind eq "PRIMARY KEY"} {
                    lappend primary $column
                } else {
                    dict lappend unique $name $column
                }
            }
            return [list $primary {*}[dict values $unique]]
        }
        default {
            set primary {}
            foreach row [lsort -command {apply {{a b} {
                expr {[dict get $a ordinalPosition] - [dict get $b ordinalPosition]}
            }}} [$db primarykeys $table]] {
                lappend primary [dict get $row columnName]
            }
            return [list $primary]
        }
    }
}

# ---------------------------------------------------------------------------------------------
# Names in the save format
# ---------------------------------------------------------------------------------------------

# 1 when name can be used as it is as a table or column name in every database we write to:
# not empty, no NUL, at most 63 bytes (PostgreSQL's limit), not one of our own reserved names,
# and not taken (compared without case, as SQLite compares names) in the dict taken.
proc ::kem::sql::NameUsable {name taken} {
    set lower [string tolower $name]
    expr {$name ne "" && ![NeedsBytes $name]
        && [string length [encoding convertto utf-8 $name]] <= 63
        && ![string match kem_* $lower] && ![string match sqlite_* $lower]
        && $lower ni {oid tableoid xmin xmax cmin cmax ctid rowid _rowid_}
        && ![dict exists $taken $lower]}
}

# 1 when a text holds a NUL or a UTF-16 surrogate (Tcl 8.6 holds a character beyond U+FFFF as a
# pair of them). Only the SQLite driver passes such texts through exactly: the PostgreSQL driver
# sends Tcl's own byte forms of them, which the server refuses.
proc ::kem::sql::NeedsBytes {text} {
    regexp {[\u0000\ud800-\udfff]} $text
}

# Fails when a text that goes into the metadata cannot go through the driver as text.
proc ::kem::sql::CheckMetaText {driver what args} {
    if {$driver eq "sqlite3"} return
    foreach text $args {
        if {[NeedsBytes $text]} {
            Fail NAME "$what \"$text\" holds a NUL or a character beyond U+FFFF, which this\
                driver cannot store as text" $text
        }
    }
}

# ---------------------------------------------------------------------------------------------
# Reading the interpreter's relvars and constraints
# ---------------------------------------------------------------------------------------------

# The names of all constraints, in an order that declares them as they were declared: each
# relvar lists its constraints in declaration order, and the merged order keeps all those lists.
proc ::kem::sql::ConstraintOrder {constraints} {
    set before {}
    set count [dict create]
    foreach c $constraints {dict set count $c 0}
    foreach r [::kem::relvar names] {
        set prev {}
        foreach c [::kem::relvar constraint member $r] {
            # a constraint left out does not break the chain of the others around it
            if {![dict exists $count $c]} continue
            if {$prev ne "" && $prev ne $c} {
                dict lappend before $prev $c
                dict incr count $c
            }
            set prev $c
        }
    }
    set order {}
    set ready [lsort [dict keys [dict filter $count value 0]]]
    while {[llength $ready]} {
        set c [lindex $ready 0]
        set ready [lrange $ready 1 end]
        lappend order $c
        if {[dict exists $before $c]} {
            foreach d [dict get $before $c] {
                dict incr count $d -1
                if {[dict get $count $d] == 0} {lappend ready $d}
            }
        }
    }
    # anything left over (a cycle cannot happen) keeps a sorted order
    foreach c [lsort $constraints] {
        if {$c ni $order} {lappend order $c}
    }
    return $order
}

# The parts of a constraint definition (from relvar constraint info): a dict of kind, relvars
# (the relvars it names, in its order) and refs, a list of {from fromAttrs to toAttrs} for
# each reference of a relvar that must always find one tuple of the other: an association's
# referring side of multiplicity 1, each subset of a partition to its super relvar, and a
# correlation relvar to each side.
proc ::kem::sql::ConstraintParts {info} {
    set kind [lindex $info 0]
    set words [lrange $info 1 end]
    if {[lindex $words 0] eq "-complete"} {set words [lrange $words 1 end]}
    set relvars {}
    set refs {}
    switch -- $kind {
        association {
            lassign $words - from fromAttrs - to toAttrs multiplicity
            set relvars [list $from $to]
            if {$multiplicity eq "1"} {lappend refs [list $from $fromAttrs $to $toAttrs]}
        }
        partition {
            lassign $words - super superAttrs
            set relvars [list $super]
            foreach {sub subAttrs} [lrange $words 3 end] {
                lappend relvars $sub
                lappend refs [list $sub $subAttrs $super $superAttrs]
            }
        }
        correlation {
            lassign $words - corr aAttrs - a aTo bAttrs - b bTo
            set relvars [list $corr $a $b]
            lappend refs [list $corr $aAttrs $a $aTo] [list $corr $bAttrs $b $bTo]
        }
    }
    return [dict create kind $kind relvars $relvars refs $refs]
}

# The relvars named by a constraint definition.
proc ::kem::sql::ConstraintRelvars {info} {
    return [dict get [ConstraintParts $info] relvars]
}

# ---------------------------------------------------------------------------------------------
# save
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::Save {args} {
    variable files
    set usage "kem::sql save ?-connection db? ?-pattern pattern? ?file?"
    lassign [::kem::options::read $usage {-connection 1 -pattern 1} $args] opts rest
    set own [expr {![dict exists $opts -connection]}]
    if {[llength $rest] != $own} {WrongArgs $usage}
    set pattern [expr {[dict exists $opts -pattern] ? [dict get $opts -pattern] : "*"}]
    lassign [SaveSelection $pattern] relvars constraints order

    set file [lindex $rest 0]
    if {$own} {
        set existed [file exists $file]
        if {$existed && ![file isfile $file]} {
            Fail NOT_FILE "cannot save to \"$file\": not a file" $file
        }
        # a save would pull the tables from under a kem::sql open of the file
        set path [FilePath $file]
        if {[dict exists $files $path]} {
            Fail LOCKED "cannot save to \"$file\": it is attached (kem::sql open)" $file
        }
        if {[file exists $path-kemlock]} {
            [TakeLock $file $path "save to"] close
        }
    }
    lassign [Connect $opts $file "save to"] db where
    try {
        if {$own} {
            # wait a while for another process that holds the file
            $db allrows {PRAGMA busy_timeout = 5000}
        }
        SaveOn $db $where $own $relvars $constraints $order
    } on error {msg opts} {
        if {$own} {
            catch {$db close}
            set own 0
            if {!$existed} {
                file delete -force -- $file $file-journal
            }
        }
        return -options $opts $msg
    } finally {
        if {$own} {catch {$db close}}
    }
    return $relvars
}

# Saves the relvars (full names), the constraints (a dict of names and definitions) and their
# order into the database of db, in one SQL transaction that replaces the previous save. own is
# 1 for a file of our own (one with tables but no save is refused). The command prefix then,
# when given, is called with db before the commit, inside the transaction; its result is
# returned.
proc ::kem::sql::SaveOn {db where own relvars constraints order {then {}}} {
    set driver [Driver $db]
    set began 0
    set result {}
    try {
        # A file that is not a database fails here, before anything is written.
        if {[catch {TableNames $db} tables]} {
            Fail OPEN "cannot save to $where: $tables"
        }
        $db begintransaction
        set began 1
        set taken [DropPreviousSave $db $where $tables $own]
        CreateMetaTables $db
        set position 0
        foreach r $relvars {
            SaveRelvar $db $driver $where $r [incr position] taken
        }
        SaveConstraints $db $driver $constraints $order
        if {[llength $then]} {
            set result [{*}$then $db]
        }
        $db commit
        set began 0
    } on error {msg opts} {
        if {$began} {catch {$db rollback}}
        if {[lrange [dict get $opts -errorcode] 0 1] ne {KEM SQL}} {
            Fail SAVE "cannot save to $where: $msg"
        }
        return -options $opts $msg
    }
    return $result
}

# What save saves: {relvars constraints order}, the relvars matching pattern in name order,
# a dict of the constraints wholly among them and their definitions, and the constraints'
# order of declaration.
proc ::kem::sql::SaveSelection {pattern} {
    set relvars [lsort [::kem::relvar names $pattern]]
    set saved [dict create]
    foreach r $relvars {dict set saved $r 1}
    set constraints {}
    foreach c [::kem::relvar constraint names] {
        set info [::kem::relvar constraint info $c]
        set inside 1
        foreach r [ConstraintRelvars $info] {
            if {![dict exists $saved $r]} {set inside 0}
        }
        if {$inside} {dict set constraints $c $info}
    }
    return [list $relvars $constraints [ConstraintOrder [dict keys $constraints]]]
}

# Checks that the database (its tables are tables) may take a save, and drops the tables of
# its previous save. Returns the names taken by the tables that stay: a dict of the lower-case
# names and the names.
proc ::kem::sql::DropPreviousSave {db where tables own} {
    variable formatVersion
    variable metaTables
    set lowerTables [dict create]
    foreach t $tables {dict set lowerTables [string tolower $t] $t}
    set old {}
    if {[dict exists $lowerTables kem_meta]} {
        set version [ReadVersion $db $where]
        if {$version > $formatVersion} {
            Fail NEWER "cannot save to $where: it holds a save of format version\
                $version, newer than this kem::sql's $formatVersion" $version
        }
        if {[dict exists $lowerTables kem_relvar]} {
            set old [$db allrows -as lists "SELECT tablename FROM [QT $db kem_relvar]"]
        }
    } elseif {$own && [llength $tables]} {
        Fail FOREIGN "cannot save to $where: the file holds tables that kem::sql did not\
            write ([join [lsort $tables] {, }])"
    }
    # Drop the previous save's tables, and forget them as taken names.
    foreach t [concat {*}$old] {
        $db allrows "DROP TABLE IF EXISTS [QT $db $t]"
        dict unset lowerTables [string tolower $t]
    }
    foreach t $metaTables {
        if {[dict exists $lowerTables $t]} {
            $db allrows "DROP TABLE [QT $db [dict get $lowerTables $t]]"
            dict unset lowerTables $t
        }
    }
    return $lowerTables
}

# Creates the tables of the format and fills kem_meta.
proc ::kem::sql::CreateMetaTables {db} {
    variable formatVersion
    $db allrows "CREATE TABLE [QT $db kem_meta] (key TEXT PRIMARY KEY, value TEXT NOT NULL)"
    $db allrows "CREATE TABLE [QT $db kem_relvar] (position INTEGER PRIMARY KEY,
        name TEXT NOT NULL, tablename TEXT NOT NULL, heading TEXT NOT NULL,
        identifiers TEXT NOT NULL, cardinality INTEGER NOT NULL)"
    $db allrows "CREATE TABLE [QT $db kem_attribute] (relvar INTEGER NOT NULL,
        position INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,
        columnname TEXT NOT NULL, storage TEXT NOT NULL, PRIMARY KEY (relvar, position))"
    $db allrows "CREATE TABLE [QT $db kem_constraint] (position INTEGER PRIMARY KEY,
        name TEXT NOT NULL, kind TEXT NOT NULL, definition TEXT NOT NULL)"
    set meta [$db prepare "INSERT INTO [QT $db kem_meta] (key, value) VALUES (:key, :value)"]
    try {
        foreach {key value} [list format kem::sql version $formatVersion \
                kem [package provide kem] saved [clock format [clock seconds] \
                -format %Y-%m-%dT%H:%M:%SZ -gmt 1]] {
            $meta allrows [dict create key $key value $value]
        }
    } finally {
        $meta close
    }
}

# Saves relvar r as the relvar at position: its table of tuples, its row of kem_relvar and
# its rows of kem_attribute. takenVar names the caller's dict of the table names taken, to
# which the relvar's table is added.
proc ::kem::sql::SaveRelvar {db driver where r position takenVar} {
    upvar 1 $takenVar taken
    set value [::kem::relvar set $r]
    set heading [::kem::relation heading $value]
    set ids [::kem::relvar identifiers $r]
    set body [::kem::relation body $value]
    CheckMetaText $driver "relvar" $r $heading
    # the table's name: the relvar's name without the leading colons when it will do
    set table [string range $r 2 end]
    if {![NameUsable $table $taken]} {
        set k $position
        while {[dict exists $taken kem_data_$k]} {incr k 1000}
        set table kem_data_$k
    }
    dict set taken [string tolower $table] $table
    set columns {}
    set storages {}
    set used {}
    set defs [list "\"kem_seq\" INTEGER PRIMARY KEY"]
    set attrRows {}
    set i 0
    foreach {name type} $heading {
        set column $name
        if {![NameUsable $column $used]} {set column kem_attr_$i}
        dict set used [string tolower $column] 1
        set storage [Storage $type]
        if {$storage eq "text" && $driver ne "sqlite3"} {
            # texts that the driver cannot pass go as their UTF-8 bytes
            foreach t $body {
                if {[NeedsBytes [lindex $t [expr {2 * $i + 1}]]]} {
                    set storage utf8
                    break
                }
            }
        }
        lappend columns $column
        lappend storages $storage
        set def "[Q $column] [SqlType $driver $storage]"
        if {$storage in {text bignum blob utf8}} {append def " NOT NULL"}
        lappend defs $def
        lappend attrRows [dict create relvar $position position $i name $name \
            type $type columnname $column storage $storage]
        incr i
    }
    try {
        $db allrows "CREATE TABLE [QT $db $table] ([join $defs {, }])"
        InsertRows $db $table kem_seq $columns [lmap s $storages {
            expr {$s eq "real" && $driver eq "sqlite3" ? "sqlitereal" : $s}
        }] $body
    } on error {msg opts} {
        Fail SAVE "cannot save relvar \"$r\" to $where: $msg" $r
    }
    $db allrows "
        INSERT INTO [QT $db kem_relvar] (position, name, tablename, heading, identifiers,
            cardinality)
        VALUES (:position, :name, :table, :heading, :ids, :card)
    " [dict create position $position name $r table $table heading $heading \
        ids $ids card [::kem::relation cardinality $value]]
    set stmt [$db prepare "
        INSERT INTO [QT $db kem_attribute] (relvar, position, name, type, columnname,
            storage)
        VALUES (:relvar, :position, :name, :type, :columnname, :storage)
    "]
    try {
        foreach row $attrRows {$stmt allrows $row}
    } finally {
        $stmt close
    }
}

# Saves the constraints (a dict of names and definitions) into kem_constraint, in order, at the
# positions after position.
proc ::kem::sql::SaveConstraints {db driver constraints order {position 0}} {
    set insert "
        INSERT INTO [QT $db kem_constraint] (position, name, kind, definition)
        VALUES (:position, :name, :kind, :definition)
    "
    foreach c $order {
        incr position
        set info [dict get $constraints $c]
        CheckMetaText $driver "constraint" $info
        $db allrows $insert \
            [dict create position $position name $c kind [lindex $info 0] definition $info]
    }
}

# The format version of a save, after checking that it is one.
proc ::kem::sql::ReadVersion {db where} {
    if {[catch {$db allrows -as lists "SELECT key, value FROM [QT $db kem_meta]"} rows]} {
        set rows x
    }
    set meta [concat {*}$rows]
    if {[llength $meta] % 2 || ![dict exists $meta format] || [dict get $meta format] ne "kem::sql"
            || ![dict exists $meta version] || ![string is entier -strict [dict get $meta version]]} {
        Fail FOREIGN "$where is not a kem::sql save: its kem_meta table is not ours"
    }
    return [dict get $meta version]
}

# ---------------------------------------------------------------------------------------------
# load
# ---------------------------------------------------------------------------------------------

# The connection that save or load works on: the one given with -connection, or a new one to
# the SQLite file. Returns the connection and how messages name it; verb is the message's
# ("save to", "load").
proc ::kem::sql::Connect {opts file verb} {
    if {[dict exists $opts -connection]} {
        set db [dict get $opts -connection]
        return [list $db "connection \"$db\""]
    }
    package require tdbc::sqlite3
    # a name that begins with "-" would be read as an option of the sqlite3 command
    set path [expr {[string match -* $file] ? "./$file" : $file}]
    if {[catch {tdbc::sqlite3::connection new $path} db]} {
        Fail OPEN "cannot $verb \"$file\": $db" $file
    }
    return [list $db "\"$file\""]
}

proc ::kem::sql::Load {args} {
    set usage "kem::sql load ?-connection db? ?-replace? ?file?"
    lassign [::kem::options::read $usage {-connection 1 -replace 0} $args] opts rest
    set own [expr {![dict exists $opts -connection]}]
    if {[llength $rest] != $own} {WrongArgs $usage}
    set replace [dict exists $opts -replace]

    set file [lindex $rest 0]
    if {$own} {
        if {![file exists $file]} {
            Fail NO_FILE "cannot load \"$file\": no such file" $file
        }
        if {![file isfile $file] || ![file readable $file]} {
            Fail OPEN "cannot load \"$file\": not a readable file" $file
        }
    }
    lassign [Connect $opts $file load] db where
    set began 0
    # Read everything first: relvars (name heading identifiers value) and constraints.
    try {
        if {$own} {
            # nothing this connection does may write to the file
            $db allrows {PRAGMA query_only = 1}
        }
        $db begintransaction
        set began 1
        lassign [ReadSave $db $where] relvars constraints
    } on error {msg opts} {
        if {[lrange [dict get $opts -errorcode] 0 1] ne {KEM SQL}} {
            set msg "cannot load $where: $msg"
            dict set opts -errorcode {KEM SQL LOAD}
        }
        return -options $opts $msg
    } finally {
        if {$began} {catch {$db rollback}}
        if {$own} {catch {$db close}}
    }
    Install $relvars $constraints $replace $where
    return [lmap r $relvars {lindex $r 0}]
}

# Reads the save that the database of db holds (inside the caller's SQL transaction): returns
# {relvars constraints}, a list of {name heading identifiers value} per relvar in position
# order and a list of {name definition} per constraint in order.
proc ::kem::sql::ReadSave {db where} {
    variable formatVersion
    set driver [Driver $db]
    if {[catch {TableNames $db} tables]} {
        Fail OPEN "cannot load $where: $tables"
    }
    set lower [lmap t $tables {string tolower $t}]
    if {"kem_meta" ni $lower} {
        Fail FOREIGN "cannot load $where: it is not a kem::sql save (no kem_meta table)"
    }
    set version [ReadVersion $db $where]
    if {$version > $formatVersion} {
        Fail NEWER "cannot load $where: it holds a save of format version $version,\
            newer than this kem::sql's $formatVersion" $version
    }
    set relvars {}
    foreach row [$db allrows -as dicts "
        SELECT position, name, tablename, heading, identifiers FROM [QT $db kem_relvar]
        ORDER BY position
    "] {
        dict with row {}
        set attrs [$db allrows -as lists "
            SELECT columnname, storage FROM [QT $db kem_attribute] WHERE relvar = :position
            ORDER BY position
        " [dict create position $position]]
        if {[catch {ReadRelvar $db $driver $tablename $heading $attrs} value vopts]} {
            if {[lrange [dict get $vopts -errorcode] 0 2] eq {KEM SQL CORRUPT}} {
                Fail CORRUPT "cannot load $where: relvar \"$name\": $value" $tablename
            }
            return -options $vopts $value
        }
        lappend relvars [list $name $heading $identifiers $value]
    }
    set constraints [$db allrows -as lists \
        "SELECT name, definition FROM [QT $db kem_constraint] ORDER BY position"]
    # A definition is declared again as relvar's words: only a constraint's words will do,
    # so that no file can make load run anything else.
    foreach c $constraints {
        lassign $c name definition
        if {[catch {lindex $definition 0} kind]
                || $kind ni {association partition correlation}} {
            Fail CORRUPT "cannot load $where: constraint \"$name\" has no constraint's\
                definition" $name
        }
    }
    return [list $relvars $constraints]
}

# The value of a saved relvar, read from its table.
proc ::kem::sql::ReadRelvar {db driver table heading attrs} {
    if {![llength $attrs]} {
        set n [$db allrows -as lists "SELECT COUNT(*) FROM [QT $db $table]"]
        return [list $heading [expr {[lindex $n 0 0] ? {{}} : {}}]]
    }
    set h [SqliteHandle $db]
    if {$h ne ""} {
        # a NULL (an empty value) comes as the empty string; text columns hold no NULL
        set cols [lmap a $attrs {
            lassign $a column storage
            switch -- $storage {
                text - bignum - blob - utf8 {Q $column}
                real {
                    # -0.0 is saved as the 8 bytes of the double (SQLite makes -0.0 0)
                    set c [Q $column]
                    string cat "CASE WHEN $c = X'8000000000000000' THEN '-0.0' " \
                        "ELSE COALESCE($c, '') END"
                }
                default {string cat "COALESCE([Q $column], '')"}
            }
        }]
        set flat [$h eval "SELECT [join $cols {, }] FROM [QT $db $table] ORDER BY \"kem_seq\""]
        # the flat list of values, cut into tuples: lmap {v1 v2 ...} $flat {list $v1 $v2 ...}
        set vars [lmap a $attrs {string cat v[incr k]}]
        set tuple "list \$[join $vars { $}]"
        set values [apply [list flat "lmap [list $vars] \$flat [list $tuple]"] $flat]
        unset flat
        return [SavedRelation $table $heading $values]
    }
    set cols [lmap a $attrs {Q [lindex $a 0]}]
    set rows [$db allrows -as dicts \
        "SELECT [join $cols {, }] FROM [QT $db $table] ORDER BY \"kem_seq\""]
    set n [llength $attrs]
    # A missing key is a NULL: the empty value of a storage class other than text. The SQLite
    # driver also reports a text of exactly U+FFFD as NULL, so there a text column (which never
    # holds NULL) gets its U+FFFD back.
    set values [lmap row $rows {
        if {[dict size $row] == $n} {
            dict values $row
        } else {
            set list {}
            foreach a $attrs {
                lassign $a column storage
                if {[dict exists $row $column]} {
                    lappend list [dict get $row $column]
                } elseif {$storage eq "text" || $storage eq "bignum"} {
                    if {$driver ne "sqlite3"} {
                        Fail CORRUPT "table \"$table\" holds what save never writes: NULL in\
                            column \"$column\"" $table
                    }
                    lappend list \ufffd
                } else {
                    lappend list {}
                }
            }
            set list
        }
    }]
    set i 0
    foreach a $attrs {
        if {[lindex $a 1] eq "boolean" && $driver ne "sqlite3"} {
            # PostgreSQL writes t and f
            set values [lmap v $values {lset v $i [string map {t 1 f 0} [lindex $v $i]]}]
        } elseif {[lindex $a 1] eq "utf8"} {
            set values [lmap v $values {lset v $i [encoding convertfrom utf-8 [lindex $v $i]]}]
        } elseif {[lindex $a 1] eq "real"} {
            # PostgreSQL writes -0.0 as -0, which Tcl reads as the integer 0; SQLite's -0.0 is
            # saved as the 8 bytes of the double
            set values [lmap v $values {
                set x [lindex $v $i]
                if {$x eq "-0" || $x eq [binary format Q -0.0]} {
                    set x -0.0
                } elseif {$x ne "" && ![catch {expr {double($x)}} d]} {
                    set x $d
                }
                lset v $i $x
            }]
        }
        incr i
    }
    return [SavedRelation $table $heading $values]
}

# The relation of a saved relvar's tuples, read from table: a value that is not of its
# attribute's type, or a tuple that comes twice, is not what save wrote.
proc ::kem::sql::SavedRelation {table heading values} {
    if {[catch {::kem::relation table $heading {*}$values} rel]} {
        Fail CORRUPT "table \"$table\" holds what save never writes: $rel" $table
    }
    return $rel
}

# Makes the relvars and constraints that load read, all or none: on any failure the relvars and
# constraints that were there before are put back as they were. The command prefix then, when
# given, is called last, and its failure undoes the rest too; its result is returned. Messages
# begin "cannot $verb $where".
proc ::kem::sql::Install {relvars constraints replace where {then {}} {verb load}} {
    # Relvars are made and removed only outside a transaction: find out before changing anything.
    set msg [TransactionOpen]
    if {$msg ne ""} {
        Fail LOAD "cannot $verb $where: $msg"
    }
    set names [lmap r $relvars {lindex $r 0}]
    set existing [lmap n $names {expr {[::kem::relvar exists $n] ? $n : [continue]}}]
    set existingC [lmap c $constraints {
        expr {[::kem::relvar constraint exists [lindex $c 0]] ? [lindex $c 0] : [continue]}
    }]
    if {!$replace && ([llength $existing] || [llength $existingC])} {
        set parts {}
        if {[llength $existing]} {lappend parts "relvars [join $existing {, }]"}
        if {[llength $existingC]} {lappend parts "constraints [join $existingC {, }]"}
        Fail EXISTS "cannot $verb $where: [join $parts { and }] exist already\
            (use -replace to replace them)" $existing $existingC
    }
    # What a replacement removes: the replaced relvars (value, identifiers, traces) and every
    # constraint that names one of them or has a loaded constraint's name.
    set removedR {}
    foreach r $existing {
        set value [::kem::relvar set $r]
        lappend removedR [list $r [::kem::relation heading $value] \
            [::kem::relvar identifiers $r] $value \
            [::kem::relvar trace info variable $r]]
    }
    set drop [dict create]
    foreach c $existingC {dict set drop $c 1}
    foreach r $existing {
        foreach c [::kem::relvar constraint member $r] {dict set drop $c 1}
    }
    set removedC {}
    foreach c [ConstraintOrder [dict keys $drop]] {
        lappend removedC [list $c [::kem::relvar constraint info $c]]
    }
    # Every constraint as it is, in an order of declaration, to put back the member order of
    # the relvars that share constraints with the replaced ones when the load fails.
    set allOrder [ConstraintOrder [::kem::relvar constraint names]]
    set allInfo [dict create]
    foreach c $allOrder {dict set allInfo $c [::kem::relvar constraint info $c]}
    set made {}
    set declared {}
    set namespaces {}
    set deleted {}
    set unset {}
    try {
        foreach c $removedC {
            ::kem::relvar constraint delete [lindex $c 0]
            lappend deleted $c
        }
        foreach r $removedR {
            ::kem::relvar unset [lindex $r 0]
            lappend unset $r
        }
        foreach r $relvars {
            lassign $r name heading ids value
            lappend namespaces {*}[MakeNamespace $name]
            ::kem::relvar create $name $heading {*}$ids
            lappend made $name
            ::kem::relvar set $name $value
        }
        foreach c $constraints {
            ::kem::relvar {*}[lindex $c 1]
            lappend declared [lindex $c 0]
        }
        # the constraints of replaced relvars that the save did not hold, declared again
        set loaded [dict create]
        foreach c $constraints {dict set loaded [lindex $c 0] 1}
        foreach c $removedC {
            if {![dict exists $loaded [lindex $c 0]]} {
                ::kem::relvar {*}[lindex $c 1]
                lappend declared [lindex $c 0]
            }
        }
        set result [expr {[llength $then] ? [{*}$then] : ""}]
    } on error {msg opts} {
        foreach c $declared {catch {::kem::relvar constraint delete $c}}
        foreach r $made {catch {::kem::relvar unset $r}}
        foreach r $unset {
            lassign $r name heading ids value traces
            # a relvar outlives its namespace: it is made in a namespace made for it, which
            # goes again below
            lappend namespaces {*}[MakeNamespace $name]
            catch {
                ::kem::relvar create $name $heading {*}$ids
                ::kem::relvar set $name $value
                foreach tr [lreverse $traces] {
                    ::kem::relvar trace add variable $name {*}$tr
                }
            }
        }
        foreach ns [lreverse $namespaces] {catch {namespace delete $ns}}
        # The deleted constraints come back in their places: with every constraint that shares
        # a relvar with one of them (and so on), deleted and declared again in the order of
        # declaration, which puts each relvar's constraints back in its order.
        set redo [ConstraintClosure [lmap c $deleted {lindex $c 0}] $allInfo]
        foreach c [lreverse $allOrder] {
            if {[dict exists $redo $c] && [::kem::relvar constraint exists $c]} {
                catch {::kem::relvar constraint delete $c}
            }
        }
        foreach c $allOrder {
            if {[dict exists $redo $c]} {catch {::kem::relvar {*}[dict get $allInfo $c]}}
        }
        if {[lrange [dict get $opts -errorcode] 0 1] eq {KEM SQL}} {
            return -options $opts $msg
        }
        Fail LOAD "cannot $verb $where: $msg"
    }
    return $result
}

# The message of the refusal when a relvar transaction is open (relvars are made and removed
# only outside one), else the empty string. It makes and removes a scratch relvar, which the
# commit trace of open files leaves alone.
proc ::kem::sql::TransactionOpen {} {
    variable counter
    variable probing
    set probe ::kem::sql::probe[incr counter]
    set probing 1
    try {
        if {[catch {::kem::relvar create $probe {a int} a} msg]} {
            return $msg
        }
        ::kem::relvar unset $probe
    } finally {
        set probing 0
    }
    return ""
}

# Makes the namespace of a relvar's full name when it is missing. Returns the outermost
# namespace it made (to delete them all at once), or nothing.
proc ::kem::sql::MakeNamespace {name} {
    set ns [namespace qualifiers $name]
    if {$ns eq "" || [namespace exists $ns]} return
    set outer $ns
    while {[set up [namespace qualifiers $outer]] ne "" && ![namespace exists $up]} {
        set outer $up
    }
    namespace eval $ns {}
    return [list $outer]
}

# The constraints of the dict info (name and definition) that share a relvar with one of
# constraints, or with one of those, and so on: a dict with them as keys.
proc ::kem::sql::ConstraintClosure {constraints info} {
    set of [dict create]
    dict for {c def} $info {
        foreach r [ConstraintRelvars $def] {dict lappend of $r $c}
    }
    set closure [dict create]
    set todo $constraints
    while {[llength $todo]} {
        set todo [lassign $todo c]
        if {[dict exists $closure $c] || ![dict exists $info $c]} continue
        dict set closure $c 1
        foreach r [ConstraintRelvars [dict get $info $c]] {
            lappend todo {*}[dict get $of $r]
        }
    }
    return $closure
}

# ---------------------------------------------------------------------------------------------
# open, close, attached: relvars kept in an SQLite file, every commit written to it
# ---------------------------------------------------------------------------------------------

namespace eval ::kem::sql {
    # The attached files, in open order: normalized path -> dict of file (as open was given
    # it), db (our TDBC connection), h (its sqlite3 command), lock (the sqlite3 command that
    # holds the lock file), pattern, sync, and constraints (a dict whose keys are the
    # constraints the file holds).
    variable files [dict create]
    # The attached relvars: full name -> normalized path of their file.
    variable owner [dict create]
    # Per attached relvar, a dict: path (of its file), h, position (in kem_relvar), table,
    # target (the table's name in SQL), storages (per attribute, in heading order, as BindCode
    # takes them), columns (the table's column names), ids (the heading positions of the
    # first identifier's attributes), degree, batch (rows per insert statement).
    variable rel
    array set rel {}
    # Per attached relvar and kind of statement, the lambda that binds a tuple's values and
    # runs it: [list relvar key] -> lambda (see WriterCode).
    variable code
    array set code {}
    # Per attached relvar, what a commit that appends one tuple needs: {path h lambda}, the
    # lambda being WriterCode's commit code.
    variable hot
    array set hot {}
    # 1 while TransactionOpen makes its scratch relvar, which no file takes.
    variable probing 0
    # How long a write waits for another connection that holds the file's write lock (ms),
    # and how long open waits for one.
    variable writeWait 1000
    variable openWait 100
}

proc ::kem::sql::Open {args} {
    variable files
    set usage "kem::sql open ?-pattern pattern? ?-sync normal|full? ?-replace? file"
    lassign [::kem::options::read $usage {-pattern 1 -sync 1 -replace 0} $args] opts rest
    if {[llength $rest] != 1} {WrongArgs $usage}
    set file [lindex $rest 0]
    set pattern [expr {[dict exists $opts -pattern] ? [dict get $opts -pattern] : "*"}]
    set sync [expr {[dict exists $opts -sync] ? [dict get $opts -sync] : "normal"}]
    if {$sync ni {normal full}} {
        Fail OPTIONS "bad -sync \"$sync\": must be normal or full" $sync
    }
    set path [FilePath $file]
    if {[dict exists $files $path]} {
        Fail LOCKED "cannot open \"$file\": it is attached already" $file
    }
    set existed [file exists $path]
    if {$existed && ![file isfile $path]} {
        Fail NOT_FILE "cannot open \"$file\": not a file" $file
    }
    set msg [TransactionOpen]
    if {$msg ne ""} {
        Fail TRANSACTION "cannot open \"$file\": $msg" $file
    }
    CheckUnattached $file $pattern [::kem::relvar names $pattern]
    set lock [TakeLock $file $path open]
    set db {}
    set journal wal
    try {
        lassign [Connect {} $path open] db
        set h [$db getDBhandle]
        set journal [$h onecolumn {PRAGMA journal_mode}]
        Prepare $file $h $sync
        if {"kem_meta" in [lmap t [TableNames $db] {string tolower $t}]} {
            lassign [AttachSave $file $path $db $h $pattern [dict exists $opts -replace]] \
                states constraints
        } else {
            lassign [SaveSelection $pattern] relvars constraints order
            set states [SaveOn $db "\"$file\"" 1 $relvars $constraints $order \
                [list ::kem::sql::IndexAndRead $file]]
            set constraints [dict keys $constraints]
        }
    } on error {msg opts} {
        if {$db ne ""} {
            # a refused file is left in the journal mode it had
            catch {$h eval [dict get {delete {PRAGMA journal_mode = DELETE}
                truncate {PRAGMA journal_mode = TRUNCATE} persist {PRAGMA journal_mode = PERSIST}
                wal {}} $journal]}
            catch {$db close}
        }
        catch {$lock close}
        if {!$existed} {
            file delete -force -- $path $path-wal $path-shm $path-journal
        }
        if {[lrange [dict get $opts -errorcode] 0 1] ne {KEM SQL}} {
            Fail OPEN "cannot open \"$file\": $msg" $file
        }
        return -options $opts $msg
    }
    Register $path $file $db $h $lock $pattern $sync $states $constraints
    return [lsort [dict keys $states]]
}

# The absolute path of a file, through symbolic links to the file they lead to: the name of
# the file that open locks, whatever name it is given.
proc ::kem::sql::FilePath {file} {
    set path [file normalize $file]
    for {set i 0} {$i < 40 && ![catch {file readlink $path} target]} {incr i} {
        set path [file normalize [file join [file dirname $path] $target]]
    }
    return $path
}

# Fails ATTACHED when one of the relvars (full names), which an open of file with pattern
# would attach, matches the pattern of another attached file.
proc ::kem::sql::CheckUnattached {file pattern relvars} {
    variable files
    foreach r $relvars {
        dict for {path state} $files {
            if {[string match [dict get $state pattern] $r]} {
                Fail ATTACHED "cannot open \"$file\": relvar \"$r\" belongs to the attached\
                    file \"[dict get $state file]\"" $r
            }
        }
    }
}

# Takes the lock of the SQLite file at path (named file in messages; verb is the message's):
# an exclusive lock on the side file path-kemlock, held by its own sqlite3 command, which the
# system drops when the process ends, however it ends. Returns that command.
proc ::kem::sql::TakeLock {file path verb} {
    variable counter
    package require sqlite3
    set lock ::kem::sql::lock[incr counter]
    if {[catch {
        sqlite3 $lock $path-kemlock
        $lock timeout 0
        $lock eval {PRAGMA locking_mode = EXCLUSIVE}
        $lock eval {BEGIN EXCLUSIVE; COMMIT}
    } msg]} {
        catch {$lock close}
        if {[string match "*locked*" $msg]} {
            Fail LOCKED "cannot $verb \"$file\": another process has it open\
                (kem::sql open holds \"$file-kemlock\")" $file
        }
        Fail OPEN "cannot $verb \"$file\": cannot take its lock \"$file-kemlock\": $msg" $file
    }
    return $lock
}

# Makes our connection's sqlite3 command h write ahead (WAL) with the synchronous setting of
# sync, after checking that no other connection holds the write lock of the file.
proc ::kem::sql::Prepare {file h sync} {
    variable writeWait
    variable openWait
    $h timeout $openWait
    if {[catch {
        $h eval {PRAGMA journal_mode = WAL}
        $h eval {BEGIN IMMEDIATE}
        $h eval {ROLLBACK}
    } msg]} {
        if {[string match "*locked*" $msg] || [string match "*busy*" $msg]} {
            Fail LOCKED "cannot open \"$file\": another connection is writing to it" $file
        }
        Fail OPEN "cannot open \"$file\": $msg" $file
    }
    if {[$h onecolumn {PRAGMA journal_mode}] ne "wal"} {
        Fail OPEN "cannot open \"$file\": the file cannot be written ahead (WAL)" $file
    }
    $h eval [expr {$sync eq "full" ? {PRAGMA synchronous = FULL} : {PRAGMA synchronous = NORMAL}}]
    $h timeout $writeWait
}

# Attaches the save that the file holds: loads it as load does (-replace when replace is 1),
# adds the other relvars matching pattern and the constraints among the attached relvars that
# it does not hold, and makes the indexes, in one SQL transaction that fails with the load.
# Returns {states constraints}: the relvars' states (see IndexAndRead) and the names of the
# constraints that the file holds.
proc ::kem::sql::AttachSave {file path db h pattern replace} {
    set where "\"$file\""
    $h eval {BEGIN IMMEDIATE}
    try {
        lassign [ReadSave $db $where] relvars constraints
        set names [lmap r $relvars {lindex $r 0}]
        set foreign [lmap r $names {expr {[string match $pattern $r] ? [continue] : $r}}]
        if {[llength $foreign]} {
            Fail PATTERN "cannot open $where: it holds relvars that do not match\
                \"$pattern\": [join $foreign {, }]" $foreign
        }
        CheckUnattached $file $pattern $names
        set others [lmap r [lsort [::kem::relvar names $pattern]] {
            expr {$r in $names ? [continue] : $r}
        }]
        return [Install $relvars $constraints $replace $where \
            [list ::kem::sql::CompleteAttach $file $db $h [concat $names $others] $others] open]
    } finally {
        catch {$h eval {ROLLBACK}}
    }
}

# The end of AttachSave, once the save is loaded: writes the relvars others and the
# constraints wholly among the relvars attached that the file does not hold, makes the
# indexes and commits. Returns {states constraints}.
proc ::kem::sql::CompleteAttach {file db h attached others} {
    foreach r $others {
        AddRelvar $file $db $r
    }
    set held [concat {*}[$db allrows -as lists {SELECT name FROM "main"."kem_constraint"}]]
    set inside [dict create]
    foreach r $attached {dict set inside $r 1}
    set missing [dict create]
    foreach c [::kem::relvar constraint names] {
        if {$c in $held} continue
        set info [::kem::relvar constraint info $c]
        set all 1
        foreach r [ConstraintRelvars $info] {
            if {![dict exists $inside $r]} {set all 0}
        }
        if {$all} {dict set missing $c $info}
    }
    SaveConstraints $db sqlite3 $missing [ConstraintOrder [dict keys $missing]] \
        [MaxPosition $db kem_constraint]
    set states [IndexAndRead $file $db]
    $h eval {COMMIT}
    return [list $states [concat $held [dict keys $missing]]]
}

# The largest position of a table of the format (kem_relvar, kem_constraint), 0 when empty.
proc ::kem::sql::MaxPosition {db table} {
    lindex [$db allrows -as lists "SELECT COALESCE(MAX(position), 0) FROM [QT $db $table]"] 0 0
}

# Adds relvar r to the save of db as save writes a relvar, after the others: its table, with
# a name that no table of the file has, its rows in kem_relvar and kem_attribute, its tuples.
# Returns its position.
proc ::kem::sql::AddRelvar {file db r} {
    set taken [dict create]
    foreach t [TableNames $db] {dict set taken [string tolower $t] $t}
    set position [expr {[MaxPosition $db kem_relvar] + 1}]
    SaveRelvar $db sqlite3 "\"$file\"" $r $position taken
    return $position
}

# Makes the index of each saved relvar's first identifier (when missing) and reads what the
# commit trace needs of each (of the one at position only, when given): a dict of relvar name
# -> {position table storages columns ids}, columns being the names of the table's columns.
proc ::kem::sql::IndexAndRead {file db {only {}}} {
    set states [dict create]
    set attrs [dict create]
    foreach row [$db allrows -as lists {
        SELECT relvar, name, columnname, storage FROM "main"."kem_attribute"
        ORDER BY relvar, position
    }] {
        dict lappend attrs [lindex $row 0] [lrange $row 1 end]
    }
    foreach row [$db allrows -as lists \
            {SELECT position, name, tablename FROM "main"."kem_relvar" ORDER BY position}] {
        lassign $row position r table
        if {$only ne "" && $position != $only} continue
        set names {}
        set columns {}
        set storages {}
        if {[dict exists $attrs $position]} {
            foreach a [dict get $attrs $position] {
                lassign $a name column storage
                lappend names $name
                lappend columns $column
                lappend storages [expr {$storage eq "real" ? "sqlitereal" : $storage}]
            }
        }
        if {![::kem::relvar exists $r]
                || [dict keys [::kem::relation heading [::kem::relvar set $r]]] ne $names} {
            Fail CORRUPT "cannot open \"$file\": relvar \"$r\" is not as the file describes\
                it" $table
        }
        set ids [lmap a [lindex [::kem::relvar identifiers $r] 0] {lsearch -exact $names $a}]
        if {[llength $ids]} {
            $db allrows "CREATE INDEX IF NOT EXISTS \"main\".[Q kem_id_$position]\
                ON [Q $table] ([join [lmap i $ids {Q [lindex $columns $i]}] {, }])"
        }
        dict set states $r [dict create position $position table $table storages $storages \
            columns $columns ids $ids]
    }
    # a file left by a process that ended while attached counts its tuples again
    WriteCardinalities $db [dict map {r state} $states {dict get $state position}]
    return $states
}

# Records an attached file and its relvars, and puts the commit trace on with the first file.
proc ::kem::sql::Register {path file db h lock pattern sync states constraints} {
    variable files
    if {![dict size $files]} {
        ::kem::relvar trace add commit ::kem::sql::Commit
    }
    set held [dict create]
    foreach c $constraints {dict set held $c 1}
    dict set files $path [dict create file $file db $db h $h lock $lock pattern $pattern \
        sync $sync constraints $held]
    dict for {r state} $states {
        AttachRelvar $path $r $state
    }
}

# Makes relvar r one of the file's (path) with its state (see IndexAndRead).
proc ::kem::sql::AttachRelvar {path r state} {
    variable files
    variable owner
    variable rel
    variable hot
    set degree [llength [dict get $state storages]]
    dict set owner $r $path
    set rel($r) [dict merge $state [dict create path $path h [dict get $files $path h] \
        target "\"main\".[Q [dict get $state table]]" degree $degree \
        batch [expr {$degree ? max(1, 64 / $degree) : 1}]]]
    set hot($r) [list $path [dict get $files $path h] [WriterCode $r commit 1]]
}

# Forgets relvar r: its file and its generated code.
proc ::kem::sql::DetachRelvar {r} {
    variable owner
    variable rel
    variable code
    variable hot
    dict unset owner $r
    unset -nocomplain rel($r) hot($r)
    foreach key [array names code] {
        if {[lindex $key 0] eq $r} {unset code($key)}
    }
}

proc ::kem::sql::Close {args} {
    variable files
    if {[llength $args] > 1} {WrongArgs "kem::sql close ?file?"}
    if {![llength $args]} {
        foreach path [dict keys $files] {Detach $path}
        return
    }
    set file [lindex $args 0]
    set path [FilePath $file]
    if {![dict exists $files $path]} {
        Fail NOT_ATTACHED "cannot close \"$file\": it is not attached" $file
    }
    Detach $path
    return
}

# Detaches the file at path: forgets its relvars, closes its connection (SQLite then copies the
# write-ahead log into the file) and its lock; the last one takes the commit trace off.
proc ::kem::sql::Detach {path} {
    variable files
    variable owner
    variable rel
    set state [dict get $files $path]
    dict unset files $path
    set positions [dict create]
    dict for {r p} $owner {
        if {$p ne $path} continue
        dict set positions $r [dict get $rel($r) position]
        DetachRelvar $r
    }
    # the cardinalities that the commits left as they were (a failure leaves them so too)
    set db [dict get $state db]
    if {[catch {
        $db begintransaction
        WriteCardinalities $db $positions
        $db commit
    }]} {
        catch {$db rollback}
    }
    catch {[dict get $state db] close}
    catch {[dict get $state lock] close}
    if {![dict size $files]} {
        catch {::kem::relvar trace remove commit ::kem::sql::Commit}
    }
}

proc ::kem::sql::Attached {args} {
    variable files
    if {[llength $args]} {WrongArgs "kem::sql attached"}
    set out {}
    dict for {path state} $files {
        lappend out [list [dict get $state file] [dict get $state pattern]]
    }
    return $out
}

# ---------------------------------------------------------------------------------------------
# The commit trace: each commit written to the files of the relvars it changed
# ---------------------------------------------------------------------------------------------

# Called with the records of each commit. The tuple records of each attached file's relvars
# are written in one SQL transaction per file; a failure rolls them back and fails WRITE, which
# makes the library undo the commit.
proc ::kem::sql::Commit {records} {
    variable owner
    variable hot
    if {[llength $records] == 1} {
        # the commit of one command that appends one tuple, as 10^5 inserts in a loop make
        # them: one statement of prepared code runs the SQL transaction
        lassign [lindex $records 0] kind r n values
        if {$n == 1 && $kind eq "insert" && [info exists hot($r)]} {
            lassign $hot($r) path h insert
            if {![file exists $path]} {
                WriteFailed $path $h "the file was deleted or moved"
            }
            if {[catch {apply $insert $h $values} msg]} {
                WriteFailed $path $h $msg
            }
            return
        }
    }
    set byFile {}
    foreach rec $records {
        if {[llength $rec] == 2} {
            Structural {*}$rec
        } elseif {[dict exists $owner [lindex $rec 1]]} {
            dict lappend byFile [dict get $owner [lindex $rec 1]] $rec
        }
    }
    if {[dict size $byFile] == 1} {
        dict for {path recs} $byFile {WriteCommit $path $recs}
    } elseif {[dict size $byFile]} {
        WriteCommits $byFile
    }
}

# Runs script in the caller's frame inside one SQL transaction of the file at path, and
# commits it; any failure rolls it back and fails WRITE.
proc ::kem::sql::WriteTransaction {path script} {
    variable files
    set h [dict get $files $path h]
    Begin $path $h
    try {
        uplevel 1 $script
        $h eval COMMIT
    } on error {msg} {
        WriteFailed $path $h $msg
    }
}

# Writes the records of one file in one SQL transaction.
proc ::kem::sql::WriteCommit {path recs} {
    variable files
    set h [dict get $files $path h]
    WriteTransaction $path {Write $h $recs}
}

# Writes the records of several files (a dict of path and records): each in its own SQL
# transaction, all written before the first is committed. (The commits follow one another:
# a failure between two of them leaves the first files with the commit and the others
# without, while the relvars are rolled back.)
proc ::kem::sql::WriteCommits {byFile} {
    variable files
    set begun {}
    try {
        dict for {path recs} $byFile {
            set h [dict get $files $path h]
            Begin $path $h
            lappend begun $path $h
            Write $h $recs
        }
        foreach {path h} $begun {
            $h eval COMMIT
            set begun [lrange $begun 2 end]
        }
    } on error {msg opts} {
        foreach {p hp} $begun {catch {$hp eval ROLLBACK}}
        if {[lrange [dict get $opts -errorcode] 0 2] eq {KEM SQL WRITE}} {
            return -options $opts $msg
        }
        WriteFailed $path $h $msg
    }
}

# Begins the SQL transaction of a commit on the sqlite3 command h of the file at path, which
# must still be there: SQLite goes on writing to a file that was deleted or moved, into a log
# that nobody will find.
proc ::kem::sql::Begin {path h} {
    if {![file exists $path]} {
        WriteFailed $path $h "the file was deleted or moved"
    }
    if {[catch {$h eval {BEGIN IMMEDIATE}} msg]} {
        WriteFailed $path $h $msg
    }
}

# Rolls back the SQL transaction of the file at path and fails WRITE with why.
proc ::kem::sql::WriteFailed {path h why} {
    variable files
    catch {$h eval ROLLBACK}
    set file [dict get $files $path file]
    return -code error -level 2 -errorcode [list KEM SQL WRITE $file] \
        "cannot write to \"$file\": $why"
}

# Writes tuple records (of relvars of one file) through the sqlite3 command h. (A relvar's
# cardinality in kem_relvar, which load does not read, is brought up to date by open and
# close, not by each commit: it would cost each commit one more page of the log.)
proc ::kem::sql::Write {h recs} {
    variable rel
    foreach rec $recs {
        lassign $rec kind r n values
        set state $rel($r)
        switch -- $kind {
            insert {
                InsertTuples $r $state $h $n $values
            }
            delete - update {
                apply [Code $r $kind] $h $n $values
            }
            set {
                $h eval "DELETE FROM [dict get $state target]"
                InsertTuples $r $state $h $n $values
            }
        }
    }
}

# Writes the cardinalities of the relvars (full names) into kem_relvar of db, at the
# positions of the dict positions (relvar -> position).
proc ::kem::sql::WriteCardinalities {db positions} {
    dict for {r position} $positions {
        $db allrows {UPDATE "main"."kem_relvar" SET cardinality = :n WHERE position = :position} \
            [dict create n [::kem::relation cardinality [::kem::relvar set $r]] \
            position $position]
    }
}

# Appends n tuples (their flat values) to the table of relvar r, several to a statement.
proc ::kem::sql::InsertTuples {r state h n values} {
    if {$n == 1} {
        apply [Code $r insert 1] $h $values
        return
    }
    set batch [dict get $state batch]
    set d [dict get $state degree]
    for {set at 0} {$at < $n} {incr at $rows} {
        set rows [expr {min($batch, $n - $at)}]
        apply [Code $r insert $rows] $h \
            [lrange $values [expr {$at * $d}] [expr {($at + $rows) * $d - 1}]]
    }
}

# The lambda of relvar r for a kind of statement (and a number of rows), made on first use.
proc ::kem::sql::Code {r kind {rows 1}} {
    variable code
    set key [list $r $kind $rows]
    if {![info exists code($key)]} {
        set code($key) [WriterCode $r $kind $rows]
    }
    return $code($key)
}

# The lambda that binds tuples' values and runs statements on the table of relvar r:
# - insert: {h values}, the flat values of rows tuples appended, in one statement;
# - delete: {h n values}, the rows of n tuples (their flat values) removed, each found by its
#   identifier, one statement each;
# - update: {h n values}, the rows of n tuples given new values: for each, the old tuple's
#   values, then the new one's.
# A row that is not there is not what the file should hold: a failure.
proc ::kem::sql::WriterCode {r kind rows} {
    variable rel
    set state $rel($r)
    set target [dict get $state target]
    set storages [dict get $state storages]
    set columns [lmap c [dict get $state columns] {Q $c}]
    set d [llength $storages]
    # old's row is found by the values of the first identifier, bound as when it was written
    set where {}
    set keyCode {}
    foreach i [dict get $state ids] {
        lappend where "[lindex $columns $i] IS :k$i"
        lappend keyCode [BindCode [lindex $storages $i] "\$o$i" k$i set]
    }
    set where [expr {[llength $where] ? " WHERE [join $where { AND }]" : ""}]
    set setCode {}
    set sets {}
    for {set i 0} {$i < $d} {incr i} {
        lappend setCode [BindCode [lindex $storages $i] "\$n$i" p$i set]
        lappend sets "[lindex $columns $i] = :p$i"
    }
    set sets [join $sets {, }]
    set oldVars [lmap i [Range $d] {string cat o$i}]
    set newVars [lmap i [Range $d] {string cat n$i}]
    set check "if {\[\$h changes\] != 1} [list [list error \
        "the file holds no row of relvar \"$r\" for the tuple"]]"
    switch -- $kind {
        insert - commit {
            set args {h values}
            set vars {}
            set body {}
            for {set j 0} {$j < $rows} {incr j} {
                for {set i 0} {$i < $d} {incr i} {
                    lappend vars v${j}_$i
                    lappend body [BindCode [lindex $storages $i] "\$v${j}_$i" p${j}_$i set]
                }
            }
            set body [linsert $body 0 "lassign \$values $vars"]
            set sql [InsertSql $target {} [dict get $state columns] $rows]
            if {$kind eq "commit"} {
                # the whole SQL transaction of a commit that appends the tuples
                set sql "BEGIN IMMEDIATE; $sql; COMMIT"
            }
            lappend body "\$h eval [list $sql]"
        }
        delete {
            set args {h n values}
            set vars $oldVars
            set step [list {*}$keyCode "\$h eval [list "DELETE FROM $target$where"]" $check]
        }
        update {
            set args {h n values}
            set vars [concat $oldVars $newVars]
            set step [list {*}$keyCode {*}$setCode \
                "\$h eval [list "UPDATE $target SET $sets$where"]" $check]
            # the one tuple of degree 0 replaced by itself: its row stays as it is
            if {!$d} {set step {}}
        }
    }
    if {$kind in {delete update}} {
        # a loop over the tuples (by count for a relvar of degree 0, whose values are none);
        # an empty value binds no parameter, which must then be NULL, not the tuple before's
        set params [lmap i [dict get $state ids] {string cat k$i}]
        if {$kind eq "update"} {lappend params {*}[lmap i [Range $d] {string cat p$i}]}
        if {[llength $step] && [llength $params]} {
            set step [linsert $step 0 "unset -nocomplain $params"]
        }
        set step [join $step \n]
        set body [list [expr {$d ? "foreach [list $vars] \$values [list $step]"
            : "for {set i 0} {\$i < \$n} {incr i} [list $step]"}]]
    }
    return [list $args [join $body \n] ::kem::sql]
}

# The integers from 0 to n - 1.
proc ::kem::sql::Range {n} {
    set out {}
    for {set i 0} {$i < $n} {incr i} {lappend out $i}
    return $out
}

# ---------------------------------------------------------------------------------------------
# The commit trace: relvars made and removed, constraints declared and deleted
# ---------------------------------------------------------------------------------------------

# Writes a structural record: kind create, unset, declare or remove, of relvar or constraint
# name. (TransactionOpen's scratch relvar is nobody's.)
proc ::kem::sql::Structural {kind name} {
    variable probing
    if {$probing} return
    switch -- $kind {
        create {Created $name}
        unset {Unsetting $name}
        declare {Declared $name}
        remove {Removing $name}
    }
}

# A relvar was made: the file whose pattern matches its name takes it, as save writes a relvar
# (none may have it when two files' patterns match).
proc ::kem::sql::Created {r} {
    variable files
    set matched {}
    dict for {path state} $files {
        if {[string match [dict get $state pattern] $r]} {lappend matched $path}
    }
    if {![llength $matched]} return
    if {[llength $matched] > 1} {
        Fail ATTACHED "cannot create relvar \"$r\": it matches the patterns of the attached\
            files [join [lmap p $matched {string cat \" [dict get $files $p file] \"}] { and }]" $r
    }
    set path [lindex $matched 0]
    set state [dict get $files $path]
    set file [dict get $state file]
    WriteTransaction $path {
        set position [AddRelvar $file [dict get $state db] $r]
        set states [IndexAndRead $file [dict get $state db] $position]
    }
    AttachRelvar $path $r [dict get $states $r]
}

# A relvar is about to be removed: its table goes, and its rows of the format's tables.
proc ::kem::sql::Unsetting {r} {
    variable owner
    variable rel
    if {![dict exists $owner $r]} return
    set path [dict get $owner $r]
    set h [dict get $rel($r) h]
    set pos [dict get $rel($r) position]
    WriteTransaction $path {
        $h eval "DROP TABLE IF EXISTS [dict get $rel($r) target]"
        $h eval {DELETE FROM "main"."kem_relvar" WHERE position = :pos}
        $h eval {DELETE FROM "main"."kem_attribute" WHERE relvar = :pos}
    }
    DetachRelvar $r
}

# A constraint was declared: a file that holds all its relvars holds it too, after its others.
proc ::kem::sql::Declared {c} {
    variable files
    variable owner
    set info [::kem::relvar constraint info $c]
    set paths {}
    foreach r [ConstraintRelvars $info] {
        if {![dict exists $owner $r]} return
        lappend paths [dict get $owner $r]
    }
    set path [lindex $paths 0]
    if {[llength [lsort -unique $paths]] != 1} return
    set db [dict get $files $path db]
    WriteTransaction $path {
        SaveConstraints $db sqlite3 [dict create $c $info] [list $c] \
            [MaxPosition $db kem_constraint]
    }
    dict set files $path constraints $c 1
}

# A constraint is about to be deleted: so is its row, in the file that holds it.
proc ::kem::sql::Removing {c} {
    variable files
    dict for {path state} $files {
        if {![dict exists $state constraints $c]} continue
        set h [dict get $state h]
        WriteTransaction $path {
            $h eval {DELETE FROM "main"."kem_constraint" WHERE name = :c}
        }
        dict unset files $path constraints $c
    }
}

# ---------------------------------------------------------------------------------------------
# query
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::Query {args} {
    set usage "kem::sql query ?-params dict? ?-heading heading? ?-null value? db sql"
    lassign [::kem::options::read $usage {-params 1 -heading 1 -null 1} $args] opts rest
    if {[llength $rest] != 2} {WrongArgs $usage}
    lassign $rest db sql
    Driver $db
    set h [SqliteHandle $db]
    if {$h ne ""} {
        # The SQLite driver reads a text of exactly U+FFFD as NULL: the sqlite3 command behind
        # it tells them apart. It binds the parameters as the driver does.
        if {[dict exists $opts -params]} {
            lassign [SqliteRows $h $sql [dict get $opts -params]] columns rows
        } else {
            lassign [uplevel 1 [list ::kem::sql::SqliteRows $h $sql]] columns rows
        }
        return [RelationOf $columns $rows $opts "query result"]
    }
    set stmt [$db prepare $sql]
    try {
        if {[dict exists $opts -params]} {
            set rs [$stmt execute [dict get $opts -params]]
        } else {
            # parameters are bound from the caller's variables
            set rs [uplevel 1 [list $stmt execute]]
        }
        try {
            set columns [$rs columns]
            set rows [$rs allrows -as dicts]
        } finally {
            $rs close
        }
    } finally {
        $stmt close
    }
    return [RelationOf $columns $rows $opts "query result"]
}

# Runs sql on the sqlite3 command h and returns {columns rows}: the result's column names and
# its rows as dicts without the NULL columns, as TDBC gives them. The statement's parameters
# are bound from the dict params when it is given, else from the variables of the caller.
proc ::kem::sql::SqliteRows {-h -sql args} {
    variable counter
    set -a ::kem::sql::row[incr counter]
    set -script [list ::kem::sql::RecordRow ${-a}]
    set ${-a}_cols {}
    set ${-a}_rows {}
    try {
        if {[llength $args]} {
            # in this frame only the parameters can be bound: no other name begins without "-".
            # A key that is no parameter's name (TDBC's are letters, digits and underscores)
            # is left out, as TDBC leaves it: a key such as "-h" or "::x" must not set this
            # frame's or another namespace's variables.
            set -given [lindex $args 0]
            unset args
            foreach {-key -value} ${-given} {
                if {[regexp {^[[:alnum:]_]+$} ${-key}]} {set ${-key} ${-value}}
            }
            unset -nocomplain -given -key -value
            ${-h} eval -withoutnulls ${-sql} ${-a} ${-script}
        } else {
            uplevel 1 [list ${-h} eval -withoutnulls ${-sql} ${-a} ${-script}]
        }
        return [list [set ${-a}_cols] [set ${-a}_rows]]
    } finally {
        unset -nocomplain ${-a} ${-a}_cols ${-a}_rows
    }
}
proc ::kem::sql::RecordRow {a} {
    upvar #0 $a row ${a}_cols cols ${a}_rows rows
    set cols $row(*)
    set d {}
    foreach c $cols {
        if {[info exists row($c)]} {dict set d $c $row($c)}
    }
    lappend rows $d
}

# A relation from result rows (dicts without the NULL columns), for query and relvar: the
# heading is the option -heading or is guessed from the values; NULL fails unless -null.
proc ::kem::sql::RelationOf {columns rows opts what {types {}}} {
    if {![llength $columns] && ![llength $rows] && [dict exists $opts -heading]} {
        # the SQLite driver names no column of an empty result
        set columns [dict keys [dict get $opts -heading]]
    }
    set n [llength $columns]
    set hasNull [dict exists $opts -null]
    set null [expr {$hasNull ? [dict get $opts -null] : ""}]
    set r 0
    set values [lmap row $rows {
        incr r
        if {[dict size $row] == $n} {
            dict values $row
        } else {
            lmap c $columns {
                if {[dict exists $row $c]} {
                    dict get $row $c
                } elseif {$hasNull} {
                    set null
                } else {
                    Fail NULL "NULL in column \"$c\" of row $r of the $what\
                        (give -null to stand for it)" $c $r
                }
            }
        }
    }]
    if {[dict exists $opts -heading]} {
        set given [dict get $opts -heading]
        if {[catch {dict size $given}] || [lsort [dict keys $given]] ne [lsort $columns]} {
            Fail HEADING "heading \"$given\" does not name the columns of the $what:\
                [join $columns {, }]" $given
        }
        set heading {}
        foreach c $columns {lappend heading $c [dict get $given $c]}
    } else {
        set heading {}
        set i 0
        foreach c $columns {
            set column [lmap v $values {lindex $v $i}]
            if {[dict exists $types $c]} {
                # a declared type's own equality is the database's: only a text that is not
                # one of its values makes the column string
                lappend heading $c [CheckedType [dict get $types $c] $column 0]
            } else {
                lappend heading $c [CheckedType [TypeOfValues $column] $column 1]
            }
            incr i
        }
    }
    # A result may hold a row twice; a relation holds it once.
    if {[catch {::kem::relation table $heading {*}$values} rel opt]} {
        if {[lindex [dict get $opt -errorcode] 3] ne "DUPLICATE_TUPLE"} {
            return -options $opt $rel
        }
        set rel [::kem::relation union [::kem::relation table $heading] \
            {*}[lmap v $values {::kem::relation table $heading $v}]]
    }
    return $rel
}

# ---------------------------------------------------------------------------------------------
# relvar: a relvar from a table
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::Relvar {args} {
    set usage "kem::sql relvar ?-name relvarName? ?-heading heading? ?-null value? db table"
    lassign [::kem::options::read $usage {-name 1 -heading 1 -null 1} $args] opts rest
    if {[llength $rest] != 2} {WrongArgs $usage}
    lassign $rest db table
    set driver [Driver $db]
    set cols [TableColumns $db $table]
    set columns [lmap c $cols {lindex $c 0}]
    set types {}
    foreach c $cols {dict set types [lindex $c 0] [TypeOfDeclared $driver [lindex $c 1]]}
    set keys [TableKeys $db $table]
    set primary [lindex $keys 0]
    set order [expr {[llength $primary] ? " ORDER BY [join [lmap c $primary {Q $c}] {, }]" : ""}]
    set select "SELECT [join [lmap c $columns {Q $c}] {, }] FROM [QT $db $table]$order"
    set h [SqliteHandle $db]
    if {$h ne ""} {
        # (the SQLite driver reads a text of exactly U+FFFD as NULL)
        set rows [lindex [SqliteRows $h $select {}] 1]
    } else {
        set rows [$db allrows -as dicts $select]
    }
    set value [RelationOf $columns $rows $opts "table \"$table\"" $types]
    # identifiers: the primary key, then each unique key; one that holds another is left out,
    # and with no key at all every attribute makes the identifier
    set ids {}
    foreach k $keys {
        if {![llength $k]} continue
        set k [lsort -unique $k]
        lappend ids $k
    }
    set kept {}
    foreach k $ids {
        set redundant 0
        foreach o $ids {
            if {$o ne $k && [llength $o] <= [llength $k]} {
                set inside 1
                foreach a $o {if {$a ni $k} {set inside 0}}
                if {$inside && ([llength $o] < [llength $k] || [lsearch -exact $kept $o] >= 0)} {
                    set redundant 1
                }
            }
        }
        if {!$redundant && [lsearch -exact $kept $k] < 0} {lappend kept $k}
    }
    if {![llength $kept]} {set kept [list $columns]}
    set name [expr {[dict exists $opts -name] ? [dict get $opts -name] : $table}]
    uplevel 1 [list ::kem::relvar create $name [::kem::relation heading $value] {*}$kept]
    set full [uplevel 1 [list ::kem::relvar path $name]]
    try {
        ::kem::relvar set $full $value
    } on error {msg opts} {
        ::kem::relvar unset $full
        return -options $opts $msg
    }
    return $full
}

# ---------------------------------------------------------------------------------------------
# store: a relation or relvar into a table
# ---------------------------------------------------------------------------------------------

proc ::kem::sql::Store {args} {
    set usage "kem::sql store ?-relvar? ?-identifiers idList? ?-tables dict? ?-append? ?-replace? db table value"
    lassign [::kem::options::read $usage \
        {-relvar 0 -identifiers 1 -tables 1 -append 0 -replace 0} $args] opts rest
    if {[llength $rest] != 3} {WrongArgs $usage}
    lassign $rest db table value
    set driver [Driver $db]
    if {[dict exists $opts -append] && [dict exists $opts -replace]} {
        Fail OPTIONS "-append and -replace cannot be given together"
    }
    set ids {}
    set fks {}
    if {[dict exists $opts -relvar]} {
        set relvar [uplevel 1 [list ::kem::relvar path $value]]
        set value [::kem::relvar set $relvar]
        set ids [::kem::relvar identifiers $relvar]
        set tables [expr {[dict exists $opts -tables] ? [dict get $opts -tables] : {}}]
        set fullTables [dict create $relvar $table]
        dict for {r t} $tables {
            dict set fullTables [uplevel 1 [list ::kem::relvar path $r]] $t
        }
        set fks [ForeignKeys $relvar $fullTables]
    } elseif {[dict exists $opts -tables]} {
        Fail OPTIONS "-tables needs -relvar"
    }
    if {[dict exists $opts -identifiers]} {
        set ids [dict get $opts -identifiers]
    }
    set heading [::kem::relation heading $value]
    set columns {}
    set storages {}
    set defs {}
    set seen {}
    foreach {name type} $heading {
        if {$name eq "" || [string first \0 $name] >= 0} {
            Fail NAME "attribute name \"$name\" cannot be a column name" $name
        }
        if {[dict exists $seen [string tolower $name]]} {
            Fail NAME "attributes \"[dict get $seen [string tolower $name]]\" and \"$name\"\
                would be one column: SQL names do not tell case apart" $name
        }
        dict set seen [string tolower $name] $name
        set storage [Storage $type]
        lappend columns $name
        lappend storages $storage
        lappend defs "[Q $name] [SqlType $driver $storage]"
    }
    foreach id $ids {
        foreach a $id {
            if {$a ni $columns} {Fail UNKNOWN_ATTR "identifier \"$id\" names unknown attribute \"$a\"" $a}
        }
    }
    if {[llength $ids]} {
        lappend defs "PRIMARY KEY ([join [lmap a [lindex $ids 0] {Q $a}] {, }])"
        foreach id [lrange $ids 1 end] {
            lappend defs "UNIQUE ([join [lmap a $id {Q $a}] {, }])"
        }
    }
    foreach fk $fks {
        lassign $fk from target to
        # (SQLite names the referred-to table without its schema: it is in the same one)
        set target [expr {$driver eq "sqlite3" ? [Q $target] : [QT $db $target]}]
        lappend defs "FOREIGN KEY ([join [lmap a $from {Q $a}] {, }]) REFERENCES $target\
            ([join [lmap a $to {Q $a}] {, }]) DEFERRABLE INITIALLY DEFERRED"
    }
    set began 0
    try {
        $db begintransaction
        set began 1
        if {[dict exists $opts -replace]} {
            $db allrows "DROP TABLE IF EXISTS [QT $db $table]"
        }
        if {![dict exists $opts -append]} {
            if {![llength $defs]} {
                Fail NAME "a relation of no attributes cannot be a table"
            }
            $db allrows "CREATE TABLE [QT $db $table] ([join $defs {, }])"
        }
        InsertRows $db $table {} $columns $storages [::kem::relation body $value]
        $db commit
        set began 0
    } on error {msg opts} {
        if {$began} {catch {$db rollback}}
        if {[lrange [dict get $opts -errorcode] 0 1] ne {KEM SQL}} {
            Fail STORE "cannot store into table \"$table\": $msg" $table
        }
        return -options $opts $msg
    }
    return [::kem::relation cardinality $value]
}

# The foreign keys of a relvar's table: {columns targetTable targetColumns} for each reference
# of the relvar that must always find one tuple (an association with multiplicity 1 on the
# referring side, a partition's subset, a correlation relvar), when the referred-to relvar is
# the relvar itself or is given a table in tables.
proc ::kem::sql::ForeignKeys {relvar tables} {
    set fks {}
    foreach c [lsort -unique [::kem::relvar constraint member $relvar]] {
        foreach ref [dict get [ConstraintParts [::kem::relvar constraint info $c]] refs] {
            lassign $ref from fromAttrs to toAttrs
            if {$from eq $relvar && [dict exists $tables $to]} {
                lappend fks [list $fromAttrs [dict get $tables $to] $toAttrs]
            }
        }
    }
    return $fks
}

# kem::sql rel: relational expressions compiled to SQL
source [file join [file dirname [info script]] sqlrel.tcl]

package provide kem::sql 0.9.0
