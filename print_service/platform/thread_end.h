// Qt is not built with ThreadSanitizer, so the sanitizer does not see that a thread's
// work is over once QThread::wait() or isFinished() has said so. A thread says it at
// the end of its run and its owner takes it before freeing the thread, which orders
// what the thread did before what the owner does next, as Qt in fact orders it.
// Nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace cookhub {

inline void announceThreadEnd([[maybe_unused]] const void* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(thread));
#endif
}

inline void takeThreadEnd([[maybe_unused]] const void* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(thread));
#endif
}

}  // namespace cookhub
