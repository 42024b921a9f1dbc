/* kem_relation_join.cpp */
#include "kem_relation.h"
