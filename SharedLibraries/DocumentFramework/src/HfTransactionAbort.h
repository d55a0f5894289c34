#pragma once

#include "HfTransaction.h"
#include "XpSharedPtr.h"

// Aborts a transaction that has not committed and pushes its objects behind all other work; false
// when there is nothing to abort. Takes no document lock and does not wait.
bool HfAbortRunningTransaction(const XpSharedPtr<HfTransaction>& transaction);
