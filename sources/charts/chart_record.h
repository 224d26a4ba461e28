#pragma once
// SlotFromRecord: the chart slot a pushed minute record describes.
//
// Pure function; whichever thread holds the record (the UI thread, during the
// forwarded window message).
#include "charts/chart_slot.h"
#include "protocol/messages.h"

namespace charts {

// index, hour and minute zero-extended from the record, the value as sent, no mark.
ChartSlot SlotFromRecord(const protocol::ResUpdateRecord& record);

}  // namespace charts
