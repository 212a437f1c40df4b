/*
 * Numbers each outermost scope from a counter shared by all threads and keeps that number per
 * thread, so nested scopes leave it unchanged.
 */
#include "platform/MenuReadScope.h"

#include <atomic>

namespace tarnlow {

namespace {
std::atomic<std::uint64_t> lastRead{0};
thread_local std::uint64_t currentRead = 0;
}  // namespace

MenuReadScope::MenuReadScope() : outermost_(currentRead == 0) {
    if (outermost_) currentRead = ++lastRead;
}

MenuReadScope::~MenuReadScope() {
    if (outermost_) currentRead = 0;
}

std::uint64_t MenuReadScope::current() { return currentRead; }

}  // namespace tarnlow
