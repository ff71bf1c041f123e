/*
 * Calls both entry points from C on a 2 x 2 map and exits with 0 only if each gives the expected
 * result.
 */
#include <tsq_refine.h>
#include <tsq_spider.h>

/* Built by its CMake project, which passes the package's version. */
#if defined(PACKAGE_MAJOR) && (TSQ_SPIDER_VERSION_MAJOR != PACKAGE_MAJOR || \
    TSQ_SPIDER_VERSION_MINOR != PACKAGE_MINOR || TSQ_SPIDER_VERSION_PATCH != PACKAGE_PATCH)
#error "the installed header and the installed package disagree on the version"
#endif

int main(void) {
    int32_t pixels[4] = {1, 2, 0x7FFFFFFF, 4};
    PhaseMapRecord record = {{0}, 2, 2, {0}, pixels};
    /* Starts at -1 so an unwritten count fails the check; the three valid pixels form one region,
       so 0 is expected. */
    int32_t moved = -1;
    if (!tsq_connect_spider(&record, 10) || pixels[2] != TSQ_INVALID_PHASE) return 1;
    return tsq_refine_regions(&record, 10, &moved) == TSQ_REFINE_OK && moved == 0 ? 0 : 1;
}
