// A readable listing of compiled functions, for tests and debugging.
#pragma once
#include <string>

#include "lua/lobject.h"

// One instruction per line: "OPNAME a b c", constants shown as K<value> (strings quoted), jump
// targets as ->pc. Nested functions follow, each after a "function <line>" header when nested.
std::string mirl6_disassemble(const Proto* p, bool nested = false);
