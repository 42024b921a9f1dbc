/* kem_relation_restructure.cpp */
#include "kem_relation.h"
