/*
 * Builds one font atlas shared by every window, queues each window's mouse changes so that each
 * frame sees one, and runs one GUI context per window whose finished frames are digested so
 * unchanged frames can be skipped. GuiFonts::settle waits for the panel scales in use to stand
 * still and then rebuilds the atlas; after that the caller runs GuiWindow::fonts_rebuilt on each
 * window so its texture is uploaded again. A frame runs begin_frame (feeding the next
 * MouseInput::Seen to the context), then end_frame (comparing draw_digest with the last one), then
 * render if it changed. Each GuiWindow method that calls the toolkit makes ctx_ current first.
 */
#include "platform/gui_window.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include "platform/gui_font.hpp"

namespace overlay {

namespace {

// Height of the 100 % font in points; each other scale's font is this times percent / 100, for
// example 13 * 150 / 100 = 19.5 points.
constexpr float kFontPoints = 13.0f;

// Latin (with the extensions Portuguese and Spanish names use), general
// punctuation ("—", "…", "·" is Latin-1), arrows, the minus sign and the
// triangles.
const ImWchar kGlyphRanges[] = {
    0x0020, 0x00FF, 0x0100, 0x024F, 0x2010, 0x2027, 0x2030, 0x203A, 0x20AC, 0x20AC,
    0x2190, 0x2195, 0x2212, 0x2212, 0x25B2, 0x25BC, 0,
};

// 64-bit FNV-1a: h starts at the offset basis, and each byte is XORed in and then multiplied by
// the FNV prime.
struct Fnv {
    std::uint64_t h = 1469598103934665603ull;
    void add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
    // Hashes the object representation of v, padding bytes included, so only plain types with no
    // padding give stable digests.
    template <class T>
    void add(const T& v) {
        add(&v, sizeof v);
    }
};

}  // namespace

GuiFonts::GuiFonts(float pixels_per_point)
    : atlas_(std::make_unique<ImFontAtlas>()),
      ppp_(std::isfinite(pixels_per_point) && pixels_per_point > 0 ? pixels_per_point : 1.0f),
      built_{100},
      wanted_{100} {
    build();
}

GuiFonts::~GuiFonts() = default;

// Clears and refills the whole atlas from built_, with the 100 % font added first so it becomes
// the atlas's default font; the texture must be uploaded again afterwards.
void GuiFonts::build() {
    atlas_->Clear();
    const auto font = embedded_font();
    // 100 % first: the default font.
    std::vector<int> order{100};
    for (int p : built_) {
        if (p != 100) order.push_back(p);
    }
    for (int percent : order) {
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;  // the bytes are the program's own
        // Small sizes gain most from finer horizontal placement.
        cfg.OversampleH = percent < 100 ? 3 : 2;
        cfg.OversampleV = 1;
        std::snprintf(cfg.Name, sizeof cfg.Name, "DejaVu Sans %d%%", percent);
        const float points = kFontPoints * static_cast<float>(percent) / 100.0f;
        // The const_cast only satisfies the toolkit's signature: with FontDataOwnedByAtlas false
        // the atlas does not take ownership of the bytes or free them.
        ImFont* f = atlas_->AddFontFromMemoryTTF(const_cast<std::uint8_t*>(font.data()),
                                                 static_cast<int>(font.size()), points * ppp_, &cfg, kGlyphRanges);
        // Rasterised at points * ppp_ pixels and then scaled by 1 / ppp_, so FontSize * Scale
        // equals the size in points; font_for_scale relies on this.
        if (f) f->Scale = 1.0f / ppp_;  // sizes stay in points
    }
    atlas_->Build();
}

// Debounces scale changes: each time the wanted set differs, its clock restarts. A new set at t =
// 0 returns again = 400 ms; asked again at 400 ms or later, it is built. An unchanged set that is
// already built returns neither flag.
GuiFonts::Settled GuiFonts::settle(const std::set<int>& percents, model::Instant now) {
    std::set<int> want = percents;
    want.insert(100);
    Settled out;
    if (want != wanted_) {
        wanted_ = std::move(want);
        wanted_since_ = now;
    }
    if (wanted_ == built_) return out;
    if (now - wanted_since_ < kSettle) {
        out.again = wanted_since_ + kSettle;
        return out;
    }
    built_ = wanted_;
    build();
    out.rebuilt = true;
    return out;
}

// Clamps to 0.5..2 and rounds to whole percent: 1.5 gives 150, 0.3 gives 50, and NaN or infinity
// give 100.
int scale_percent(float escala) {
    if (!std::isfinite(escala)) return 100;
    return static_cast<int>(std::lround(std::clamp(escala, 0.5f, 2.0f) * 100.0f));
}

// Picks the font whose size in points is nearest the wanted one. On a tie, the earlier font in the
// atlas wins, and the 100 % font comes first. With an empty atlas it returns the context's current
// font.
ImFont* font_for_scale(float escala) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const float want = kFontPoints * static_cast<float>(scale_percent(escala)) / 100.0f;
    ImFont* best = nullptr;
    float best_d = 0;
    for (ImFont* f : atlas->Fonts) {
        const float d = std::abs(f->FontSize * f->Scale - want);
        if (!best || d < best_d) {
            best = f;
            best_d = d;
        }
    }
    return best ? best : ImGui::GetFont();
}

// Indexes outside 0..2 are ignored. When 64 changes are already waiting, the oldest one is folded
// into seen_ as if a frame had seen it, so the queue stays bounded.
void MouseInput::button(int b, bool is_down) {
    if (b < 0 || b > 2) return;
    down[b] = is_down;
    if (changes_.size() >= kMaxChanges) {
        const Change& c = changes_.front();
        seen_.down[c.b] = c.down;
        changes_.pop_front();
    }
    changes_.push_back({b, is_down, pos, inside});
}

// Gives a frame at most one queued change, so a down and up reported between two frames reach the
// GUI on two frames. seen_ keeps the buttons not named by that change.
MouseInput::Seen MouseInput::next_frame() {
    if (changes_.empty()) {
        seen_.pos = pos;
        seen_.inside = inside;
        std::copy(std::begin(down), std::end(down), std::begin(seen_.down));
    } else {
        const Change& c = changes_.front();
        seen_.pos = c.pos;
        seen_.inside = c.inside;
        seen_.down[c.b] = c.down;
        changes_.pop_front();
    }
    return seen_;
}

// True if a queued change remains, or if the latest pointer or button state differs from what the
// last frame saw. A moved pointer only counts while it is inside the window.
bool MouseInput::pending() const {
    return !changes_.empty() || seen_.inside != inside || (inside && seen_.pos != pos) ||
           !std::equal(std::begin(down), std::end(down), std::begin(seen_.down));
}

// Restores the context that was current before, so creating a window leaves the caller's frame
// undisturbed; renderer_ready_ is false when glsl_version is null or the renderer fails to start.
GuiWindow::GuiWindow(GuiFonts& fonts, const char* glsl_version) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ctx_ = ImGui::CreateContext(fonts.atlas());
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no state of its own between runs
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    renderer_ready_ = glsl_version && ImGui_ImplOpenGL3_Init(glsl_version);
    ImGui::SetCurrentContext(previous);
}

GuiWindow::~GuiWindow() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    if (renderer_ready_) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(ctx_);
    // If this context was current, nothing is left current, because the pointer would now dangle.
    ImGui::SetCurrentContext(previous == ctx_ ? nullptr : previous);
}

void GuiWindow::begin_frame(Vec2 size_points, float pixels_per_point, double seconds) {
    ImGui::SetCurrentContext(ctx_);
    ImGuiIO& io = ImGui::GetIO();
    // The display size is kept at least 1 point, and the frame time at 0.1 ms to 10 s, so the
    // toolkit never sees zero or runaway values.
    io.DisplaySize = ImVec2(std::max(size_points.x, 1.0f), std::max(size_points.y, 1.0f));
    io.DisplayFramebufferScale = ImVec2(pixels_per_point, pixels_per_point);
    io.DeltaTime = static_cast<float>(std::clamp(seconds, 1e-4, 10.0));
    const MouseInput::Seen seen = mouse_.next_frame();
    // Read after next_frame has taken its change, so it tells whether another frame is needed just
    // to deliver input.
    more_input_ = mouse_.pending();
    // A pointer outside the window is passed as -FLT_MAX, which the toolkit treats as no mouse.
    io.MousePos = seen.inside ? ImVec2(seen.pos.x, seen.pos.y) : ImVec2(-FLT_MAX, -FLT_MAX);
    for (int i = 0; i < 3; ++i) io.MouseDown[i] = seen.down[i];
    io.MouseWheel = mouse_.wheel_y;
    io.MouseWheelH = mouse_.wheel_x;
    // Wheel deltas build up between frames and are consumed by exactly one frame.
    mouse_.wheel_x = mouse_.wheel_y = 0;
    if (renderer_ready_) {
        ImGui_ImplOpenGL3_NewFrame();
        device_made_ = true;
    }
    ImGui::NewFrame();
}

// changed is true on the first frame after construction or invalidate, and after that whenever the
// digest differs.
ImDrawData* GuiWindow::end_frame(bool& changed) {
    ImGui::SetCurrentContext(ctx_);
    ImGui::Render();
    ImDrawData* data = ImGui::GetDrawData();
    const std::uint64_t d = draw_digest(data);
    changed = !have_digest_ || d != digest_;
    digest_ = d;
    have_digest_ = true;
    return data;
}

void GuiWindow::fonts_rebuilt() {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(ctx_);
    // Before its first frame the renderer makes the texture with its other
    // GL objects.
    if (renderer_ready_ && device_made_) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
    ImGui::SetCurrentContext(previous);
    invalidate();
}

void GuiWindow::render(ImDrawData* data) {
    ImGui::SetCurrentContext(ctx_);
    if (renderer_ready_ && data) ImGui_ImplOpenGL3_RenderDrawData(data);
}

std::uint64_t draw_digest(const ImDrawData* data) {
    Fnv f;
    // A null frame digests to the bare starting value.
    if (!data) return f.h;
    f.add(data->DisplayPos);
    f.add(data->DisplaySize);
    f.add(data->FramebufferScale);
    for (int i = 0; i < data->CmdListsCount; ++i) {
        const ImDrawList* l = data->CmdLists[i];
        f.add(l->VtxBuffer.Data, static_cast<std::size_t>(l->VtxBuffer.Size) * sizeof(ImDrawVert));
        f.add(l->IdxBuffer.Data, static_cast<std::size_t>(l->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& c : l->CmdBuffer) {
            f.add(c.ClipRect);
            f.add(c.TextureId);
            f.add(c.VtxOffset);
            f.add(c.IdxOffset);
            f.add(c.ElemCount);
            // Only the presence of a callback is hashed, not its address.
            const bool callback = c.UserCallback != nullptr;
            f.add(callback);
        }
    }
    return f.h;
}

}  // namespace overlay
