#include "host/registry_settings.h"

#include <cstring>
#include <map>
#include <string>

#include "host/saver_framework.h"
#include "platform/win32/strings.h"

const WCHAR kSaverRegistryKey[] = u"Software\\Velcrest\\Tessaloom Maker\\Screensaver\\";
WCHAR g_registryKeyPath[200] = {};

const WCHAR kValueAllScreensSame[] = u"AllScreensSame";
const WCHAR kValuePicturePosition[] = u"\"PicPos\"";
const WCHAR kValueSoundVolume[] = u"\"SoundVolume\"";
const WCHAR kValueMuteSound[] = u"\"MuteSound\"";

namespace {

const WCHAR kLeaveBlack[] = u"Leave Black";
const WCHAR kDisableHardware[] = u"Disable Hardware";
const WCHAR kWidth[] = u"Width";
const WCHAR kHeight[] = u"Height";
const WCHAR kFormat[] = u"Format";
const WCHAR kAdapterId[] = u"Adapter ID";

constexpr DWORD kDefaultPicturePosition = 2;  // Fill
constexpr DWORD kLastPicturePosition = 2;
constexpr DWORD kFullVolume = 100;

DWORD g_picturePosition = kDefaultPicturePosition;  // as stored
bool g_picturePositionRead = false;

// The first failure a read of the settings met in this process (a value
// that is not stored is no failure), with the registry's reason then.
LONG g_readFailure = ERROR_SUCCESS;
std::u16string g_readFailureReason;
// The first failure of the load and of the save under way; the save's
// reason is taken when it fails (a later write that works clears the
// registry's own).
LONG g_loadFailure = ERROR_SUCCESS;
LONG g_saveFailure = ERROR_SUCCESS;
std::u16string g_saveFailureReason;

// The values the settings show in place of what could not be read, by
// "value" or "Screen N\value", with the value shown.  A save writes such a
// value only when it differs from what was shown, that is when the person
// changed it: the file may read again by then, and what it holds is not
// written over with defaults.  A value leaves the list once it is read or
// written.
std::map<std::u16string, DWORD> g_shownUnread;

bool ShouldWrite(const std::u16string& id, DWORD value) {
    const auto it = g_shownUnread.find(id);
    return it == g_shownUnread.end() || it->second != value;
}
void Written(const std::u16string& id) { g_shownUnread.erase(id); }
// Notes what stands for the stored value `id` now: `value` shown in place of
// a read that failed (the first showing counts), or the value read.
void NoteShown(const std::u16string& id, DWORD value, bool unread) {
    if (unread)
        g_shownUnread.emplace(id, value);
    else
        g_shownUnread.erase(id);
}

// Whether the read of a value (or of its key) failed: not stored is no failure.
bool ReadFailed(LONG result) { return result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND; }

// Failed reads so far, counted.
unsigned g_failedReads = 0;

void NoteRead(LONG result) {
    if (!ReadFailed(result)) return;
    ++g_failedReads;
    if (g_readFailure == ERROR_SUCCESS) {
        g_readFailure = result;
        g_readFailureReason = tessaloom::win32::RegistryFailureReason();
    }
    if (g_loadFailure == ERROR_SUCCESS) g_loadFailure = result;
}
LONG NoteWrite(LONG result) {
    if (result != ERROR_SUCCESS && g_saveFailure == ERROR_SUCCESS) {
        g_saveFailure = result;
        g_saveFailureReason = tessaloom::win32::RegistryFailureReason();
    }
    return result;
}
void StartSave() {
    g_saveFailure = ERROR_SUCCESS;
    g_saveFailureReason.clear();
}

LONG OpenKeyResult(HKEY parent, const WCHAR* path, HKEY* key) {
    return RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key, nullptr);
}
// Opens (or creates) a key to read from; a failure is noted.
bool OpenKeyToRead(HKEY parent, const WCHAR* path, HKEY* key) {
    const LONG r = OpenKeyResult(parent, path, key);
    NoteRead(r);
    return r == ERROR_SUCCESS;
}
// Opens (or creates) a key to write to; a failure is noted for the save.
bool OpenKeyToWrite(HKEY parent, const WCHAR* path, HKEY* key) {
    return NoteWrite(OpenKeyResult(parent, path, key)) == ERROR_SUCCESS;
}

// Takes a value only when it has exactly the expected type and size: the
// query alone would fill part of the target from a shorter value.
bool ReadExact(HKEY key, const WCHAR* name, DWORD expectedType, void* target, DWORD expectedSize) {
    DWORD type = 0, size = 0;
    LONG r = RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    NoteRead(r);
    if (r != ERROR_SUCCESS) return false;
    if (type != expectedType || size != expectedSize) return false;
    BYTE buffer[16];
    size = expectedSize;
    r = RegQueryValueExW(key, name, nullptr, &type, buffer, &size);
    NoteRead(r);
    if (r != ERROR_SUCCESS || size != expectedSize) return false;
    std::memcpy(target, buffer, expectedSize);
    return true;
}

template <typename T>
void ReadDword(HKEY key, const WCHAR* name, T* target) {
    static_assert(sizeof(T) == 4);
    ReadExact(key, name, REG_DWORD, target, 4);
}

template <typename T>
DWORD AsDword(T value) {
    static_assert(sizeof(T) == 4);
    DWORD d;
    std::memcpy(&d, &value, 4);
    return d;
}

// Writes the value unless it is one shown in place of a failed read and left
// as shown (`id` names it in that list).
void WriteDword(HKEY key, const std::u16string& id, const WCHAR* name, DWORD value) {
    if (!ShouldWrite(id, value)) return;
    if (NoteWrite(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4)) == ERROR_SUCCESS)
        Written(id);
}

void ScreenKeyName(WCHAR* name, size_t capacity, uint32_t monitorIndex) {
    swprintf(name, capacity, u"Screen %d", static_cast<int>(monitorIndex + 1));
}

// A monitor's values as the save writes them; the first is not tied to the
// adapter's identifier, the others apply only under it.
struct ScreenValue {
    const WCHAR* name;
    DWORD value;
};
constexpr int kScreenValues = 5;
void ScreenValues(const AdapterRecord& adapter, ScreenValue out[kScreenValues]) {
    out[0] = {kLeaveBlack, AsDword(adapter.leaveBlack)};
    out[1] = {kDisableHardware, AsDword(adapter.disableHardware)};
    out[2] = {kWidth, AsDword(adapter.storedWidth)};
    out[3] = {kHeight, AsDword(adapter.storedHeight)};
    out[4] = {kFormat, AsDword(adapter.storedFormat)};
}
std::u16string ScreenValueId(const WCHAR* screen, const WCHAR* name) { return std::u16string(screen) + u"\\" + name; }

LONG WriteSingleDword(const WCHAR* name, DWORD value) {
    StartSave();
    HKEY key;
    if (OpenKeyToWrite(HKEY_CURRENT_USER, g_registryKeyPath, &key)) {
        WriteDword(key, name, name, value);
        RegCloseKey(key);
    }
    return g_saveFailure;
}

}  // namespace

void CSaverFramework::LoadScreenSettings(HKEY key) {
    ReadDword(key, kValueAllScreensSame, &reverseOrder);
    for (uint32_t i = 0; i < monitorCount; ++i) {
        int32_t a = monitors[i].adapterIndex;
        if (a < 0 || a >= kMaxAdapters || !adapters[a]) continue;
        AdapterRecord& adapter = *adapters[a];
        WCHAR name[32];
        ScreenKeyName(name, 32, i);
        HKEY screen;
        if (!OpenKeyToRead(key, name, &screen)) continue;
        GUID stored = GUID_NULL;
        ReadExact(screen, kAdapterId, REG_BINARY, &stored, sizeof stored);
        ReadDword(screen, kLeaveBlack, &adapter.leaveBlack);
        // Settings saved for another adapter apply only their leave-black flag.
        if (stored == adapter.deviceIdentifier || stored == GUID_NULL) {
            ReadDword(screen, kDisableHardware, &adapter.disableHardware);
            ReadDword(screen, kWidth, &adapter.storedWidth);
            ReadDword(screen, kHeight, &adapter.storedHeight);
            ReadDword(screen, kFormat, &adapter.storedFormat);
        }
        RegCloseKey(screen);
    }
}

void CSaverFramework::SaveScreenSettings(HKEY key) {
    WriteDword(key, kValueAllScreensSame, kValueAllScreensSame, AsDword(reverseOrder));
    for (uint32_t i = 0; i < monitorCount; ++i) {
        int32_t a = monitors[i].adapterIndex;
        if (a < 0 || a >= kMaxAdapters || !adapters[a]) continue;
        const AdapterRecord& adapter = *adapters[a];
        WCHAR name[32];
        ScreenKeyName(name, 32, i);
        ScreenValue values[kScreenValues];
        ScreenValues(adapter, values);
        bool any = false, underIdentifier = false;
        for (int v = 0; v < kScreenValues; ++v) {
            if (!ShouldWrite(ScreenValueId(name, values[v].name), values[v].value)) continue;
            any = true;
            underIdentifier = underIdentifier || v > 0;
        }
        // The identifier goes with the values that apply under it; a save
        // after a failed read that changes none of them leaves it as stored.
        const std::u16string idOfIdentifier = ScreenValueId(name, kAdapterId);
        const bool identifier = underIdentifier || !g_shownUnread.count(idOfIdentifier);
        if (!any && !identifier) continue;
        HKEY screen;
        if (!OpenKeyToWrite(key, name, &screen)) continue;
        for (const ScreenValue& v : values) WriteDword(screen, ScreenValueId(name, v.name), v.name, v.value);
        if (identifier && NoteWrite(RegSetValueExW(screen, kAdapterId, 0, REG_BINARY,
                                                   reinterpret_cast<const BYTE*>(&adapter.deviceIdentifier),
                                                   sizeof(GUID))) == ERROR_SUCCESS)
            Written(idOfIdentifier);
        RegCloseKey(screen);
    }
}

LONG LoadAppSettings(CSaverFramework& saver) {
    g_loadFailure = ERROR_SUCCESS;
    HKEY key;
    if (OpenKeyToRead(HKEY_CURRENT_USER, saver.registryKeyPath, &key)) {
        saver.LoadScreenSettings(key);
        RegCloseKey(key);
    }
    // What the records hold now stands for the stored values: read, or, when
    // the read failed, shown in their place.
    const bool unread = g_loadFailure != ERROR_SUCCESS;
    for (uint32_t i = 0; i < saver.monitorCount; ++i) {
        const int32_t a = saver.monitors[i].adapterIndex;
        if (a < 0 || a >= kMaxAdapters || !saver.adapters[a]) continue;
        WCHAR name[32];
        ScreenKeyName(name, 32, i);
        ScreenValue values[kScreenValues];
        ScreenValues(*saver.adapters[a], values);
        for (const ScreenValue& v : values) NoteShown(ScreenValueId(name, v.name), v.value, unread);
        NoteShown(ScreenValueId(name, kAdapterId), 0, unread);
    }
    NoteShown(kValueAllScreensSame, AsDword(saver.reverseOrder), unread);
    return g_loadFailure;
}

LONG SaveAppSettings(CSaverFramework& saver) {
    StartSave();
    HKEY key;
    if (OpenKeyToWrite(HKEY_CURRENT_USER, saver.registryKeyPath, &key)) {
        saver.SaveScreenSettings(key);
        RegCloseKey(key);
    }
    return g_saveFailure;
}

void ReadRegistryDword(DWORD* target, const WCHAR* name) {
    const unsigned failedBefore = g_failedReads;
    HKEY key;
    if (OpenKeyToRead(HKEY_CURRENT_USER, g_registryKeyPath, &key)) {
        ReadDword(key, name, target);
        RegCloseKey(key);
    }
    NoteShown(name, *target, g_failedReads != failedBefore);
}

LONG SettingsReadFailure() { return g_readFailure; }

std::u16string SettingsFailureReason(bool reading) { return reading ? g_readFailureReason : g_saveFailureReason; }

LONG SaveSoundVolume(DWORD value) { return WriteSingleDword(kValueSoundVolume, value); }
LONG SaveMuteSound(DWORD value) { return WriteSingleDword(kValueMuteSound, value); }
LONG WritePicturePosition(DWORD value) { return WriteSingleDword(kValuePicturePosition, value); }

DWORD StoredPicturePosition() {
    if (!g_picturePositionRead) {
        g_picturePosition = kDefaultPicturePosition;
        ReadRegistryDword(&g_picturePosition, kValuePicturePosition);
        g_picturePositionRead = true;
    }
    return g_picturePosition;
}

DWORD LoadPicturePosition() {
    const DWORD stored = StoredPicturePosition();
    return stored <= kLastPicturePosition ? stored : kDefaultPicturePosition;
}

DWORD EffectiveSoundVolume(DWORD stored) { return stored <= kFullVolume ? stored : kFullVolume; }

LONG SavePicturePosition(DWORD value) {
    g_picturePositionRead = true;
    g_picturePosition = value;
    return WritePicturePosition(value);
}

namespace tessaloom::host {
void ResetPicturePositionCache() {
    g_picturePositionRead = false;
    g_picturePosition = 2;
    g_readFailure = ERROR_SUCCESS;
    g_readFailureReason.clear();
    g_shownUnread.clear();
}
}  // namespace tessaloom::host
