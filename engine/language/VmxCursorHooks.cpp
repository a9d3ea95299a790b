/*
 * Defines the process-wide hook table, whose pointers all start empty.
 */
#include "engine/language/VmxCursorHooks.h"

TInterpreterCursorHooks InterpreterCursorHooks;
