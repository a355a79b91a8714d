// Documents with many slides: a show read from a document builds only the
// slide it shows and the one after it, lets go of a slide after it leaves and
// builds it again when it comes back, so what its slides hold stays that of
// two slides however many there are, and the show still plays every slide
// with its own picture, through a device reset too.
//
// The documents are written field by field in the document's own layout and
// read as the loader reads a scene root: from the document's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/archive.h"
#include "document/archive_writer.h"
#include "layers/matrix_code_light.h"
#include "layers/ripple_mesh.h"
#include "layers/water_ring_light.h"
#include "platform/crt/rand.h"
#include "scene/slide_show.h"
#include "scene/sprites/sprite_array_obj.h"
#include "scene/view_2d.h"
#include "tests/layers/layer_fixture.h"
#include "tests/support/heap_bytes.h"

namespace {

using tessaloom::testing::Image;

// Slide i shows module picture kFirstPicture + i, PictureWidth(i) x
// kPictureHeight: each slide sets up a screen mapping of its own.
constexpr UINT kPictureHeight = 100;
constexpr int kFirstPicture = 100;
UINT PictureWidth(int i) { return 160 + 32 * static_cast<UINT>(i); }
constexpr int kGlyphStrip = 40;

void WriteLink(DS_IOF_W& w, const std::u16string& path, INT64 stamp) {
    w.WriteString(path);
    w.WriteInt64(stamp);
}

// The layer base over module picture `picture`, with the camera off.
void WriteLayerBase(DS_IOF_W& w, int picture) {
    WriteRecordHeader(w, u"DS_2D_Light", 3);
    WriteLink(w, u"common_res.dll", picture);
    WriteRecordHeader(w, u"DSM_Camera", 1);
    w.WriteLong(0);
    w.WriteUInt(120);
    w.WriteUInt(30);
}

void WriteGlyphRain(DS_IOF_W& w, int picture) {
    WriteRecordHeader(w, u"DS_MatrixCodeLight", 2);
    w.WriteUInt(4);   // cell size
    w.WriteUInt(20);  // density
    w.WriteUInt(10);  // change count
    w.WriteLong(0);   // flicker
    w.WriteLong(0);   // background: the picture
    w.WriteLong(2);   // mode
    w.WriteInt(0x0000FF00);
    w.WriteInt(0x00FFFFFF);
    w.WriteUInt(100);  // transparency: the glyphs fully transparent
    WriteLink(w, u"common_res.dll", kGlyphStrip);
    WriteLayerBase(w, picture);
}

void WriteWaterRings(DS_IOF_W& w, int picture) {
    WriteRecordHeader(w, u"DS_WaterRingLight", 2);
    for (UINT raw : {10u, 20u, 30u, 40u, 60u, 70u}) w.WriteUInt(raw);
    w.WriteUInt(0);    // drop rate: no drops
    w.WriteUInt(0);    // specular level
    w.WriteUInt(100);  // specular power
    w.WriteLong(0);    // capture mode
    WriteLayerBase(w, picture);
}

// A sparkle population of `count` over the whole picture, no picture of its own.
void WriteSparkles(DS_IOF_W& w, UINT count) {
    WriteRecordHeader(w, u"DS_SparkleConstructor", 1);
    WriteRecordHeader(w, u"DS_BaseSpriteProp", 6);
    WriteRecordHeader(w, u"DS_ViewObjCtrl", 2);
    for (INT v : {0, 160, 0, static_cast<INT>(kPictureHeight), 0, 0}) w.WriteInt(v);
    for (float f : {0.0f, 1.0f, 0.0f, 1.0f}) w.WriteFloat(f);
    w.WriteBool(false);
    w.WriteUInt(50);  // speed
    WriteRecordHeader(w, u"DS_ABObj_Constructor", 1);
    w.WriteString(u"sparkles");
    w.WriteUInt(count);
    w.WriteUInt(2);    // size
    w.WriteUInt(100);  // transparency: invisible
    w.WriteInt(0);     // additive
    w.WriteInt(0x00FFFFFF);
    for (float f : {0.0f, 0.0f, 1.0f, 1.0f, 1.0f}) w.WriteFloat(f);
    WriteLink(w, u"", 0);  // image
    WriteLink(w, u"", 0);  // mask
    w.WriteUInt(1);
    w.WriteFloat(0.0f);
    w.WriteUInt(1);
    w.WriteFloat(0.0f);
    w.WriteBool(false);
    for (int i = 0; i < 4; ++i) w.WriteInt(0);
}

enum class Kind { kGlyphRain, kWaterRings, kSprites };

// A root record of `slides` slides of one kind, times (1, 2, 1).
std::vector<BYTE> ShowRecord(Kind kind, int slides) {
    DS_IOF_W w;
    WriteRecordHeader(w, u"DS_SlideShow_Light", 1);
    w.WriteInt(slides);
    for (int i = 0; i < slides; ++i) {
        WriteRecordHeader(w, u"DS_SlideContainer", 1);
        w.WriteUInt(1);  // fade-in
        w.WriteUInt(1);  // fade-out
        w.WriteUInt(2);  // hold
        w.WriteInt(0);
        w.WriteString(u"slide " + std::u16string(1, static_cast<char16_t>(u'a' + i)));
        const int picture = kFirstPicture + i;
        if (kind == Kind::kGlyphRain) {
            WriteGlyphRain(w, picture);
        } else if (kind == Kind::kWaterRings) {
            WriteWaterRings(w, picture);
        } else {
            WriteLayerBase(w, picture);
        }
        w.WriteInt(kind == Kind::kSprites ? 1 : 0);
        if (kind == Kind::kSprites) WriteSparkles(w, 16384);
    }
    w.WriteInt(0);  // sounds
    return w.TakeBytes();
}

// What a slide's build made: glyph quads and cells, water cells, sprites.
size_t Held(const DS_SlideContainer& slide) {
    size_t n = 0;
    DS_2D_Light* layer = slide.mainLayer.Get();
    if (auto* rain = dynamic_cast<DS_MatrixCodeLight*>(layer)) {
        n += static_cast<size_t>(rain->quads.quadCount);
        if (rain->cursor && rain->cursor->grid) n += rain->cursor->grid->cells.size();
    }
    if (auto* rings = dynamic_cast<DS_WaterRingLight*>(layer))
        if (rings->ripples) n += rings->ripples->grid.size();
    for (const auto& instance : slide.instances)
        if (auto* sprites = dynamic_cast<DS_SpriteArrayObj*>(instance.Get())) n += sprites->records.size();
    return n;
}

// The picture colour of slide i: distinct, bright, opaque.
D3DCOLOR SlideColor(int i) {
    static const D3DCOLOR kColors[] = {0xFFE04020u, 0xFF20E040u, 0xFF4020E0u, 0xFFE0E020u,
                                       0xFF20E0E0u, 0xFFE020E0u, 0xFFF0A060u, 0xFF60A0F0u};
    return kColors[i % 8];
}

int Distance(D3DCOLOR a, D3DCOLOR b) {
    int d = 0;
    for (int shift = 0; shift < 24; shift += 8)
        d += std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
    return d;
}

// The slide whose picture colour is nearest `pixel`.
int NearestSlide(D3DCOLOR pixel, int slides) {
    int best = 0;
    for (int i = 1; i < slides; ++i)
        if (Distance(pixel, SlideColor(i)) < Distance(pixel, SlideColor(best))) best = i;
    return best;
}

class ManySlides : public tessaloom::testing::EffectFixture {
protected:
    // A square target: stretched, the pictures fill it; fitted, they would
    // leave bars at the top and the bottom.
    ManySlides() : EffectFixture(64, 64) {}
    void SetUp() override {
        EffectFixture::SetUp();
        crt::ResetRandForTests();
        AddPicture(kGlyphStrip, 8, 80, [](UINT, UINT) { return 0xFFFFFFFFu; });
    }
    void TearDown() override {
        root.reset();
        EffectFixture::TearDown();
    }

    // The show as the host has it after a load: read from the document's
    // bytes, every slide's Init, the picture position given.
    void Load(Kind kind, int slides) {
        for (int i = 0; i < slides; ++i) {
            const D3DCOLOR c = SlideColor(i);
            AddPicture(kFirstPicture + i, PictureWidth(i), kPictureHeight, [c](UINT, UINT) { return c; });
        }
        bytes = ShowRecord(kind, slides);
        ResourceBuffer buffer(bytes.data(), bytes.size());
        DS_DocumentReader reader(&buffer);
        root.reset(DS_SlideShow_Light::ReadNew(reader));
        ASSERT_EQ(buffer.Remaining(), 0u);
        for (auto& slide : root->slides) slide->Init();
        root->SetPicturePosition(DS_POS_STRETCH);
    }

    Image Frame(double time) {
        root->FrameMove(time);
        harness.device->BeginScene();
        root->Render();
        harness.device->EndScene();
        return harness.ReadBackBuffer();
    }

    int CurrentIndex() const {
        for (size_t i = 0; i < root->slides.size(); ++i)
            if (root->slides[i].Get() == root->currentSlide.Get()) return static_cast<int>(i);
        return -1;
    }
    int BuiltCount() const {
        int n = 0;
        for (const auto& slide : root->slides) n += slide->IsBuilt() ? 1 : 0;
        return n;
    }
    size_t HeldTotal() const {
        size_t n = 0;
        for (const auto& slide : root->slides) n += Held(*slide);
        return n;
    }

    std::vector<BYTE> bytes;
    std::unique_ptr<DS_SlideShow_Light> root;
};

// Each slide's cycle is 4 s (1 in, 2 held, 1 out); the first shows no
// fade-in, so slide k is current from 3 + 4 (k - 1) s to 3 + 4 k s and fully
// shown from one second after that.  Frames every half second through two
// rounds of the show: never more than two slides built, what they hold never
// more than two slides' worth, every slide shown with its own picture in its
// hold at the picture position the load gave, also when it comes back (built
// again), and a device reset midway.
TEST_F(ManySlides, TwoSlidesBuiltAtATimeAndEverySlideShown) {
    constexpr int kSlides = 6;
    struct Case {
        const char* name;
        Kind kind;
    } cases[] = {
        {"glyph rain", Kind::kGlyphRain},
        {"water rings", Kind::kWaterRings},
        {"16,384 sprites", Kind::kSprites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.kind, kSlides);
        ASSERT_TRUE(root);
        ASSERT_EQ(root->slides.size(), static_cast<size_t>(kSlides));
        EXPECT_EQ(BuiltCount(), 0) << "the load builds no slide";
        EXPECT_EQ(HeldTotal(), 0u);
        // An unbuilt slide keeps its record, not what was read from it.
        for (const auto& slide : root->slides) {
            EXPECT_TRUE(slide->KeepsRecord());
            EXPECT_FALSE(slide->mainLayer);
            EXPECT_TRUE(slide->prototypes.empty());
            EXPECT_TRUE(slide->instances.empty());
        }

        Frame(0.0);
        EXPECT_EQ(BuiltCount(), 2) << "the first slide and the one after it";
        EXPECT_TRUE(root->slides[0]->IsBuilt() && root->slides[1]->IsBuilt());
        EXPECT_GT(Held(*root->slides[0]), 0u) << "a built slide holds its grid or its sprites";
        EXPECT_GT(Held(*root->slides[1]), 0u);
        size_t perSlide = 0;  // the most one slide has held

        std::vector<int> shown;
        bool reset = false;
        for (int step = 1; step <= 2 * 4 * kSlides * 2; ++step) {
            const double t = 0.5 * step;
            if (!reset && t >= 20.0) {
                // A device reset midway: every built slide lets go of its
                // device objects, the current one makes them again.
                root->InvalidateDeviceObjects();
                root->RestoreDeviceObjects();
                reset = true;
            }
            Image image = Frame(t);
            ASSERT_LE(BuiltCount(), 2) << "at " << t << " s";
            for (const auto& slide : root->slides) perSlide = std::max(perSlide, Held(*slide));
            ASSERT_LE(HeldTotal(), 2 * perSlide) << "at " << t << " s";
            const int current = CurrentIndex();
            ASSERT_GE(current, 0);
            ASSERT_TRUE(root->currentSlide->IsBuilt());
            ASSERT_TRUE(root->slides[(current + 1) % kSlides]->IsBuilt()) << "the next slide is ready at " << t << " s";
            // The current slide's layer set the screen mapping up last.
            EXPECT_EQ(DS_ScreenMapping::Current().logicalWidth, static_cast<int>(PictureWidth(current))) << "at " << t << " s";
            // In the hold the slide's own picture fills the target, stretched
            // as the load asked: of the slides' colours, the pixels in the
            // middle and near the top are nearest the current slide's.
            const double into = t - root->startTime;
            if (into > 1.0 && into < 3.0) {
                EXPECT_EQ(NearestSlide(image.at(32, 32), kSlides), current) << "at " << t << " s";
                EXPECT_EQ(NearestSlide(image.at(32, 2), kSlides), current) << "at " << t << " s";
                if (shown.empty() || shown.back() != current) shown.push_back(current);
            }
        }
        // Two rounds: 0 1 2 3 4 5 0 1 2 3 4 5 (the last ones cut by the end).
        ASSERT_GE(shown.size(), static_cast<size_t>(kSlides + 2));
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i], static_cast<int>(i % kSlides)) << i;
        root.reset();
    }
}

// What an unbuilt slide costs: the heap bytes a show keeps per slide after
// reading a document of many slides, against the bytes of one slide's
// record.  It holds that record and its own fields (the slide object); the
// layer and the descriptions read from the record are not kept, so a layer
// far bigger than its record costs nothing until the slide is built.  A
// show written back gives the bytes it was read from.
TEST_F(ManySlides, AnUnbuiltSlideCostsAboutItsRecord) {
    constexpr int kSlides = 300;
    for (int i = 0; i < kSlides; ++i)
        AddPicture(kFirstPicture + i, 4, 4, [](UINT, UINT) { return 0xFF808080u; });
    struct Case {
        const char* name;
        Kind kind;
    } cases[] = {
        {"glyph rain", Kind::kGlyphRain},
        {"water rings", Kind::kWaterRings},
        {"layer and a population", Kind::kSprites},
    };
    // Beside the record: the slide object (its times and name, whose
    // parameters hold no list of controls until one is added, and the
    // pointers and flags of what a build makes), its place in the show's list
    // and the count block of its pointer: 261 bytes asked for here, in
    // three allocations.  A slide object twice that, or the layer and
    // descriptions of the smallest case (2,400 bytes), are far past it.
    constexpr size_t kBeside = 272 + 3 * tessaloom::testing::kBytesBesideAnAllocation;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BYTE> show = ShowRecord(c.kind, kSlides);
        const size_t recordBytes = show.size() / kSlides;  // the root's header and counts shared out
        const size_t before = tessaloom::testing::HeapBytesInUse();
        {
            ResourceBuffer buffer(show.data(), show.size());
            DS_DocumentReader reader(&buffer);
            root.reset(DS_SlideShow_Light::ReadNew(reader));
            ASSERT_EQ(buffer.Remaining(), 0u);
        }
        const size_t after = tessaloom::testing::HeapBytesInUse();
        ASSERT_TRUE(root);
        ASSERT_EQ(root->slides.size(), static_cast<size_t>(kSlides));
        const size_t perSlide = (after > before ? after - before : 0) / kSlides;
        EXPECT_LE(perSlide, recordBytes + kBeside) << "record " << recordBytes << " B";
        EXPECT_GE(perSlide, recordBytes) << "the record is kept";

        DS_IOF_W written;
        root->Write(written);
        EXPECT_EQ(written.TakeBytes(), show);
        root.reset();
    }
}

// Two slides: each is the other's next, so neither is ever let go: their
// run-time objects live through the whole show and carry their motion on,
// as when every slide was built at the load.
TEST_F(ManySlides, TwoSlidesStayBuilt) {
    Load(Kind::kSprites, 2);
    ASSERT_TRUE(root);
    Frame(0.0);
    ASSERT_EQ(BuiltCount(), 2);
    const DS_ABObj* objects[2] = {root->slides[0]->instances.at(0).Get(), root->slides[1]->instances.at(0).Get()};
    int changes = 0;
    DS_SlideContainer* last = root->currentSlide.Get();
    for (int step = 1; step <= 40; ++step) {
        Frame(0.5 * step);
        if (root->currentSlide.Get() != last) ++changes;
        last = root->currentSlide.Get();
        ASSERT_EQ(BuiltCount(), 2);
        ASSERT_EQ(root->slides[0]->instances.at(0).Get(), objects[0]);
        ASSERT_EQ(root->slides[1]->instances.at(0).Get(), objects[1]);
    }
    EXPECT_GE(changes, 4);
}

// A slide read on its own, not through a show's document, keeps no record:
// its Init builds it at once, as before.
TEST_F(ManySlides, SlideReadAloneIsBuiltByInit) {
    AddPicture(kFirstPicture, PictureWidth(0), kPictureHeight, [](UINT, UINT) { return 0xFF808080u; });
    const std::vector<BYTE> show = ShowRecord(Kind::kSprites, 1);
    ResourceBuffer buffer(show.data(), show.size());
    DS_DocumentReader reader(&buffer);
    ReadRecordHeader(reader);
    INT count = 0;
    reader.ReadInt(count);
    std::unique_ptr<DS_SlideContainer> slide(ReadSlideContainerByClassName(reader));
    ASSERT_TRUE(slide);
    EXPECT_FALSE(slide->KeepsRecord());
    slide->Init();
    EXPECT_TRUE(slide->IsBuilt());
    EXPECT_EQ(slide->instances.size(), 1u);
    EXPECT_TRUE(slide->prototypes.empty());
    slide->Release();  // nothing to read it again from: it stays built
    EXPECT_TRUE(slide->IsBuilt());
    EXPECT_EQ(slide->instances.size(), 1u);
}

}  // namespace
