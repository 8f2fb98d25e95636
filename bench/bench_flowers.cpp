// Cost of the flower pass and of the whole frame, each as a multiple of a trivial
// full-screen textured pass drawn at the same size in the same run, so the figures hold
// on a machine whose other users come and go. Three inputs: a centred keyed disc, the
// built-in performer, and an empty (fully transparent) frame. Every timed piece ends
// with glFinish, so the time is the GL's (llvmpipe's) work, not the command submission.
// Besides wall time the process's CPU time is taken: with llvmpipe the GL's work is CPU
// time of this process, and that figure hardly moves when other programs share the cores
// (`*_cpu_x`); on a hardware GPU only the wall-time ratios mean anything.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "shaders/Petla.h"
#include "support/EffectHarness.h"
#include "support/Performer.h"

extern const char kGlsl_bench_petla_reference[];

namespace {

const int kDemoClock = setenv("FX_DEMO_CLOCK", "1", 1);
// Every frame is drawn at this host time, so each iteration shows the flowers at the
// same moment of their life cycle and the performer in the same pose.
constexpr double kFrameTime = 1.0;

// Wall and process CPU seconds.
struct Span {
    double wall = 0.0, cpu = 0.0;
    Span& operator+=(const Span& o) {
        wall += o.wall, cpu += o.cpu;
        return *this;
    }
};

class Stopwatch {
public:
    Stopwatch() : wall_(std::chrono::steady_clock::now()), cpu_(CpuSeconds()) {}
    Span Elapsed() const {
        return {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_).count(), CpuSeconds() - cpu_};
    }

private:
    static double CpuSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
    }
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// The effect with its flower work bracketed: from the end of the field passes (the
// framework's AfterFields hook) to the end of the effect's draw, so the passes the effect
// runs before its draw (its cell table) count as flower work too.
class TimedPetla : public Petla {
public:
    TimedPetla() = default;
    // The flower shader before its speed work, which has no cell table.
    struct Reference {};
    explicit TimedPetla(Reference) : Petla(kGlsl_bench_petla_reference, false) {}

    void AfterFields() override {
        glFinish();
        watch_ = Stopwatch();
    }
    void BeforeDraw() override {
        glFinish();
        beforeDraw += watch_.Elapsed();
    }
    void AfterDraw() override {
        glFinish();
        flowers += watch_.Elapsed();
    }
    Span flowers;
    Span beforeDraw;  // the passes before the effect's draw

private:
    Stopwatch watch_;
};

// The yardstick: one textured full-screen triangle, the least a full-screen pass can do.
class TrivialPass {
public:
    bool Init() {
        const char* vertex =
            "#version 410 core\n"
            "out vec2 uv;\n"
            "void main() {\n"
            "    uv = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
            "    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);\n"
            "}\n";
        const char* fragment =
            "#version 410 core\n"
            "in vec2 uv;\n"
            "out vec4 fragColor;\n"
            "uniform sampler2D src;\n"
            "void main() { fragColor = texture(src, uv); }\n";
        program_ = glCreateProgram();
        const GLuint stages[2] = {Stage(GL_VERTEX_SHADER, vertex), Stage(GL_FRAGMENT_SHADER, fragment)};
        for (GLuint stage : stages) glAttachShader(program_, stage);
        glLinkProgram(program_);
        for (GLuint stage : stages) glDeleteShader(stage);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        glGenVertexArrays(1, &vertexArray_);
        return linked == GL_TRUE;
    }
    ~TrivialPass() {
        glDeleteProgram(program_);
        glDeleteVertexArrays(1, &vertexArray_);
    }
    // Seconds per draw, from a batch long enough (tens of milliseconds) that a scheduler
    // hiccup does not dominate it.
    Span Run(vyrtest::TestTarget& target, GLuint texture) const {
        const Stopwatch watch;
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        glViewport(0, 0, target.width, target.height);
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(program_, "src"), 0);
        for (int i = 0; i < kBatch; ++i) glDrawArrays(GL_TRIANGLES, 0, 3);
        glFinish();
        Span span = watch.Elapsed();
        span.wall /= kBatch, span.cpu /= kBatch;
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
        glUseProgram(0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return span;
    }

private:
    static constexpr int kBatch = 10;
    static GLuint Stage(GLenum kind, const char* source) {
        const GLuint stage = glCreateShader(kind);
        glShaderSource(stage, 1, &source, nullptr);
        glCompileShader(stage);
        return stage;
    }
    GLuint program_ = 0;
    GLuint vertexArray_ = 0;
};

enum class Input { Disc, Performer, Empty };

std::vector<uint8_t> InputPixels(Input input, int w, int h) {
    switch (input) {
        case Input::Disc:
            return vyrtest::DiscPixels(w, h, w * 0.5f, h * 0.5f, h * 0.35f, 200, 150, 120);
        case Input::Performer:
            return vyrtest::PerformerPixels(w, h, kFrameTime);
        case Input::Empty:
            break;
    }
    return std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0);
}

constexpr int kTrivialRepeats = 3;

// Median of each clock on its own.
Span Median(const std::vector<Span>& spans) {
    auto median = [&](double Span::*clock) {
        std::vector<double> values;
        for (const Span& s : spans) values.push_back(s.*clock);
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    };
    return {median(&Span::wall), median(&Span::cpu)};
}

void FlowerFrame(benchmark::State& state, Input which) {
    if (!vyrtest::EnsureHeadlessGL()) {
        state.SkipWithError("no headless GL");
        return;
    }
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TimedPetla petla, before{TimedPetla::Reference{}};
    TrivialPass trivial;
    if (!vyrtest::InitEffect(petla, w, h) || !vyrtest::InitEffect(before, w, h) || !trivial.Init()) {
        state.SkipWithError("GL initialisation failed");
        return;
    }
    const GLuint input = vyrtest::MakeTexture(w, h, InputPixels(which, w, h));
    vyrtest::TestTarget host(w, h);
    // Two frames first: the programs compile and the temporal passes leave their warm-up;
    // llvmpipe also builds its code for the trivial pass on its first draw.
    for (int i = 0; i < 2; ++i) {
        vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, kFrameTime);
        vyrtest::ProcessFrame(before, host, input, w, h, 0, 0, kFrameTime);
        trivial.Run(host, input);
    }

    // Medians, so one slow moment of a shared machine does not move the ratios. The
    // effect and its yardstick take turns in every iteration.
    std::vector<Span> trivialSpans, frameSpans, flowerSpans, beforeSpans, cellSpans;
    for (auto _ : state) {
        for (int i = 0; i < kTrivialRepeats; ++i) trivialSpans.push_back(trivial.Run(host, input));
        petla.flowers = Span();
        petla.beforeDraw = Span();
        const Stopwatch watch;
        vyrtest::ProcessFrame(petla, host, input, w, h, 0, 0, kFrameTime);
        glFinish();
        frameSpans.push_back(watch.Elapsed());
        flowerSpans.push_back(petla.flowers);
        cellSpans.push_back(petla.beforeDraw);
        state.SetIterationTime(frameSpans.back().wall);
        before.flowers = Span();
        vyrtest::ProcessFrame(before, host, input, w, h, 0, 0, kFrameTime);
        glFinish();
        beforeSpans.push_back(before.flowers);
    }
    const Span trivialMedian = Median(trivialSpans), flowerMedian = Median(flowerSpans),
               frameMedian = Median(frameSpans), beforeMedian = Median(beforeSpans);
    state.counters["trivial_ms"] = 1000.0 * trivialMedian.wall;
    state.counters["flowers_ms"] = 1000.0 * flowerMedian.wall;
    state.counters["flowers_x"] = flowerMedian.wall / trivialMedian.wall;
    state.counters["frame_x"] = frameMedian.wall / trivialMedian.wall;
    state.counters["flowers_cpu_x"] = flowerMedian.cpu / trivialMedian.cpu;
    state.counters["frame_cpu_x"] = frameMedian.cpu / trivialMedian.cpu;
    // The same flower work by the shader before its speed work, and how many times
    // faster the flower pass is now.
    // Of the flower work, the part before the effect's draw (the cell table).
    state.counters["cells_cpu_x"] = Median(cellSpans).cpu / trivialMedian.cpu;
    state.counters["before_cpu_x"] = beforeMedian.cpu / trivialMedian.cpu;
    state.counters["speedup_cpu"] = beforeMedian.cpu / flowerMedian.cpu;

    petla.DeInitGL();
    before.DeInitGL();
    glDeleteTextures(1, &input);
}

}  // namespace

// llvmpipe takes seconds for a 1080p frame: fixed repetitions keep the run short and
// give each input the same number of samples.
int main(int argc, char** argv) {
    const std::pair<const char*, Input> inputs[] = {
        {"disc", Input::Disc}, {"performer", Input::Performer}, {"empty", Input::Empty}};
    struct Size {
        int width, height, iterations;
    };
    const Size sizes[] = {{640, 360, 8}, {1920, 1080, 3}};
    for (const Size& size : sizes)
        for (const auto& [name, input] : inputs)
            benchmark::RegisterBenchmark((std::string("FlowerFrame/") + name).c_str(),
                                         [input = input](benchmark::State& state) { FlowerFrame(state, input); })
                ->Args({size.width, size.height})
                ->Iterations(size.iterations)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
