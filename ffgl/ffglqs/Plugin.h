// Quickstart plugin: one fragment text compiled into the main program at GL
// initialisation, the screen quad, the frame clock, and per-frame uniform sending.
// Derived classes add parameters in their constructor and override the hooks.
#pragma once

#include <memory>
#include <string>

#include "ffgl/FFGLPlugin.h"
#include "ffgl/FrameClock.h"
#include "ffgl/ffglex/FFGLScreenQuad.h"
#include "ffgl/ffglex/FFGLShader.h"
#include "ffgl/ffglqs/Params.h"

namespace ffglqs {

class Plugin : public CFFGLPlugin {
public:
    Plugin();
    ~Plugin() override = default;

    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* pGL) override;

    // ---- hooks ----
    virtual FFResult Init() { return FF_SUCCESS; }  // after the main program and quad exist
    // Whether the host's frame record can be drawn at all. A refused record is not a
    // frame: the call fails before the clock advances or anything is bound.
    virtual bool AcceptFrame(const ProcessOpenGLStruct* pGL) { return pGL != nullptr; }
    virtual void Update() {}                        // every frame, main program bound
    virtual FFResult Render(ProcessOpenGLStruct* pGL) = 0;
    virtual void Clean() {}  // at the end of GL de-initialisation

    // The kit's header followed by one uniform line per parameter and then `text`.
    std::string BuildFragmentSource(const std::string& text) const;
    // The same for a vertex stage of the effect's own (its frame uniforms and parameters,
    // no fragment output or inputs).
    std::string BuildVertexSource(const std::string& text) const;
    // Vertex stage of the main program: i_uv = uv × maxUV.
    static const char* VertexSource();
    // The one the main program is compiled with: VertexSource() unless a derived class
    // places its main draw otherwise.
    virtual const char* MainVertexSource() const { return VertexSource(); }

    const std::string& GetFragmentText() const { return fragmentText_; }
    const FrameClock& GetClock() const { return clock_; }
    ffglex::FFGLShader& GetShader() { return shader_; }
    const ffglex::FFGLScreenQuad& GetQuad() const { return quad_; }

    // Sends time, deltaTime, frame, bpm and phase to a program.
    void SendClockUniforms(ffglex::FFGLShader& shader);
    // Sends every ranged and option parameter as a float uniform of its name.
    void SendParams(ffglex::FFGLShader& shader);

protected:
    void SetFragmentShader(std::string text) { fragmentText_ = std::move(text); }
    virtual const char* FragmentInputsHeader() const { return ""; }
    // One uniform line per parameter, in index order.
    std::string ParamUniformsText() const;

    void AddParam(std::shared_ptr<Param> param) { RegisterParam(std::move(param)); }
    void AddParam(std::shared_ptr<ParamRange> param) { RegisterParam(std::move(param)); }
    void AddParam(std::shared_ptr<ParamOption> param) { RegisterParam(std::move(param)); }
    void AddParam(std::shared_ptr<ParamText> param) { RegisterParam(std::move(param)); }

    ffglex::FFGLShader shader_;
    ffglex::FFGLScreenQuad quad_;
    FrameClock clock_;

private:
    std::string fragmentText_;
};

// An effect: exactly one input texture, read through `inputTexture` and `i_uv`.
class Effect : public Plugin {
public:
    Effect();
    // A record with its one input texture.
    bool AcceptFrame(const ProcessOpenGLStruct* pGL) override;
    // Draws the main program over the viewport with the input on unit 0.
    FFResult Render(ProcessOpenGLStruct* pGL) override;

protected:
    const char* FragmentInputsHeader() const override;
};

}  // namespace ffglqs
