/*
 * Holds one process-wide key source pointer, atomic so threads can swap it.
 */
#include "framework/rtl/KeySource.h"

#include <atomic>

namespace {
std::atomic<TKeySource*> Installed{nullptr};
}

void SetKeySource(TKeySource* Source) { Installed.store(Source); }
TKeySource* KeySource() { return Installed.load(); }
