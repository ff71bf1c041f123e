/*
 * Encodes the whole picture in memory before the output file is touched, so a canvas that cannot
 * be encoded becomes a ToolError with nothing written.
 */
#include "tools/pictures/PngFile.h"

#include <stdexcept>

#include "tools/files/OutputFile.h"
#include "tools/pictures/PngEncoder.h"
#include "tools/errors/ToolError.h"

namespace tsq::cli {

void WritePngFile(const std::string& path, const Canvas& canvas) {
    std::string png;
    try {
        png = EncodePng(canvas);
    } catch (const std::runtime_error& failure) {
        throw ToolError(ExitCode::InputOutput, path, failure.what());
    }
    WriteOutputFile(path, png);
}

}  // namespace tsq::cli
