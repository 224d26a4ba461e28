/*
 * Builds a chart slot from a pushed minute record, copying index, time and value, with no mark
 * set.
 */
#include "charts/chart_record.h"

namespace charts {

ChartSlot SlotFromRecord(const protocol::ResUpdateRecord& record) {
  ChartSlot slot;
  slot.index = record.index;
  slot.hour = record.hour;
  slot.minute = record.minute;
  slot.value = record.value;
  slot.mark = MarkNone;
  slot.reserved = 0;
  return slot;
}

}  // namespace charts
