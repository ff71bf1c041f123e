// The threaded call: tsq_connect_spider() on one map with its passes shared
// among threads of the call's own, the same map back bit for bit. Nothing
// thrown inside may reach the host.
#include <algorithm>
#include <cstdint>
#include <new>

#include "Refine/ThreadPoolExecutor.h"
#include "host/ConnectRecord.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;

namespace {

constexpr int64_t PixelsPerThread = 16384;

}  // namespace

extern "C" TSQ_API int tsq_connect_spider_threaded(const PhaseMapRecord* map, int32_t step, int32_t threads) {
    if (threads < 1) return TSQ_REFINE_BAD_SIZE;
    if (map == nullptr) return TSQ_REFINE_NULL_ARGUMENT;
    if (map->width < 0 || map->height < 0) return TSQ_REFINE_BAD_SIZE;
    if (map->data == nullptr && map->width > 0 && map->height > 0) return TSQ_REFINE_NULL_ARGUMENT;
    try {
        // A thread per 16,384 pixels at most: a small map would spend more
        // starting threads than joining it. The pool is joined when it goes,
        // before anything is returned; the host's array is written only
        // after every pass has ended.
        const int64_t pixels = int64_t{map->width} * map->height;
        const int64_t useful = std::max<int64_t>(1, pixels / PixelsPerThread);
        const Refine::ThreadPoolExecutor pool(
            static_cast<int32_t>(std::min<int64_t>({threads, TSQ_THREADED_MOST_THREADS, useful})));
        const Host::RecordConnection connection = Host::ConnectRecord(*map, step, pool, false);
        if (connection.written) return TSQ_REFINE_OK;
        if (connection.status.GetCode() == Core::Status::AllocationFailure) return TSQ_REFINE_NO_MEMORY;
        return TSQ_REFINE_OUT_OF_RANGE;
    } catch (const std::bad_alloc&) {
        return TSQ_REFINE_NO_MEMORY;
    } catch (...) {
        return TSQ_REFINE_INTERNAL;
    }
}
