#include "compose/parallel_jobs.h"

#include <vector>

#include "platform/sync.h"
#include "platform/thread.h"

namespace {

struct Job {
  void (*run)(void* context, size_t index);
  void* context;
  size_t index;
};

uint32_t RunJob(void* arg) {
  const Job* job = static_cast<const Job*>(arg);
  job->run(job->context, job->index);
  return 0;
}

}  // namespace

void RunParallelJobs(size_t count, void (*job)(void* context, size_t index), void* context) {
  if (count == 0) return;
  if (count == 1) {
    job(context, 0);
    return;
  }
  // Both vectors are sized before the first thread starts: the threads hold
  // pointers into `jobs`, and nothing here may throw once one runs.
  std::vector<Job> jobs(count);
  std::vector<plat::Handle> threads(count);
  std::vector<size_t> notStarted;
  notStarted.reserve(count);
  for (size_t i = 1; i < count; ++i) {
    jobs[i] = Job{job, context, i};
    uint32_t id = 0;
    try {
      threads[i] = plat::CreateThread(&RunJob, &jobs[i], &id);
    } catch (...) {
      threads[i] = plat::Handle();  // no memory for the thread: run it here
    }
    if (!threads[i].IsValid()) notStarted.push_back(i);
  }
  job(context, 0);
  for (size_t i : notStarted) job(context, i);
  for (size_t i = 1; i < count; ++i) {
    if (threads[i].IsValid()) plat::WaitForSingleObject(threads[i], plat::INFINITE);
  }
}
