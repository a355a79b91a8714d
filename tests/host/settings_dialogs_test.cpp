// The settings, display settings and sound settings dialogs, run from the
// saver's own templates on the headless dialog view: the controls each
// dialog opens with for a given registry and adapter table, what every
// command does to the adapter records and the registry, and the nesting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/browser_link.h"
#include "host/registry_settings.h"
#include "host/scene_saver.h"
#include "platform/win32/dialog_hooks.h"
#include "platform/win32/resources_hooks.h"
#include "platform/win32/strings.h"
#include "platform/win32/test_hooks.h"
#include "platform/win32/windows.h"
#include "resources/resource.h"
#include "tests/support/arg_record.h"
#include "tests/support/saver_resources.h"

namespace fs = std::filesystem;
using tessaloom::test::SetDialogDriver;

namespace {

// Drives the saver's settings, display settings and sound settings dialogs from a fixture that
// points the registry at a fresh temporary folder, turns on headless dialogs and message boxes,
// and builds a CSceneSaver whose monitor and adapter tables the tests fill by hand through
// AddMonitor. Each test installs a dialog driver, a callback that receives the dialog's handle and
// template id once a dialog is up; it reads controls with helpers such as ReadPage, then presses
// buttons, keys, combo items and tabs. Every driver here closes each dialog it is handed. Results
// are checked in three places: the adapter records and saver fields, the registry read back
// through StoredDword or the file's value lines, and the message boxes that the headless layer
// recorded. Before a dialog opens, the registry is reloaded and the picture-position and sound
// caches are reset.
const GUID kGuidA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
// AddMonitor gives kGuidA to the first adapter and this identifier to every later one, so only the
// first two adapters differ by identifier.
const GUID kGuidB = {0x99999999, 0x8888, 0x7777, {8, 7, 6, 5, 4, 3, 2, 1}};

// These status texts are compared whole against IDC_RENDERING_STATUS, so a change to the saver's
// string resources has to be made here as well.
const std::u16string kStatusHardware = u"The screen saver can use hardware 3D rendering on this monitor.";
const std::u16string kStatusSoftware = u"The screen saver can use software 3D rendering on this monitor.";
const std::u16string kStatusNone = u"The screen saver cannot be displayed on this monitor.";

// The four device flags that AddMonitor copies into an AdapterRecord, in this order: hasHardware,
// compatibleHardware, hasSoftware, compatibleSoftware.
struct Capability {
    bool hal, compatibleHal, software, compatibleSoftware;
};
// A compatible hardware device plus a software device that is present but not compatible; with
// hardware left on, the page reports kStatusHardware.
constexpr Capability kFullHardware{true, true, true, false};

// Reads at most 599 characters plus the terminator, so a longer text comes back cut short; the
// zeroed buffer gives an empty string when nothing is copied.
std::u16string ItemText(HWND dialog, int id) {
    WCHAR text[600] = {};
    GetDlgItemTextW(dialog, id, text, 600);
    return text;
}

// A missing control records a test failure and then reads as disabled, so the null handle is never
// passed to IsWindowEnabled.
bool Enabled(HWND dialog, int id) {
    HWND item = GetDlgItem(dialog, id);
    EXPECT_NE(item, nullptr) << "control " << id;
    return item && IsWindowEnabled(item);
}

// Only BST_CHECKED counts, so an indeterminate button reads as unchecked.
bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// What the display dialog's page shows.
struct Page {
    std::u16string name, status;
    bool disableEnabled = false, disableChecked = false;
    std::vector<std::u16string> modes;
    // Item data for each entry, parallel to modes: the tests expect -1 for Automatic and otherwise
    // the mode's index in the device's table, so 640x480 in kModes is 0.
    std::vector<LPARAM> data;
    // -2 marks a page that was never read; CB_GETCURSEL itself returns CB_ERR (-1) when no entry
    // is selected.
    LRESULT selection = -2;
    bool modeListEnabled = false;
};

// Snapshots the visible tab's controls in one call, so a test can read the page before and after a
// command and compare the two.
Page ReadPage(HWND dialog) {
    Page p;
    p.name = ItemText(dialog, IDC_ADAPTER_NAME);
    p.status = ItemText(dialog, IDC_RENDERING_STATUS);
    p.disableEnabled = Enabled(dialog, IDC_DISABLE_HARDWARE);
    p.disableChecked = Checked(dialog, IDC_DISABLE_HARDWARE);
    // Text and item data are fetched in the same pass, so modes[i] and data[i] always describe the
    // same combo entry; each text is cut at 99 characters.
    const LRESULT count = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        WCHAR text[100] = {};
        SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        p.modes.push_back(text);
        p.data.push_back(SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETITEMDATA, i, 0));
    }
    p.selection = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETCURSEL, 0, 0);
    p.modeListEnabled = Enabled(dialog, IDC_MODE_LIST);
    return p;
}

// The value lines of the registry file.  Reading a setting opens its key
// with RegCreateKeyExW, which may add empty keys; values are what counts.
std::vector<std::string> StoredValues(const std::string& path) {
    // A missing or unreadable file opens as a failed stream and yields no lines, which compares
    // equal to kNothing.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> values;
    for (std::string line; std::getline(in, line);)
        if (line.find('=') != std::string::npos) values.push_back(line);
    return values;
}
// The expected value list when nothing at all has been stored.
const std::vector<std::string> kNothing;

class SettingsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so tmpl then holds the path of the folder it
        // created.
        char tmpl[] = "/tmp/tessaloom-dialogs-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // The registry layer is pointed at the new folder before ReloadRegistry, so each test
        // starts from an empty store rather than one left behind by another test.
        setenv("TESSALOOM_REGISTRY_DIR", dir_.c_str(), 1);
        tessaloom::test::ReloadRegistry();
        // The picture position and the sound dialog's values are kept between dialog runs;
        // clearing them stops one test's choices from showing up in the next.
        tessaloom::host::ResetPicturePositionCache();
        tessaloom::host::ResetSoundDialogValues();
        // With headless dialogs the installed driver runs instead of waiting for input; headless
        // message boxes are recorded in ShownMessageBoxes, which is cleared here.
        tessaloom::test::SetHeadlessDialogs(true);
        tessaloom::test::SetHeadlessMessageBoxes(true);
        tessaloom::test::ShownMessageBoxes().clear();
        saver_ = std::make_unique<CSceneSaver>();
    }
    // Drivers capture test locals by reference, so the driver is cleared first; the saver is
    // destroyed before the folder behind its registry is removed.
    void TearDown() override {
        SetDialogDriver(nullptr);
        saver_.reset();
        fs::remove_all(dir_);
    }

    // A monitor record with an adapter (or none when `caps` is null); the
    // adapter's current device keeps `modes`.
    AdapterRecord* AddMonitor(const char16_t* description, const Capability* caps = &kFullHardware,
                              std::vector<DisplayModeRecord> modes = {}) {
        // Appends one record at index monitorCount; every call adds a monitor, and only calls with
        // non-null caps also add an adapter.
        CSceneSaver& s = *saver_;
        ScreenRecord& m = s.monitors[s.monitorCount];
        m = ScreenRecord{};
        std::u16string d(description);
        std::copy(d.begin(), d.end(), m.adapterDescription);
        // The handle is the record's 1-based number, so every record has a distinct non-null
        // HMONITOR; the help test sets it to null to reach the no-handle text.
        m.monitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(s.monitorCount + 1));
        // -1 means the monitor has no adapter, which is what a call with null caps leaves.
        m.adapterIndex = -1;
        ++s.monitorCount;
        if (!caps) return nullptr;
        auto* a = new AdapterRecord{};  // the saver deletes its adapter records
        a->monitorIndex = static_cast<int32_t>(s.monitorCount - 1);
        a->deviceIdentifier = s.adapterCount == 0 ? kGuidA : kGuidB;
        a->hasHardware = caps->hal;
        a->compatibleHardware = caps->compatibleHal;
        a->hasSoftware = caps->software;
        a->compatibleSoftware = caps->compatibleSoftware;
        a->deviceCount = 1;
        // The single device is a HAL device whose mode table is a copy of modes in the order
        // given; the mode list's item data indexes that order.
        a->devices[0].type = D3DDEVTYPE_HAL;
        a->devices[0].modeCount = static_cast<uint32_t>(modes.size());
        std::copy(modes.begin(), modes.end(), a->devices[0].modes);
        // Monitor and adapter refer to each other: the monitor holds the adapter's slot and the
        // adapter holds the monitor's index.
        m.adapterIndex = static_cast<int32_t>(s.adapterCount);
        s.adapters[s.adapterCount++] = a;
        return a;
    }

    // Opens the display dialog directly with no owner and runs act on it whichever template was
    // chosen; the return value is the button that ended it, for example IDOK.
    INT_PTR RunDisplayDialog(std::function<void(HWND)> act) {
        SetDialogDriver([act](HWND dialog, int) { act(dialog); });
        return saver_->ShowDisplaySettingsDialog(nullptr);
    }
    // The settings dialog opened, its sound button pressed and `act` run on the
    // sound dialog; the settings dialog is then cancelled.
    void RunSoundDialog(std::function<void(HWND)> act) {
        SetDialogDriver([act](HWND dialog, int id) {
            if (id == IDD_SETTINGS) {
                // The sound click runs the nested dialog, which re-enters this driver with its own
                // id, to its end; Cancel is pressed only afterwards, so anything stored comes from
                // the sound dialog's own OK.
                tessaloom::test::ClickDialogItem(dialog, IDC_SOUND_SETTINGS);
                tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
                return;
            }
            act(dialog);
        });
        saver_->ShowConfigDialog();
    }

    // Writes straight into the saver's key, as an earlier session would have. A failed ASSERT here
    // ends only this helper, not the test that called it.
    void PutDword(const char16_t* name, DWORD value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kSaverRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    // -1 when the value is not stored.
    static int64_t StoredDword(const char16_t* sub, const char16_t* name) {
        std::u16string path = kSaverRegistryKey;
        // sub is appended exactly as passed, with no separator added, for example u"Screen 1" for
        // the first monitor's record.
        if (sub) path += sub;
        HKEY key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return -1;
        // The buffer is 4 bytes, so a value longer than that fails the query (ERROR_MORE_DATA) and
        // reads as -1, the same as a missing value.
        DWORD value = 0, size = 4, type = 0;
        LONG r = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return r == ERROR_SUCCESS ? static_cast<int64_t>(value) : -1;
    }
    std::vector<std::string> RegistryValues() const { return StoredValues(tessaloom::test::RegistryFilePath()); }

    std::string dir_;
    // Installs the saver's resources, its dialog templates and strings, for the whole fixture; it
    // is declared before saver_, so it is built first and destroyed last.
    tessaloom::testing::ScopedExecutableResources table_{tessaloom::testing::SaverResourceEntries()};
    std::unique_ptr<CSceneSaver> saver_;
};

// Listed in the mode combo after Automatic at positions 1 to 3: index 2 picks 800x600 R5G6B5,
// shown as 16 bit, and index 3 picks 1024x768 A8R8G8B8.
const std::vector<DisplayModeRecord> kModes = {
    {640, 480, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8},
    {800, 600, D3DFMT_R5G6B5, 0, D3DFMT_D16},
    {1024, 768, D3DFMT_A8R8G8B8, 0, D3DFMT_D24S8},
};

// --- the settings dialog ---------------------------------------------------------

TEST_F(SettingsDialogs, SettingsDialogOpensOnTheStoredPictureAndWritesNothingUntilOk) {
    AddMonitor(u"Adapter A");
    struct Case {
        int64_t stored;  // -1: nothing stored
        // CB_GETCURSEL index expected on opening: 0 Stretch, 1 Fit, 2 Fill.
        LRESULT shown;
        DWORD savedOnOk;
    };
    // A position outside 0-2 opens on Fill, and OK on Fill keeps it as stored.
    for (const Case& c : {Case{-1, 2, 2}, Case{0, 0, 0}, Case{1, 1, 1}, Case{7, 2, 7}}) {
        SCOPED_TRACE(c.stored);
        // Each case starts from an empty folder and a cleared position cache, so the value saved
        // by the previous case's OK cannot show through.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        tessaloom::test::ReloadRegistry();
        tessaloom::host::ResetPicturePositionCache();
        if (c.stored >= 0) PutDword(kValuePicturePosition, static_cast<DWORD>(c.stored));
        // Taken after PutDword, so it already includes the case's own stored value; until OK the
        // dialog must leave exactly these lines.
        const std::vector<std::string> before = RegistryValues();
        std::vector<std::u16string> entries;
        LRESULT shown = -2;
        std::u16string caption;
        std::vector<std::string> duringOpen;
        SetDialogDriver([&](HWND dialog, int id) {
            ASSERT_EQ(id, IDD_SETTINGS);
            WCHAR text[200] = {};
            GetWindowTextW(dialog, text, 200);
            caption = text;
            for (LRESULT i = 0; i < SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_GETCOUNT, 0, 0); ++i) {
                WCHAR entry[40] = {};
                SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
                entries.push_back(entry);
            }
            shown = SendDlgItemMessageW(dialog, IDC_PICTURE_POSITION, CB_GETCURSEL, 0, 0);
            // Read while the dialog is still open, before OK, to show that filling the controls
            // wrote nothing.
            duringOpen = RegistryValues();
            tessaloom::test::ClickDialogItem(dialog, IDOK);
        });
        saver_->ShowConfigDialog();
        EXPECT_EQ(caption, u"Tessaloom");
        EXPECT_EQ(entries, (std::vector<std::u16string>{u"Stretch", u"Fit", u"Fill"}));
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(duringOpen, before) << "opening the dialog wrote to the registry";
        // With nothing stored, OK writes 2 (Fill); with 7 stored, Fill is shown but 7 is written
        // back unchanged.
        EXPECT_EQ(StoredDword(nullptr, kValuePicturePosition), c.savedOnOk);
    }
}

TEST_F(SettingsDialogs, SettingsOkWritesPositionAndDisplaySettingsCancelWritesNothing) {
    AdapterRecord* a = AddMonitor(u"Adapter A", &kFullHardware, kModes);
    // A chosen mode on the record, 800x600 R5G6B5, which OK writes under Screen 1 without the
    // display dialog ever opening.
    a->storedWidth = 800, a->storedHeight = 600, a->storedFormat = D3DFMT_R5G6B5;
    // Cancel, Esc and the close box: nothing written, not even on a fresh
    // account; the records are read back from the registry.
    for (int way = 0; way < 3; ++way) {
        SetDialogDriver([&](HWND dialog, int) {
            // A different position is chosen first, so a write on any of the three ways out would
            // show up in the registry.
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_PICTURE_POSITION, 0);
            if (way == 0) tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
            if (way == 1) tessaloom::test::PressDialogKey(dialog, VK_ESCAPE);
            if (way == 2) tessaloom::test::PressDialogCloseBox(dialog);
        });
        saver_->ShowConfigDialog();
        EXPECT_EQ(RegistryValues(), kNothing) << "way " << way;
    }
    // Enter presses the default button, OK.
    SetDialogDriver([&](HWND dialog, int) {
        tessaloom::test::ChooseDialogComboItem(dialog, IDC_PICTURE_POSITION, 1);
        tessaloom::test::PressDialogKey(dialog, VK_RETURN);
    });
    saver_->ShowConfigDialog();
    EXPECT_EQ(StoredDword(nullptr, kValuePicturePosition), 1);
    // OK saves the adapter record with the position: its mode, its format and a Leave Black of 0.
    EXPECT_EQ(StoredDword(u"Screen 1", u"Width"), 800);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Height"), 600);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Format"), D3DFMT_R5G6B5);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Leave Black"), 0);
}

TEST_F(SettingsDialogs, DisplayChangesReachTheRegistryOnlyThroughTheSettingsOk) {
    AdapterRecord* a = AddMonitor(u"Adapter A", &kFullHardware, kModes);
    // The display dialog's OK, then the settings dialog's Cancel or OK.
    int settingsButton = IDCANCEL;
    SetDialogDriver([&](HWND dialog, int id) {
        if (id == IDD_SETTINGS) {
            tessaloom::test::ClickDialogItem(dialog, IDC_DISPLAY_SETTINGS);
            tessaloom::test::ClickDialogItem(dialog, settingsButton);
        } else {
            // Index 3 picks 1024x768 from kModes.
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_MODE_LIST, 3);
            tessaloom::test::ClickDialogItem(dialog, IDOK);
        }
    });
    // The first run ends with the settings Cancel, so the display choice stays out of the
    // registry.
    saver_->ShowConfigDialog();
    EXPECT_EQ(RegistryValues(), kNothing);
    // Same driver, now with the settings OK: the display OK's choice is in the record and is saved
    // along with it.
    settingsButton = IDOK;
    saver_->ShowConfigDialog();
    EXPECT_EQ(a->storedWidth, 1024u);
    // Now 1024x768 is stored: 640x480 and hardware off kept by the display
    // dialog's OK, then the settings dialog's Cancel reads the stored values
    // back into the records.
    settingsButton = IDCANCEL;
    // Second driver: 640x480 (index 1) and hardware off in the display dialog, then the settings
    // Cancel.
    SetDialogDriver([&](HWND dialog, int id) {
        if (id == IDD_SETTINGS) {
            tessaloom::test::ClickDialogItem(dialog, IDC_DISPLAY_SETTINGS);
            EXPECT_EQ(a->storedWidth, 640u) << "the display dialog's OK keeps its changes";
            EXPECT_EQ(a->disableHardware, 1);
            tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
        } else {
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_MODE_LIST, 1);
            tessaloom::test::ClickDialogItem(dialog, IDC_DISABLE_HARDWARE);
            tessaloom::test::ClickDialogItem(dialog, IDOK);
        }
    });
    saver_->ShowConfigDialog();
    // After the Cancel the record matches the stored values again: 1024x768, A8R8G8B8, with
    // hardware on.
    EXPECT_EQ(a->storedWidth, 1024u);
    EXPECT_EQ(a->storedHeight, 768u);
    EXPECT_EQ(a->storedFormat, static_cast<DWORD>(D3DFMT_A8R8G8B8));
    EXPECT_EQ(a->disableHardware, 0);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Width"), 1024);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Width"), 1024);
    EXPECT_EQ(StoredDword(u"Screen 1", u"Format"), D3DFMT_A8R8G8B8);
}

TEST_F(SettingsDialogs, NestedDialogsAreOwnedByTheSettingsDialogWhichWaitsDisabled) {
    AddMonitor(u"Adapter A");
    HWND settings = nullptr;
    std::vector<int> opened;
    bool ownedBySettings = true, settingsDisabled = true, clickIgnored = true;
    SetDialogDriver([&](HWND dialog, int id) {
        opened.push_back(id);
        if (id == IDD_SETTINGS) {
            settings = dialog;
            // Only the settings dialog is top-level; each nested dialog gets it as its parent.
            EXPECT_EQ(GetParent(dialog), nullptr);
            tessaloom::test::ClickDialogItem(dialog, IDC_DISPLAY_SETTINGS);
            // Each click runs its nested dialog to the end inside this call, with the driver
            // re-entered under the nested template's id, so the sound dialog opens only once the
            // display dialog has closed.
            tessaloom::test::ClickDialogItem(dialog, IDC_SOUND_SETTINGS);
            // Once both nested dialogs have closed, the settings dialog is enabled again.
            EXPECT_TRUE(IsWindowEnabled(dialog));
            tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
            return;
        }
        // Accumulated with &&, so a single nested dialog that breaks a rule fails the test.
        ownedBySettings = ownedBySettings && GetParent(dialog) == settings;
        settingsDisabled = settingsDisabled && !IsWindowEnabled(settings);
        // A click on the waiting owner does nothing.
        tessaloom::test::ClickDialogItem(settings, IDOK);
        clickIgnored = clickIgnored && tessaloom::test::IsDialogOpen(settings);
        tessaloom::test::PressDialogKey(dialog, VK_ESCAPE);
    });
    saver_->ShowConfigDialog();
    // One adapter selects the single-page template; the tests below get IDD_DISPLAY_MULTI once
    // there are two adapters, whatever the number of monitor records.
    EXPECT_EQ(opened, (std::vector<int>{IDD_SETTINGS, IDD_DISPLAY_SINGLE, IDD_SOUND_SETTINGS}));
    EXPECT_TRUE(ownedBySettings);
    EXPECT_TRUE(settingsDisabled);
    EXPECT_TRUE(clickIgnored);
}

TEST_F(SettingsDialogs, WebsiteStartsTheBrowserWithTheLinkOrSaysItCannot) {
    AddMonitor(u"Adapter A");
    // The exact address the Website button must hand over, tracking parameters included; it is
    // matched whole in the opener's arguments and searched for in the box text.
    const std::string link =
        "https://velcrest.example/?utm_source=screensaver&utm_medium=website&utm_campaign=customer_content"
        "&utm_nooverride=1";
    HWND settings = nullptr;
    SetDialogDriver([&](HWND dialog, int) {
        settings = dialog;
        tessaloom::test::ClickDialogItem(dialog, IDC_WEBSITE);
        tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
    });
    // The registry's browser command is `xdg-open "%1"`: a recorder named so
    // on PATH that ends well or fails, or no such program at all.  A failing
    // opener (no browser to hand the link to) is waited for as long as it
    // takes on a loaded machine; the wait ends when it does.
    const DWORD oldWait = tessaloom::host::SetBrowserVerdictWait(30000);
    struct Case {
        const char* name;
        bool opener;
        // Exit status the recorder ends with; any non-zero status counts as a failed opener.
        int status;
        bool told;
    };
    for (const Case& c : {Case{"opener ends well", true, 0, false}, Case{"opener fails", true, 3, true},
                          Case{"no opener", false, 0, true}}) {
        SCOPED_TRACE(c.name);
        tessaloom::test::ShownMessageBoxes().clear();
        // An empty folder becomes the whole PATH in the no-opener case, so no opener can be found.
        char empty[] = "/tmp/tessaloom-no-opener.XXXXXX";
        ASSERT_NE(mkdtemp(empty), nullptr);
        // PATH is saved before either change and put back after the recorder is reset.
        const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (!c.opener) setenv("PATH", empty, 1);
        std::optional<tessaloom::test::RecorderOnPath> onPath;
        if (c.opener) onPath.emplace("xdg-open");
        // Armed before the dialog runs, so the process started by the Website click writes its
        // arguments where WaitForArgRecord looks.
        const std::string record = tessaloom::test::ArmArgRecord("website");
        const tessaloom::test::ArgRecorderExit exits(c.status);
        saver_->ShowConfigDialog();
        onPath.reset();
        setenv("PATH", oldPath.c_str(), 1);
        rmdir(empty);
        if (c.opener) {
            // The opener may finish after the dialog has closed, so its record is waited for
            // rather than read straight away.
            const auto started = tessaloom::test::WaitForArgRecord(record);
            ASSERT_TRUE(started.found) << "the Website button started nothing";
            // The program name comes first and the link arrives as a single argument, without the
            // quotes from the command's "%1".
            EXPECT_EQ(started.args, (std::vector<std::string>{"xdg-open", link}));
        }
        if (!c.told) {
            EXPECT_TRUE(tessaloom::test::ShownMessageBoxes().empty());
            continue;
        }
        // The person is told, in a box of the settings dialog, with the address.
        ASSERT_EQ(tessaloom::test::ShownMessageBoxes().size(), 1u);
        const auto& box = tessaloom::test::ShownMessageBoxes()[0];
        // The box is owned by the settings dialog, which stays disabled while the box is up.
        EXPECT_EQ(box.owner, settings);
        EXPECT_TRUE(box.ownerDisabled);
        EXPECT_EQ(box.caption, u"Tessaloom");
        EXPECT_NE(tessaloom::Utf16ToUtf8(box.text).find("could not be opened"), std::string::npos);
        EXPECT_NE(tessaloom::Utf16ToUtf8(box.text).find(link), std::string::npos);
    }
    tessaloom::host::SetBrowserVerdictWait(oldWait);
}

// Settings that cannot be read or written: the person is told once, in a
// box of the dialog, what could not be done, where the file is and why; a
// save that failed leaves the dialog open, and OK works again once the
// problem is put right.
TEST_F(SettingsDialogs, SettingsThatCannotBeReadOrSavedAreToldOnceInABoxOfTheDialog) {
    AddMonitor(u"Adapter A");
    struct Case {
        const char* name;
        std::string registryDir;           // TESSALOOM_REGISTRY_DIR
        std::function<void()> make;        // the fault
        bool unreadable;
        // The system's error text, which must appear in the box; the text must never say "damaged"
        // instead.
        const char* reason;
    };
    const std::string folder = dir_ + "/settings";
    // Two read faults, user.reg being a folder and the registry folder being a plain file, and one
    // write fault produced by FailNextRegistryWrite on a folder that exists and reads fine.
    const Case cases[] = {
        {"the file cannot be read", folder, [&] { fs::create_directories(folder + "/user.reg"); }, true,
         "Is a directory"},
        {"its folder is a file", folder, [&] { std::ofstream(folder) << "not a folder"; }, true, "Not a directory"},
        {"the disk is full", folder, [&] { fs::create_directories(folder); }, false, "No space left on device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        c.make();
        setenv("TESSALOOM_REGISTRY_DIR", c.registryDir.c_str(), 1);
        tessaloom::test::ReloadRegistry();
        tessaloom::host::ResetPicturePositionCache();
        tessaloom::test::ShownMessageBoxes().clear();
        // The path that the messages must name, as the reloaded registry layer now reports it.
        const std::string file = tessaloom::test::RegistryFilePath();

        HWND settings = nullptr;
        size_t boxesAtOpen = 0;
        bool openAfterFailedOk = false;
        SetDialogDriver([&](HWND dialog, int) {
            settings = dialog;
            // Counted when the dialog opens: by then an unreadable case has already shown its
            // read-failure box.
            boxesAtOpen = tessaloom::test::ShownMessageBoxes().size();
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_PICTURE_POSITION, 1);
            // Only the next write is made to fail, so the second OK can succeed; the box then has
            // to report "No space left on device".
            if (!c.unreadable) tessaloom::test::FailNextRegistryWrite(10, false);
            tessaloom::test::ClickDialogItem(dialog, IDOK);
            // A failed OK must leave the dialog open.
            openAfterFailedOk = tessaloom::test::IsDialogOpen(dialog);
            // Unreadable, the file stays so: only Cancel is left.  A disk
            // with room again takes the second OK.
            tessaloom::test::ClickDialogItem(dialog, c.unreadable ? IDCANCEL : IDOK);
        });
        testing::internal::CaptureStderr();
        const INT_PTR result = saver_->ShowConfigDialog();
        const std::string err = testing::internal::GetCapturedStderr();
        // Unreadable cases end with Cancel; in the disk-full case the second OK succeeds and the
        // dialog ends with IDOK.
        EXPECT_EQ(result, c.unreadable ? IDCANCEL : IDOK);
        EXPECT_TRUE(openAfterFailedOk) << "a failed save closed the dialog as if it had saved";

        const auto& boxes = tessaloom::test::ShownMessageBoxes();
        // Unreadable cases show two boxes, the read failure at opening and the failed save; the
        // disk-full case shows only the failed save.
        ASSERT_EQ(boxes.size(), c.unreadable ? 2u : 1u);
        EXPECT_EQ(boxesAtOpen, c.unreadable ? 1u : 0u) << "the read failure is told when the dialog opens";
        for (size_t i = 0; i < boxes.size(); ++i) {
            const std::string text = tessaloom::Utf16ToUtf8(boxes[i].text);
            // Only the first box of an unreadable case is about reading; every other box is about
            // saving.
            const bool reading = c.unreadable && i == 0;
            SCOPED_TRACE(text);
            EXPECT_EQ(boxes[i].owner, settings);
            EXPECT_EQ(boxes[i].caption, u"Tessaloom");
            EXPECT_NE(text.find(reading ? "could not be read from" : "could not be saved to"), std::string::npos);
            EXPECT_NE(text.find(file), std::string::npos);
            EXPECT_NE(text.find(c.reason), std::string::npos);
            EXPECT_EQ(text.find("damaged"), std::string::npos);
        }
        // On stderr the failure is said once, not once for every value.
        const std::string said = c.unreadable ? file + " cannot be read (" : file + " could not be written (";
        EXPECT_NE(err.find(said), std::string::npos) << err;
        EXPECT_EQ(err.find(said), err.rfind(said)) << "said more than once:\n" << err;
        EXPECT_EQ(err.find("damaged"), std::string::npos) << err;
        if (!c.unreadable) {
            EXPECT_EQ(StoredDword(nullptr, kValuePicturePosition), 1) << "the second OK did not save";
        }
        fs::remove_all(folder);
    }
    // Points the fixture back at its own folder, so TearDown and later tests use it.
    setenv("TESSALOOM_REGISTRY_DIR", dir_.c_str(), 1);
    tessaloom::test::ReloadRegistry();
}

// While it lives, file modes bind this thread even under root: the
// capabilities that pass over them leave the effective set (they stay
// permitted, and come back at the end).
class FileModesBind {
public:
    // The version-3 header takes two data words; both capabilities are below 32, so only the first
    // word's effective mask changes.
    FileModesBind() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        // If capget fails nothing is changed, and if capset fails changed_ stays false, so the
        // destructor does nothing in either case.
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FileModesBind() {
        // Restores the whole saved sets, effective bits included.
        if (changed_) syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

// The settings file cannot be read when /c starts; OK fails; the person puts
// the file right and presses OK again.  What was stored stays stored: the
// defaults the dialogs showed are not written over it, only what the person
// changed (the volume here) is.  A fix by the file's mode alone leaves its
// stamp as it was, and the file must read again all the same.
TEST_F(SettingsDialogs, SettingsPutRightAfterAFailedReadKeepWhatWasStored) {
    const std::string folder = dir_ + "/settings";
    const std::string file = folder + "/user.reg";
    // Kept outside folder, so the remove_all at the start of each case leaves the backup in place.
    const std::string backup = dir_ + "/user.reg.backup";
    struct Case {
        const char* name;
        std::function<void()> fault, fix;
    };
    // Three faults and fixes: mode 0 on the file or on its folder, undone by chmod, or a copy of
    // the good file renamed over user.reg, so the file is replaced whole rather than having its
    // mode changed.
    const Case cases[] = {
        {"the file's mode, put right by its mode", [&] { chmod(file.c_str(), 0); },
         [&] { chmod(file.c_str(), 0600); }},
        {"the folder's mode, put right by its mode", [&] { chmod(folder.c_str(), 0); },
         [&] { chmod(folder.c_str(), 0700); }},
        {"the file's mode, a backup copied back",
         [&] { chmod(file.c_str(), 0); },
         [&] {
             fs::copy_file(backup, folder + "/copy", fs::copy_options::overwrite_existing);
             fs::rename(folder + "/copy", file);
         }},
    };
    // Held across every case, so even under root a mode of 0 keeps this process out, as the fopen
    // check confirms.
    const FileModesBind modesBind;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        setenv("TESSALOOM_REGISTRY_DIR", folder.c_str(), 1);
        tessaloom::test::ReloadRegistry();
        tessaloom::host::ResetPicturePositionCache();
        // What an earlier session stored.
        saver_ = std::make_unique<CSceneSaver>();
        AdapterRecord* a = AddMonitor(u"Adapter A", &kFullHardware, kModes);
        a->leaveBlack = 1;
        a->disableHardware = 1;
        a->storedWidth = 1024, a->storedHeight = 768, a->storedFormat = D3DFMT_A8R8G8B8;
        ASSERT_EQ(SaveAppSettings(*saver_), ERROR_SUCCESS);
        PutDword(kValuePicturePosition, 1);
        PutDword(kValueSoundVolume, 30);
        PutDword(kValueMuteSound, 1);
        const std::vector<std::string> before = RegistryValues();
        // The file has to hold exactly these ten values before the fault, so any later loss or
        // addition shows.
        ASSERT_EQ(before.size(), 10u);
        // Backup of the good file, used by the third case's fix.
        fs::copy_file(file, backup, fs::copy_options::overwrite_existing);

        // A new /c: the file cannot be read at start-up.
        c.fault();
        ASSERT_EQ(std::fopen(file.c_str(), "rb"), nullptr) << "the fault does not keep this process out";
        tessaloom::test::ReloadRegistry();
        tessaloom::host::ResetPicturePositionCache();
        tessaloom::host::ResetSoundDialogValues();
        saver_ = std::make_unique<CSceneSaver>();
        a = AddMonitor(u"Adapter A", &kFullHardware, kModes);
        testing::internal::CaptureStderr();
        // Loading fails, as it would when /c starts; the boxes are cleared afterwards, so only the
        // dialogs' own boxes are counted.
        EXPECT_NE(LoadAppSettings(*saver_), ERROR_SUCCESS);
        tessaloom::test::ShownMessageBoxes().clear();

        bool settingsFailed = false, soundFailed = false, soundClosed = false;
        LRESULT shownVolume = -1;
        SetDialogDriver([&](HWND dialog, int id) {
            if (id == IDD_SETTINGS) {
                // The first settings OK has to fail while the file is still unreadable.
                tessaloom::test::ClickDialogItem(dialog, IDOK);
                settingsFailed = tessaloom::test::IsDialogOpen(dialog);
                // The display dialog looked at and closed with OK, changing nothing.
                tessaloom::test::ClickDialogItem(dialog, IDC_DISPLAY_SETTINGS);
                tessaloom::test::ClickDialogItem(dialog, IDC_SOUND_SETTINGS);
                tessaloom::test::ClickDialogItem(dialog, IDOK);
                // If a settings OK still fails, Cancel follows, so the run ends either way.
                if (tessaloom::test::IsDialogOpen(dialog)) tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
            } else if (id == IDD_SOUND_SETTINGS) {
                // Read before any change. Position 0 is volume 100 on this upside-down trackbar,
                // so the default is shown, not the stored 30 (which would be 70).
                shownVolume = SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_GETPOS, 0, 0);
                tessaloom::test::MoveDialogTrackbar(dialog, IDC_VOLUME, 40);  // volume 60
                tessaloom::test::ClickDialogItem(dialog, IDOK);
                soundFailed = tessaloom::test::IsDialogOpen(dialog);
                // Put right while the boxes said so, then OK again.
                c.fix();
                tessaloom::test::ClickDialogItem(dialog, IDOK);
                soundClosed = !tessaloom::test::IsDialogOpen(dialog);
                // Cancel follows only when the sound OK still failed, so the nested dialog always
                // closes.
                if (!soundClosed) tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
            } else {
                tessaloom::test::ClickDialogItem(dialog, IDOK);
            }
        });
        const INT_PTR result = saver_->ShowConfigDialog();
        // Drains the captured stderr without checking it; this test looks only at the boxes and
        // the stored values.
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(settingsFailed) << "OK saved over a file that cannot be read";
        EXPECT_TRUE(soundFailed) << "the sound OK saved over a file that cannot be read";
        EXPECT_EQ(shownVolume, 0) << "the defaults are shown";
        EXPECT_TRUE(soundClosed) << "the sound OK failed once the file was put right";
        EXPECT_EQ(result, IDOK) << "the settings OK failed once the file was put right";

        // Every stored value survives, and only the volume the person moved has changed, from 30
        // to 60.
        EXPECT_EQ(StoredDword(nullptr, kValuePicturePosition), 1);
        EXPECT_EQ(StoredDword(u"Screen 1", u"Disable Hardware"), 1);
        EXPECT_EQ(StoredDword(u"Screen 1", u"Leave Black"), 1);
        EXPECT_EQ(StoredDword(u"Screen 1", u"Width"), 1024);
        EXPECT_EQ(StoredDword(u"Screen 1", u"Height"), 768);
        EXPECT_EQ(StoredDword(u"Screen 1", u"Format"), D3DFMT_A8R8G8B8);
        EXPECT_EQ(StoredDword(nullptr, kValueMuteSound), 1);
        EXPECT_EQ(StoredDword(nullptr, kValueSoundVolume), 60) << "the person's own change is saved";
        // Modes are put back in case a fix did not restore them, so remove_all in the next case
        // and at the end can delete the folder.
        chmod(folder.c_str(), 0700);
        chmod(file.c_str(), 0600);
    }
    fs::remove_all(folder);
    fs::remove(backup);
    setenv("TESSALOOM_REGISTRY_DIR", dir_.c_str(), 1);
    tessaloom::test::ReloadRegistry();
}

// --- the display settings dialog ------------------------------------------------

TEST_F(SettingsDialogs, SingleAdapterPageShowsTheFirstMonitorWithAnAdapter) {
    // The first record has no adapter, so the single page goes on to the second; the third record
    // has no adapter either.
    AddMonitor(u"Off-desktop device", nullptr);
    AdapterRecord* a = AddMonitor(u"Adapter A", &kFullHardware, kModes);
    a->storedWidth = 1024, a->storedHeight = 768, a->storedFormat = D3DFMT_A8R8G8B8;
    AddMonitor(u"Adapter A, second output", nullptr);
    int templateId = 0;
    Page page;
    SetDialogDriver([&](HWND dialog, int id) {
        templateId = id;
        page = ReadPage(dialog);
        tessaloom::test::ClickDialogItem(dialog, IDOK);
    });
    EXPECT_EQ(saver_->ShowDisplaySettingsDialog(nullptr), IDOK);
    EXPECT_EQ(templateId, IDD_DISPLAY_SINGLE);
    EXPECT_EQ(page.name, u"Adapter A");
    EXPECT_EQ(page.status, kStatusHardware);
    EXPECT_TRUE(page.disableEnabled);
    EXPECT_FALSE(page.disableChecked);
    // Each mode is shown as width by height and bits: X8R8G8B8 and A8R8G8B8 as 32 bit, R5G6B5 as
    // 16 bit.
    EXPECT_EQ(page.modes, (std::vector<std::u16string>{u"Automatic", u"640 by 480, 32 bit color",
                                                       u"800 by 600, 16 bit color", u"1024 by 768, 32 bit color"}));
    EXPECT_EQ(page.data, (std::vector<LPARAM>{-1, 0, 1, 2}));
    // The stored 1024x768 A8R8G8B8 matches the third mode, which is entry 3 after Automatic.
    EXPECT_EQ(page.selection, 3);
    EXPECT_TRUE(page.modeListEnabled);
}

TEST_F(SettingsDialogs, PageFollowsTheAdaptersCapabilities) {
    struct Case {
        Capability caps;
        bool disabled, leaveBlack;
        std::u16string status;
        bool disableEnabled, disableChecked, canShow, nothingChecked;
    };
    // Reading across the rows: the status is hardware for a compatible HAL left on, otherwise
    // software when software is compatible, otherwise none. Disable is enabled only with a
    // compatible HAL. Display nothing is checked whenever leaveBlack is set or nothing can show,
    // and the mode list is then disabled.
    const Case cases[] = {
        {{true, true, true, false}, false, false, kStatusHardware, true, false, true, false},
        {{true, true, true, false}, false, true, kStatusHardware, true, false, true, true},
        // Hardware turned off, no usable software device: nothing can show.
        {{true, true, true, false}, true, false, kStatusNone, true, true, false, true},
        {{true, true, true, true}, true, false, kStatusSoftware, true, true, true, false},
        {{true, false, true, true}, false, false, kStatusSoftware, false, false, true, false},
        {{false, false, false, false}, false, false, kStatusNone, false, false, false, true},
    };
    for (const Case& c : cases) {
        // A fresh saver for each case, so the adapter table starts empty and Adapter A lands in
        // slot 0.
        saver_ = std::make_unique<CSceneSaver>();
        AdapterRecord* a = AddMonitor(u"Adapter A", &c.caps, kModes);
        // A second adapter gives the multi-monitor template, whose first page is Adapter A's.
        AddMonitor(u"Adapter B", &kFullHardware, kModes);
        a->disableHardware = c.disabled;
        a->leaveBlack = c.leaveBlack;
        Page page;
        bool saverChecked = false, radiosEnabled = false, groupEnabled = false;
        RunDisplayDialog([&](HWND dialog) {
            page = ReadPage(dialog);
            saverChecked = Checked(dialog, IDC_SHOW_SAVER);
            radiosEnabled = Enabled(dialog, IDC_SHOW_SAVER) && Enabled(dialog, IDC_SHOW_NOTHING);
            groupEnabled = Enabled(dialog, IDC_USAGE_GROUP);
            tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
        });
        SCOPED_TRACE(::testing::Message() << "hal " << c.caps.hal << " compatible " << c.caps.compatibleHal
                                          << " software " << c.caps.compatibleSoftware << " disabled " << c.disabled
                                          << " black " << c.leaveBlack);
        EXPECT_EQ(page.status, c.status);
        EXPECT_EQ(page.disableEnabled, c.disableEnabled);
        EXPECT_EQ(page.disableChecked, c.disableChecked);
        EXPECT_EQ(radiosEnabled, c.canShow);
        EXPECT_EQ(groupEnabled, c.canShow);
        EXPECT_EQ(saverChecked, !c.nothingChecked);
        EXPECT_EQ(page.modeListEnabled, !c.nothingChecked);
        // In the third row Display nothing is shown checked because nothing can show, yet
        // leaveBlack keeps its false value.
        EXPECT_EQ(a->leaveBlack, c.leaveBlack) << "filling the page changed the flag";
    }
}

TEST_F(SettingsDialogs, TabsAreLabelledPerMonitorAndSwitchingRefillsThePage) {
    AddMonitor(u"Adapter A", &kFullHardware, kModes);
    AddMonitor(u"No adapter here", nullptr);
    // The single mode 1280x1024 X8R8G8B8 becomes entry 1, after Automatic.
    AdapterRecord* b = AddMonitor(u"Adapter B", &kFullHardware, {{1280, 1024, D3DFMT_X8R8G8B8, 0, D3DFMT_D24S8}});
    b->storedWidth = 1280, b->storedHeight = 1024, b->storedFormat = D3DFMT_X8R8G8B8;
    std::vector<std::u16string> labels;
    Page first, middle, third;
    int templateId = 0;
    SetDialogDriver([&](HWND dialog, int id) {
        templateId = id;
        HWND tabs = GetDlgItem(dialog, IDC_MONITOR_TABS);
        // One tab for each monitor record, the one without an adapter included.
        EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
        first = ReadPage(dialog);
        tessaloom::test::ChooseDialogTab(dialog, IDC_MONITOR_TABS, 1);
        middle = ReadPage(dialog);
        tessaloom::test::ChooseDialogTab(dialog, IDC_MONITOR_TABS, 2);
        third = ReadPage(dialog);
        tessaloom::test::ClickDialogItem(dialog, IDOK);
    });
    saver_->ShowDisplaySettingsDialog(nullptr);
    EXPECT_EQ(templateId, IDD_DISPLAY_MULTI);
    EXPECT_EQ(first.name, u"Adapter A");
    EXPECT_EQ(first.modes.size(), 4u);
    EXPECT_EQ(first.selection, 0) << "no stored mode: Automatic";
    // A record without an adapter: its name, nothing to show, an empty list.
    EXPECT_EQ(middle.name, u"No adapter here");
    EXPECT_EQ(middle.status, kStatusNone);
    EXPECT_TRUE(middle.modes.empty());
    EXPECT_FALSE(middle.disableEnabled);
    EXPECT_EQ(third.name, u"Adapter B");
    EXPECT_EQ(third.modes, (std::vector<std::u16string>{u"Automatic", u"1280 by 1024, 32 bit color"}));
    // The stored 1280x1024 X8R8G8B8 matches the only mode, entry 1.
    EXPECT_EQ(third.selection, 1);
}

// The saver's resource rows with the multi-monitor template's hidden tab
// format "Monitor %d" replaced by `format` (as long, so the template's layout
// stays as compiled).
std::vector<tessaloom::ResourceTableEntry> WithTabFormat(const std::u16string& format,
                                                        std::vector<uint8_t>& storage) {
    // storage belongs to the caller and has to outlive the returned rows, since the patched dialog
    // row points into it.
    const std::u16string original = u"Monitor %d";
    EXPECT_EQ(format.size(), original.size());
    std::vector<tessaloom::ResourceTableEntry> rows = tessaloom::testing::SaverResourceEntries();
    for (auto& row : rows) {
        // Only the row with a numeric type and a numeric id equal to IDD_DISPLAY_MULTI is patched;
        // every other row keeps the saver's own data.
        if (row.typeName || row.typeId != 5 || row.name || row.id != IDD_DISPLAY_MULTI) continue;  // RT_DIALOG
        const auto* bytes = static_cast<const uint8_t*>(row.data);
        storage.assign(bytes, bytes + row.size);
        // Byte length of the UTF-16 text: 10 units, so 20 bytes.
        const size_t n = original.size() * 2;
        bool replaced = false;
        // Steps by two and compares raw bytes, so a match is found only at an even offset; only
        // the first match is replaced.
        for (size_t at = 0; at + n <= storage.size() && !replaced; at += 2)
            if (std::memcmp(&storage[at], original.data(), n) == 0) {
                std::memcpy(&storage[at], format.data(), n);
                replaced = true;
            }
        EXPECT_TRUE(replaced) << "the template holds no \"Monitor %d\"";
        row.data = storage.data();
    }
    return rows;
}

TEST_F(SettingsDialogs, TabLabelsComeFromTheHiddenFormat) {
    AddMonitor(u"Adapter A");
    AddMonitor(u"Adapter B");
    // A record without an adapter still gets a tab, labelled 3.
    AddMonitor(u"No adapter", nullptr);
    struct Case {
        std::u16string format;
        std::vector<std::u16string> labels;
    };
    const Case cases[] = {
        {u"Monitor %d", {u"Monitor 1", u"Monitor 2", u"Monitor 3"}},
        // Another language's template: the labels follow it.
        {u"%d: Screen", {u"1: Screen", u"2: Screen", u"3: Screen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(tessaloom::Utf16ToUtf8(c.format));
        std::vector<uint8_t> storage;
        // Replaces the fixture's resources for this case only; storage is declared before it, so
        // storage outlives the table.
        tessaloom::testing::ScopedExecutableResources table(WithTabFormat(c.format, storage));
        std::vector<std::u16string> labels;
        bool formatHidden = false;
        LRESULT selected = -2, focused = -2;
        RunDisplayDialog([&](HWND dialog) {
            // The format control stays hidden; the labels follow its text, as the second case
            // shows.
            formatHidden = !IsWindowVisible(GetDlgItem(dialog, IDC_MONITOR_TAB_FORMAT));
            HWND tabs = GetDlgItem(dialog, IDC_MONITOR_TABS);
            for (int i = 0; i < SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0); ++i) {
                WCHAR text[40] = {};
                TCITEMW item{};
                item.mask = TCIF_TEXT;
                item.pszText = text;
                item.cchTextMax = 40;
                SendMessageW(tabs, TCM_GETITEMW, i, reinterpret_cast<LPARAM>(&item));
                labels.push_back(text);
            }
            selected = SendMessageW(tabs, TCM_GETCURSEL, 0, 0);
            focused = SendMessageW(tabs, TCM_GETCURFOCUS, 0, 0);
            tessaloom::test::ClickDialogItem(dialog, IDOK);
        });
        EXPECT_TRUE(formatHidden);
        EXPECT_EQ(labels, c.labels);
        // The first tab is both selected and focused when the dialog opens.
        EXPECT_EQ(selected, 0);
        EXPECT_EQ(focused, 0);
    }
}

TEST_F(SettingsDialogs, CommandsEditTheRecordsAndCancelRestoresEveryAdapter) {
    // Both devices compatible, so turning hardware off leaves software rendering available.
    static const Capability kBoth{true, true, true, true};
    AdapterRecord* a = AddMonitor(u"Adapter A", &kBoth, kModes);
    AdapterRecord* b = AddMonitor(u"Adapter B", &kFullHardware, kModes);
    a->storedWidth = 640, a->storedHeight = 480, a->storedFormat = D3DFMT_X8R8G8B8;
    // Copies taken after setup, so each pass starts from the same records; reverseOrder is reset
    // along with them.
    const AdapterRecord aBefore = *a, bBefore = *b;
    for (int finish : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(finish);
        *a = aBefore, *b = bBefore;
        saver_->reverseOrder = 0;
        Page afterDisable, afterBlack, afterShow;
        RunDisplayDialog([&](HWND dialog) {
            // Monitor 1: hardware off refills the page (software now).
            tessaloom::test::ClickDialogItem(dialog, IDC_DISABLE_HARDWARE);
            afterDisable = ReadPage(dialog);
            // Display nothing disables the mode controls without a refill.
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_MODE_LIST, 2);
            tessaloom::test::ClickDialogItem(dialog, IDC_SHOW_NOTHING);
            afterBlack = ReadPage(dialog);
            EXPECT_FALSE(Enabled(dialog, IDC_MODE_LABEL));
            EXPECT_FALSE(Enabled(dialog, IDC_MODE_NOTE));
            EXPECT_FALSE(Enabled(dialog, IDC_MODE_GROUP));
            // Display the saver re-enables the list; Display nothing is then clicked again, so
            // leaveBlack ends at 1.
            tessaloom::test::ClickDialogItem(dialog, IDC_SHOW_SAVER);
            afterShow = ReadPage(dialog);
            tessaloom::test::ClickDialogItem(dialog, IDC_SHOW_NOTHING);
            // Monitor 2: Automatic clears the stored mode.
            tessaloom::test::ChooseDialogTab(dialog, IDC_MONITOR_TABS, 1);
            // 1024x768 is chosen and then Automatic, so the record ends with no chosen mode, width
            // and format 0.
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_MODE_LIST, 3);
            tessaloom::test::ChooseDialogComboItem(dialog, IDC_MODE_LIST, 0);
            tessaloom::test::ClickDialogItem(dialog, IDC_REVERSE_ORDER);
            tessaloom::test::ClickDialogItem(dialog, finish);
        });
        EXPECT_EQ(afterDisable.status, kStatusSoftware);
        EXPECT_TRUE(afterDisable.disableChecked);
        EXPECT_FALSE(afterBlack.modeListEnabled);
        // Entry 2, 800x600, was chosen before Display nothing, and the selection is still there.
        EXPECT_EQ(afterBlack.selection, 2) << "the page was refilled";
        EXPECT_TRUE(afterShow.modeListEnabled);
        if (finish == IDOK) {
            // OK keeps every edit: hardware off, Display nothing, 800x600 R5G6B5 on Adapter A, no
            // mode on Adapter B, and reverse order set.
            EXPECT_EQ(a->disableHardware, 1);
            EXPECT_EQ(a->leaveBlack, 1);
            EXPECT_EQ(a->storedWidth, 800u);
            EXPECT_EQ(a->storedHeight, 600u);
            EXPECT_EQ(a->storedFormat, static_cast<DWORD>(D3DFMT_R5G6B5));
            EXPECT_EQ(b->storedWidth, 0u);
            EXPECT_EQ(b->storedFormat, 0u);
            EXPECT_EQ(saver_->reverseOrder, 1);
        } else {
            EXPECT_EQ(a->disableHardware, 0);
            EXPECT_EQ(a->leaveBlack, 0);
            EXPECT_EQ(a->storedWidth, 640u);
            EXPECT_EQ(a->storedFormat, static_cast<DWORD>(D3DFMT_X8R8G8B8));
            EXPECT_EQ(b->storedWidth, 0u);
            EXPECT_EQ(saver_->reverseOrder, 0);
        }
    }
    EXPECT_EQ(RegistryValues(), kNothing) << "the display dialog writes nothing itself";
}

TEST_F(SettingsDialogs, HelpShowsTheTextForTheAdapterInAMessageBox) {
    struct Case {
        Capability caps;
        bool disabled;
        // false nulls the monitor's handle; the help then gives the no-hardware, no-software text
        // even for a fully capable adapter.
        bool monitorHandle;
        UINT text;
        bool rasteriser = false;
    };
    // Without the rasteriser flag, the text depends on disabled, hal, compatible hal, software and
    // compatible software. With no hardware device, the disabled and rasteriser flags change
    // nothing, as in the sixth and last rows.
    const Case cases[] = {
        {{true, true, true, false}, false, true, IDS_HELP_HAL},
        {{true, false, true, true}, false, true, IDS_HELP_HAL_NEEDS_SOFTWARE},
        {{true, false, true, false}, false, true, IDS_HELP_HAL_SOFTWARE_LACKS},
        {{true, false, false, false}, false, true, IDS_HELP_HAL_NO_SOFTWARE},
        {{false, false, true, true}, false, true, IDS_HELP_NO_HAL_SOFTWARE},
        {{false, false, true, false}, true, true, IDS_HELP_NO_HAL_SOFTWARE_LACKS},
        {{false, false, false, false}, false, true, IDS_HELP_NO_HAL_NO_SOFTWARE},
        {{true, true, true, true}, true, true, IDS_HELP_DISABLED_SOFTWARE},
        {{true, false, true, false}, true, true, IDS_HELP_DISABLED_SOFTWARE_LACKS},
        {{true, true, false, false}, true, true, IDS_HELP_DISABLED_NO_SOFTWARE},
        {{true, true, true, true}, false, false, IDS_HELP_NO_HAL_NO_SOFTWARE},
        // The hardware device is a software rasteriser: the texts say so.
        {{true, true, true, false}, false, true, IDS_HELP_RASTERISER, true},
        {{true, false, true, true}, false, true, IDS_HELP_RASTERISER_NEEDS_SOFTWARE, true},
        {{true, false, true, false}, false, true, IDS_HELP_RASTERISER_SOFTWARE_LACKS, true},
        {{true, false, false, false}, false, true, IDS_HELP_RASTERISER_NO_SOFTWARE, true},
        {{true, true, true, true}, true, true, IDS_HELP_RASTERISER_DISABLED_SOFTWARE, true},
        {{true, false, true, false}, true, true, IDS_HELP_RASTERISER_DISABLED_SOFTWARE_LACKS, true},
        {{true, true, false, false}, true, true, IDS_HELP_RASTERISER_DISABLED_NO_SOFTWARE, true},
        {{false, false, true, true}, false, true, IDS_HELP_NO_HAL_SOFTWARE, true},
    };
    for (const Case& c : cases) {
        saver_ = std::make_unique<CSceneSaver>();
        AdapterRecord* a = AddMonitor(u"Adapter A", &c.caps);
        a->disableHardware = c.disabled;
        a->hardwareIsRasteriser = c.rasteriser;
        // Only the first monitor exists, so its handle is the one the help reads.
        if (!c.monitorHandle) saver_->monitors[0].monitor = nullptr;
        tessaloom::test::ShownMessageBoxes().clear();
        HWND display = nullptr;
        RunDisplayDialog([&](HWND dialog) {
            display = dialog;
            tessaloom::test::ClickDialogItem(dialog, IDC_RENDERING_HELP);
            // Read after the help box has closed: the display dialog is enabled again.
            EXPECT_TRUE(IsWindowEnabled(dialog)) << "the dialog stays disabled after the box";
            tessaloom::test::ClickDialogItem(dialog, IDOK);
        });
        WCHAR expected[600] = {};
        // Loaded from the installed resources; a result of 0 means the string is missing, which
        // would make the comparison below meaningless.
        ASSERT_GT(LoadStringW(nullptr, c.text, expected, 600), 0);
        ASSERT_EQ(tessaloom::test::ShownMessageBoxes().size(), 1u) << c.text;
        const auto& box = tessaloom::test::ShownMessageBoxes()[0];
        EXPECT_EQ(box.text, std::u16string(expected)) << c.text;
        EXPECT_EQ(box.caption, u"Adapter A");
        EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONINFORMATION));
        // The box belongs to the display dialog and keeps it waiting.
        EXPECT_EQ(box.owner, display);
        EXPECT_TRUE(box.ownerDisabled);
    }
}

// On this machine's GL, Mesa's software rasteriser draws for the hardware
// device: the display dialog's status line and Help box say what it is, and
// so they do once "Disable Hardware" is ticked.
TEST_F(SettingsDialogs, TheSoftwareRasteriserIsNamedSoInTheStatusAndHelp) {
    CSceneSaver& s = *saver_;
    // A real Direct3D object and device enumeration fill the tables here instead of AddMonitor;
    // Cleanup3D is called at the end.
    s.direct3D = CreateDirect3DObject();
    ASSERT_NE(s.direct3D, nullptr);
    s.EnumerateMonitors();
    ASSERT_EQ(s.EnumerateDevices(), S_OK);
    ASSERT_GE(s.monitorCount, 1u);
    // The rest of the test assumes the first monitor's adapter is the software rasteriser and
    // stops when it is not.
    ASSERT_NE(tessaloom::Utf16ToUtf8(s.monitors[0].adapterDescription).find("software rasteriser"), std::string::npos)
        << "not on the software rasteriser: " << tessaloom::Utf16ToUtf8(s.monitors[0].adapterDescription);
    auto text = [](UINT id) {
        WCHAR t[600] = {};
        EXPECT_GT(LoadStringW(nullptr, id, t, 600), 0) << id;
        return std::u16string(t);
    };
    std::u16string status, statusDisabled;
    RunDisplayDialog([&](HWND dialog) {
        status = ItemText(dialog, IDC_RENDERING_STATUS);
        tessaloom::test::ClickDialogItem(dialog, IDC_RENDERING_HELP);
        // Turning hardware off moves the status to the plain software text.
        tessaloom::test::ClickDialogItem(dialog, IDC_DISABLE_HARDWARE);
        statusDisabled = ItemText(dialog, IDC_RENDERING_STATUS);
        tessaloom::test::ClickDialogItem(dialog, IDC_RENDERING_HELP);
        tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
    });
    EXPECT_EQ(status, text(IDS_STATUS_RASTERISER));
    EXPECT_EQ(statusDisabled, kStatusSoftware);
    const auto& boxes = tessaloom::test::ShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, text(IDS_HELP_RASTERISER));
    EXPECT_EQ(boxes[1].text, text(IDS_HELP_RASTERISER_DISABLED_SOFTWARE));
    // None of the three texts may claim hardware support.
    for (const std::u16string& t : {status, boxes[0].text, boxes[1].text}) {
        const std::string said = tessaloom::Utf16ToUtf8(t);
        EXPECT_NE(said.find("software rasteriser"), std::string::npos) << said;
        EXPECT_EQ(said.find("supports hardware"), std::string::npos) << said;
        EXPECT_EQ(said.find("use hardware"), std::string::npos) << said;
    }
    s.Cleanup3D();
}

TEST_F(SettingsDialogs, NoTabsAndNoAdapterAreGuarded) {
    // Two adapters but no monitor records: dialog 201 with no tabs.
    AddMonitor(u"Adapter A");
    AddMonitor(u"Adapter B");
    // The records stay in the tables, but monitorCount 0 hides them, so the dialog has no tab and
    // no page record.
    saver_->monitorCount = 0;
    Page page;
    RunDisplayDialog([&](HWND dialog) {
        // -1: the tab control has no selected item.
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_MONITOR_TABS, TCM_GETCURSEL, 0, 0), -1);
        page = ReadPage(dialog);
        // Each command on the empty page has to do nothing; the adapters' flags are checked after
        // the dialog closes.
        tessaloom::test::ClickDialogItem(dialog, IDC_DISABLE_HARDWARE);
        tessaloom::test::ClickDialogItem(dialog, IDC_SHOW_NOTHING);
        tessaloom::test::ClickDialogItem(dialog, IDC_RENDERING_HELP);
        tessaloom::test::ClickDialogItem(dialog, IDOK);
    });
    EXPECT_EQ(page.name, u"");
    EXPECT_EQ(page.status, kStatusNone);
    EXPECT_TRUE(page.modes.empty());
    EXPECT_EQ(saver_->adapters[0]->leaveBlack, 0);
    EXPECT_EQ(saver_->adapters[1]->leaveBlack, 0);
}

// --- the sound settings dialog ---------------------------------------------------

TEST_F(SettingsDialogs, SoundTrackbarIsUpsideDownVolume) {
    AddMonitor(u"Adapter A");
    // Stored volume 30 and mute on, read when the sound dialog opens.
    PutDword(kValueSoundVolume, 30);
    PutDword(kValueMuteSound, 1);
    LRESULT position = -1, rangeMax = -1;
    bool muted = false;
    int focus = 0;
    RunSoundDialog([&](HWND dialog) {
        position = SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_GETPOS, 0, 0);
        rangeMax = SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_GETRANGEMAX, 0, 0);
        muted = Checked(dialog, IDC_MUTE);
        focus = tessaloom::test::DialogFocusId(dialog);
        tessaloom::test::MoveDialogTrackbar(dialog, IDC_VOLUME, -5);  // the top, clamped
        tessaloom::test::ClickDialogItem(dialog, IDC_MUTE);
        tessaloom::test::ClickDialogItem(dialog, IDOK);
    });
    // Position is 100 minus volume, so the stored 30 shows as 70.
    EXPECT_EQ(position, 70);
    EXPECT_EQ(rangeMax, 100);
    EXPECT_TRUE(muted);
    // Focus starts on OK, not on the trackbar.
    EXPECT_EQ(focus, IDOK);
    // Stored by the sound dialog's own OK, though the settings were cancelled.
    EXPECT_EQ(StoredDword(nullptr, kValueSoundVolume), 100);
    EXPECT_EQ(StoredDword(nullptr, kValueMuteSound), 0);
}

// The sound dialog's OK that could not save says so in a box of the sound
// dialog, which stays open.
TEST_F(SettingsDialogs, SoundOkThatCannotSaveIsToldAndLeavesTheDialogOpen) {
    AddMonitor(u"Adapter A");
    HWND sound = nullptr;
    bool open = false;
    RunSoundDialog([&](HWND dialog) {
        sound = dialog;
        // Position 40, which is volume 60, so that OK has a value to write.
        tessaloom::test::MoveDialogTrackbar(dialog, IDC_VOLUME, 40);
        // Only the sound dialog's next save is made to fail.
        tessaloom::test::FailNextRegistryWrite(10, false);
        tessaloom::test::ClickDialogItem(dialog, IDOK);
        open = tessaloom::test::IsDialogOpen(dialog);
        // Cancel ends the sound dialog, which is still open after the failed OK.
        tessaloom::test::ClickDialogItem(dialog, IDCANCEL);
    });
    EXPECT_TRUE(open);
    ASSERT_EQ(tessaloom::test::ShownMessageBoxes().size(), 1u);
    const auto& box = tessaloom::test::ShownMessageBoxes()[0];
    // The box is owned by the sound dialog, not by the settings dialog beneath it.
    EXPECT_EQ(box.owner, sound);
    const std::string text = tessaloom::Utf16ToUtf8(box.text);
    EXPECT_NE(text.find("could not be saved to"), std::string::npos) << text;
    EXPECT_NE(text.find(tessaloom::test::RegistryFilePath()), std::string::npos) << text;
    EXPECT_NE(text.find("No space left on device"), std::string::npos) << text;
}

TEST_F(SettingsDialogs, SoundCancelStoresNothingAndMissingValuesKeepTheCopies) {
    AddMonitor(u"Adapter A");
    LRESULT position = -1;
    RunSoundDialog([&](HWND dialog) {
        position = SendDlgItemMessageW(dialog, IDC_VOLUME, TBM_GETPOS, 0, 0);
        tessaloom::test::MoveDialogTrackbar(dialog, IDC_VOLUME, 40);
        // Esc cancels the sound dialog, so the moved position is never stored.
        tessaloom::test::PressDialogKey(dialog, VK_ESCAPE);
    });
    EXPECT_EQ(position, 0) << "no stored volume: the copy's 100";
    EXPECT_EQ(RegistryValues(), kNothing);
}

}  // namespace
