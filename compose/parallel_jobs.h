// A few jobs run side by side on threads of their own, for work that splits
// into independent parts (the text of a long channel list). The caller runs
// the first job itself and returns once every job has ended, so the jobs may
// use anything the caller keeps alive for the call, and what they wrote is
// visible to the caller afterwards.
#pragma once

#include <cstddef>

// Runs job(0) .. job(count - 1): job 0 on the calling thread, each other one
// on a platform thread. A job whose thread cannot be started runs on the
// calling thread instead, so every job runs exactly once. Jobs must not
// throw.
void RunParallelJobs(size_t count, void (*job)(void* context, size_t index), void* context);

template <typename Fn>
void RunParallelJobs(size_t count, Fn& fn) {
  RunParallelJobs(
      count, [](void* context, size_t index) { (*static_cast<Fn*>(context))(index); }, &fn);
}
