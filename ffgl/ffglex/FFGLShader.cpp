/*
 * Compiles and links a vertex and fragment text into a GL program, or reuses a program already
 * linked in the same context from identical texts. Compile searches a process-wide list under a
 * mutex. On a miss it compiles both stages with the lock released, links, hands the logs to the
 * observer and appends an entry holding one reference. Release drops the holder's reference, and
 * the last holder removes the entry and deletes the program. The uniform setters share a
 * per-holder location cache, which Compile and Release both clear.
 */
#include "ffgl/ffglex/FFGLShader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Platform.h"

namespace ffglex {

// One linked program, keyed by context and both texts; references counts the holders and is only
// read or changed with gSharedMutex held.
struct FFGLShader::SharedEntry {
    void* context;
    std::string vertexSource;
    std::string fragmentSource;
    GLuint program;
    int references;
};

namespace {

// Process-wide list of compiled programs. The mutex is held while the list is searched
// or changed, never while GL compiles.
std::mutex gSharedMutex;
// Built on first use; entries are heap objects that leave the list only in Release, when their
// count reaches zero.
std::vector<FFGLShader::SharedEntry*>& SharedList() {
    static std::vector<FFGLShader::SharedEntry*> list;
    return list;
}

// GL_INFO_LOG_LENGTH counts the terminator, and 0 means no log. The buffer gets at least one byte
// so &log[0] is valid, and the strlen trim drops the terminator: a reported 12 leaves 11
// characters, a reported 0 leaves an empty string.
std::string InfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    if (isProgram)
        glGetProgramInfoLog(object, length, nullptr, &log[0]);
    else
        glGetShaderInfoLog(object, length, nullptr, &log[0]);
    log.resize(std::strlen(log.c_str()));
    return log;
}

// Returns the shader name or 0; the log is filled on success too, so driver warnings still reach
// the report.
GLuint CompileStage(GLenum stage, const std::string& source, const char* errorPrefix, std::string& log) {
    GLuint shader = glCreateShader(stage);
    if (!shader) return 0;
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    log = InfoLog(shader, false);
    if (ok != GL_TRUE) {
        LogShaderError(errorPrefix, log.c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Atomic so the observer can be swapped from another thread; Report loads it once per call.
std::atomic<FFGLShader::CompileObserver> gCompileObserver{nullptr};

// CompileReport holds references to these strings, so an observer must copy anything it keeps past
// the call.
void Report(const std::string& vertexSource, const std::string& fragmentSource, const std::string& vertexLog,
            const std::string& fragmentLog, const std::string& linkLog, bool linked) {
    const FFGLShader::CompileObserver observer = gCompileObserver.load();
    if (observer) observer(FFGLShader::CompileReport{vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog, linked});
}

}  // namespace

// A null log prints as just the prefix; the flush makes the line appear at once rather than when
// stdout's buffer fills.
void LogShaderError(const char* prefix, const char* log) {
    std::string message = std::string(prefix) + (log ? log : "") + "\n";
    platform::DebuggerOutput(message.c_str());
    std::fputs(message.c_str(), stdout);
    std::fflush(stdout);
}

// Counts entries across all contexts, not only the current one.
size_t FFGLShader::SharedProgramCount() {
    std::lock_guard<std::mutex> lock(gSharedMutex);
    return SharedList().size();
}

void FFGLShader::SetCompileObserver(CompileObserver observer) { gCompileObserver.store(observer); }

bool FFGLShader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    // Releasing first means a holder never holds two references, and any failure below leaves it
    // empty with IsReady false.
    Release();
    void* context = platform::CurrentGLContextKey();
    {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        // Linear search; a hit needs the same context key, byte-identical texts and a program name
        // GL still recognises.
        for (SharedEntry* entry : SharedList()) {
            // An entry whose program was deleted behind our back is passed over.
            if (entry->context == context && entry->vertexSource == vertexSource &&
                entry->fragmentSource == fragmentSource && glIsProgram(entry->program)) {
                ++entry->references;
                shared_ = entry;
                program_ = entry->program;
                // The cache belonged to the previous program, whose locations may differ.
                locations_.clear();
                return true;
            }
        }
    }

    // A stage never reached reports an empty log.
    std::string vertexLog, fragmentLog, linkLog;
    vertexShader_ = CompileStage(GL_VERTEX_SHADER, vertexSource, "Vertex Shader error: ", vertexLog);
    if (!vertexShader_) {
        Report(vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog, false);
        Release();
        return false;
    }
    fragmentShader_ = CompileStage(GL_FRAGMENT_SHADER, fragmentSource, "Fragment Shader error: ", fragmentLog);
    if (!fragmentShader_) {
        Report(vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog, false);
        Release();
        return false;
    }
    GLuint program = glCreateProgram();
    if (!program) {
        Report(vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog, false);
        Release();
        return false;
    }
    glAttachShader(program, vertexShader_);
    glAttachShader(program, fragmentShader_);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    linkLog = InfoLog(program, true);
    // A linked program keeps its executable, so the stage objects go at once; zeroing them keeps
    // Release from deleting them twice.
    glDetachShader(program, vertexShader_);
    glDetachShader(program, fragmentShader_);
    glDeleteShader(vertexShader_);
    glDeleteShader(fragmentShader_);
    vertexShader_ = fragmentShader_ = 0;
    // Reported before the status check so the observer sees successful links and their warnings
    // too.
    Report(vertexSource, fragmentSource, vertexLog, fragmentLog, linkLog, linked == GL_TRUE);
    if (linked != GL_TRUE) {
        LogShaderError("Fragment Shader error: ", linkLog.c_str());
        glDeleteProgram(program);
        Release();
        return false;
    }

    // Starts with one reference, this holder's.
    auto* entry = new SharedEntry{context, vertexSource, fragmentSource, program, 1};
    {
        std::lock_guard<std::mutex> lock(gSharedMutex);
        SharedList().push_back(entry);
    }
    shared_ = entry;
    program_ = program;
    locations_.clear();
    return true;
}

// The count and the list change under the lock; GL deletion happens after it is dropped, when the
// removed entry can no longer be found by another holder. The program name is checked first so one
// already deleted elsewhere is not deleted again.
void FFGLShader::Release() {
    if (shared_) {
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(gSharedMutex);
            last = --shared_->references <= 0;
            if (last) {
                auto& list = SharedList();
                list.erase(std::remove(list.begin(), list.end(), shared_), list.end());
            }
        }
        if (last) {
            if (glIsProgram(shared_->program)) glDeleteProgram(shared_->program);
            delete shared_;
        }
        shared_ = nullptr;
    }
    // Stage objects remain only when Compile stopped between stages.
    if (vertexShader_) glDeleteShader(vertexShader_);
    if (fragmentShader_) glDeleteShader(fragmentShader_);
    vertexShader_ = fragmentShader_ = 0;
    program_ = 0;
    locations_.clear();
}

// Misses are cached as well, including -1, so a uniform the program lacks costs one GL query per
// holder: a second Set("bpm") on such a program returns without calling GL. A null name or no
// program gives -1 and caches nothing.
GLint FFGLShader::FindUniform(const char* name) {
    if (!program_ || !name) return -1;
    for (const CachedLocation& cached : locations_)
        if (std::strcmp(cached.name.c_str(), name) == 0) return cached.location;
    const GLint location = glGetUniformLocation(program_, name);
    locations_.push_back(CachedLocation{name, location});
    return location;
}

// glUniform writes to the program in use, so the caller must have this holder's program bound; a
// -1 location is skipped.
void FFGLShader::Set(const char* name, float value) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform1f(location, value);
}

void FFGLShader::Set(const char* name, float x, float y) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform2f(location, x, y);
}

void FFGLShader::Set(const char* name, float x, float y, float z, float w) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform4f(location, x, y, z, w);
}

void FFGLShader::SetInt(const char* name, int value) {
    const GLint location = FindUniform(name);
    if (location >= 0) glUniform1i(location, value);
}

}  // namespace ffglex
