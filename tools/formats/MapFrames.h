#pragma once
#include <cstddef>

#include "tools/map/MapValues.h"

namespace tsq::cli {

// The maps a file holds: one for a 2-d map, one per frame of a 3-d cube
// (a stack of maps of one size, frame 0 first). Frames are decoded when
// asked for, so that a cube of thousands costs one frame's memory per
// worker, and workers may ask for frames at once.
class MapFrames {
public:
    virtual ~MapFrames() = default;

    virtual size_t FrameCount() const = 0;
    // A 3-d file, even one of a single frame.
    virtual bool IsStack() const = 0;
    // Thread-safe. Throws MalformedInput (a value the rules refuse) or, for
    // a file read as frames are asked for, ToolError.
    virtual MapValues Frame(size_t index) const = 0;
};

}  // namespace tsq::cli
