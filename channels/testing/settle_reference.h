// Settling the group selections as the store first did it, through its
// public operations: the walk over the channels in ascending ID order with
// a group lookup and, for each grouped entry found invisible, a removal by
// channel ID. Kept for the differential test of the store's own walk.
#pragma once

#include "channels/channel_store.h"

void SettleGroupSelectionsByReference(CChannelStore& store);
