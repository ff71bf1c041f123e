/*
 * Checks one connecting call from C, reporting through the exit code.
 */
#include <tsq_spider.h>

int main(int argc, char** argv) {
    (void)argv;
    int32_t pixels[4] = {1, 2, 0x7FFFFFFF, 4};
    PhaseMapRecord record = {{0}, 2, 2, {0}, pixels};
    /* Run without arguments, argc is 1 and 0.5 truncates to 0. */
    int narrowed = 0.5 * argc;
    return tsq_connect_spider(&record, 10) && pixels[2] == TSQ_INVALID_PHASE && narrowed == 0 ? 0 : 1;
}
