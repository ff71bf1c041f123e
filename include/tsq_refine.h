/*
 * tsq_refine.h - say which regions of a joined phase map are doubtful, and
 * move the ones that are confidently a whole number of steps off.
 *
 * tsq_connect_spider() joins the regions of a map by a fast sequence of
 * local decisions; on hard maps a few regions can stay a whole step off
 * without anything saying so. tsq_check_regions() estimates, for every
 * region, how far it lies from the smooth surface that the other regions
 * describe, in steps, and how sure that estimate is. tsq_refine_regions()
 * moves the regions that are confidently a whole number of steps off, and
 * leaves every doubtful one alone.
 *
 * Regions are the 4-connected groups of valid pixels, numbered 0, 1, 2, ...
 * in the raster order of each region's first pixel: the same regions, and the
 * same ids, as tsq_connect_spider() works with.
 *
 * Like tsq_connect_spider(), these functions keep no state, and calls on
 * different records may run at the same time. Only the stack calls and
 * the threaded call start threads, and they join every one before they
 * return.
 */
#ifndef TSQ_REFINE_H
#define TSQ_REFINE_H

#include <stdint.h>

#include "tsq_spider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this library and of its report, apart from the call's:
 * the major number changes whenever TsqRegionReport changes its meaning. */
#define TSQ_REFINE_VERSION_MAJOR 1
#define TSQ_REFINE_VERSION_MINOR 1
#define TSQ_REFINE_VERSION_PATCH 7

/* Result codes. */
#define TSQ_REFINE_OK                0
#define TSQ_REFINE_NULL_ARGUMENT     1 /* map, data (with cells), count or moved pointer NULL */
#define TSQ_REFINE_BAD_SIZE          2 /* negative width, height or capacity */
#define TSQ_REFINE_REPORTS_TOO_SMALL 3 /* capacity < region count; *count says how many are needed */
#define TSQ_REFINE_OUT_OF_RANGE      4 /* a value to write back is outside TSQ_OUTPUT_MIN..TSQ_OUTPUT_MAX */
#define TSQ_REFINE_NO_MEMORY         5
#define TSQ_REFINE_INTERNAL          6
#define TSQ_REFINE_BAD_STEP          7 /* a real step of 0, or not finite */
#define TSQ_REFINE_SPAN_TOO_LARGE    8 /* the values span more steps than the counts can, or the step
                                          is too small to scale */
#define TSQ_REFINE_PART_STEP         9 /* the counts moved by part of a step */
#define TSQ_REFINE_PAST_FLOAT64     10 /* a moved value is past the largest float64 */

/* The state of a region, one of three. */
#define TSQ_REGION_JOINED   0 /* at the map's level, confidently */
#define TSQ_REGION_OFF      1 /* confidently a whole number of steps other than 0 away */
#define TSQ_REGION_DOUBTFUL 2 /* neither can be said */

/* What the check says about one region. */
typedef struct TsqRegionReport {
    int32_t id;            /* raster-order region id */
    int32_t pixels;        /* valid pixels in the region */
    int32_t first_row;     /* row and column of its first pixel in raster order */
    int32_t first_column;
    double  offset_steps;  /* estimated offset from the map's level, in steps (0.03: level;
                              0.97 or -1.02: about one step off); NaN without evidence.
                              Offsets are measured from the largest region, less the common
                              fraction of a step that the other regions placed to within 0.2
                              step (two at least) sit off their whole steps, in the mean by
                              pixels: that fraction is most likely the largest region's own
                              error, so the largest region reports minus it (0 when fewer than
                              two regions are placed so well), always less than half a step.
                              The map's level is the whole step, from the largest region, that
                              most of the pixels the check is sure of sit at: the largest
                              region's own unless regions sure of another level
                              hold more pixels, and more than all the regions, sure or not,
                              at the largest region's level. When the regions' offsets, sure or not, put
                              more pixels at yet another step, or any other step may hold more
                              pixels than the regions that can sit nowhere but at the level
                              (a region unsure of its step counting at every step its
                              estimates give and every step within one and a half deviations
                              of its offset, and holding the level when all of those are the
                              level), the level is disputed and no region is off: those away
                              from it are doubtful. */
    double  confidence;    /* 0 (no evidence) .. 1: the probability that the region sits at
                              the nearest whole number of steps to offset_steps, for an error
                              of normal law with the deviation the check estimates */
    int32_t doubtful;      /* 1 when state is TSQ_REGION_DOUBTFUL, else 0 */
    int32_t state;         /* TSQ_REGION_JOINED, TSQ_REGION_OFF or TSQ_REGION_DOUBTFUL */
} TsqRegionReport;

#if defined(__cplusplus)
static_assert(sizeof(TsqRegionReport) == 40, "report of 40 bytes");
#else
_Static_assert(sizeof(TsqRegionReport) == 40, "report of 40 bytes");
#endif

/*! tsq_check_regions() :
 *  Reports on every region of `map`, in id order, into reports[0..*count-1].
 *  Never writes the map.
 *
 *  Each region's state is one of three. Joined: it rounds to 0 steps with a
 *  confidence of at least 0.99. Off: it rounds to a whole number other than 0
 *  with a confidence of at least 0.99 where two of the check's estimates of
 *  it (the surface's, the levels across its borders, and for a small region
 *  the level around it) round to that number and every other one does too
 *  or lies within one and a half of its deviations of it, and of at least
 *  0.999 elsewhere (a move can break a region the call had right, so it
 *  needs more); tsq_refine_regions() moves it.
 *  Doubtful: anything else, or too little evidence.
 *
 *  @return TSQ_REFINE_OK with *count the number of regions (0 for a map
 *          without valid pixels, or of width or height 0).
 *          TSQ_REFINE_REPORTS_TOO_SMALL when capacity is below the region
 *          count: *count says how many are needed and nothing else is
 *          written, so a caller may ask with capacity 0 first.
 *          Any other code writes nothing at all.
 *
 *  `reports` may be NULL only with capacity 0. A `step` of 0 can place
 *  nothing: every region is reported doubtful, with a NaN offset and
 *  confidence 0. The array must hold width * height values.
 */
TSQ_API int tsq_check_regions(const PhaseMapRecord* map, int32_t step, TsqRegionReport* reports,
                              int32_t capacity, int32_t* count);

/*! tsq_refine_regions() :
 *  Checks the map, moves every region that is off by its whole number of
 *  steps, and checks again until nothing moves (a few rounds at most). A
 *  doubtful region never moves. The largest region moves only when the
 *  regions the check is sure of put more pixels at another level than all
 *  the regions at its own level hold, so that no doubtful region is left
 *  behind there; and no
 *  region moves towards a level that the regions' offsets dispute.
 *
 *  The map is rewritten in place by the rules of tsq_connect_spider(): every
 *  pixel without data is written as TSQ_INVALID_PHASE, and every measured
 *  value must lie in TSQ_OUTPUT_MIN..TSQ_OUTPUT_MAX. All or nothing: on any
 *  result other than TSQ_REFINE_OK the array is left byte for byte as it was.
 *
 *  @return TSQ_REFINE_OK, with *moved the number of regions moved.
 *          Otherwise an error code, with *moved 0 when `moved` is not NULL.
 *  A `step` of 0 moves nothing and gives TSQ_REFINE_OK, the no-data codes
 *  written as TSQ_INVALID_PHASE.
 */
TSQ_API int tsq_refine_regions(PhaseMapRecord* map, int32_t step, int32_t* moved);

/* Real maps. The call works on int32 counts; a map of real numbers (NaN for
 * no data) goes to it through one rule, the same for every caller:
 *
 *   count = round((v - offset) * counts_per_unit),  step_counts = step * counts_per_unit
 *
 * A map of whole numbers (each in int32) with a whole step keeps its values
 * (offset 0, one count per unit), so that it joins exactly as the same map
 * saved as int32. Otherwise the values, centred on the middle of their range,
 * span at most TSQ_REAL_SPAN_COUNTS counts, a quarter of the 27-bit output
 * range, which leaves a region room to move by three times the map's span;
 * and a step is at most TSQ_REAL_MOST_STEP_COUNTS counts, far finer than the
 * profiles the call fits can tell apart, so more would only use up range.
 * After the call each value moves by the whole steps its count moved, in
 * float64, never rounded to counts. */
#define TSQ_REAL_SPAN_COUNTS      33554432 /* 2^25 */
#define TSQ_REAL_MOST_STEP_COUNTS 65536    /* 2^16 */

typedef struct TsqRealScale {
    double  offset;          /* the value that becomes count 0 */
    double  counts_per_unit; /* counts per unit of the map's values */
    double  span_steps;      /* the values' span (largest - smallest) in steps */
    int32_t step_counts;     /* the step in counts, of the step's sign */
    int32_t reserved;        /* 0 */
} TsqRealScale;

#if defined(__cplusplus)
static_assert(sizeof(TsqRealScale) == 32, "scale of 32 bytes");
#else
_Static_assert(sizeof(TsqRealScale) == 32, "scale of 32 bytes");
#endif

/*! tsq_real_scale() :
 *  The scale for `count` real values (NaN: no data) and a real `step`.
 *  @return TSQ_REFINE_OK with *scale filled; TSQ_REFINE_BAD_STEP for a step
 *          of 0 or not finite; TSQ_REFINE_SPAN_TOO_LARGE when the values span
 *          more than TSQ_REAL_SPAN_COUNTS steps (scale->span_steps says how
 *          many), or the step is too small for its counts per unit to be a
 *          finite double; TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_BAD_SIZE
 *          (count < 0). An infinite value spans too much.
 */
TSQ_API int tsq_real_scale(const double* values, int64_t count, double step, TsqRealScale* scale);

/*! tsq_real_to_counts() :
 *  counts[i] for values[i] under `scale`, NaN as TSQ_INVALID_PHASE; for the
 *  values the scale was chosen for.
 *  @return TSQ_REFINE_OK, TSQ_REFINE_NULL_ARGUMENT or TSQ_REFINE_BAD_SIZE.
 */
TSQ_API int tsq_real_to_counts(const double* values, int64_t count, const TsqRealScale* scale, int32_t* counts);

/*! tsq_real_move() :
 *  Moves values[i] by the whole steps the call moved its count, from sent[i]
 *  to joined[i]: v + k * step in float64. A pixel that did not move keeps its
 *  value bit for bit, NaN included; one that was no data when sent keeps its
 *  value; one the call took out of the data becomes NaN. *float32_holds (when
 *  not NULL) is 1 when float32 holds every moved value exactly.
 *  @return TSQ_REFINE_OK; TSQ_REFINE_PART_STEP when a count moved by part of
 *          a step, TSQ_REFINE_PAST_FLOAT64 when a moved value is past the
 *          largest float64: *pixel (when not NULL) is then the first such
 *          pixel in order, and `values` is left as it was.
 *          TSQ_REFINE_NULL_ARGUMENT, TSQ_REFINE_BAD_SIZE.
 */
TSQ_API int tsq_real_move(double* values, const int32_t* sent, const int32_t* joined, int64_t count,
                          const TsqRealScale* scale, double step, int64_t* pixel, int32_t* float32_holds);

/* Stacks of frames. A stack is `count` frames of width x height pixels,
 * each stored row by row, frame after frame, with no gap: frame f starts at
 * cell f * width * height. Every frame is joined on its own, exactly (bit for
 * bit) as a loop of single calls would join it, so the order in which the
 * threads take the frames changes nothing. The calling thread works on
 * frames too; of `threads`, at most one per frame and TSQ_STACK_MOST_THREADS
 * run, and a thread that cannot be started leaves its frames to the others.
 * Each thread keeps its working memory from one frame to the next.
 *
 * results[f] says what became of frame f: TSQ_REFINE_OK, or the code that
 * left it byte for byte as it was (TSQ_REFINE_OUT_OF_RANGE when
 * tsq_connect_spider() refused it: a value to write back outside the output
 * range, or memory running out inside the call; TSQ_REFINE_NO_MEMORY,
 * TSQ_REFINE_INTERNAL, the refine's codes, and for real frames the codes of
 * tsq_real_scale() and tsq_real_move()). Every frame is tried whatever
 * became of the others.
 *
 * @return TSQ_REFINE_OK when every frame was joined; else, when the arguments
 *         were taken, the code of the first frame in order that was not.
 *         Arguments that cannot be taken write nothing at all, results
 *         included: TSQ_REFINE_BAD_SIZE for a negative count, width or
 *         height, a side over 32,767 (the record's int16), a stack whose
 *         bytes overflow the address space, or `threads` below 1;
 *         TSQ_REFINE_NULL_ARGUMENT for NULL frames (with cells) or results
 *         (with frames). */
#define TSQ_STACK_MOST_THREADS 256

/*! tsq_connect_stack() :
 *  Joins each int32 frame of `frames` in place by tsq_connect_spider()'s
 *  rules with `step`; with `refine` not 0, tsq_refine_regions() follows on
 *  every frame the call joined, and a frame it cannot refine is left as it
 *  was before the call.
 */
TSQ_API int tsq_connect_stack(int32_t* frames, int64_t count, int32_t width, int32_t height, int32_t step,
                              int32_t refine, int32_t threads, int32_t* results);

/*! tsq_connect_real_stack() :
 *  Joins each float64 frame of `frames` into the same frame of `joined`
 *  through the real-map rule: tsq_real_scale() for the frame's values and
 *  `step`, tsq_real_to_counts(), the call (and with `refine` not 0 the
 *  refine) on the counts, and tsq_real_move() back, so that every value
 *  moves by exact whole steps and an unmoved one keeps its bits. `joined`
 *  may be `frames` itself, for a join in place, or a stack that does not
 *  overlap it; each thread copies its own frames, and a frame that fails is
 *  copied unmoved. `valid` (NULL: every cell) holds one byte per cell, 0
 *  where the cell is no data whatever its value; NaN is no data too.
 *  *float32_holds (when not NULL) is 1 when float32 holds every value moved
 *  in the frames joined, else 0.
 *  @return as above (NULL `joined` with cells is TSQ_REFINE_NULL_ARGUMENT);
 *          TSQ_REFINE_BAD_STEP, writing nothing, for a step of 0 or not
 *          finite.
 */
TSQ_API int tsq_connect_real_stack(const double* frames, double* joined, const uint8_t* valid, int64_t count,
                                   int32_t width, int32_t height, double step, int32_t refine, int32_t threads,
                                   int32_t* results, int32_t* float32_holds);

/*! tsq_label_regions() :
 *  The regions of `map` as the call and the check number them, one label per
 *  pixel: labels[i] = region id + 1, 0 where pixel i is no data; *count the
 *  number of regions. `labels` holds width * height values.
 *  @return TSQ_REFINE_OK; TSQ_REFINE_NULL_ARGUMENT (map, count, or data or
 *          labels with cells), TSQ_REFINE_BAD_SIZE, TSQ_REFINE_NO_MEMORY,
 *          TSQ_REFINE_INTERNAL, writing nothing.
 */
TSQ_API int tsq_label_regions(const PhaseMapRecord* map, int32_t* labels, int32_t* count);

/* One map on many threads. tsq_connect_spider() runs on its caller's thread
 * and starts none; this call takes the same record and step and shares the
 * passes over the map's rows and regions among `threads` threads, the
 * caller's counted, at most TSQ_THREADED_MOST_THREADS and one per 16,384
 * pixels of the map (more are taken as that many). The map comes back bit for bit as tsq_connect_spider() leaves
 * it, whatever the count: every sum whose order could change a double is
 * made in the single call's order. Every thread is joined before the call
 * returns, and one that cannot be started leaves its share to the others. */
#define TSQ_THREADED_MOST_THREADS 256

/*! tsq_connect_spider_threaded() :
 *  Joins `map` in place as tsq_connect_spider(map, step) does.
 *  @return TSQ_REFINE_OK where tsq_connect_spider() returns true. Otherwise
 *          the array is left byte for byte as it was: TSQ_REFINE_OUT_OF_RANGE
 *          where tsq_connect_spider() returns false (a value to write back
 *          outside the output range), TSQ_REFINE_NO_MEMORY when memory runs
 *          out on any thread, TSQ_REFINE_INTERNAL; TSQ_REFINE_BAD_SIZE for
 *          `threads` below 1 or a negative width or height,
 *          TSQ_REFINE_NULL_ARGUMENT for a NULL map, or NULL data with cells.
 */
TSQ_API int tsq_connect_spider_threaded(const PhaseMapRecord* map, int32_t step, int32_t threads);

/*! tsq_refine_error_text() :
 *  The text of a result code ("ok", "null argument", ...); never NULL, and
 *  "unknown result code" for a code that is none of the above.
 */
TSQ_API const char* tsq_refine_error_text(int code);

#ifdef __cplusplus
}
#endif

#endif /* TSQ_REFINE_H */
