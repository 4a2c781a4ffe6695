// Conversions between a signal's machine context and CONTEXT (kernel layer only).
#pragma once

#include "kernel/Exception.h"

#include <ucontext.h>

namespace qor::kernel {

void ContextFromSignal(const ucontext_t* uc, CONTEXT* context);
void ContextToSignal(const CONTEXT* context, ucontext_t* uc);

// Gives the calling thread an alternate signal stack, so that a fault from a
// stack overflow still reaches the crash filter. Safe to call more than once.
void EnsureSignalStack();

}  // namespace qor::kernel
