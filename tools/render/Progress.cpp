// The progress bar, drawn at most a few times a second.
#include "render/Progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace vyr::render {

// draw_ is fixed here: when it is false, Update returns at once and Finish finds nothing drawn.
// start_ is taken now, so the rate counts from construction, and in RunRender that includes
// bringing up the GL context.
Progress::Progress(int64_t total, bool enabled)
    : total_(total), draw_(enabled && isatty(STDERR_FILENO)), start_(std::chrono::steady_clock::now()) {}

double Progress::Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::Update(int64_t done) {
    if (!draw_) return;
    const auto now = std::chrono::steady_clock::now();
    // Ten redraws a second are plenty and keep a slow terminal out of the measurement.
    if (drawn_ && now - lastDraw_ < std::chrono::milliseconds(100) && done != total_) return;
    // Reaching this line means the first draw, 100 ms since the last draw, or done equal to
    // total_, so a finished bar always shows its final count.
    lastDraw_ = now;
    drawn_ = true;
    const double seconds = Seconds();
    // The rate is the average since construction, not a recent one. The time left is the remaining
    // frames over that rate: 60 frames left at 20 fps prints 0:03 left.
    const double fps = seconds > 0 ? done / seconds : 0.0;
    constexpr int kBarWidth = 30;
    std::string line;
    char text[160];
    if (total_ > 0) {
        // Integer division in 64 bits: 45 of 90 frames fills 15 of the 30 cells.
        const int filled = static_cast<int>(kBarWidth * done / total_);
        line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        const double left = fps > 0 ? (total_ - done) / fps : 0.0;
        std::snprintf(text, sizeof text, "%lld/%lld frames  %.1f fps  %d:%02d left", static_cast<long long>(done),
                      static_cast<long long>(total_), fps, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld frames  %.1f fps", static_cast<long long>(done), fps);
    }
    line += text;
    // \r returns to the start of the line and ESC [K erases what is left of it, so a shorter line
    // leaves no tail of the last one.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
}

// Clears the line so the caller's summary starts clean. drawn_ is reset, so a second call does
// nothing.
void Progress::Finish() {
    if (!drawn_) return;
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace vyr::render
