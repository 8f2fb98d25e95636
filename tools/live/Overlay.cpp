// The status line, the key help and the parameter list as ImGui windows that take no input.
#include "live/Overlay.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "live/LiveInput.h"

namespace vyr::live {

namespace {
// The height of a text window of `lines` lines (with a title bar when `titled`), as ImGui lays
// it out with the current style; known before the window is drawn, on its first frame too.
float TextWindowHeight(int lines, bool titled) {
    // Height is the title bar (font size plus vertical frame padding), the vertical window
    // padding, and each line with its spacing, minus the spacing after the last line. For example,
    // padding 8, line pitch 17 and spacing 4 give 16 + 51 - 4 = 63 for three untitled lines.
    const ImGuiStyle& style = ImGui::GetStyle();
    const float title = titled ? ImGui::GetFontSize() + 2.0f * style.FramePadding.y : 0.0f;
    return title + 2.0f * style.WindowPadding.y + lines * ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y;
}

// The format attribute lets the compiler check the arguments. Results longer than 255 characters
// are cut by vsnprintf.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return text;
}

const ImU32 kMeterBack = IM_COL32(255, 255, 255, 40);
const ImU32 kMeterFill = IM_COL32(120, 220, 255, 255);
const ImU32 kLampOff = IM_COL32(255, 255, 255, 50);
const ImU32 kOnsetLamp = IM_COL32(255, 160, 40, 255);
const ImU32 kBeatLamp = IM_COL32(80, 255, 120, 255);
const ImU32 kDownbeatLamp = IM_COL32(255, 70, 70, 255);

// A piece of the status line: its width, and how to draw it where the cursor is.
struct Piece {
    // The width is measured before anything is drawn, so Flow can choose its line breaks ahead of
    // each piece's draw call.
    float width;
    std::function<void()> draw;
};

// Pieces laid out left to right, a new line where the next does not fit; a piece wider than
// the window is cut to fit. Returns the lines used.
int Flow(const std::vector<Piece>& pieces, float room) {
    const float gap = ImGui::CalcTextSize("   ").x;
    float x = 0.0f;
    int lines = 0;
    for (const Piece& piece : pieces) {
        if (lines && x + gap + piece.width <= room) {
            ImGui::SameLine(0.0f, gap);
            x += gap + piece.width;
        } else {
            ++lines;
            x = piece.width;
        }
        piece.draw();
    }
    return lines;
}

// Characters are removed from the end until the text plus ".." fits, always keeping at least one.
// The lambda holds its own copy of the text.
Piece TextPiece(std::string text, float room) {
    // Cut at the window's width, the end marked.
    if (ImGui::CalcTextSize(text.c_str()).x > room) {
        while (text.size() > 1 && ImGui::CalcTextSize((text + "..").c_str()).x > room) text.pop_back();
        text += "..";
    }
    const float width = ImGui::CalcTextSize(text.c_str()).x;
    return {width, [text] { ImGui::TextUnformatted(text.c_str()); }};
}

// "low" and a bar filled to `value` 0..1.
Piece MeterPiece(const char* label, float value) {
    // The bar is three font sizes wide. Its value is clamped to 0..1 and it is drawn from 20% to
    // 85% of the line height.
    const float bar = ImGui::GetFontSize() * 3.0f;
    const float labelWidth = ImGui::CalcTextSize(label).x;
    const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    return {labelWidth + gap + bar, [=] {
                ImGui::TextUnformatted(label);
                ImGui::SameLine(0.0f, gap);
                const ImVec2 at = ImGui::GetCursorScreenPos();
                const float height = ImGui::GetTextLineHeight();
                // Dummy reserves the bar's space, so the cursor and the next piece move past the
                // rectangles drawn by hand.
                ImGui::Dummy(ImVec2(bar, height));
                ImDrawList* draw = ImGui::GetWindowDrawList();
                const float top = at.y + height * 0.2f, bottom = at.y + height * 0.85f;
                draw->AddRectFilled(ImVec2(at.x, top), ImVec2(at.x + bar, bottom), kMeterBack);
                draw->AddRectFilled(ImVec2(at.x, top), ImVec2(at.x + bar * std::clamp(value, 0.0f, 1.0f), bottom),
                                    kMeterFill);
            }};
}

// A round lamp with its label, lit in `lit` or dark.
Piece LampPiece(std::string label, bool on, ImU32 lit) {
    // The lamp occupies a square one text line high, with a circle of radius 0.38 of that size
    // drawn at its centre.
    const float size = ImGui::GetTextLineHeight();
    const float labelWidth = ImGui::CalcTextSize(label.c_str()).x;
    const float gap = ImGui::GetStyle().ItemInnerSpacing.x;
    return {size + gap + labelWidth, [=] {
                const ImVec2 at = ImGui::GetCursorScreenPos();
                ImGui::Dummy(ImVec2(size, size));
                ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(at.x + size * 0.5f, at.y + size * 0.5f), size * 0.38f,
                                                            on ? lit : kLampOff);
                ImGui::SameLine(0.0f, gap);
                ImGui::TextUnformatted(label.c_str());
            }};
}

}  // namespace

// The window is anchored at the bottom-left corner through its pivot (0, 1). The returned height
// comes from the line count, so the parameter list can leave room for the status line on this same
// frame. room is at least 1 so that widths stay positive.
float DrawStatus(const StatusLine& status) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float room = std::max(1.0f, display.x - 2.0f * style.WindowPadding.x);
    ImGui::SetNextWindowPos(ImVec2(0.0f, display.y), ImGuiCond_Always, ImVec2(0.0f, 1.0f));
    ImGui::SetNextWindowBgAlpha(0.6f);
    ImGui::Begin("status", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    std::vector<Piece> pieces;
    // A lost input first: the one thing on the line a performer must see.
    if (status.inputLost) pieces.push_back(TextPiece(kInputLostText, room));
    // The tempo and the beat next, so they show at any width.
    const BeatNow& beat = status.beat;
    // A worked example: with 4 beats a bar, barPhase 0.6 gives int(2.4) = 2, which is beat 3. A
    // barPhase of 1.0 is clamped to the last beat, 4.
    const int beatOfBar = 1 + std::min(int(beat.barPhase * kBeatsPerBar), kBeatsPerBar - 1);
    pieces.push_back(TextPiece(Printed("%.1f BPM %s%s", beat.bpm, BeatSourceName(beat.source),
                                       beat.found ? "" : " (finding)"),
                               room));
    // The first beat of the bar lights in the downbeat colour and the others in the beat colour.
    // The lamp is lit while beat is above 0.5.
    pieces.push_back(LampPiece(Printed("beat %d/%d", beatOfBar, kBeatsPerBar), beat.beat > 0.5f,
                               beatOfBar == 1 ? kDownbeatLamp : kBeatLamp));
    // The onset lamp and the meters appear only when a sound frame is given.
    if (const host::SoundFrame* sound = status.sound) {
        pieces.push_back(LampPiece("onset", sound->onset > 0.5f, kOnsetLamp));
        pieces.push_back(MeterPiece("lvl", sound->level));
        pieces.push_back(MeterPiece("low", sound->low));
        pieces.push_back(MeterPiece("mid", sound->mid));
        pieces.push_back(MeterPiece("high", sound->high));
    }
    // A preset waiting for the next bar is shown instead of the current one. A negative morph
    // means no percentage is shown.
    if (status.presetPending)
        pieces.push_back(TextPiece(Printed("preset %d on the next bar", status.presetPending), room));
    else if (status.preset)
        pieces.push_back(TextPiece(status.morph >= 0.0 ? Printed("preset %d %3.0f%%", status.preset, status.morph * 100.0)
                                                       : Printed("preset %d", status.preset),
                                   room));
    if (status.recorder)
        pieces.push_back(TextPiece(Printed("recording %.1f s, %lld dropped", status.recordedSeconds,
                                           static_cast<long long>(status.recorder->dropped())),
                                   room));
    if (!status.learning.empty())
        pieces.push_back(TextPiece("MIDI learn: move a control for " + status.learning + " (L cancels)", room));
    pieces.push_back(TextPiece(Printed("effect %.1f fps", status.effectFps), room));
    pieces.push_back(TextPiece(Printed("input %.1f fps", status.inputFps), room));
    pieces.push_back(TextPiece(Printed("dropped %lld", static_cast<long long>(status.dropped)), room));
    pieces.push_back(TextPiece(status.renderer, room));
    pieces.push_back(TextPiece("H: keys", room));
    // Flow draws the pieces inside the window that is open at this point, so it must run before
    // End().
    const int lines = Flow(pieces, room);
    ImGui::End();
    return TextWindowHeight(lines, false);
}

void DrawKeyHelp() {
    static const char* const kKeys[][2] = {
        {"Up / Down", "select a parameter"},
        {"Left / Right", "change it"},
        {"1 .. 9", "recall a preset"},
        {"Shift+1 .. 9", "store a preset"},
        {"T", "tap the tempo"},
        {"Tab", "the parameter list"},
        {"S", "the status line"},
        {"H, ?", "these keys"},
        {"F", "full screen"},
        {"R", "start or stop recording"},
        {"L", "MIDI learn"},
        {"Esc, Q", "quit"},
    };
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // The pivot (0.5, 0.5) centres the window on the display, whatever size it resizes to.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::Begin("keys", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
    float column = 0.0f;
    // The widest key name sets a column, so all the descriptions start at the same x.
    for (const auto& key : kKeys) column = std::max(column, ImGui::CalcTextSize(key[0]).x);
    for (const auto& key : kKeys) {
        ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "%s", key[0]);
        // The x is measured from the window's left edge: the column width, the window padding, and
        // two spaces.
        ImGui::SameLine(column + ImGui::GetStyle().WindowPadding.x + ImGui::CalcTextSize("  ").x);
        ImGui::TextUnformatted(key[1]);
    }
    ImGui::End();
}

void DrawParamList(const std::string& title, const ParamPanel& panel, float statusHeight) {
    constexpr float kMargin = 8.0f;
    // room is the display height left after the status line, the two margins, and an empty titled
    // window. lines is how many rows fit in it.
    const float room = ImGui::GetIO().DisplaySize.y - statusHeight - 2.0f * kMargin - TextWindowHeight(0, true);
    const size_t lines = static_cast<size_t>(std::max(0.0f, room / ImGui::GetTextLineHeightWithSpacing()));
    // Both end lines are always there while the list scrolls, so it keeps its height.
    const bool ends = lines < panel.size() && lines > 2;
    const VisibleRows rows = panel.Visible(ends ? lines - 2 : lines);
    // With nothing more to show, a blank line keeps the row, so the window's height does not jump
    // while scrolling.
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
        // The selected row is marked with ">" in the same yellow as the key names in the help.
        if (i == panel.selected())
            ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.3f, 1.0f), "> %s", text.c_str());
        else
            ImGui::Text("  %s", text.c_str());
    }
    // The count below is whatever follows the visible rows.
    if (ends) endLine("v", panel.size() - rows.first - rows.count);
    ImGui::End();
}

}  // namespace vyr::live
