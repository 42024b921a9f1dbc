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
KEM_API Kem_Attribute *Kem_AttributeNewTclType(const char *name, const char *typeName);
KEM_API Kem_Attribute *Kem_AttributeNewTupleType(const char *name, Kem_TupleHeading *heading);
KEM_API Kem_Attribute *Kem_AttributeNewRelationType(const char *name, Kem_TupleHeading *heading);
KEM_API Kem_Attribute *Kem_AttributeNewFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj,
                                                Tcl_Obj *typeObj, Kem_ErrorInfo *errorInfo);
KEM_API Kem_Attribute *Kem_AttributeDup(const Kem_Attribute *attr);
KEM_API Kem_Attribute *Kem_AttributeRename(const Kem_Attribute *attr, const char *newName);
KEM_API void Kem_AttributeDelete(Kem_Attribute *attr);

/* ---- comparison of attributes ------------------------------------------------------------ */
KEM_API int Kem_AttributeTypeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2);
KEM_API int Kem_AttributeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2);

/* ---- values ------------------------------------------------------------------------------ */
KEM_API int Kem_AttributeValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
KEM_API int Kem_AttributeValueCompare(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
KEM_API unsigned Kem_AttributeHashValue(const Kem_Attribute *attr, Tcl_Obj *value);
KEM_API Tcl_Obj *Kem_AttributeConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr,
                                                 Tcl_Obj *value, Kem_ErrorInfo *errorInfo);
KEM_API Tcl_Obj *Kem_AttributeValueObj(Tcl_Interp *interp, const Kem_Attribute *attr,
                                       Tcl_Obj *value);
/* 1 when values of this attribute can be ordered (scalar types only). */
KEM_API int Kem_AttributeIsOrdered(const Kem_Attribute *attr);

/* ---- text form --------------------------------------------------------------------------- */
KEM_API int Kem_AttributeScanName(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags);
KEM_API int Kem_AttributeConvertName(const Kem_Attribute *attr, char *dst,
                                     const Kem_AttributeTypeScanFlags *typeFlags);
KEM_API int Kem_AttributeScanType(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags);
KEM_API int Kem_AttributeConvertType(const Kem_Attribute *attr, char *dst,
                                     const Kem_AttributeTypeScanFlags *typeFlags);
KEM_API int Kem_AttributeScanValue(const Kem_Attribute *attr, Tcl_Obj *value,
                                   Kem_AttributeTypeScanFlags *typeFlags,
                                   Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_AttributeConvertValue(const Kem_Attribute *attr, Tcl_Obj *value, char *dst,
                                      Kem_AttributeTypeScanFlags *typeFlags,
                                      Kem_AttributeValueScanFlags *valueFlags);
KEM_API void Kem_AttributeTypeScanFlagsFree(Kem_AttributeTypeScanFlags *typeFlags);
KEM_API void Kem_AttributeValueScanFlagsFree(Kem_AttributeValueScanFlags *valueFlags);
KEM_API char *Kem_AttributeToString(const Kem_Attribute *attr);

KEM_EXTERN_C_END

#endif
