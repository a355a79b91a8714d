// The resource manager's document section: the tables each version carries,
// duplicates, frame values, hostile counts, and what reading leaves behind.
#include <gtest/gtest.h>

#include "document/archive_writer.h"
#include "document/guid_text.h"
#include "document/res_manager.h"
#include "tests/support/res_fixture.h"
#include "tests/support/zero_png.h"

using namespace resfix;

namespace {

// One entry of the images or files table: a key and its records, written as path, stamp, record
// count, then each record in order.
struct SavedImage {
    DS_LinkKey key;
    std::vector<DS_ResFileData> records;
};
// One entry of the frame-values table; the float count is written ahead of the floats, so it may
// differ from the frame count of the set with the same key.
struct FrameValues {
    DS_LinkKey key;
    std::vector<float> values;
};
// One mask-table entry, written only for versions other than 1 and 2; its bytes go out as a
// file-data blob.
struct Mask {
    GUID guid;
    std::vector<BYTE> dds;
};

// The section's tables as the writer puts them, for a given version.
struct Section {
    // Written first for every version, so every version's reader finds the images table at the
    // start of the section.
    std::vector<SavedImage> images;
    std::vector<FrameValues> values;
    std::vector<SavedImage> files;
    std::vector<Mask> masks;

    // Builds the section as counted tables in a fixed order: images, frame values, files, then
    // masks. Only version 1 drops the files table, and only versions 1 and 2 drop the masks.
    // Version 0 and versions above 3 therefore carry all four tables, as the version cases expect.
    std::vector<BYTE> Bytes(INT version) const {
        DS_IOF_W w;
        // The images and files tables share one layout, so one lambda writes both.
        auto list = [&](const std::vector<SavedImage>& t) {
            w.WriteUInt(static_cast<UINT>(t.size()));
            for (const auto& e : t) {
                w.WriteString(e.key.path);
                w.WriteInt64(e.key.stamp);
                w.WriteUInt(static_cast<UINT>(e.records.size()));
                for (const auto& r : e.records) w.WriteResFile(r);
            }
        };
        list(images);
        w.WriteUInt(static_cast<UINT>(values.size()));
        for (const auto& e : values) {
            w.WriteString(e.key.path);
            w.WriteInt64(e.key.stamp);
            w.WriteUInt(static_cast<UINT>(e.values.size()));
            for (float v : e.values) w.WriteFloat(v);
        }
        // Tests `!= 1` rather than `>= 2`, so version 0 also gets a files table.
        if (version != 1) list(files);
        if (version != 1 && version != 2) {
            w.WriteUInt(static_cast<UINT>(masks.size()));
            for (const auto& m : masks) {
                WriteGuid(w, m.guid);
                // Each mask carries this fixed name and a true flag ahead of its blob; no test
                // varies them.
                w.WriteString(u"mask");
                w.WriteBool(true);
                DS_FileData blob;
                blob.SetBytes(static_cast<DWORD>(m.dds.size()), m.dds.data());
                w.WriteFileData(blob);
            }
        }
        return w.TakeBytes();
    }
};

// Keys the masks in several tests; its text form is what the budget error names for a refused
// mask.
const GUID kMaskGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

// One entry in each table: an 8 x 4 picture with one frame value, a six-byte module file under
// stamp 63, and a 4 x 4 mask.
Section FullSection() {
    Section s;
    s.images.push_back({{u"C:\\pics\\sky.tga", 100}, {Record(0, u"", u"C:\\pics\\sky.tga", MakeTga(8, 4))}});
    s.values.push_back({{u"C:\\pics\\sky.tga", 100}, {0.5f}});
    s.files.push_back({{u"common_res.dll", 63}, {Record(63, u"common_res.dll", u"", {'e', 'f', 'f', 'e', 'c', 't'})}});
    s.masks.push_back({kMaskGuid, MakeTga(4, 4)});
    return s;
}

// TearDown runs after each test body, so managers made inside a test are already destroyed when
// the live counts are checked.
class ResManagerTest : public ::testing::Test {
protected:
    FakeDevice device;
    FakeModules modules;

    // Every texture the tables held is released with its manager.
    void TearDown() override {
        EXPECT_EQ(device.liveTextures, 0);
        EXPECT_EQ(device.liveBuffers, 0);
    }

    // Reads one section at the given version. If `left` is given, it receives the bytes the reader
    // did not consume, so a test can show the section was read exactly to its end. ReadFields
    // errors such as DS_LoadError reach the caller.
    std::unique_ptr<DS_DocResManager> Read(const std::vector<BYTE>& bytes, INT version, size_t* left = nullptr) {
        ResourceBuffer buffer(bytes.data(), bytes.size());
        DS_IOF_R<ResourceBuffer> reader(&buffer);
        auto m = std::make_unique<DS_DocResManager>();
        m->ReadFields(reader, version);
        if (left) *left = buffer.Remaining();
        return m;
    }
};

// Reading fills the in-memory caches (imageCache, allFiles, guidTextures) and leaves the tables
// used for saving (savedImages, guidData) empty. Versions 0 and 7 behave like version 3.
TEST_F(ResManagerTest, EachVersionReadsItsTablesAndEndsExactly) {
    struct Case {
        INT version;
        bool files;
        bool masks;
    };
    const Case cases[] = {{1, false, false}, {2, true, false}, {3, true, true}, {7, true, true}, {0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<BYTE> bytes = FullSection().Bytes(c.version);
        // Starts non-zero so that a Read which never set it could not pass.
        size_t left = 99;
        auto m = Read(bytes, c.version, &left);
        EXPECT_EQ(left, 0u);
        const DS_DocResTables& t = m->Tables();
        EXPECT_TRUE(t.savedImages.empty());
        EXPECT_TRUE(t.guidData.empty());
        ASSERT_EQ(t.imageCache.count({u"C:\\pics\\sky.tga", 100}), 1u);
        const DS_ImageSet& set = t.imageCache.at({u"C:\\pics\\sky.tga", 100});
        EXPECT_EQ(set.FrameCount(), 1u);
        EXPECT_NE(set.GetFrame(0), nullptr);
        EXPECT_EQ(set.width, 8u);
        EXPECT_EQ(set.height, 4u);
        EXPECT_FLOAT_EQ(set.aspect, 0.5f);
        EXPECT_TRUE(set.FrameValues().empty()) << "a single frame keeps no frame values";
        EXPECT_EQ(t.savedFiles.size(), c.files ? 1u : 0u);
        EXPECT_EQ(t.allFiles.count({u"common_res.dll", 63}), c.files ? 1u : 0u);
        EXPECT_EQ(t.guidTextures.size(), c.masks ? 1u : 0u);
    }
}

// Duplicates are dropped in favour of the first entry. The 16-wide picture and the 32-wide mask
// are never made, and the files entry that reuses the picture's key does not replace the picture's
// record in allFiles. That leaves two texture calls: the first picture and the first mask.
TEST_F(ResManagerTest, DuplicateKeysKeepTheFirstEntry) {
    Section s;
    DS_LinkKey key{u"p.tga", 1};
    s.images.push_back({key, {Record(0, u"", u"p.tga", MakeTga(2, 2))}});
    s.images.push_back({key, {Record(0, u"", u"p.tga", MakeTga(16, 2))}});
    s.files.push_back({key, {Record(0, u"", u"other", {1, 2, 3})}});  // a picture's key in the files table
    s.masks.push_back({kMaskGuid, MakeTga(2, 2)});
    s.masks.push_back({kMaskGuid, MakeTga(32, 2)});
    // Non-zero start, so only an exact read passes.
    size_t left = 1;
    auto m = Read(s.Bytes(3), 3, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(m->Tables().imageCache.at(key).width, 2u);
    ASSERT_EQ(m->Tables().allFiles.at(key).size(), 1u);
    EXPECT_EQ(m->Tables().allFiles.at(key)[0].path, u"p.tga") << "the picture's records stay in all files";
    EXPECT_EQ(FakeDevice::Of(m->Tables().guidTextures.at(kMaskGuid).Get())->width, 2u);
    EXPECT_EQ(device.textureCalls, 2) << "dropped duplicates are not made into textures";
}

// Frame values are kept only for sets of two or more frames, and are kept whole even when their
// count differs from the frame count. The valued set keeps four values for three frames:
// GetFrameValue(2) gives the third value, 3.0. GetFrame(3) is still null. A set with no values
// returns the given default, -1.
TEST_F(ResManagerTest, FrameValuesFollowFramesOfTwoOrMore) {
    Section s;
    DS_LinkKey three{u"three", 1}, one{u"one", 1}, threeValued{u"valued", 1};
    auto frames = [](int n) {
        std::vector<DS_ResFileData> r;
        // Widths run 2, 3, 4, so a three-frame set whose width reads 4 took its size from the last
        // frame.
        for (int i = 0; i < n; ++i) r.push_back(Record(0, u"", u"f.tga", MakeTga(static_cast<uint16_t>(2 + i), 2)));
        return r;
    };
    s.images = {{three, frames(3)}, {one, frames(1)}, {threeValued, frames(3)}};
    s.values = {{one, {9.0f}}, {threeValued, {1.0f, 2.0f, 3.0f, 4.0f}}};
    auto m = Read(s.Bytes(3), 3);
    const auto& cache = m->Tables().imageCache;
    EXPECT_EQ(cache.at(three).FrameCount(), 3u);
    EXPECT_TRUE(cache.at(three).FrameValues().empty());
    EXPECT_EQ(cache.at(three).width, 4u) << "the set takes the last frame's size";
    EXPECT_TRUE(cache.at(one).FrameValues().empty());
    const DS_ImageSet& valued = cache.at(threeValued);
    EXPECT_EQ(valued.FrameValues().size(), 4u) << "values and frames are counted apart";
    EXPECT_FLOAT_EQ(valued.GetFrameValue(2), 3.0f);
    EXPECT_FLOAT_EQ(cache.at(three).GetFrameValue(2, -1.0f), -1.0f);
    EXPECT_EQ(valued.GetFrame(3), nullptr);
}

// A record that does not decode still takes its frame slot, as a null frame, and the set goes on
// to decode the next record.
TEST_F(ResManagerTest, UndecodablePictureLeavesAnEmptyFrame) {
    Section s;
    s.images.push_back({{u"bad", 1}, {Record(0, u"", u"bad.tga", {1, 2, 3}), Record(0, u"", u"x", MakeTga(4, 8))}});
    auto m = Read(s.Bytes(3), 3);
    const DS_ImageSet& set = m->Tables().imageCache.at({u"bad", 1});
    EXPECT_EQ(set.FrameCount(), 2u);
    EXPECT_EQ(set.GetFrame(0), nullptr);
    EXPECT_NE(set.GetFrame(1), nullptr);
}

// What a frame counts against the document's 512 MB: 2,560 bytes of objects,
// and its pixels at four bytes with rows padded to 64 bytes and the height
// to 4 rows.
TEST(PictureFrameBytes, ObjectsAndPaddedPixels) {
    // Example: 17 x 1 is 68 bytes of row, padded to 128. One row is padded to 4 rows, giving 512
    // bytes; with 2,560 of objects that is 3,072. For 8 x 9, 32 bytes pad to 64 and 9 rows pad to
    // 12: 768 + 2,560.
    struct Case {
        UINT width, height;
        uint64_t bytes;
    };
    const Case cases[] = {
        {1, 1, 2560 + 64 * 4},       // the smallest picture: 2,816
        {16, 1, 2560 + 64 * 4},      // a row of 64 bytes exactly
        {17, 1, 2560 + 128 * 4},     // one pixel more: a second 64 bytes
        {8, 8, 2560 + 64 * 8},       // 8 rows, a multiple of 4
        {8, 9, 2560 + 64 * 12},      // 9 rows padded to 12
        {0, 0, 2560},                // no pixels: the objects alone
        {16384, 4096, 2560 + 65536ull * 4096},
        {16384, 16384, 2560 + 65536ull * 16384},
    };
    for (const Case& c : cases) EXPECT_EQ(DS_PictureFrameBytes(c.width, c.height), c.bytes) << c.width << " x " << c.height;
}

// The pictures of one document may take 512 MB of textures together, each
// frame counted with its objects (DS_PictureFrameBytes).  Two PNG files of
// zeros (about 200 KB each), 16384 x 4096 and 16384 x 4092, take
// 268,438,016 + 268,175,872 bytes, which leaves 257,024: 91 frames of 1 x 1
// at 2,816 bytes each, though their pixels are only 4 bytes.  One frame
// more fails the load with the load error naming the picture that went past
// it, before any picture is decoded.  Masks count too.
TEST_F(ResManagerTest, PicturesPastTheDocumentsTextureBudgetFailTheLoad) {
    // The encoded file stays under 400 KB, so the budget must be charged from the header's
    // dimensions, not from the file's size.
    const std::vector<BYTE> big = zeropng::Make(16384, 4096, 1);
    EXPECT_LT(big.size(), 400u * 1024);
    Section s;
    // Same path under two stamps, so both are separate entries and both are charged.
    s.images.push_back({{u"C:\\big.png", 0}, {Record(0, u"", u"C:\\big.png", big)}});
    s.images.push_back({{u"C:\\big.png", 1}, {Record(0, u"", u"C:\\big.png", zeropng::Make(16384, 4092, 1))}});
    // 91 frames of 1 x 1 in one set.
    SavedImage tiny{{u"C:\\tiny.tga", 9}, {}};
    // 257,024 / 2,816 = 91.27, so exactly 91 of these frames fit.
    for (int i = 0; i < 91; ++i) tiny.records.push_back(Record(0, u"", u"C:\\tiny.tga", MakeTga(1, 1)));
    s.images.push_back(tiny);
    // Expects the read to throw DS_LoadError with the budget code and a message naming the picture
    // or mask that went past; a read that returns counts as a failure.
    auto fails = [&](const Section& section, const std::string& named) {
        try {
            Read(section.Bytes(3), 3);
            ADD_FAILURE() << "the load did not fail";
        } catch (const DS_LoadError& e) {
            EXPECT_EQ(e.Code(), 0x8200000Bu);
            EXPECT_NE(std::string(e.what()).find(named), std::string::npos) << e.what();
        }
    };
    Section past = s;
    // A 92nd frame needs 92 x 2,816 = 259,072 bytes, past the 257,024 left.
    past.images.back().records.push_back(Record(0, u"", u"C:\\tiny.tga", MakeTga(1, 1)));
    fails(past, "picture \"C:\\tiny.tga\" 9 (1 x 1)");
    EXPECT_EQ(device.textureCalls, 0);  // refused before decoding
    Section mask = s;
    // The 91 frames fit, so the mask is what goes past. The pictures are decoded before the mask
    // is refused, which the next texture-call count shows.
    mask.masks.push_back({kMaskGuid, MakeTga(1, 1)});
    fails(mask, "mask {12345678-9ABC-DEF0-0102-030405060708}");
    EXPECT_EQ(device.textureCalls, 2 + 91);  // the pictures within the budget were made
    // A frame whose picture does not read still counts its objects.
    Section unreadable = s;
    // Even if the bad record is charged only its 2,560 bytes of objects, 256,256 + 2,560 = 258,816
    // exceeds 257,024, so the load fails and names the frame as not readable.
    unreadable.images.back().records.push_back(Record(0, u"", u"C:\\tiny.tga", {1, 2, 3}));
    fails(unreadable, "picture \"C:\\tiny.tga\" 9 (not readable)");
}

// Resumes the search one character after each match, so overlapping matches are counted too.
size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// One picture set makes at most 4,096 frames: a set stored with more keeps
// its first 4,096 (with their frame values) and the load says so once on
// stderr, however many sets were cut.
TEST_F(ResManagerTest, APictureSetKeepsItsFirst4096Frames) {
    // Each frame is shaded with its index, cast to BYTE, so the last kept frame can be identified.
    // The expected shade uses the same cast, so wrapping past 255 matches on both sides.
    auto frames = [](size_t n) {
        std::vector<DS_ResFileData> r;
        for (size_t i = 0; i < n; ++i) r.push_back(Record(0, u"", u"f.tga", MakeTga(1, 1, static_cast<BYTE>(i))));
        return r;
    };
    struct Case {
        const char* name;
        std::vector<size_t> stored;  // frames of each set
        std::vector<size_t> made;
        const char* note;  // the first cut set as stderr names it, or null
    };
    // Exactly 4,096 frames is within the bound and prints nothing. With several sets cut, only the
    // first cut set is named, and the shared prefix appears once.
    const Case cases[] = {
        {"4,096 frames", {4096}, {4096}, nullptr},
        {"4,097 frames", {4097}, {4096}, "picture \"f.tga\" 0 has 4097 frames"},
        {"two sets past the bound, one within", {5000, 2, 4100}, {4096, 2, 4096},
         "picture \"f.tga\" 0 has 5000 frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Section s;
        for (size_t i = 0; i < c.stored.size(); ++i) {
            const DS_LinkKey key{u"f.tga", static_cast<INT64>(i)};
            s.images.push_back({key, frames(c.stored[i])});
            // One value per stored frame, so the check shows values are cut along with frames.
            s.values.push_back({key, std::vector<float>(c.stored[i], 0.25f)});
        }
        ::testing::internal::CaptureStderr();
        auto m = Read(s.Bytes(3), 3);
        const std::string said = ::testing::internal::GetCapturedStderr();
        for (size_t i = 0; i < c.stored.size(); ++i) {
            const DS_LinkKey key{u"f.tga", static_cast<INT64>(i)};
            const DS_ImageSet& set = m->Tables().imageCache.at(key);
            EXPECT_EQ(set.FrameCount(), c.made[i]);
            EXPECT_EQ(set.FrameValues().size(), c.made[i]);
            EXPECT_EQ(m->Tables().allFiles.at(key).size(), c.made[i]);
            // The frames kept are the first ones, in order.
            EXPECT_EQ(FakeDevice::Of(set.GetFrame(c.made[i] - 1))->shade, static_cast<BYTE>(c.made[i] - 1));
        }
        if (c.note) {
            EXPECT_EQ(Occurrences(said, "tessaloom: the document's "), 1u) << said;
            EXPECT_EQ(Occurrences(said, std::string(c.note) + ", past the 4096 one picture set may make; the first "
                                                              "4096 are kept\n"),
                      1u)
                << said;
        } else {
            EXPECT_EQ(said, "");
        }
    }
    // A version-1 population's inline frames are held to the same bound.
    DS_DocResManager m;
    ::testing::internal::CaptureStderr();
    // The 4,097 inline frames and their values go through the same bound; the message names the
    // stored count once.
    DS_ImageFileLink link = m.AddImageSequence(std::vector<float>(4097, 0.5f), frames(4097));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.Tables().imageCache.at(link.key).FrameCount(), 4096u);
    EXPECT_EQ(m.Tables().imageCache.at(link.key).FrameValues().size(), 4096u);
    EXPECT_EQ(m.Tables().allFiles.at(link.key).size(), 4096u);
    EXPECT_EQ(Occurrences(said, "has 4097 frames"), 1u) << said;
}

// Each input claims more entries than its bytes hold, or holds nothing at all. Every case must
// throw DS_LoadError with the budget code instead of reading on.
TEST_F(ResManagerTest, HostileCountsFailBeforeAllocating) {
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
    };
    auto uintBytes = [](std::initializer_list<UINT> values) {
        DS_IOF_W w;
        for (UINT v : values) w.WriteUInt(v);
        return w.TakeBytes();
    };
    // One images entry whose record count, 0xFFFFFFF0, has no records behind it.
    DS_IOF_W entry;
    entry.WriteUInt(1);
    entry.WriteString(u"p");
    entry.WriteInt64(0);
    entry.WriteUInt(0xFFFFFFF0u);  // per-entry record count
    // An empty images table, then one frame-values entry whose float count is written as -1.
    DS_IOF_W values;
    values.WriteUInt(0);
    values.WriteUInt(1);
    values.WriteString(u"p");
    values.WriteInt64(0);
    values.WriteInt(-1);  // per-entry float count, negative
    std::vector<Case> cases = {
        {"table count all ones", uintBytes({0xFFFFFFFFu})},
        {"negative table count", uintBytes({0x80000000u, 0, 0, 0})},
        {"per-entry record count", entry.TakeBytes()},
        {"negative float count", values.TakeBytes()},
        {"nothing at all", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            Read(c.bytes, 3);
            ADD_FAILURE() << "read succeeded";
        } catch (const DS_LoadError& e) {
            EXPECT_EQ(e.Code(), 0x8200000Bu);
        }
    }
}

// Asking for an unknown GUID returns an empty texture but inserts a slot for it, so the table
// grows by one.
TEST_F(ResManagerTest, UnknownGuidGivesAnEmptySlot) {
    DS_DocResManager m;
    GUID unknown = {1, 2, 3, {4}};
    EXPECT_FALSE(m.GetGuidTexture(unknown));
    EXPECT_EQ(m.Tables().guidTextures.count(unknown), 1u);
}

// RefreshGuidData returns true for both masks, but only the mask holding a texture gets a guidData
// entry, stored under its own GUID.
TEST_F(ResManagerTest, SaveStepsFillTheWrittenTables) {
    DS_DocResManager m;
    // A mask with a texture is saved as a DDS file; one without is left alone.
    m.GetGuidTexture(kMaskGuid) = CreateTextureInfoFromMemory(MakeTga(2, 2).data(), 18 + 12).texture;
    GUID bare = {7, 7, 7, {7}};
    m.GetGuidTexture(bare);
    EXPECT_TRUE(m.RefreshGuidData(kMaskGuid));
    EXPECT_TRUE(m.RefreshGuidData(bare));
    ASSERT_EQ(m.Tables().guidData.size(), 1u);
    EXPECT_EQ(m.Tables().guidData.at(kMaskGuid).file.GetSize(), 4u);
    EXPECT_EQ(std::memcmp(&m.Tables().guidData.at(kMaskGuid).guid, &kMaskGuid, sizeof(GUID)), 0);

    // A picture link with frames travels with its records and values; an empty path does nothing.
    DS_ImageFileLink seq = m.AddImageSequence({0.25f, 0.5f}, {Record(0, u"", u"a", MakeTga(2, 2)),
                                                             Record(0, u"", u"a", MakeTga(2, 2))});
    // Preparing a framed link copies its two records into savedImages and its two values into
    // frameValues. A default link returns true and adds nothing, so savedImages keeps one entry.
    EXPECT_TRUE(m.PrepareLinkForSave(seq));
    EXPECT_TRUE(m.PrepareLinkForSave(DS_ImageFileLink()));
    EXPECT_EQ(m.Tables().savedImages.at(seq.key).size(), 2u);
    EXPECT_EQ(m.Tables().frameValues.at(seq.key).size(), 2u);
    EXPECT_EQ(m.Tables().savedImages.size(), 1u);
}

// A module resource that is missing still leaves an entry in effectCache, holding null. Lost and
// reset reach the good effect exactly once each and skip the null one.
TEST_F(ResManagerTest, LostAndResetSkipEffectsThatFailed) {
    modules.Add(u"common_res.dll", 76, DS_ResourceType::RCData, {'e', 'f', 'f', 'e', 'c', 't'});
    DS_DocResManager m;
    ID3DXEffect* good = m.GetEffect(DS_HLSLEffectFile(76, u"common_res.dll"));
    ID3DXEffect* missing = m.GetEffect(DS_HLSLEffectFile(75, u"common_res.dll"));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(m.Tables().effectCache.size(), 2u);
    m.OnLostDevice();
    m.OnResetDevice();
    EXPECT_EQ(FakeDevice::Of(good)->lost, 1);
    EXPECT_EQ(FakeDevice::Of(good)->reset, 1);
    device.ReleaseEffect(good);
}

// The cache holder follows the most recently constructed manager, and SetCurrentDocResManager
// moves it. Destroying the current manager clears the current manager, the holder and the link
// file store, even though `second` is still alive.
TEST_F(ResManagerTest, ConstructionAndCurrencyMoveTheCacheHolder) {
    auto first = std::make_unique<DS_DocResManager>();
    EXPECT_EQ(GetResCacheHolder(), &first->CacheHolder());
    auto second = std::make_unique<DS_DocResManager>();
    EXPECT_EQ(GetResCacheHolder(), &second->CacheHolder());
    SetCurrentDocResManager(first.get());
    EXPECT_EQ(GetResCacheHolder(), &first->CacheHolder());
    EXPECT_EQ(GetCurrentDocResManager(), first.get());
    first.reset();
    EXPECT_EQ(GetCurrentDocResManager(), nullptr) << "a destroyed manager does not stay current";
    EXPECT_EQ(GetResCacheHolder(), nullptr);
    EXPECT_EQ(GetCurrentLinkFileStore(), nullptr);
}

// Round trip through Write. The picture travels because its link was prepared; the module file
// travels because WriteFileLink ran while `source` was current. The masks read from the section
// never reached guidData, so none are written.
TEST_F(ResManagerTest, WrittenSectionReadsBackTheSavedLinks) {
    size_t left = 1;
    auto source = Read(FullSection().Bytes(3), 3, &left);
    SetCurrentDocResManager(source.get());
    // A saved picture travels once its link is prepared; a file once its link is written.
    DS_ImageFileLink sky(DS_LinkKey{u"C:\\pics\\sky.tga", 100});
    EXPECT_TRUE(source->PrepareLinkForSave(sky));
    DS_IOF_W w;
    // Written ahead of the manager's record, so the reader must consume this link before the
    // record header.
    WriteFileLink(w, DS_HLSLEffectFile(63, u"common_res.dll"));
    source->Write(w);
    std::vector<BYTE> bytes = w.TakeBytes();

    ResourceBuffer buffer(bytes.data(), bytes.size());
    DS_IOF_R<ResourceBuffer> reader(&buffer);
    DS_FileLink3 link;
    ReadFileLink(reader, link);
    std::u16string name;
    // Returns the record's version and fills in its name; ReadFields then needs that same version
    // to read the fields in order.
    INT version = ReadRecordHeader(reader, &name);
    EXPECT_EQ(name, u"DS_DocResManager");
    EXPECT_EQ(version, 3);
    DS_DocResManager copy;
    copy.ReadFields(reader, version);
    EXPECT_EQ(buffer.Remaining(), 0u);
    EXPECT_EQ(copy.Tables().imageCache.at(sky.key).width, 8u);
    EXPECT_EQ(copy.Tables().allFiles.at({u"common_res.dll", 63}).at(0).GetSize(), 6u);
    EXPECT_EQ(copy.Tables().guidTextures.size(), 0u) << "the masks were not part of the written section";
    // Clears the current manager so it does not point at `source` after the test.
    SetCurrentDocResManager(nullptr);
}

}  // namespace
