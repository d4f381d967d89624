#pragma once

// The client's JSON values: Value, Object (members in key order), Array, the permissive parser behind
// parse(), the indented writer behind json(), and the hook that reports misused accessors.
#include "baselibs/Array.h"
#include "baselibs/Check.h"
#include "baselibs/Escape.h"
#include "baselibs/Object.h"
#include "baselibs/Value.h"
