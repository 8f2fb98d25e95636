// The status line and the parameter list as ImGui windows that take no input.
#include "live/Overlay.h"

#include <imgui.h>

namespace vyr::live {

void DrawStatus(const StatusLine& status) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(0.0f, display.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::Text("effect %.1f fps   input %.1f fps   dropped %lld   %s", status.effectFps, status.inputFps,
                static_cast<long long>(status.dropped), status.renderer.c_str());
    if (status.recorder)
        ImGui::Text("recording %s   %.1f s   dropped %lld", status.recorder->path().c_str(), status.recordedSeconds,
                    static_cast<long long>(status.recorder->dropped()));
    if (!status.learning.empty())
        ImGui::Text("MIDI learn: move a control for %s (L cancels)", status.learning.c_str());
    ImGui::End();
}

void DrawParamList(const std::string& title, const ParamPanel& panel) {
    ImGui::SetNextWindowPos(ImVec2(8.0f, 8.0f), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.7f);
    ImGui::Begin(title.c_str(), nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse);
    for (size_t i = 0; i < panel.size(); ++i) {
        const std::string text = panel.ValueText(i);
        if (i == panel.selected())
            ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "> %s", text.c_str());
        else
            ImGui::Text("  %s", text.c_str());
    }
    ImGui::End();
}

}  // namespace vyr::live
