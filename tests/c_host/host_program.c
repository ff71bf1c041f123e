/* A C host: includes the public header, fills a record and calls the shared
 * library. Two regions of one plane, the right one raised by 3 steps. */
#include <stdio.h>
#include <string.h>

#include "tsq_spider.h"

enum { W = 40, H = 30, STEP = 1000 };

int main(void) {
    static int32_t pixels[W * H];
    PhaseMapRecord record;
    memset(&record, 0xAB, sizeof record); /* host bytes: never read */
    record.width = W;
    record.height = H;
    record.data = pixels;

    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            int32_t v = 5 * c + 3 * r;
            if (c == W / 2) v = (int32_t)0x7FFFFFFF; /* a vane: no data */
            if (c > W / 2) v += 3 * STEP;
            pixels[r * W + c] = v;
        }

    if (!tsq_connect_spider(&record, STEP)) {
        fprintf(stderr, "call returned false\n");
        return 1;
    }
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const int32_t want = c == W / 2 ? TSQ_INVALID_PHASE : 5 * c + 3 * r;
            if (pixels[r * W + c] != want) {
                fprintf(stderr, "pixel (%d, %d) is %d, want %d\n", r, c, pixels[r * W + c], want);
                return 1;
            }
        }
    if (tsq_connect_spider(NULL, STEP)) {
        fprintf(stderr, "a NULL record must give false\n");
        return 1;
    }
    puts("C host: regions joined");
    return 0;
}
