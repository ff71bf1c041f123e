/*
 * Counts finished files and keeps one status line on standard error up to date. Record counts and
 * decides when to draw, Redraw does the drawing, and shown_ tells Clear whether there is a line to
 * erase.
 */
#include "tools/commands/ProgressLine.h"

namespace tsq::cli {

ProgressLine::ProgressLine(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()), lastDrawn_(start_) {}

void ProgressLine::Record(bool failed) {
    ++done_;
    if (failed) ++failed_;
    const auto now = std::chrono::steady_clock::now();
    if (!shown_ || done_ == total_ || now - lastDrawn_ >= std::chrono::milliseconds(100)) Redraw();
}

void ProgressLine::Clear() {
    if (!enabled_ || !shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
}

void ProgressLine::Redraw() {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    lastDrawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // The mean since construction, not a recent speed: 12 files in 1.5 s give 8.0. Zero elapsed
    // time gives 0.
    const double rate = seconds > 0.0 ? static_cast<double>(done_) / seconds : 0.0;
    std::fprintf(stderr, "\r\033[K%zu/%zu files, %zu failed, %.1f files/s", done_, total_, failed_, rate);
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::Finish() {
    if (!enabled_) return;
    Redraw();
    std::fputc('\n', stderr);
    shown_ = false;
}

}  // namespace tsq::cli
