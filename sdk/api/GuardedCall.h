// GuardedCall.h - the exception guard around every export body.
#ifndef VELMAR_GUARDEDCALL_H
#define VELMAR_GUARDEDCALL_H

#include <utility>

// Runs body and returns its result; anything thrown inside (std::bad_alloc, in practice)
// becomes the export's own failure value, so no exception ever reaches the host.
template <class T, class Body>
T GuardedCall(T failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

#endif  // VELMAR_GUARDEDCALL_H
