// A preloaded library that counts the GL objects a process holds and samples its resident
// memory at given frames, for scripts/soak.sh:
//   LD_PRELOAD=libvyr_glcount.so VYR_SOAK_AT=1800,18000,36000 VYR_SOAK_LOG=soak.txt vyr-render ...
//
// Every GL function reaches the tools and the plugin through a lookup (eglGetProcAddress,
// glXGetProcAddress[ARB] or SDL_GL_GetProcAddress, the loader's own), so this library
// answers those lookups: for the functions that make and delete objects it hands out a
// wrapper that keeps the names made and not yet deleted, kind by kind, and passes the call on.
// A frame is a read-back (glReadPixels: vyr-render reads each frame once; the plugin reads
// nothing) or a window swap (SDL_GL_SwapWindow: vyr-live). At each frame named in
// VYR_SOAK_AT one line goes to VYR_SOAK_LOG:
//   frame N rss_kib R live T made M textures a/b framebuffers a/b ... (a live, b ever made)
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Name = unsigned int;
using Lookup = void* (*)(const char*);

// The kinds of object counted: the function that makes names and the one that deletes them.
enum Kind { kTextures, kFramebuffers, kRenderbuffers, kBuffers, kVertexArrays, kQueries, kSamplers,
            kTransformFeedbacks, kPipelines, kPrograms, kShaders, kSyncs, kKinds };
const char* const kKindNames[kKinds] = {"textures", "framebuffers", "renderbuffers", "buffers",
                                        "vertex_arrays", "queries", "samplers", "transform_feedbacks",
                                        "pipelines", "programs", "shaders", "syncs"};

struct Counts {
    std::mutex mutex;
    // Name -> how many live objects carry it (a name can repeat across unshared contexts).
    std::unordered_map<uintptr_t, int> live[kKinds];
    long liveCount[kKinds] = {};
    long made[kKinds] = {};
};

Counts& TheCounts() {
    static Counts* counts = new Counts;  // never destroyed: wrappers may run during exit
    return *counts;
}

void Made(Kind kind, uintptr_t name) {
    if (name == 0) return;
    Counts& c = TheCounts();
    std::lock_guard<std::mutex> lock(c.mutex);
    ++c.live[kind][name];
    ++c.liveCount[kind];
    ++c.made[kind];
}

void Deleted(Kind kind, uintptr_t name) {
    if (name == 0) return;
    Counts& c = TheCounts();
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.live[kind].find(name);
    if (it == c.live[kind].end()) return;  // not made through a lookup we answered
    if (--it->second == 0) c.live[kind].erase(it);
    --c.liveCount[kind];
}

// ---- sampling ----

// What the environment asks for, read at the first use (the first frame or the exit can come
// before or after this library's own static constructors) and never destroyed.
struct Settings {
    std::vector<long> sampleAt;
    std::string log;
    Settings() {
        if (const char* log_ = std::getenv("VYR_SOAK_LOG")) log = log_;
        if (const char* at = std::getenv("VYR_SOAK_AT")) {
            for (const char* p = at; *p;) {
                char* end = nullptr;
                const long frame = std::strtol(p, &end, 10);
                if (end == p) break;
                if (frame > 0) sampleAt.push_back(frame);
                p = *end == ',' ? end + 1 : end;
            }
            std::sort(sampleAt.begin(), sampleAt.end());
        }
    }
};

const Settings& TheSettings() {
    static const Settings* settings = new Settings;
    return *settings;
}

std::atomic<long> gFrames{0}, gSwaps{0};

long ResidentKiB() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long size = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

void WriteSample(const char* what, long frame) {
    const std::string& log = TheSettings().log;
    if (log.empty()) return;
    std::string line = std::string(what) + " " + std::to_string(frame) + " rss_kib " + std::to_string(ResidentKiB());
    Counts& c = TheCounts();
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        long live = 0, made = 0;
        std::string kinds;
        for (int k = 0; k < kKinds; ++k) {
            live += c.liveCount[k];
            made += c.made[k];
            if (c.made[k])
                kinds += std::string(" ") + kKindNames[k] + " " + std::to_string(c.liveCount[k]) + "/" +
                         std::to_string(c.made[k]);
        }
        line += " live " + std::to_string(live) + " made " + std::to_string(made) + kinds;
    }
    if (FILE* f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// Once a window swaps, its swaps are the frames and read-backs (a screenshot, a recording) are not.
void Frame(bool swap) {
    if (swap) ++gSwaps;
    else if (gSwaps > 0) return;
    const long frame = ++gFrames;
    const std::vector<long>& at = TheSettings().sampleAt;
    if (std::binary_search(at.begin(), at.end(), frame)) WriteSample("frame", frame);
}

// What is still held at the exit, from processes that made any GL object (not the helpers a
// tool may start, which inherit the preload).
__attribute__((destructor)) void AtExit() {
    Counts& c = TheCounts();
    long made = 0;
    {
        std::lock_guard<std::mutex> lock(c.mutex);
        for (long m : c.made) made += m;
    }
    if (made > 0) WriteSample("exit", gFrames.load());
}

// ---- the wrappers ----

// The real function behind each wrapper, one slot per wrapped name, filled at the first lookup.
template <int Slot>
struct Real {
    static void* function;
};
template <int Slot>
void* Real<Slot>::function = nullptr;

template <int Slot, Kind K>
void Generate(int n, Name* names) {
    reinterpret_cast<void (*)(int, Name*)>(Real<Slot>::function)(n, names);
    for (int i = 0; i < n && names; ++i) Made(K, names[i]);
}

template <int Slot, Kind K>
void Delete(int n, const Name* names) {
    for (int i = 0; i < n && names; ++i) Deleted(K, names[i]);
    reinterpret_cast<void (*)(int, const Name*)>(Real<Slot>::function)(n, names);
}

template <int Slot, Kind K>
Name CreateOne(unsigned type) {
    const Name name = reinterpret_cast<Name (*)(unsigned)>(Real<Slot>::function)(type);
    Made(K, name);
    return name;
}

template <int Slot, Kind K>
Name CreateProgram() {
    const Name name = reinterpret_cast<Name (*)()>(Real<Slot>::function)();
    Made(K, name);
    return name;
}

template <int Slot, Kind K>
void DeleteOne(Name name) {
    Deleted(K, name);
    reinterpret_cast<void (*)(Name)>(Real<Slot>::function)(name);
}

template <int Slot>
void* FenceSync(unsigned condition, unsigned flags) {
    void* sync = reinterpret_cast<void* (*)(unsigned, unsigned)>(Real<Slot>::function)(condition, flags);
    Made(kSyncs, reinterpret_cast<uintptr_t>(sync));
    return sync;
}

template <int Slot>
void DeleteSync(void* sync) {
    Deleted(kSyncs, reinterpret_cast<uintptr_t>(sync));
    reinterpret_cast<void (*)(void*)>(Real<Slot>::function)(sync);
}

template <int Slot>
void ReadPixels(int x, int y, int width, int height, unsigned format, unsigned type, void* pixels) {
    reinterpret_cast<void (*)(int, int, int, int, unsigned, unsigned, void*)>(Real<Slot>::function)(
        x, y, width, height, format, type, pixels);
    Frame(false);
}

struct Wrapped {
    const char* name;
    void** real;
    void* wrapper;
};

#define VYR_GEN(slot, gen, del, kind)                                                          \
    {gen, &Real<slot>::function, reinterpret_cast<void*>(&Generate<slot, kind>)},              \
        {del, &Real<slot + 1>::function, reinterpret_cast<void*>(&Delete<slot + 1, kind>)}

const Wrapped kWrapped[] = {
    VYR_GEN(0, "glGenTextures", "glDeleteTextures", kTextures),
    VYR_GEN(2, "glGenFramebuffers", "glDeleteFramebuffers", kFramebuffers),
    VYR_GEN(4, "glGenRenderbuffers", "glDeleteRenderbuffers", kRenderbuffers),
    VYR_GEN(6, "glGenBuffers", "glDeleteBuffers", kBuffers),
    VYR_GEN(8, "glGenVertexArrays", "glDeleteVertexArrays", kVertexArrays),
    VYR_GEN(10, "glGenQueries", "glDeleteQueries", kQueries),
    VYR_GEN(12, "glGenSamplers", "glDeleteSamplers", kSamplers),
    VYR_GEN(14, "glGenTransformFeedbacks", "glDeleteTransformFeedbacks", kTransformFeedbacks),
    VYR_GEN(16, "glGenProgramPipelines", "glDeleteProgramPipelines", kPipelines),
    {"glCreateProgram", &Real<18>::function, reinterpret_cast<void*>(&CreateProgram<18, kPrograms>)},
    {"glDeleteProgram", &Real<19>::function, reinterpret_cast<void*>(&DeleteOne<19, kPrograms>)},
    {"glCreateShader", &Real<20>::function, reinterpret_cast<void*>(&CreateOne<20, kShaders>)},
    {"glDeleteShader", &Real<21>::function, reinterpret_cast<void*>(&DeleteOne<21, kShaders>)},
    {"glFenceSync", &Real<22>::function, reinterpret_cast<void*>(&FenceSync<22>)},
    {"glDeleteSync", &Real<23>::function, reinterpret_cast<void*>(&DeleteSync<23>)},
    {"glReadPixels", &Real<24>::function, reinterpret_cast<void*>(&ReadPixels<24>)},
};

// The wrapper for `name` when it is one, else what the real lookup gave.
void* Answer(const char* name, void* real) {
    if (!name || !real) return real;
    for (const Wrapped& w : kWrapped) {
        if (std::strcmp(name, w.name) != 0) continue;
        // Every lookup gives a function that dispatches on the current context, so the first
        // one found serves all.
        if (!*w.real) *w.real = real;
        return w.wrapper;
    }
    return real;
}

void* Next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* eglGetProcAddress(const char* name) {
    static auto real = reinterpret_cast<Lookup>(Next("eglGetProcAddress"));
    return Answer(name, real ? real(name) : nullptr);
}

__attribute__((visibility("default"))) void* glXGetProcAddressARB(const unsigned char* name) {
    static auto real = reinterpret_cast<Lookup>(Next("glXGetProcAddressARB"));
    const char* text = reinterpret_cast<const char*>(name);
    return Answer(text, real ? real(text) : nullptr);
}

__attribute__((visibility("default"))) void* glXGetProcAddress(const unsigned char* name) {
    static auto real = reinterpret_cast<Lookup>(Next("glXGetProcAddress"));
    const char* text = reinterpret_cast<const char*>(name);
    return Answer(text, real ? real(text) : nullptr);
}

__attribute__((visibility("default"))) void* SDL_GL_GetProcAddress(const char* name) {
    static auto real = reinterpret_cast<Lookup>(Next("SDL_GL_GetProcAddress"));
    return Answer(name, real ? real(name) : nullptr);
}

__attribute__((visibility("default"))) void SDL_GL_SwapWindow(void* window) {
    static auto real = reinterpret_cast<void (*)(void*)>(Next("SDL_GL_SwapWindow"));
    if (real) real(window);
    Frame(true);
}

}  // extern "C"
