/*
 * Base-class defaults that do nothing and return 0 for success.
 */
#include "HfConverter.h"

#include "HfDocument.h"
#include "HfTile.h"

long HfConverter::Initialize(XpSharedPtr<HfDocument>, hfImageType, const void*)
{
    return 0;
}

long HfConverter::Abort()
{
    return 0;
}
