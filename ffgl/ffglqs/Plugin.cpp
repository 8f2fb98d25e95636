/*
 * Assembles GLSL texts by joining a version header, the frame uniforms, any input declarations,
 * one uniform per parameter and the effect's own text. InitGL compiles that text with the screen
 * quad. Each frame the clock advances, the program is bound, clock, resolution and parameter
 * uniforms are sent, and then Update and Render run. Effect draws its input texture from unit 0,
 * scaling texture coordinates to the used part of the hardware texture.
 */
#include "ffgl/ffglqs/Plugin.h"

#include "ffgl/ffglex/ScopedBindings.h"

namespace ffglqs {

namespace {

constexpr const char* kFragmentHeader =
    "#version 410 core\n"
    "out vec4 fragColor;\n";
// The frame uniforms every stage the kit builds may read.
constexpr const char* kFrameUniforms =
    "uniform vec2 resolution;\n"
    "uniform float time;\n"
    "uniform float deltaTime;\n"
    "uniform int frame;\n"
    "uniform float bpm;\n"
    "uniform float phase;\n";

// Positions pass through as clip space; the coordinate is scaled by maxUV so 1 lands on the
// image's edge, not the texture's.
constexpr const char* kVertexSource =
    "#version 410 core\n"
    "layout( location = 0 ) in vec4 vPosition;\n"
    "layout( location = 1 ) in vec2 vUV;\n"
    "uniform vec2 maxUV;\n"
    "out vec2 i_uv;\n"
    "void main()\n"
    "{\n"
    "\tgl_Position = vPosition;\n"
    "\ti_uv = vUV * maxUV;\n"
    "}\n";

}  // namespace

Plugin::Plugin() = default;

const char* Plugin::VertexSource() { return kVertexSource; }

// The version line must come first and uniforms must be declared before the effect text uses them,
// hence this order.
std::string Plugin::BuildFragmentSource(const std::string& text) const {
    std::string source = kFragmentHeader;
    source += kFrameUniforms;
    source += FragmentInputsHeader();
    return source + ParamUniformsText() + text;
}

std::string Plugin::BuildVertexSource(const std::string& text) const {
    return std::string("#version 410 core\n") + kFrameUniforms + ParamUniformsText() + text;
}

// Names go in verbatim as GLSL identifiers. Boolean and event types become bool; text, file and
// buffer types get no line; every other type, options included, becomes a float.
std::string Plugin::ParamUniformsText() const {
    std::string source;
    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        const Param* param = GetParam(i);
        switch (param->GetType()) {
            case FF_TYPE_BOOLEAN:
            case FF_TYPE_EVENT:
                source += "uniform bool " + param->GetName() + ";\n";
                break;
            case FF_TYPE_TEXT:
            case FF_TYPE_FILE:
            case FF_TYPE_BUFFER:
                break;  // no uniform form
            default:
                source += "uniform float " + param->GetName() + ";\n";
                break;
        }
    }
    return source;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
    // A null viewport fails before anything is made. Init runs only once both the program and the
    // quad exist, and any failure goes through DeInitGL so partial objects are released and Clean
    // runs.
    if (!viewport) return FF_FAIL;
    viewport_ = *viewport;
    if (!shader_.Compile(MainVertexSource(), BuildFragmentSource(fragmentText_)) || !quad_.Initialise() ||
        Init() != FF_SUCCESS) {
        DeInitGL();
        return FF_FAIL;
    }
    return FF_SUCCESS;
}

FFResult Plugin::DeInitGL() {
    shader_.Release();
    quad_.Release();
    Clean();
    return FF_SUCCESS;
}

// Setters act on the bound program, so this is called with the program already in use, as
// ProcessOpenGL does.
void Plugin::SendClockUniforms(ffglex::FFGLShader& shader) {
    shader.Set("time", clock_.time());
    shader.Set("deltaTime", clock_.deltaTime());
    shader.SetInt("frame", clock_.frame());
    shader.Set("bpm", bpm_);
    shader.Set("phase", barPhase_);
}

void Plugin::SendParams(ffglex::FFGLShader& shader) {
    for (uint32_t i = 0; i < GetNumParams(); ++i) {
        const Param* param = GetParam(i);
        // Uniforms a compiler dropped as unused give -1 and are skipped.
        const GLint location = shader.FindUniform(param->GetName().c_str());
        if (location < 0) continue;
        // A GLSL bool uniform is set as an integer: any value above 0.5 sends 1.
        if (param->GetType() == FF_TYPE_BOOLEAN || param->GetType() == FF_TYPE_EVENT)
            glUniform1i(location, param->GetValue() > 0.5f ? 1 : 0);
        else if (!param->IsText())
            glUniform1f(location, param->GetValue());
    }
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* pGL) {
    // Checked before the clock update, so a refused record leaves time and frame count unchanged.
    if (!shader_.IsReady() || !AcceptFrame(pGL)) return FF_FAIL;
    clock_.Update(hostTime_);
    // Unbinds to program 0 when this returns, after Render.
    ffglex::ScopedShaderBinding bind(shader_.GetGLID());
    SendClockUniforms(shader_);
    shader_.Set("resolution", static_cast<float>(viewport_.width), static_cast<float>(viewport_.height));
    SendParams(shader_);
    Update();
    return Render(pGL);
}

Effect::Effect() {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetTopLeftTextureOrientationSupport(false);
}

const char* Effect::FragmentInputsHeader() const {
    return "in vec2 i_uv;\n"
           "uniform sampler2D inputTexture;\n";
}

bool Effect::AcceptFrame(const ProcessOpenGLStruct* pGL) {
    return pGL && pGL->numInputTextures >= 1 && pGL->inputTextures && pGL->inputTextures[0];
}

FFResult Effect::Render(ProcessOpenGLStruct* pGL) {
    // The qualified call skips any derived AcceptFrame, so the pointers dereferenced below are
    // checked here whatever a subclass accepts.
    if (!Effect::AcceptFrame(pGL)) return FF_FAIL;
    const FFGLTextureStruct& input = *pGL->inputTextures[0];
    // Width 640 in a hardware width of 1024 gives 0.625; a zero hardware size falls back to 1.
    const float maxU = input.HardwareWidth ? static_cast<float>(input.Width) / input.HardwareWidth : 1.0f;
    const float maxV = input.HardwareHeight ? static_cast<float>(input.Height) / input.HardwareHeight : 1.0f;
    // The input goes on unit 0, matching the sampler value set next; the unit is emptied when this
    // returns.
    ffglex::ScopedUnitTexture inputBinding(0, input.Handle);
    shader_.SetInt("inputTexture", 0);
    shader_.Set("maxUV", maxU, maxV);
    quad_.Draw();
    return FF_SUCCESS;
}

}  // namespace ffglqs
