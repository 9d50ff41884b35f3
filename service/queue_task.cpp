/*
 * Stamps an item with its due time; null names become empty.
 */
#include "service/queue_task.h"

#include "platform/clock.h"

CQueueTask::CQueueTask(const char* name, uint32_t delayMs)
    : due_(plat::GetTickCount64() + delayMs), name_(name ? name : "") {}
