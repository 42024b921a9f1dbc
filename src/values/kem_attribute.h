/* kem_attribute.h: one attribute of a heading: a name with a scalar Tcl type or a nested Tuple or
 * Relation type, and the value semantics (membership, equality, order, hash) of each type. An
 * attribute is immutable; the heading that holds it owns it. Also the scan records of the
 * two-pass text writer shared by headings, tuples and relations. */
#ifndef KEM_ATTRIBUTE_H
#define KEM_ATTRIBUTE_H

#include "kem_utils.h"

KEM_EXTERN_C_BEGIN

typedef struct Kem_TupleHeading Kem_TupleHeading;

typedef enum Kem_AttributeKind {
  Tcl_Type = 0,
  Tuple_Type = 1,
  Relation_Type = 2
} Kem_AttributeKind;

typedef struct Kem_Attribute {
  char *name;
  const char *typeName;
  Kem_AttributeKind attrType;
  Kem_TupleHeading *heading;
} Kem_Attribute;

/* One row of the scalar type table. */
typedef struct Kem_Type {
  const char *typeName;
  int (*isA)(Tcl_Interp *interp, Tcl_Obj *value);
  int (*equal)(Tcl_Obj *v1, Tcl_Obj *v2);
  int (*compare)(Tcl_Obj *v1, Tcl_Obj *v2);
  unsigned (*hash)(Tcl_Obj *value);
} Kem_Type;

KEM_API extern const Kem_Type Kem_Types[10];
KEM_API extern const char kem_tupleTypeName[];
KEM_API extern const char kem_relationTypeName[];

/* ---- scan records of the text writer ------------------------------------------------------- */
typedef struct Kem_AttributeTypeScanFlags {
  Kem_AttributeKind attrType;
  int nameFlags;
  int nameLength;
  union {
    int simpleFlags;
    struct {
      int count;
      struct Kem_AttributeTypeScanFlags *flags;
    } compoundFlags;
  } flags;
} Kem_AttributeTypeScanFlags;

typedef struct Kem_AttributeValueScanFlags {
  Kem_AttributeKind attrType;
  union {
    int simpleFlags;
    struct {
      int count;
      struct Kem_AttributeValueScanFlags *flags;
      /* the nested value that the scan read, with a reference: the write pass reads it again */
      Tcl_Obj *value;
    } compoundFlags;
  } flags;
} Kem_AttributeValueScanFlags;

/* ---- creation and lifetime --------------------------------------------------------------- */
/* Caller owns the new attribute; null (nothing reported) for an unknown type name. */
KEM_API Kem_Attribute *Kem_AttributeNewTclType(const char *name, const char *typeName);
/* Caller owns the new attribute, which takes a reference to heading; no error. */
KEM_API Kem_Attribute *Kem_AttributeNewTupleType(const char *name, Kem_TupleHeading *heading);
/* Caller owns the new attribute, which takes a reference to heading; no error. */
KEM_API Kem_Attribute *Kem_AttributeNewRelationType(const char *name, Kem_TupleHeading *heading);
/* Caller owns the result; null with the error set in the record and reported into interp. */
KEM_API Kem_Attribute *Kem_AttributeNewFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj,
                                                Tcl_Obj *typeObj, Kem_ErrorInfo *errorInfo);
/* Caller owns the copy, which takes another reference to a nested heading; no error. */
KEM_API Kem_Attribute *Kem_AttributeDup(const Kem_Attribute *attr);
/* Caller owns the renamed copy (nested heading shared by reference); attr is unchanged. */
KEM_API Kem_Attribute *Kem_AttributeRename(const Kem_Attribute *attr, const char *newName);
/* Frees the attribute and drops its reference to a nested heading; null is ignored. */
KEM_API void Kem_AttributeDelete(Kem_Attribute *attr);

/* ---- comparison of attributes ------------------------------------------------------------ */
/* 1 when the types are equal (nested: equal headings, names ignored); no error, frees nothing. */
KEM_API int Kem_AttributeTypeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2);
/* 1 when names and types are equal; no error, frees nothing. */
KEM_API int Kem_AttributeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2);

/* ---- values ------------------------------------------------------------------------------ */
/* 1 when the values are equal as this type (empty equals only empty); may convert v1 and v2. */
KEM_API int Kem_AttributeValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
/* <0, 0 or >0 (empty first); a nested attribute is a fault (check Kem_AttributeIsOrdered). */
KEM_API int Kem_AttributeValueCompare(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
/* The hash of a value as this type (consistent with ValueEqual); no error, frees nothing. */
KEM_API unsigned Kem_AttributeHashValue(const Kem_Attribute *attr, Tcl_Obj *value);
/* value itself or a new object (no reference taken: the caller takes one); null with the error
 * in the record and reported into interp. The empty value fits every scalar type. */
KEM_API Tcl_Obj *Kem_AttributeConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr,
                                                 Tcl_Obj *value, Kem_ErrorInfo *errorInfo);
/* value itself (scalar) or a new text object (no reference); null, nothing reported, when a
 * nested value does not read. */
KEM_API Tcl_Obj *Kem_AttributeValueObj(Tcl_Interp *interp, const Kem_Attribute *attr,
                                       Tcl_Obj *value);
/* 1 when values of this attribute can be ordered (scalar types only); no error, frees nothing. */
KEM_API int Kem_AttributeIsOrdered(const Kem_Attribute *attr);

/* ---- text form --------------------------------------------------------------------------- */
/* A bound on the name's text, recorded in typeFlags (nothing allocated); no error. */
KEM_API int Kem_AttributeScanName(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags);
/* Writes the name into dst, returns its length; reads typeFlags, frees nothing. */
KEM_API int Kem_AttributeConvertName(const Kem_Attribute *attr, char *dst,
                                     const Kem_AttributeTypeScanFlags *typeFlags);
/* A bound on the type's text (INT_MAX: too long); may allocate nested flags in typeFlags, which
 * the caller frees with Kem_AttributeTypeScanFlagsFree. */
KEM_API int Kem_AttributeScanType(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags);
/* Writes the type into dst, returns its length; does not free typeFlags. */
KEM_API int Kem_AttributeConvertType(const Kem_Attribute *attr, char *dst,
                                     const Kem_AttributeTypeScanFlags *typeFlags);
/* A bound on the value's text; may allocate nested flags and hold the nested value in
 * valueFlags, which the caller frees with Kem_AttributeValueScanFlagsFree. */
KEM_API int Kem_AttributeScanValue(const Kem_Attribute *attr, Tcl_Obj *value,
                                   Kem_AttributeTypeScanFlags *typeFlags,
                                   Kem_AttributeValueScanFlags *valueFlags);
/* Writes the value into dst, returns its length; frees neither typeFlags nor valueFlags. */
KEM_API int Kem_AttributeConvertValue(const Kem_Attribute *attr, Tcl_Obj *value, char *dst,
                                      Kem_AttributeTypeScanFlags *typeFlags,
                                      Kem_AttributeValueScanFlags *valueFlags);
/* Frees the nested flags of typeFlags (not typeFlags itself); safe to call twice. */
KEM_API void Kem_AttributeTypeScanFlagsFree(Kem_AttributeTypeScanFlags *typeFlags);
/* Frees the nested flags of valueFlags and drops its nested value (not valueFlags itself). */
KEM_API void Kem_AttributeValueScanFlagsFree(Kem_AttributeValueScanFlags *valueFlags);
/* "name type" as a new string the caller frees with Tcl_Free; panics only past INT_MAX bytes. */
KEM_API char *Kem_AttributeToString(const Kem_Attribute *attr);

KEM_EXTERN_C_END

#endif
