/*
 * Defines the destructor of XfObject out of line with default behaviour.
 */
#include "XfObject.h"

XfObject::~XfObject() = default;
