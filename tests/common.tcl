# common.tcl: set-up shared by every test file: tcltest, the kem package with its commands
# imported, test constraints and a few helpers. Each *.test file sources it first, so a file
# also runs on its own: TCLLIBPATH=build tclsh tests/tuple.test

package require tcltest 2
namespace import -force ::tcltest::*
package require kem
namespace import -force ::kem::*

# The record-counting build adds ::kem::debug.
testConstraint debugCounts [llength [info commands ::kem::debug]]

# The shared library file, taken from the package's load script "load <file> Kem".
set ::kemLibrary [lindex [package ifneeded kem [package present kem]] 1]

# The message of each error code word; a reported error reads: message, "detail".
set ::kemMessages {
    UNKNOWN_ATTR        {unknown attribute name}
    DUPLICATE_ATTR      {duplicate attribute name}
    HEADING_ERR         {bad heading format}
    FORMAT_ERR          {bad value format}
    BAD_VALUE           {bad value type for value}
    BAD_TYPE            {unknown data type}
    BAD_KEYWORD         {bad type keyword}
    WRONG_NUM_ATTRS     {wrong number of attributes specified}
    BAD_PAIRS_LIST      {bad list of pairs}
    DUPLICATE_OPTION    {duplicate command option}
    NO_IDENTIFIER       {relations of non-zero degree must have at least one identifier}
    IDENTIFIER_FORMAT   {identifiers must have at least one attribute}
    IDENTIFIER_SUBSET   {identifiers must not be subsets of other identifiers}
    IDENTITY_CONSTRAINT {tuple has duplicate values for an identifier}
    DUP_ATTR_IN_ID      {duplicate attribute name in identifier attribute set}
    DUPLICATE_TUPLE     {duplicate tuple}
    HEADING_NOT_EQUAL   {headings not equal}
    DEGREE_ONE          {relation must have degree of one}
    DEGREE_TWO          {relation must have degree of two}
    CARDINALITY_ONE     {relation must have cardinality of one}
    BAD_TRIPLE_LIST     {bad list of triples}
    NOT_AN_IDENTIFIER   {attributes do not constitute an identifier}
    NOT_A_RELATION      {attribute must be of a Relation type}
    NOT_A_TUPLE         {attribute must be of a Tuple type}
    NOT_A_PROJECTION    {relation is not a projection of the summarized relation}
    NOT_DISJOINT        {divisor heading must be disjoint from the dividend heading}
    NOT_UNION           {mediator heading must be a union of the dividend and divisor headings}
    TOO_MANY_ATTRS      {too many attributes specified}
    TYPE_MISMATCH       {attributes must have the same type}
    SINGLE_IDENTIFIER   {only a single identifier may be specified}
    SINGLE_ATTRIBUTE    {identifier must have only a single attribute}
    WITHIN_NOT_SUBSET   {"-within" option attributes are not the subset of any identifier}
    BAD_RANK_TYPE       {attribute is not a valid type for rank operation}
    DUP_NAME            {duplicate relvar name}
    UNKNOWN_NAME        {unknown relvar name}
    REFATTR_MISMATCH    {mismatch between referential attributes}
    DUP_CONSTRAINT      {duplicate constraint name}
    UNKNOWN_CONSTRAINT  {unknown constraint name}
    CONSTRAINTS_PRESENT {relvar has constraints in place}
    BAD_MULT            {referred to identifiers can not have non-singular multiplicities}
    BAD_TRANS_OP        {operation is not allowed during "eval" command}
    SUPER_NAME          {a super set relvar may not be named as one of its own sub sets}
    INCOMPLETE_SPEC     {correlation spec is not available for a "-complete" correlation}
    ONGOING_CMD         {recursively invoking a relvar command outside of a transaction}
    INTERNAL_ERROR      {serious internal error}
}

# The interpreter result that goes with a library errorCode {KEM cmd option CODE detail}.
proc kemMessage {errorCode} {
    lassign $errorCode - - - code detail
    return "[dict get $::kemMessages $code], \"$detail\""
}

# testError name description body errorCode ?option value ...?
#   A test that expects the body to fail with the library's errorCode {KEM cmd option CODE
#   detail} and the message that belongs to it. Further options go to tcltest's test.
proc testError {name description body errorCode args} {
    # tcltest matches -errorCode as a glob pattern.
    set pattern [string map {\\ \\\\ * \\* ? \\? [ \\[ ] \\]} $errorCode]
    uplevel 1 [list test $name $description -body $body -returnCodes error \
        -result [kemMessage $errorCode] -errorCode $pattern {*}$args]
}

# Tcl's wrong-arguments message for the given usage, e.g. "tuple get tupleValue".
proc wrongArgs {usage} {
    return "wrong # args: should be \"$usage\""
}

# The live-record counts that a second run of script leaves changed, as a dict of kind and
# difference: empty when everything the script made is gone again. The first run lets the
# script's literals keep what they cache. Needs the record-counting build (debugCounts).
proc recordsLeft {script} {
    uplevel 1 $script
    set before [::kem::debug counts]
    uplevel 1 $script
    set after [::kem::debug counts]
    dict filter [dict map {kind n} $after {expr {$n - [dict get $before $kind]}}] \
        script {kind n} {expr {$n != 0}}
}

# A new value with the same text as v and no internal form: reading it must parse the text.
proc textCopy {v} {
    return [string range $v 0 end]
}

# The name of the type of a value's internal form ("Tuple", "list", "pure string", ...).
proc objType {v} {
    regexp {^value is an? (.*) with a refcount} [tcl::unsupported::representation $v] -> type
    return $type
}

# 1 when both arguments are the very same Tcl object.
proc sameObject {a b} {
    set pointer {object pointer at (\S+),}
    regexp $pointer [tcl::unsupported::representation $a] -> pa
    regexp $pointer [tcl::unsupported::representation $b] -> pb
    expr {$pa eq $pb}
}

# 1 when the text of tuple t, read back from a fresh copy, gives an equal tuple whose
# regenerated text is the same text again.
proc roundTrips {t} {
    set copy [textCopy $t]
    expr {[tuple equal $t $copy] && [textCopy [tuple project $copy {*}[tuple attributes $copy]]] eq $t}
}
