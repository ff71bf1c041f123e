/*
 * tsq_spider.h - join the regions of a phase map that a spider splits.
 *
 * An interferometer's phase map whose valid pixels fall apart into regions
 * (where the vanes of a spider hide the surface) is known, region by region,
 * only up to a whole multiple of an integer step. tsq_connect_spider() finds
 * for each region the multiple to remove so that the regions join into one
 * surface, and writes the map back in place.
 *
 * The library keeps no state between calls and starts no thread: calls on
 * different records may run at the same time on different threads.
 */
#ifndef TSQ_SPIDER_H
#define TSQ_SPIDER_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "tsq_spider_version.h"

#if defined(__GNUC__) && (__GNUC__ >= 4)
#define TSQ_API __attribute__((visibility("default")))
#else
#define TSQ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The code of a pixel without data, as written on output. On input every
 * value from TSQ_INVALID_PHASE to INT32_MAX means no data. */
#define TSQ_INVALID_PHASE 0x7FFFFFF8

/* Measured values are written back only inside this range, that of a 27-bit
 * signed integer. On input no such limit applies. */
#define TSQ_OUTPUT_MIN (-67108864)
#define TSQ_OUTPUT_MAX 67108863

/* The host's record of one phase map. Binary layout (little-endian, 64-bit
 * pointer): bytes 0-7 belong to the host and are never read, width at 8,
 * height at 10, bytes 12-15 pad the pointer, data at 16; 24 bytes in all.
 *
 * Pixel (row r, column c) is data[r * width + c]: row by row, row 0 first. */
typedef struct PhaseMapRecord {
    uint8_t host_reserved[8];
    int16_t width;          /* number of columns */
    int16_t height;         /* number of rows */
    uint8_t padding[4];
    int32_t* data;          /* width * height values, rewritten in place */
} PhaseMapRecord;

#if defined(__cplusplus)
static_assert(offsetof(PhaseMapRecord, width) == 8, "width at byte 8");
static_assert(offsetof(PhaseMapRecord, height) == 10, "height at byte 10");
static_assert(offsetof(PhaseMapRecord, data) == 16, "data at byte 16");
static_assert(sizeof(PhaseMapRecord) == 24, "record of 24 bytes");
#else
_Static_assert(offsetof(PhaseMapRecord, width) == 8, "width at byte 8");
_Static_assert(offsetof(PhaseMapRecord, height) == 10, "height at byte 10");
_Static_assert(offsetof(PhaseMapRecord, data) == 16, "data at byte 16");
_Static_assert(sizeof(PhaseMapRecord) == 24, "record of 24 bytes");
#endif

/*! tsq_connect_spider() :
 *  Joins the regions of `map` by removing from each region a whole multiple
 *  of `step`, and rewrites `map->data` in place.
 *
 *  Which pixels change: every measured pixel of a region that moved changes
 *  by a whole multiple of `step`; every pixel without data is written as
 *  TSQ_INVALID_PHASE, whichever no-data code it carried. Nothing else changes.
 *
 *  @return true when the map was taken in, labelled and written back. The
 *          connection itself is best effort: a region the library could not
 *          place keeps its level, and the result is still true.
 *          false when the record cannot be handled (a NULL record, or NULL
 *          data with a non-empty size), when a value to write back lies
 *          outside TSQ_OUTPUT_MIN..TSQ_OUTPUT_MAX, when memory runs out, or
 *          on any other internal failure. On false the array is left exactly
 *          as it was, byte for byte.
 *
 *  A width or height of 0 is a map without pixels: nothing is read or written
 *  and the result is true; a negative width or height gives false. `step` may
 *  be any value; a step of 0 leaves every value as it was.
 *  The array must hold width * height values; the library cannot check this.
 */
TSQ_API bool tsq_connect_spider(const PhaseMapRecord* map, int32_t step);

#ifdef __cplusplus
}
#endif

#endif /* TSQ_SPIDER_H */
