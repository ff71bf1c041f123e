#include <tsq_refine.h>
#include <tsq_spider.h>

int main(void) {
    int32_t pixels[4] = {1, 2, 0x7FFFFFFF, 4};
    PhaseMapRecord record = {{0}, 2, 2, {0}, pixels};
    int32_t moved = -1;
    if (!tsq_connect_spider(&record, 10) || pixels[2] != TSQ_INVALID_PHASE) return 1;
    return tsq_refine_regions(&record, 10, &moved) == TSQ_REFINE_OK && moved == 0 ? 0 : 1;
}
