// The yardstick of the GL benchmarks: a trivial full-screen textured pass, timed on the
// wall clock and on the process's CPU clock. With llvmpipe the GL's work is CPU time of
// this process, which other programs sharing the cores hardly move; on a hardware GPU
// only the wall-time ratios mean anything.
#pragma once

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "support/GLTest.h"

namespace vyrbench {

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

// Median of each clock on its own, so one slow moment of a shared machine does not move
// a ratio.
inline Span Median(const std::vector<Span>& spans) {
    auto median = [&](double Span::*clock) {
        std::vector<double> values;
        for (const Span& s : spans) values.push_back(s.*clock);
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n == 0 ? 0.0 : n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    };
    return {median(&Span::wall), median(&Span::cpu)};
}

// One textured full-screen triangle, the least a full-screen pass can do.
class TrivialPass {
public:
    TrivialPass() = default;
    TrivialPass(const TrivialPass&) = delete;
    TrivialPass& operator=(const TrivialPass&) = delete;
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
    // Seconds per draw into the whole of `target`, from a batch long enough (tens of
    // milliseconds) that a scheduler hiccup does not dominate it.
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

}  // namespace vyrbench
