// The refine library's calls on stacks of frames, and its labels of a map:
// for callers such as the Python package, which would otherwise hold their
// interpreter's lock through every frame's conversion and join. Nothing
// thrown inside may reach the host.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "Refine/RealMapScale.h"
#include "host/RecordRegions.h"
#include "tsq_refine.h"
#include "tsq_spider.h"

using namespace Velmor::Metrology::Analysis;

namespace {

constexpr int32_t MostSide = 32767;  // the record's int16 width and height

// What a stack call has checked of its arguments.
struct StackShape {
    size_t frames = 0;
    size_t cells = 0;  // per frame
    int32_t width = 0, height = 0;
    int32_t threads = 1;
};

int CheckStack(const void* frames, int64_t count, int32_t width, int32_t height, int32_t threads,
               const int32_t* results, size_t cellBytes, StackShape& shape) {
    if (count < 0 || width < 0 || height < 0 || threads < 1) return TSQ_REFINE_BAD_SIZE;
    if (width > MostSide || height > MostSide) return TSQ_REFINE_BAD_SIZE;
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    // The stack's bytes must be addressable, or frame f's first cell could
    // not even be named.
    if (cells > 0 && static_cast<uint64_t>(count) > static_cast<uint64_t>(PTRDIFF_MAX) / cellBytes / cells)
        return TSQ_REFINE_BAD_SIZE;
    if (results == nullptr && count > 0) return TSQ_REFINE_NULL_ARGUMENT;
    if (frames == nullptr && count > 0 && cells > 0) return TSQ_REFINE_NULL_ARGUMENT;
    shape.frames = static_cast<size_t>(count);
    shape.cells = cells;
    shape.width = width;
    shape.height = height;
    // More threads than frames would only wait.
    shape.threads = static_cast<int32_t>(
        std::min<uint64_t>({static_cast<uint64_t>(threads), TSQ_STACK_MOST_THREADS, std::max<uint64_t>(count, 1)}));
    return TSQ_REFINE_OK;
}

PhaseMapRecord RecordOf(int32_t* data, const StackShape& shape) {
    PhaseMapRecord record{};
    record.width = static_cast<int16_t>(shape.width);
    record.height = static_cast<int16_t>(shape.height);
    record.data = data;
    return record;
}

// One frame through the call itself, so that a stack is a loop of calls
// whatever the call becomes. Its refusal is nearly always a value to write
// back outside the output range; memory running out is the other cause.
int JoinCounts(const PhaseMapRecord& record, int32_t step) {
    return tsq_connect_spider(&record, step) ? TSQ_REFINE_OK : TSQ_REFINE_OUT_OF_RANGE;
}

// Cells a frame overwrites whole before it reads them, so that they need no
// zeros first: a single frame would otherwise write its working memory twice.
template <typename T>
class FrameCells {
public:
    T* Of(size_t count) {
        if (count > capacity_) {
            cells_.reset();
            cells_.reset(new T[count]);
            capacity_ = count;
        }
        return cells_.get();
    }

private:
    std::unique_ptr<T[]> cells_;
    size_t capacity_ = 0;
};

// A thread's working memory, kept from frame to frame so that after its
// first frame a thread asks the system for no new pages (the call's own
// blocks come back from the allocator's cache of the thread's arena).
struct Workspace {
    std::vector<int32_t> before;  // an int frame as it came, to undo a join the refine cannot follow
    FrameCells<double> real;      // a real frame's values with the invalid cells as NaN
    FrameCells<int32_t> sent, counts;
    bool float32Holds = true;
};

int JoinIntFrame(int32_t* data, const StackShape& shape, int32_t step, bool refine, Workspace& work) {
    const PhaseMapRecord record = RecordOf(data, shape);
    if (refine) work.before.assign(data, data + shape.cells);
    int code = JoinCounts(record, step);
    if (code != TSQ_REFINE_OK || !refine) return code;
    PhaseMapRecord refined = record;
    int32_t moved = 0;
    code = tsq_refine_regions(&refined, step, &moved);
    if (code != TSQ_REFINE_OK) std::copy(work.before.begin(), work.before.end(), data);
    return code;
}

// The frame's values go from `given` into `values` in the pass that moves
// them, so that a frame is read twice and written once; a frame that fails
// is copied unmoved, and one joined in place (`values` is `given`) is only
// written once every value is known to move.
int JoinRealFrame(const double* given, double* values, const uint8_t* valid, const StackShape& shape, double step,
                  bool refine, bool askFloat32, Workspace& work) {
    const size_t cells = shape.cells;
    const double* source = given;
    if (valid != nullptr) {
        double* real = work.real.Of(cells);
        for (size_t i = 0; i < cells; ++i) real[i] = valid[i] != 0 ? given[i] : std::numeric_limits<double>::quiet_NaN();
        source = real;
    }
    const auto unmoved = [&](int code) {
        if (values != given) std::copy(given, given + cells, values);
        return code;
    };
    TsqRealScale scale{};
    double largest = 0.0;
    int code = Refine::ChooseRealScale(source, cells, step, scale, &largest);
    if (code != TSQ_REFINE_OK) return unmoved(code);
    int32_t* counts = work.counts.Of(cells);
    int32_t* sent = work.sent.Of(cells);
    Refine::RealToCounts(source, cells, scale, counts, sent);
    PhaseMapRecord record = RecordOf(counts, shape);
    code = JoinCounts(record, scale.step_counts);
    if (code == TSQ_REFINE_OK && refine) {
        int32_t moved = 0;
        code = tsq_refine_regions(&record, scale.step_counts, &moved);
    }
    if (code != TSQ_REFINE_OK) return unmoved(code);
    size_t pixel = 0;
    bool holds = true;
    code = values == given ? Refine::MoveRealByWholeSteps(values, sent, counts, cells, scale, step, pixel, holds)
                           : Refine::MoveRealInto(given, values, sent, counts, cells, scale, step, largest, pixel,
                                                  askFloat32 ? &holds : nullptr);
    if (code != TSQ_REFINE_OK) return unmoved(code);
    work.float32Holds = work.float32Holds && holds;
    return code;
}

// Runs `frame(f, workspace)` for every frame on the shape's threads, the
// calling thread among them, each taking the next frame nobody has taken.
// Returns the code of the first frame that failed, in frame order.
template <typename Frame>
int RunFrames(const StackShape& shape, int32_t* results, std::vector<Workspace>& workspaces, Frame frame) {
    std::atomic<size_t> next{0};
    auto work = [&](Workspace& workspace) {
        for (size_t f = next.fetch_add(1); f < shape.frames; f = next.fetch_add(1)) {
            int code = TSQ_REFINE_INTERNAL;
            try {
                code = frame(f, workspace);
            } catch (const std::bad_alloc&) {
                code = TSQ_REFINE_NO_MEMORY;
            } catch (...) {
                code = TSQ_REFINE_INTERNAL;
            }
            results[f] = code;
        }
    };
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(workspaces.size() - 1);
        for (size_t t = 1; t < workspaces.size(); ++t) helpers.emplace_back(work, std::ref(workspaces[t]));
    } catch (...) {
        // A thread that cannot start leaves its frames to those that did.
    }
    work(workspaces[0]);
    for (std::thread& helper : helpers) helper.join();
    for (size_t f = 0; f < shape.frames; ++f)
        if (results[f] != TSQ_REFINE_OK) return results[f];
    return TSQ_REFINE_OK;
}

}  // namespace

extern "C" TSQ_API int tsq_connect_stack(int32_t* frames, int64_t count, int32_t width, int32_t height,
                                         int32_t step, int32_t refine, int32_t threads, int32_t* results) {
    StackShape shape;
    const int checked = CheckStack(frames, count, width, height, threads, results, sizeof(int32_t), shape);
    if (checked != TSQ_REFINE_OK) return checked;
    std::vector<Workspace> workspaces;
    try {
        workspaces.resize(static_cast<size_t>(shape.threads));
    } catch (...) {
        return TSQ_REFINE_NO_MEMORY;
    }
    return RunFrames(shape, results, workspaces, [&](size_t f, Workspace& work) {
        return JoinIntFrame(frames + f * shape.cells, shape, step, refine != 0, work);
    });
}

extern "C" TSQ_API int tsq_connect_real_stack(const double* frames, double* joined, const uint8_t* valid,
                                              int64_t count, int32_t width, int32_t height, double step,
                                              int32_t refine, int32_t threads, int32_t* results,
                                              int32_t* float32_holds) {
    StackShape shape;
    const int checked = CheckStack(frames, count, width, height, threads, results, sizeof(double), shape);
    if (checked != TSQ_REFINE_OK) return checked;
    if (joined == nullptr && count > 0 && shape.cells > 0) return TSQ_REFINE_NULL_ARGUMENT;
    if (step == 0 || !std::isfinite(step)) return TSQ_REFINE_BAD_STEP;
    std::vector<Workspace> workspaces;
    try {
        workspaces.resize(static_cast<size_t>(shape.threads));
    } catch (...) {
        return TSQ_REFINE_NO_MEMORY;
    }
    const int code = RunFrames(shape, results, workspaces, [&](size_t f, Workspace& work) {
        const size_t first = f * shape.cells;
        return JoinRealFrame(frames + first, joined + first, valid == nullptr ? nullptr : valid + first, shape, step,
                             refine != 0, float32_holds != nullptr, work);
    });
    if (float32_holds != nullptr) {
        bool holds = true;
        for (const Workspace& work : workspaces) holds = holds && work.float32Holds;
        *float32_holds = holds ? 1 : 0;
    }
    return code;
}

extern "C" TSQ_API int tsq_label_regions(const PhaseMapRecord* map, int32_t* labels, int32_t* count) {
    if (map == nullptr || count == nullptr) return TSQ_REFINE_NULL_ARGUMENT;
    if (map->width < 0 || map->height < 0) return TSQ_REFINE_BAD_SIZE;
    const size_t cells = static_cast<size_t>(map->width) * static_cast<size_t>(map->height);
    if (cells > 0 && (map->data == nullptr || labels == nullptr)) return TSQ_REFINE_NULL_ARGUMENT;
    try {
        Host::RecordRegions found;
        if (!Host::FindRecordRegions(*map, found)) return TSQ_REFINE_INTERNAL;
        for (size_t i = 0; i < cells; ++i) labels[i] = found.ids[i] == Host::RecordRegions::NoRegion ? 0 : found.ids[i] + 1;
        *count = static_cast<int32_t>(found.regions.size());
        return TSQ_REFINE_OK;
    } catch (const std::bad_alloc&) {
        return TSQ_REFINE_NO_MEMORY;
    } catch (...) {
        return TSQ_REFINE_INTERNAL;
    }
}
