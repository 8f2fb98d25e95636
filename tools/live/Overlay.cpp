// The status line and the parameter list as ImGui windows that take no input.
#include "live/Overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace vyr::live {

namespace {
// The height of a text window of `lines` lines (with a title bar when `titled`), as ImGui lays
// it out with the current style; known before the window is drawn, on its first frame too.
float TextWindowHeight(int lines, bool titled) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float title = titled ? ImGui::GetFontSize() + 2.0f * style.FramePadding.y : 0.0f;
    return title + 2.0f * style.WindowPadding.y + lines * ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y;
}
}  // namespace

float DrawStatus(const StatusLine& status) {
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
    if (const host::SoundFrame* sound = status.sound) {
        // The bands as bars of ten steps, the onset lit while it lasts, the tempo and the beat
        // of the bar it is on.
        auto bar = [](float v) { return std::string(size_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 10.0f)), '|'); };
        ImGui::Text("low %-10s mid %-10s high %-10s %s  %.1f BPM%s  beat %d of %d", bar(sound->low).c_str(),
                    bar(sound->mid).c_str(), bar(sound->high).c_str(), sound->onset > 0.5f ? "ONSET" : "onset",
                    sound->bpm, sound->tempoFound ? "" : " (not found yet)",
                    1 + std::min(int(sound->barPhase * host::TempoTracker::kBeatsPerBar), host::TempoTracker::kBeatsPerBar - 1),
                    host::TempoTracker::kBeatsPerBar);
    }
    ImGui::End();
    return TextWindowHeight(1 + (status.recorder ? 1 : 0) + (status.learning.empty() ? 0 : 1) + (status.sound ? 1 : 0),
                            false);
}

void DrawParamList(const std::string& title, const ParamPanel& panel, float statusHeight) {
    constexpr float kMargin = 8.0f;
    const float room = ImGui::GetIO().DisplaySize.y - statusHeight - 2.0f * kMargin - TextWindowHeight(0, true);
    const size_t lines = static_cast<size_t>(std::max(0.0f, room / ImGui::GetTextLineHeightWithSpacing()));
    // Both end lines are always there while the list scrolls, so it keeps its height.
    const bool ends = lines < panel.size() && lines > 2;
    const VisibleRows rows = panel.Visible(ends ? lines - 2 : lines);
    auto endLine = [](const char* arrow, size_t more) {
        if (more)
            ImGui::TextDisabled("  %s %zu more", arrow, more);
        else
            ImGui::TextUnformatted(" ");
    };
    ImGui::SetNextWindowPos(ImVec2(kMargin, kMargin), ImGuiCond_Always);
    ImGui::SetNextWindowBgAlpha(0.7f);
    ImGui::Begin(title.c_str(), nullptr,
                 ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoCollapse);
    if (ends) endLine("^", rows.first);
    for (size_t i = rows.first; i < rows.first + rows.count; ++i) {
        const std::string text = panel.ValueText(i);
        if (i == panel.selected())
            ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "> %s", text.c_str());
        else
            ImGui::Text("  %s", text.c_str());
    }
    if (ends) endLine("v", panel.size() - rows.first - rows.count);
    ImGui::End();
}

}  // namespace vyr::live
