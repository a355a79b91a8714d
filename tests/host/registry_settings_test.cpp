// The saver's registry settings: every value through the file, the adapter
// match, values of the wrong type or size, the picture-position cache, a
// damaged file and a write that fails half-way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "host/registry_settings.h"
#include "platform/win32/strings.h"
#include "tests/host/saver_test_support.h"

namespace fs = std::filesystem;

namespace {

const GUID kAdapterA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const GUID kAdapterB = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};

// Three monitors; the first and third have adapters 0 and 1.
struct SaverWithAdapters {
    TestSaver saver;
    // The records own the adapter objects, and saver.adapters only borrows raw pointers to them.
    std::unique_ptr<AdapterRecord> records[2];

    explicit SaverWithAdapters(GUID first = kAdapterA, GUID second = kAdapterB) {
        // The copy takes lstrlenW + 1 characters, so the terminating zero is copied too.
        std::copy(kSaverRegistryKey, kSaverRegistryKey + lstrlenW(kSaverRegistryKey) + 1, saver.registryKeyPath);
        saver.monitorCount = 3;
        saver.monitors[0].adapterIndex = 0;
        // An index of -1 marks a monitor with no adapter, so saving and loading skip it and no
        // "Screen 2" subkey is made.
        saver.monitors[1].adapterIndex = -1;
        saver.monitors[2].adapterIndex = 1;
        for (int i = 0; i < 2; ++i) {
            records[i] = std::make_unique<AdapterRecord>();
            records[i]->deviceIdentifier = i == 0 ? first : second;
            saver.adapters[i] = records[i].get();
        }
        saver.adapterCount = 2;
    }
    ~SaverWithAdapters() {
        // Clears the borrowed pointers, so that once the unique_ptrs free the records, the saver
        // holds no pointer to them.
        for (auto*& a : saver.adapters) a = nullptr;
    }
};

class RegistrySettings : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/tessaloom-settings-test.XXXXXX";
        // mkdtemp replaces the X's with a unique name, so each test gets an empty directory of its
        // own.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The variable must be set before ReloadRegistry so that the reload reads from the new
        // directory and not from an earlier test's.
        setenv("TESSALOOM_REGISTRY_DIR", dir_.c_str(), 1);
        tessaloom::test::ReloadRegistry();
        // The picture position is cached once per process (see
        // ThePicturePositionIsReadOncePerProcess), so a value cached by an earlier test would
        // otherwise carry over.
        tessaloom::host::ResetPicturePositionCache();
        std::copy(kSaverRegistryKey, kSaverRegistryKey + lstrlenW(kSaverRegistryKey) + 1, g_registryKeyPath);
    }
    void TearDown() override {
        // TearDown runs even after a failed assertion, so any write failure a test left armed is
        // replaced before the next test starts.
        tessaloom::test::FailNextRegistryWrite(-1, false);
        fs::remove_all(dir_);
    }

    // Opens the saver key for reading, or a subkey of it, closing the parent in that case; the
    // caller closes the handle returned.
    static HKEY Key(const char16_t* sub = nullptr) {
        HKEY key = nullptr, subKey = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kSaverRegistryKey, 0, KEY_READ, &key), ERROR_SUCCESS);
        if (!sub) return key;
        EXPECT_EQ(RegOpenKeyExW(key, sub, 0, KEY_READ, &subKey), ERROR_SUCCESS);
        RegCloseKey(key);
        return subKey;
    }
    // Writes a raw value of any type and size, which lets tests plant values the settings code
    // must refuse. When sub is null, subKey is the same handle as key, so only key is closed.
    static void Put(const char16_t* sub, const char16_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key, subKey;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSaverRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        subKey = key;
        if (sub) {
            ASSERT_EQ(RegCreateKeyExW(key, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &subKey, nullptr), ERROR_SUCCESS);
        }
        ASSERT_EQ(RegSetValueExW(subKey, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        if (sub) RegCloseKey(subKey);
        RegCloseKey(key);
    }
    // The size 4 is sizeof(DWORD).
    static void PutDword(const char16_t* sub, const char16_t* name, DWORD v) { Put(sub, name, REG_DWORD, &v, 4); }
    // Returns the whole registry backing file as text, so tests can check the exact lines written.
    std::string FileText() {
        std::ifstream in(tessaloom::test::RegistryFilePath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir_;
};

TEST_F(RegistrySettings, AFreshUserGetsTheKeysAndTheDefaults) {
    SaverWithAdapters s;
    // With no stored settings the load still succeeds and returns 0.
    EXPECT_EQ(LoadAppSettings(s.saver), 0);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velcrest\\Tessaloom Maker\\Screensaver", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    HKEY sub;
    EXPECT_EQ(RegOpenKeyExW(key, u"Screen 1", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    // Monitor 2 has adapterIndex -1, so no subkey is created for it.
    EXPECT_EQ(RegOpenKeyExW(key, u"Screen 2", 0, KEY_READ, &sub), ERROR_FILE_NOT_FOUND);  // no adapter there
    EXPECT_EQ(RegOpenKeyExW(key, u"Screen 3", 0, KEY_READ, &sub), ERROR_SUCCESS);
    RegCloseKey(sub);
    RegCloseKey(key);
    for (auto& a : s.records) {
        EXPECT_EQ(a->storedWidth, 0u);
        EXPECT_EQ(a->leaveBlack, 0);
        EXPECT_EQ(a->disableHardware, 0);
    }
    EXPECT_EQ(s.saver.reverseOrder, 0);
    EXPECT_EQ(LoadPicturePosition(), 2u);
    // The variables are preset because ReadRegistryDword leaves its target unchanged when no value
    // is taken; here 100 and 0 are expected to survive.
    DWORD volume = 100, mute = 0;
    ReadRegistryDword(&volume, kValueSoundVolume);
    ReadRegistryDword(&mute, kValueMuteSound);
    EXPECT_EQ(volume, 100u);
    EXPECT_EQ(mute, 0u);
}

TEST_F(RegistrySettings, EveryValueRoundTripsThroughTheFile) {
    {
        SaverWithAdapters s;
        s.saver.reverseOrder = 1;
        *s.records[0] = AdapterRecord{0, kAdapterA, 0, 0, 0, 0, 1280, 1024, 22, 0, 1, 0, nullptr};
        *s.records[1] = AdapterRecord{2, kAdapterB, 0, 0, 0, 0, 800, 600, 21, 1, 0, 0, nullptr};
        // By the checks below, the values after the identifier in the two initializers are width,
        // height and format, then leave-black and disable-hardware. Record 0 is 1280x1024, format
        // 22, with hardware disabled; record 1 is 800x600, format 21, left black.
        EXPECT_EQ(SaveAppSettings(s.saver), 0);
        EXPECT_EQ(SaveSoundVolume(35), ERROR_SUCCESS);
        EXPECT_EQ(SaveMuteSound(1), ERROR_SUCCESS);
        EXPECT_EQ(SavePicturePosition(1), ERROR_SUCCESS);
    }
    std::string file = FileText();
    // Record 1 serves monitor index 2, and subkeys are numbered from 1, so its settings go under
    // "Screen 3".
    EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Velcrest\\Tessaloom Maker\\Screensaver\\Screen 3]"), std::string::npos);
    EXPECT_NE(file.find("\"\\\"SoundVolume\\\"\"=dword:00000023"), std::string::npos) << file;
    EXPECT_NE(file.find("\"\\\"MuteSound\\\"\"=dword:00000001"), std::string::npos);
    EXPECT_NE(file.find("\"\\\"PicPos\\\"\"=dword:00000001"), std::string::npos);
    // AllScreensSame holds reverseOrder, which was set to 1.
    EXPECT_NE(file.find("\"AllScreensSame\"=dword:00000001"), std::string::npos);
    EXPECT_NE(file.find("\"Adapter ID\"=hex:11,11,11,11,22,22,33,33,01,02,03,04,05,06,07,08"), std::string::npos);

    // A new process reads them.
    tessaloom::test::ReloadRegistry();
    // Reloading the registry and resetting the cache together stand for a new process.
    tessaloom::host::ResetPicturePositionCache();
    SaverWithAdapters s;
    LoadAppSettings(s.saver);
    EXPECT_EQ(s.saver.reverseOrder, 1);
    EXPECT_EQ(s.records[0]->storedWidth, 1280u);
    EXPECT_EQ(s.records[0]->storedHeight, 1024u);
    EXPECT_EQ(s.records[0]->storedFormat, 22u);
    EXPECT_EQ(s.records[0]->disableHardware, 1);
    EXPECT_EQ(s.records[0]->leaveBlack, 0);
    EXPECT_EQ(s.records[1]->storedWidth, 800u);
    EXPECT_EQ(s.records[1]->leaveBlack, 1);
    EXPECT_EQ(s.records[1]->disableHardware, 0);
    DWORD volume = 100, mute = 0;
    ReadRegistryDword(&volume, kValueSoundVolume);
    ReadRegistryDword(&mute, kValueMuteSound);
    EXPECT_EQ(volume, 35u);
    EXPECT_EQ(mute, 1u);
    EXPECT_EQ(LoadPicturePosition(), 1u);
}

TEST_F(RegistrySettings, SettingsOfAnotherAdapterApplyOnlyLeaveBlack) {
    {
        SaverWithAdapters s(kAdapterA);
        *s.records[0] = AdapterRecord{0, kAdapterA, 0, 0, 0, 0, 1280, 1024, 22, 1, 1, 0, nullptr};
        SaveAppSettings(s.saver);
    }
    SaverWithAdapters s(kAdapterB);
    // The same "Screen 1" data is now read for an adapter whose identifier differs, so only
    // leaveBlack is applied.
    LoadAppSettings(s.saver);
    EXPECT_EQ(s.records[0]->leaveBlack, 1);
    EXPECT_EQ(s.records[0]->disableHardware, 0);
    EXPECT_EQ(s.records[0]->storedWidth, 0u);
    EXPECT_EQ(s.records[0]->storedFormat, 0u);
}

TEST_F(RegistrySettings, ASubkeyWithoutAdapterIdAppliesToAnyAdapter) {
    // No "Adapter ID" value is written here, so the subkey matches any adapter.
    PutDword(u"Screen 1", u"Width", 1600);
    PutDword(u"Screen 1", u"Height", 1200);
    PutDword(u"Screen 1", u"Format", 22);
    PutDword(u"Screen 1", u"Disable Hardware", 1);
    SaverWithAdapters s;
    LoadAppSettings(s.saver);
    EXPECT_EQ(s.records[0]->storedWidth, 1600u);
    EXPECT_EQ(s.records[0]->storedHeight, 1200u);
    EXPECT_EQ(s.records[0]->disableHardware, 1);
}

TEST_F(RegistrySettings, AValueOfAnotherTypeOrSizeIsNotTaken) {
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    };
    const std::vector<Case> cases = {
        {"2-byte dword", REG_DWORD, {0x40, 0x06}},
        {"8-byte dword", REG_DWORD, {0x40, 0x06, 0, 0, 0, 0, 0, 0}},
        {"4-byte binary", REG_BINARY, {0x40, 0x06, 0, 0}},
        {"string", REG_SZ, {'1', 0, 0, 0}},
        {"empty", REG_DWORD, {}},
    };
    for (const auto& c : cases) {
        // Each case starts over so that values planted by the previous case cannot satisfy this
        // one.
        tessaloom::test::ReloadRegistry();
        fs::remove(tessaloom::test::RegistryFilePath());
        Put(u"Screen 1", u"Width", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        Put(nullptr, u"\"SoundVolume\"", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        Put(nullptr, u"AllScreensSame", c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        SaverWithAdapters s;
        // 77 is a sentinel: a width taken from the planted value would replace it.
        s.records[0]->storedWidth = 77;
        s.saver.reverseOrder = 0;
        LoadAppSettings(s.saver);
        EXPECT_EQ(s.records[0]->storedWidth, 77u) << c.what;
        EXPECT_EQ(s.saver.reverseOrder, 0) << c.what;
        DWORD volume = 100;
        ReadRegistryDword(&volume, kValueSoundVolume);
        EXPECT_EQ(volume, 100u) << c.what;
    }
    // An adapter id of the wrong size counts as no id: the values apply.
    fs::remove(tessaloom::test::RegistryFilePath());
    tessaloom::test::ReloadRegistry();
    // Only 8 bytes, not a full 16-byte identifier, although they begin like kAdapterB. The
    // identifier is ignored, so the width applies to adapter A.
    const BYTE shortId[8] = {0x99, 0x99, 0x99, 0x99, 0x88, 0x88, 0x77, 0x77};
    Put(u"Screen 1", u"Adapter ID", REG_BINARY, shortId, 8);
    PutDword(u"Screen 1", u"Width", 640);
    SaverWithAdapters s;
    LoadAppSettings(s.saver);
    EXPECT_EQ(s.records[0]->storedWidth, 640u);
}

TEST_F(RegistrySettings, ThePicturePositionIsReadOncePerProcess) {
    PutDword(nullptr, u"\"PicPos\"", 0);
    EXPECT_EQ(LoadPicturePosition(), 0u);
    // This changes the stored value behind the cache, so the next load still returns the cached 0.
    WritePicturePosition(1);  // another writer after the first read
    EXPECT_EQ(LoadPicturePosition(), 0u);
    tessaloom::host::ResetPicturePositionCache();
    EXPECT_EQ(LoadPicturePosition(), 1u);
    // Saving before any read replaces the stored value at once.
    tessaloom::host::ResetPicturePositionCache();
    PutDword(nullptr, u"\"PicPos\"", 0);
    EXPECT_EQ(SavePicturePosition(7), ERROR_SUCCESS);  // stored as given
    // The raw stored value is 7, but LoadPicturePosition maps an out-of-range value to the default
    // 2.
    EXPECT_EQ(StoredPicturePosition(), 7u);
    EXPECT_EQ(LoadPicturePosition(), 2u) << "out of range: Fill";
}

// What could not be read or written is answered, not passed off as the
// defaults or as saved: a settings file that cannot be read fails the load,
// every read after it and every save; a write that fails fails the save,
// with the system's reason kept for the person.
TEST_F(RegistrySettings, ReadsAndSavesThatFailSaySo) {
    SaverWithAdapters s;
    s.records[0]->storedWidth = 800;
    // A directory at the file's path makes the read fail; the system reports this as "Is a
    // directory".
    fs::create_directories(tessaloom::test::RegistryFilePath());  // a folder where the file should be
    tessaloom::test::ReloadRegistry();
    // Captures the failure report so it stays out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(LoadAppSettings(s.saver), ERROR_CANTREAD);
    EXPECT_EQ(s.records[0]->storedWidth, 800u) << "the record keeps what it held";
    EXPECT_EQ(SettingsReadFailure(), ERROR_CANTREAD);
    EXPECT_EQ(SettingsFailureReason(true), u"Is a directory");
    // While the read failure stands, saves return the read error instead of writing.
    EXPECT_EQ(SaveAppSettings(s.saver), ERROR_CANTREAD);
    EXPECT_EQ(SaveSoundVolume(10), ERROR_CANTREAD);
    testing::internal::GetCapturedStderr();

    // Removing the directory and reloading clears the read failure, so the saves below start from
    // a working file.
    fs::remove_all(tessaloom::test::RegistryFilePath());
    tessaloom::test::ReloadRegistry();
    tessaloom::host::ResetPicturePositionCache();
    EXPECT_EQ(LoadAppSettings(s.saver), ERROR_SUCCESS);
    EXPECT_EQ(SettingsReadFailure(), ERROR_SUCCESS);
    EXPECT_EQ(SaveAppSettings(s.saver), ERROR_SUCCESS);
    testing::internal::CaptureStderr();
    tessaloom::test::FailNextRegistryWrite(10, false);
    s.records[0]->storedWidth = 1024;
    EXPECT_EQ(SaveAppSettings(s.saver), ERROR_WRITE_FAULT);
    EXPECT_EQ(SettingsFailureReason(false), u"No space left on device");
    tessaloom::test::FailNextRegistryWrite(10, false);
    EXPECT_EQ(SavePicturePosition(1), ERROR_WRITE_FAULT);
    testing::internal::GetCapturedStderr();
    // A save that succeeds clears the kept reason, leaving it empty.
    EXPECT_EQ(SaveMuteSound(1), ERROR_SUCCESS);
    EXPECT_EQ(SettingsFailureReason(false), u"");
}

TEST_F(RegistrySettings, ADamagedFileIsKeptAsideAndDefaultsApply) {
    {
        // The key name and the quoted value are never closed, so the file cannot be parsed.
        std::ofstream(tessaloom::test::RegistryFilePath()) << "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Velcrest\n\"x\n";
    }
    SaverWithAdapters s;
    s.records[0]->storedWidth = 0;
    testing::internal::CaptureStderr();
    LoadAppSettings(s.saver);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.records[0]->storedWidth, 0u);
    EXPECT_EQ(LoadPicturePosition(), 2u);
    int damaged = 0;
    // Counts the files in the test directory with ".damaged-" in their name; exactly one set-aside
    // copy is expected.
    for (auto& e : fs::directory_iterator(dir_)) damaged += e.path().filename().string().find(".damaged-") != std::string::npos;
    EXPECT_EQ(damaged, 1);
}

// One line of the saver's settings that does not read loses that value alone:
// the picture position, the sound values and the monitor's display settings
// around it are all read, also by the next process.
TEST_F(RegistrySettings, ADamagedLineLosesOnlyItself) {
    {
        // Only the MuteSound line is damaged: it has six hex digits where eight are needed. Width
        // 0x280 reads as 640, height 0x1e0 as 480, and volume 0x1e as 30.
        std::ofstream(tessaloom::test::RegistryFilePath())
            << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Velcrest\\Tessaloom Maker\\Screensaver]\n"
               "\"\\\"PicPos\\\"\"=dword:00000001\n"
               "\"\\\"SoundVolume\\\"\"=dword:0000001e\n"
               "\"\\\"MuteSound\\\"\"=dword:000001\n"  // short: the damaged line
               "\"AllScreensSame\"=dword:00000001\n"
               "\n[HKEY_CURRENT_USER\\Software\\Velcrest\\Tessaloom Maker\\Screensaver\\Screen 1]\n"
               "\"Width\"=dword:00000280\n\"Height\"=dword:000001e0\n";
    }
    // The second pass reloads what the first one left. Only the first pass reports the damage on
    // stderr; both passes read the same values.
    for (int process = 0; process < 2; ++process) {
        SCOPED_TRACE(process);
        tessaloom::test::ReloadRegistry();
        tessaloom::host::ResetPicturePositionCache();
        SaverWithAdapters s;
        testing::internal::CaptureStderr();
        LoadAppSettings(s.saver);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find("damaged") != std::string::npos, process == 0) << err;
        EXPECT_EQ(s.saver.reverseOrder, 1);
        EXPECT_EQ(s.records[0]->storedWidth, 640u);
        EXPECT_EQ(s.records[0]->storedHeight, 480u);
        EXPECT_EQ(LoadPicturePosition(), 1u);
        // 7 is a sentinel: mute keeps it because the damaged value is never taken.
        DWORD volume = 100, mute = 7;
        ReadRegistryDword(&volume, kValueSoundVolume);
        ReadRegistryDword(&mute, kValueMuteSound);
        EXPECT_EQ(volume, 30u);
        EXPECT_EQ(mute, 7u) << "the damaged value is not taken";
    }
}

TEST_F(RegistrySettings, SettingsSurviveAWriteThatFailsHalfWay) {
    SaveSoundVolume(50);
    SaveMuteSound(1);
    // Arms a write that fails part-way through.
    tessaloom::test::FailNextRegistryWrite(30, true);
    SaveSoundVolume(70);  // silent, as every registry failure
    tessaloom::test::ReloadRegistry();
    DWORD volume = 100, mute = 0;
    ReadRegistryDword(&volume, kValueSoundVolume);
    ReadRegistryDword(&mute, kValueMuteSound);
    // After a reload, the values saved before the failed write are still stored, and both entries
    // are intact.
    EXPECT_EQ(volume, 50u);
    EXPECT_EQ(mute, 1u);
    SaveSoundVolume(80);  // the next write works again
    tessaloom::test::ReloadRegistry();
    ReadRegistryDword(&volume, kValueSoundVolume);
    EXPECT_EQ(volume, 80u);
}

}  // namespace
