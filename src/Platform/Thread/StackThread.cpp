/*
 * Runs a function to its end on a temporary thread whose stack size the caller chooses.
 */
#include "Platform/Thread/StackThread.h"

#include <pthread.h>

namespace platform {
namespace {

struct StackThreadWork {
  void (*work)(void*);
  void* context;
};

void* RunStackThreadWork(void* work) {
  const StackThreadWork& run = *static_cast<StackThreadWork*>(work);
  run.work(run.context);
  return nullptr;
}

}  // namespace

bool RunOnOwnStack(std::size_t stackBytes, void (*work)(void*), void* context) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  StackThreadWork run{work, context};
  pthread_t worker;
  const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                       pthread_create(&worker, &attributes, RunStackThreadWork, &run) == 0;
  pthread_attr_destroy(&attributes);
  // run and the thread's handle live in this call's frame, so returning before the worker has
  // finished would leave it reading a dead object.
  if (started) pthread_join(worker, nullptr);
  return started;
}

}  // namespace platform
