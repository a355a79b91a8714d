// The demo slides as the saver draws them: one slide of a demo scene built
// alone into a document, read with the resource module the build packs and
// drawn on the pixel harness at a screen's size.  What a person would see
// is measured on the frames read back:
//   - the snow and the stars of the pattern brushes repeat nowhere on the
//     screen (no strong autocorrelation at any shift the screen holds);
//   - the showcase's fire has no straight bright side or bottom;
//   - the rain's Dusk shows a warm sky and a sun standing out from it.
// TESSALOOM_TEST_PNG_DIR=DIR writes the frames looked at as PNGs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "scene/current_device.h"
#include "scene/slide_show.h"
#include "scene/view_2d.h"
#include "platform/win32/resources_hooks.h"
#include "tests/support/d3d_harness.h"
#include "tests/support/scene_files.h"

namespace {

using namespace tessaloom::scene_builder;
using tessaloom::testing::D3DHarness;
using tessaloom::testing::Image;
using tessaloom::testing::ReadDemoScene;

// A grey image, one float a pixel, row by row.
struct Grey {
    int width = 0, height = 0;
    std::vector<float> v;
    float at(int x, int y) const { return v[static_cast<size_t>(y) * width + x]; }
};

float Luma(D3DCOLOR c) {
    return (0.299f * ((c >> 16) & 255) + 0.587f * ((c >> 8) & 255) + 0.114f * (c & 255)) / 255.0f;
}

// How much brighter `a` is than `b`, pixel by pixel (never below 0), in
// blocks of `step` x `step` pixels averaged.
Grey Brighter(const Image& a, const Image& b, int step) {
    Grey g;
    g.width = static_cast<int>(a.width) / step;
    g.height = static_cast<int>(a.height) / step;
    g.v.assign(static_cast<size_t>(g.width) * g.height, 0.0f);
    for (int y = 0; y < g.height * step; ++y)
        for (int x = 0; x < g.width * step; ++x)
            g.v[static_cast<size_t>(y / step) * g.width + x / step] +=
                std::max(0.0f, Luma(a.at(x, y)) - Luma(b.at(x, y))) / (step * step);
    return g;
}

// The strongest likeness of the image to itself moved by a whole number of
// samples straight across or straight down, from `least` samples up to
// where only a third of the image still overlaps: the correlation of the two
// overlapping parts, 1 for a picture that repeats exactly at that shift.
// A brush tiles along its tile's axes (the brushes here are not rotated),
// so a repeat shows as a shift along x or along y.
struct Repeat {
    float strength = 0.0f;
    int dx = 0, dy = 0;
};
Repeat StrongestRepeat(const Grey& g, int least) {
    Repeat best;
    auto measure = [&](int dx, int dy) {
        double ab = 0, aa = 0, bb = 0;
        for (int y = 0; y + dy < g.height; ++y)
            for (int x = 0; x + dx < g.width; ++x) {
                const double a = g.at(x, y), b = g.at(x + dx, y + dy);
                ab += a * b;
                aa += a * a;
                bb += b * b;
            }
        const float r = aa > 0 && bb > 0 ? static_cast<float>(ab / std::sqrt(aa * bb)) : 0.0f;
        if (r > best.strength) best = {r, dx, dy};
    };
    for (int dx = least; dx <= g.width - g.width / 3; ++dx) measure(dx, 0);
    for (int dy = least; dy <= g.height - g.height / 3; ++dy) measure(0, dy);
    return best;
}

// One slide of a demo scene, alone in a document, changed by `edit`
// before it is built (its objects, effects and layer as the test wants).
std::vector<uint8_t> SlideDocument(const std::string& file, const std::string& slide,
                                   const std::function<void(SlideSpec&)>& edit) {
    SceneSpec scene;
    std::string error;
    EXPECT_TRUE(ParseScene(ReadDemoScene(file), scene, &error)) << error;
    size_t index = scene.slides.size();
    for (size_t i = 0; i < scene.slides.size(); ++i)
        if (scene.slides[i].name == slide) index = i;
    if (index == scene.slides.size()) {
        ADD_FAILURE() << "no slide " << slide << " in " << file;
        return {};
    }
    SlideSpec kept = scene.slides[index];
    if (edit) edit(kept);
    scene.slides = {kept};
    std::vector<ObjectSpec> objects;
    for (ObjectSpec o : scene.objects)
        if (o.slide == index) {
            o.slide = 0;
            objects.push_back(o);
        }
    scene.objects = objects;
    std::vector<uint8_t> doc;
    EXPECT_TRUE(BuildDocument(scene, doc, &error)) << error;
    return doc;
}

// The slide with no camera motion (frames of one slide drawn at different
// times line up), no objects, and only the effects `keep` chooses.
std::function<void(SlideSpec&)> Only(const std::function<bool(const EffectSpec&)>& keep, bool glyphs = false) {
    return [keep, glyphs](SlideSpec& s) {
        s.zoom = 0;
        s.sprites.clear();
        if (!glyphs && s.layer == "glyphs") s.layer = "picture";
        std::vector<EffectSpec> effects;
        for (const EffectSpec& e : s.effects)
            if (keep(e)) effects.push_back(e);
        s.effects = effects;
    };
}

class RenderedSlide : public ::testing::Test {
protected:
    void SetUp() override {
        binary_ = std::getenv("TESSALOOM_TEST_BINARY_DIR");
        if (!binary_) GTEST_SKIP() << "TESSALOOM_TEST_BINARY_DIR is not set (run through ctest)";
        // The resource module the build packs: effects, fire pictures, glyphs.
        tessaloom::testing::SetModuleFolder(std::string(binary_) + "/..");
    }
    void TearDown() override {
        if (binary_) tessaloom::testing::SetModuleFolder("");
    }

    // The document's only slide drawn at `width` x `height` in picture
    // position `position`, one frame at each of `times` (seconds); `look`
    // gets each frame from `firstLook` on read back.
    void Draw(const std::vector<uint8_t>& doc, UINT width, UINT height, int position, const std::vector<double>& times,
              const std::function<void(size_t, const Image&)>& look, size_t firstLook = 0) {
        D3DHarness harness(width, height);
        ASSERT_TRUE(harness.ok());
        CurrentDevice = harness.device;
        DS_ViewState view;
        DS_SetCurrentViewState(&view);
        {
            tessaloom::testing::SceneReadBack read(doc);
            DS_SlideShow_Light* root = read.root();
            ASSERT_NE(root, nullptr);
            for (auto& slide : root->slides) slide->Init();
            root->SetPicturePosition(position);
            for (size_t i = 0; i < times.size(); ++i) {
                root->FrameMove(times[i]);
                harness.device->BeginScene();
                root->Render();
                harness.device->EndScene();
                if (i >= firstLook) look(i, harness.ReadBackBuffer());
            }
            root->InvalidateDeviceObjects();
        }
        view.ReleaseDeviceObjects();
        DS_SetCurrentViewState(nullptr);
        CurrentDevice = nullptr;
    }

    // One frame at `time`.
    Image DrawOne(const std::vector<uint8_t>& doc, UINT width, UINT height, int position, double time) {
        Image out;
        Draw(doc, width, height, position, {time}, [&](size_t, const Image& i) { out = i; });
        return out;
    }

    const char* binary_ = nullptr;
};

struct Screen {
    UINT width, height;
};
constexpr Screen kScreens[] = {{1280, 800}, {1920, 1080}};

bool IsBrush(const EffectSpec& e) { return e.className == "DS_PatternBrush" || e.className == "DS_PatternBrushC"; }

// The brushes of a slide: each alone, and all of them together, over the
// slide's picture minus the picture alone; on a screen in the saver's
// picture position (the picture filling it), no repeat may show.  Shifts
// from 40 screen pixels (a flake or star is smaller) to where a third of the
// screen still overlaps (a repeat of less is no grid to the eye).
void ExpectNoRepeat(RenderedSlide& test, const std::string& file, const std::string& slide, double time,
                    const std::function<Image(const std::vector<uint8_t>&, UINT, UINT, int, double)>& draw) {
    SceneSpec scene;
    ASSERT_TRUE(ParseScene(ReadDemoScene(file), scene, nullptr));
    size_t brushes = 0;
    for (const SlideSpec& s : scene.slides)
        if (s.name == slide)
            for (const EffectSpec& e : s.effects) {
                brushes += IsBrush(e);
                if (IsBrush(e)) EXPECT_EQ(e.values.count("rotation"), 0u) << "a rotated brush tiles along other axes";
            }
    ASSERT_GT(brushes, 0u);
    for (const Screen& screen : kScreens) {
        const int step = screen.width > 1400 ? 3 : 2;
        const Image plain = draw(SlideDocument(file, slide, Only([](const EffectSpec&) { return false; })),
                                 screen.width, screen.height, DS_POS_FILL, time);
        auto check = [&](const Image& drawn, const std::string& what) {
            SCOPED_TRACE(slide + " at " + std::to_string(screen.width) + "x" + std::to_string(screen.height) + ", " +
                         what);
            drawn.WritePngIfAsked("Rendered_" + slide + "_" + std::to_string(screen.width) + "_" + what);
            const Grey g = Brighter(drawn, plain, step);
            double total = 0;
            for (float v : g.v) total += v;
            ASSERT_GT(total, 20.0) << "the brushes draw nothing";
            const Repeat r = StrongestRepeat(g, 40 / step);
            EXPECT_LT(r.strength, 0.5f) << "the picture repeats at a shift of (" << r.dx * step << ", " << r.dy * step
                                        << ") screen pixels, likeness " << r.strength;
        };
        check(draw(SlideDocument(file, slide, Only(IsBrush)), screen.width, screen.height, DS_POS_FILL, time), "all");
        for (size_t k = 0; k < brushes && brushes > 1; ++k) {
            size_t seen = 0;
            check(draw(SlideDocument(file, slide, Only([&seen, k](const EffectSpec& e) {
                           return IsBrush(e) && seen++ == k;
                       })),
                       screen.width, screen.height, DS_POS_FILL, time),
                  "brush" + std::to_string(k));
        }
    }
}

TEST_F(RenderedSlide, SnowfallRepeatsNowhereOnTheScreen) {
    ExpectNoRepeat(*this, "effects.scene", "Snowfall", 1.0,
                   [this](const std::vector<uint8_t>& d, UINT w, UINT h, int p, double t) { return DrawOne(d, w, h, p, t); });
}

TEST_F(RenderedSlide, TwinkleRepeatsNowhereOnTheScreen) {
    ExpectNoRepeat(*this, "effects.scene", "Twinkle", 1.0,
                   [this](const std::vector<uint8_t>& d, UINT w, UINT h, int p, double t) { return DrawOne(d, w, h, p, t); });
}

TEST_F(RenderedSlide, TheShowcaseStarsRepeatNowhereOnTheScreen) {
    ExpectNoRepeat(*this, "showcase.scene", "Code", 1.0,
                   [this](const std::vector<uint8_t>& d, UINT w, UINT h, int p, double t) { return DrawOne(d, w, h, p, t); });
}

// The showcase's fire, alone over its picture, in each picture position:
// in every frame the fire's bright part (a fifth of its brightest or more)
// is round at its sides and bottom.  Its two outermost columns and its
// lowest two rows hold few bright pixels: a fire cut off by its area's
// straight sides or flat bottom fills them.
TEST_F(RenderedSlide, TheShowcaseFireHasNoStraightSidesOrFlatBottom) {
    auto fire = [](const EffectSpec& e) { return e.className == "DS_FireFX"; };
    const std::vector<uint8_t> withFire = SlideDocument("showcase.scene", "Code", Only(fire));
    const std::vector<uint8_t> without = SlideDocument("showcase.scene", "Code", Only([](const EffectSpec&) { return false; }));
    for (int position : {DS_POS_STRETCH, DS_POS_FIT, DS_POS_FILL}) {
        const Image plain = DrawOne(without, 1280, 800, position, 1.0);
        std::vector<double> times;
        for (int i = 0; i < 6; ++i) times.push_back(1.0 + 0.37 * i);
        Draw(withFire, 1280, 800, position, times, [&](size_t i, const Image& frame) {
            SCOPED_TRACE("position " + std::to_string(position) + ", frame " + std::to_string(i));
            if (i == 0) frame.WritePngIfAsked("Rendered_CodeFire_position" + std::to_string(position));
            const Grey g = Brighter(frame, plain, 1);
            float most = 0;
            for (float v : g.v) most = std::max(most, v);
            ASSERT_GT(most, 0.3f) << "no fire";
            int left = g.width, right = -1, top = g.height, bottom = -1;
            for (int y = 0; y < g.height; ++y)
                for (int x = 0; x < g.width; ++x)
                    if (g.at(x, y) >= most * 0.2f) {
                        left = std::min(left, x), right = std::max(right, x);
                        top = std::min(top, y), bottom = std::max(bottom, y);
                    }
            const int w = right - left + 1, h = bottom - top + 1;
            ASSERT_GT(w, 10);
            ASSERT_GT(h, 10);
            auto bright = [&](int x0, int x1, int y0, int y1) {
                int n = 0;
                for (int y = y0; y <= y1; ++y)
                    for (int x = x0; x <= x1; ++x) n += g.at(x, y) >= most * 0.2f;
                return n;
            };
            EXPECT_LT(bright(left, left + 1, top, bottom), h * 2 / 4) << "a straight left side";
            EXPECT_LT(bright(right - 1, right, top, bottom), h * 2 / 4) << "a straight right side";
            EXPECT_LT(bright(left, right, bottom - 1, bottom), w * 2 * 2 / 5) << "a flat bottom";
        });
    }
}

// The rain's Dusk after 15 seconds of rain (at 30 frames a second; the
// rain moves a step a frame) on each screen: the sky above the ridges is
// warm (red over green over blue) and a sun stands out from it: the
// brightest spot of the frame (averaged over a twentieth of its height) at
// least half as bright again as the ring round it, above the ridges; the sun
// bright, the sky lit and the sun far brighter, and the ridges at the bottom
// dark with no bright glyph over them.
TEST_F(RenderedSlide, DuskShowsAWarmSkyAndASun) {
    const std::vector<uint8_t> doc = SlideDocument("rain.scene", "Dusk", nullptr);
    std::vector<double> times;
    for (int i = 0; i <= 450; ++i) times.push_back(i / 30.0);
    for (const Screen& screen : kScreens) {
        const int width = static_cast<int>(screen.width), height = static_cast<int>(screen.height);
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        Image last;
        Draw(doc, screen.width, screen.height, DS_POS_FILL, times, [&](size_t, const Image& frame) { last = frame; },
             times.size() - 1);
        ASSERT_EQ(last.width, screen.width);
        last.WritePngIfAsked("Rendered_Dusk_" + std::to_string(width));

        // The sky: the upper quarter, left of the middle (away from the sun).
        double r = 0, g = 0, b = 0;
        for (int y = 0; y < height / 4; ++y)
            for (int x = 0; x < width / 2; ++x) {
                const D3DCOLOR c = last.at(x, y);
                r += (c >> 16) & 255, g += (c >> 8) & 255, b += c & 255;
            }
        const double n = (height / 4) * (width / 2);
        r /= n, g /= n, b /= n;
        EXPECT_GT(r, 20.0) << "the sky is dark";
        EXPECT_GT(r, g * 1.2) << "the sky is not warm: " << r << " " << g << " " << b;
        EXPECT_GT(g, b) << "the sky is not warm: " << r << " " << g << " " << b;

        // The sun: the brightest spot of the frame and the ring round it.
        const int block = height / 20;
        Grey lum;
        lum.width = width;
        lum.height = height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) lum.v.push_back(Luma(last.at(x, y)));
        auto mean = [&](int cx, int cy, int inner, int outer) {
            double s = 0;
            int k = 0;
            for (int y = std::max(0, cy - outer); y <= std::min(height - 1, cy + outer); y += 2)
                for (int x = std::max(0, cx - outer); x <= std::min(width - 1, cx + outer); x += 2) {
                    const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
                    if (d2 >= inner * inner && d2 <= outer * outer) s += lum.at(x, y), ++k;
                }
            return k ? s / k : 0.0;
        };
        double best = -1;
        int sunX = 0, sunY = 0;
        for (int y = block; y < height - block; y += block / 3)
            for (int x = block; x < width - block; x += block / 3) {
                const double m = mean(x, y, 0, block);
                if (m > best) best = m, sunX = x, sunY = y;
            }
        const double ring = mean(sunX, sunY, block * 3, block * 5);
        EXPECT_GT(best, ring * 1.5) << "no sun stands out at (" << sunX << ", " << sunY << "): " << best
                                    << " against " << ring;
        EXPECT_LT(sunY, height * 3 / 5) << "the brightest spot is low on the ground";

        // Bright enough to be seen as a sunset: the sun glows, the sky is
        // lit, and the sun far outshines it (luma, 0 to 1).
        double sky = 0;
        for (int y = 0; y < height / 4; ++y)
            for (int x = 0; x < width / 2; ++x) sky += lum.at(x, y);
        sky /= n;
        EXPECT_GT(best, 0.35) << "the sun is dim";
        EXPECT_GT(sky, 0.15) << "the sky is dim";
        EXPECT_GE(best, sky * 1.8) << "the sun hardly outshines the sky: " << best << " against " << sky;

        // The ridges in the bottom eighth stay dark: dim glyphs there, and no
        // bright one over them.
        double ground = 0;
        int bright = 0;
        for (int y = height - height / 8; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                ground += lum.at(x, y);
                bright += lum.at(x, y) > 0.25f;
            }
        const double groundPixels = static_cast<double>(height / 8) * width;
        EXPECT_LT(ground / groundPixels, 0.03) << "the ridges are not dark";
        EXPECT_LT(bright, groundPixels * 0.001) << "bright glyphs over the dark ridges";
        std::printf("Dusk %dx%d: screen %.3f, sky %.3f, sun %.3f at (%d, %d), ground %.4f, bright over the ridges %.4f%%\n",
                    width, height, [&] {
                        double all = 0;
                        for (float v : lum.v) all += v;
                        return all / lum.v.size();
                    }(),
                    sky, best, sunX, sunY, ground / groundPixels, 100.0 * bright / groundPixels);
    }
}

}  // namespace
