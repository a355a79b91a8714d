// The document's one texture budget over the pictures made as slides are
// built: a population's inline frames, a module's picture sets and single
// pictures, a picture asked for one at a time (a falling piece's); the same
// picture made once; the same inline frames under the same link.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/archive_writer.h"
#include "document/res_manager.h"
#include "tests/support/res_fixture.h"
#include "tests/support/zero_png.h"

using namespace resfix;

namespace {

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A PNG of zeros whose header reads as width x height but whose compressed
// data is damaged from its start: it is counted at its full size from the
// header, and its decoding fails at the first row, so the test does not
// hold hundreds of megabytes.
std::vector<BYTE> DamagedPng(uint32_t width, uint32_t height) {
    std::vector<BYTE> png = zeropng::Make(width, height, 1);
    // signature (8), IHDR (25), then the first IDAT's length and type (8):
    // its data's first two bytes are the zlib header.
    EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
    png[41] = 0xFF;
    png[42] = 0xFF;
    return png;
}

// `n` pictures of 1 x 1, each of its own colour.
std::vector<DS_ResFileData> TinyFrames(int n) {
    std::vector<DS_ResFileData> frames;
    for (int i = 0; i < n; ++i) frames.push_back(Record(0, u"", u"C:\\tiny.tga", MakeTga(1, 1, static_cast<BYTE>(i))));
    return frames;
}

// Reads into `m` a manager's record holding one saved picture, under
// `name` and `stamp`, and nothing else.
void ReadSavedPicture(DS_DocResManager& m, const std::u16string& name, int64_t stamp, const DS_ResFileData& picture) {
    DS_IOF_W w;
    w.WriteUInt(1);  // saved images
    w.WriteString(name);
    w.WriteInt64(stamp);
    w.WriteUInt(1);
    w.WriteResFile(picture);
    w.WriteUInt(0);  // frame values
    w.WriteUInt(0);  // saved files
    w.WriteUInt(0);  // masks
    const std::vector<BYTE> bytes = w.TakeBytes();
    ResourceBuffer buffer(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> reader(&buffer);
    m.ReadFields(reader, 3);
}

class TextureBudgetTest : public ::testing::Test {
protected:
    FakeDevice device;
    FakeModules modules;

    void TearDown() override { EXPECT_EQ(device.liveTextures, 0); }
};

// Pictures made while slides are built count on top of what the document's
// saved pictures took.  Two pictures whose headers read 16384 x 4096 and
// 16384 x 4092 take 268,438,016 + 268,175,872 bytes of the 536,870,912,
// which leaves 257,024: 91 frames of 1 x 1 at 2,816 bytes each (256,256),
// not 92.  Every way keeps the first 91 of 95 and makes nothing more; the
// refusal is said once, naming the first picture left out.
TEST_F(TextureBudgetTest, EveryWayOfMakingPicturesKeepsWhatFitsTheOneBudget) {
    const uint64_t full = DS_PictureFrameBytes(16384, 4096) + DS_PictureFrameBytes(16384, 4092);
    ASSERT_EQ(full, 536613888u);
    ASSERT_EQ(kDocumentTextureBudget - full, 257024u);
    const std::u16string kStock = u"stock.dll";
    struct Way {
        const char* name;
        std::function<size_t(DS_DocResManager&, FakeModules&)> make;  // the pictures made, of 95 asked for
        const char* said;                                              // what the refusal names
    };
    const Way ways[] = {
        {"a population's inline frames",
         [](DS_DocResManager& m, FakeModules&) {
             DS_ImageFileLink link = m.AddImageSequence(std::vector<float>(95, 0.1f), TinyFrames(95));
             return m.Tables().imageCache.at(link.key).FrameCount();
         },
         "picture \"C:\\tiny.tga\""},
        {"a module's picture set",
         [&kStock](DS_DocResManager& m, FakeModules& modules) {
             modules.Add(kStock, 7, DS_ResourceType::DDS, PictureSet({}, TinyFrames(95)));
             return m.LoadDllImageSet(DS_ImageFileLink(7, kStock)).FrameCount();
         },
         "picture set \"stock.dll\" 7"},
        {"a module's single pictures",
         [&kStock](DS_DocResManager& m, FakeModules& modules) {
             size_t made = 0;
             for (int i = 0; i < 95; ++i) {
                 modules.Add(kStock, static_cast<WORD>(100 + i), DS_ResourceType::DDS,
                             MakeTga(1, 1, static_cast<BYTE>(i)));
                 if (m.GetImage(DS_ImageFileLink(100 + i, kStock)).GetFrame(0)) ++made;
             }
             return made;
         },
         "picture \"stock.dll\" 191"},
        {"pictures asked for one at a time",
         [](DS_DocResManager& m, FakeModules&) {
             size_t made = 0;
             for (const DS_ResFileData& frame : TinyFrames(95))
                 if (m.MakePicture(frame, "falling piece picture").texture) ++made;
             return made;
         },
         "falling piece picture"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        FakeModules fresh;
        device.textureCalls = 0;
        DS_DocResManager m;
        for (const auto& [w, h] : {std::pair<uint32_t, uint32_t>{16384, 4096}, {16384, 4092}})
            EXPECT_FALSE(m.MakePicture(Record(0, u"", u"C:\\big.png", DamagedPng(w, h)), "filler").texture);
        ASSERT_EQ(m.TextureBytes(), full);
        ::testing::internal::CaptureStderr();
        const size_t made = way.make(m, fresh);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(made, 91u);
        EXPECT_EQ(device.textureCalls, 2 + 91);  // the two fillers tried, and nothing past the budget
        EXPECT_EQ(m.TextureBytes(), full + 91 * 2816u);
        EXPECT_EQ(Occurrences(said, "takes its textures past 512 MB"), 1u) << said;
        EXPECT_EQ(Occurrences(said, std::string(way.said)), 1u) << said;
        EXPECT_NE(said.find("(1 x 1)"), std::string::npos) << said;
        // Asked again (the slide built again): nothing more is made or said.
        ::testing::internal::CaptureStderr();
        way.make(m, fresh);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(device.textureCalls, 2 + 91);
    }
}

// The saved pictures read with the document start the count.
TEST_F(TextureBudgetTest, TheSavedPicturesStartTheCount) {
    DS_DocResManager m;
    ReadSavedPicture(m, u"C:\\sky.tga", 5, Record(0, u"", u"C:\\sky.tga", MakeTga(8, 4)));
    EXPECT_EQ(m.TextureBytes(), 2560u + 64 * 4);
    m.MakePicture(Record(0, u"", u"C:\\leaf.tga", MakeTga(17, 1)), "leaf");
    EXPECT_EQ(m.TextureBytes(), 2560u + 64 * 4 + 2560 + 128 * 4);
}

// A module's picture made by the saved pictures counts once only, however
// often a build asks for it.
TEST_F(TextureBudgetTest, AModulePictureTheSavedOnesMadeIsCountedOnce) {
    modules.Add(u"common_res.dll", 9, DS_ResourceType::DDS, MakeTga(8, 4));
    DS_DocResManager m;
    ReadSavedPicture(m, u"common_res.dll", 9, Record(9, u"common_res.dll", u"", {}));
    ASSERT_EQ(device.textureCalls, 1);
    const uint64_t saved = m.TextureBytes();
    const DS_TextureInfo asked = m.MakePicture(Record(9, u"common_res.dll", u"", {}), "picture");
    EXPECT_EQ(asked.texture.Get(), m.Tables().imageCache.at(DS_LinkKey{u"common_res.dll", 9}).GetFrame(0));
    EXPECT_EQ(device.textureCalls, 1);
    EXPECT_EQ(m.TextureBytes(), saved);
}

// The same picture asked for again gives the texture made the first time,
// and is counted once: bytes under other paths, a module's picture set
// linked under many stamps with the same resource number.
TEST_F(TextureBudgetTest, TheSamePictureIsMadeOnce) {
    DS_DocResManager m;
    const DS_TextureInfo first = m.MakePicture(Record(0, u"", u"C:\\leaf.tga", MakeTga(8, 4, 1)), "leaf");
    const DS_TextureInfo again = m.MakePicture(Record(0, u"", u"D:\\other\\leaf2.tga", MakeTga(8, 4, 1)), "leaf");
    const DS_TextureInfo other = m.MakePicture(Record(0, u"", u"C:\\leaf.tga", MakeTga(8, 4, 2)), "leaf");
    ASSERT_TRUE(first.texture);
    EXPECT_EQ(again.texture.Get(), first.texture.Get());
    EXPECT_NE(other.texture.Get(), first.texture.Get());
    EXPECT_EQ(device.textureCalls, 2);
    EXPECT_EQ(m.TextureBytes(), 2 * (2560u + 64 * 4));

    // One stock set of three frames linked under 5,000 stamps whose low 16
    // bits are its number: one copy.
    modules.Add(u"stock.dll", 7, DS_ResourceType::DDS,
                PictureSet({0.5f}, {Record(0, u"", u"f.tga", MakeTga(4, 4, 3)), Record(0, u"", u"f.tga", MakeTga(4, 4, 4)),
                                    Record(0, u"", u"f.tga", MakeTga(4, 4, 5))}));
    const uint64_t before = m.TextureBytes();
    const DS_ImageSet* set = nullptr;
    for (INT64 k = 0; k < 5000; ++k) {
        const DS_ImageSet& got = m.LoadDllImageSet(DS_FileLink3(DS_LinkKey{u"stock.dll", 7 + k * 65536}));
        if (!set) set = &got;
        ASSERT_EQ(&got, set) << k;
    }
    EXPECT_EQ(set->FrameCount(), 3u);
    EXPECT_EQ(device.textureCalls, 2 + 3);
    EXPECT_EQ(m.TextureBytes(), before + 3 * (2560u + 64 * 4));
    EXPECT_EQ(m.Tables().imageCache.size(), 1u);
}

// A population's inline frames get the same link each time the same frames
// are handed over (each build of their slide reads its record again), so
// nothing is made twice; other frames or other frame values are another set.
TEST_F(TextureBudgetTest, TheSameInlineFramesKeepTheirLink) {
    DS_DocResManager m;
    const std::vector<float> values{0.25f, 0.5f, 0.75f};
    DS_LinkKey key;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const DS_ImageFileLink link = m.AddImageSequence(values, TinyFrames(3));
        if (round == 0) key = link.key;
        EXPECT_EQ(link.key, key);
        EXPECT_EQ(device.textureCalls, 3);
        EXPECT_EQ(m.Tables().imageCache.size(), 1u);
        EXPECT_EQ(m.Tables().allFiles.at(key).size(), 3u);
        EXPECT_EQ(m.TextureBytes(), 3 * (2560u + 64 * 4));
    }
    EXPECT_EQ(key.path, u"C:\\tiny.tga");
    EXPECT_GE(static_cast<uint64_t>(key.stamp), uint64_t{1} << 62);  // above file times and counters
    EXPECT_NE(m.AddImageSequence({0.25f, 0.5f, 1.0f}, TinyFrames(3)).key, key);
    EXPECT_NE(m.AddImageSequence(values, TinyFrames(4)).key, key);
    // A record of a module keeps the module's key.
    EXPECT_EQ(m.AddImageFile(Record(9, u"common_res.dll", u"", MakeTga(2, 2))).key,
              (DS_LinkKey{u"common_res.dll", 9}));
}

}  // namespace
