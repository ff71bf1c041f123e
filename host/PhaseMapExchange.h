#pragma once
// The call's rules for the host's array, once for every reader and writer of
// it: a value from the no-data code up is no data, a value written back is
// truncated toward zero into the 27-bit output range, and a write-back is all
// or nothing.
#include "core/DataMatrix2D.h"
#include "core/Executor.h"
#include "tsq_spider.h"

namespace Velmor::Metrology::Analysis::Host {

using Core::DataMatrix2D;

// Copies the host's integer map into the working matrix: every value from the
// no-data code up becomes the core's no-data value, every other value (every
// negative one included) its exact double. False, with nothing copied, when
// the matrix's size differs from the record's.
bool ImportPhaseMap(const PhaseMapRecord& record, DataMatrix2D<double>& matrix);
// The same, bands of rows on `executor`.
bool ImportPhaseMap(const PhaseMapRecord& record, DataMatrix2D<double>& matrix, const Core::Executor& executor);
// The same for a matrix whose window is a part of the record's frame: its
// cells take the values under them. False, with nothing copied, when the
// window reaches outside the frame.
bool ImportPhaseWindow(const PhaseMapRecord& record, DataMatrix2D<double>& matrix, const Core::Executor& executor);

// Copies the matrix back into the host's array: no data becomes the no-data
// code, every other value is truncated toward zero and must lie in the 27-bit
// output range. All or nothing: every pixel is checked before the first is
// written, so on false (a size mismatch or a value out of range) the host's
// array is left byte for byte as it was.
bool ExportPhaseMap(const DataMatrix2D<double>& matrix, const PhaseMapRecord& record);

// What ImportPhaseMap and ExportPhaseMap give with nothing moved between
// them, without a matrix: every value checked against the output range,
// all or nothing, and then only the no-data codes other than
// TSQ_INVALID_PHASE written, as TSQ_INVALID_PHASE. A map with none writes
// nothing.
bool WriteBackUnmoved(const PhaseMapRecord& record);

// Writes back the host's own values with every valid pixel moved down by the
// total of its region, totals[id] for an id below `count`: what importing
// the map, moving each region by its total and ExportPhaseMap give, when
// every total is a whole number within 2^51, so that each value is exact.
// The ids' window may be a part of the record's frame: the pixels outside
// it are of no region and move by nothing. All or nothing alike; false too
// when the ids' window reaches outside the frame.
bool ExportMovedRecord(const PhaseMapRecord& record, const Core::DataWindow2D<int32_t>& ids, const double* totals,
                       int32_t count);
// The same, bands of rows on `executor`: every band checked before any is
// written. With `bounds`, every measured value of the record lies under an
// id below `count` and is at most bounds[id] in size: where no region's
// values can leave the output range by their total, no pixel is checked.
bool ExportMovedRecord(const PhaseMapRecord& record, const Core::DataWindow2D<int32_t>& ids, const double* totals,
                       int32_t count, const Core::Executor& executor, const uint32_t* bounds = nullptr);

}  // namespace Velmor::Metrology::Analysis::Host
