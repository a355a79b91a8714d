#include "host/registry_settings.h"

#include <cstring>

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

void NoteRead(LONG result) {
    if (result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND) return;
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
void WriteDword(HKEY key, const WCHAR* name, T value) {
    static_assert(sizeof(T) == 4);
    DWORD d;
    std::memcpy(&d, &value, 4);
    NoteWrite(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4));
}

void ScreenKeyName(WCHAR* name, size_t capacity, uint32_t monitorIndex) {
    swprintf(name, capacity, u"Screen %d", static_cast<int>(monitorIndex + 1));
}

LONG WriteSingleDword(const WCHAR* name, DWORD value) {
    StartSave();
    HKEY key;
    if (OpenKeyToWrite(HKEY_CURRENT_USER, g_registryKeyPath, &key)) {
        WriteDword(key, name, value);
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
    WriteDword(key, kValueAllScreensSame, reverseOrder);
    for (uint32_t i = 0; i < monitorCount; ++i) {
        int32_t a = monitors[i].adapterIndex;
        if (a < 0 || a >= kMaxAdapters || !adapters[a]) continue;
        const AdapterRecord& adapter = *adapters[a];
        WCHAR name[32];
        ScreenKeyName(name, 32, i);
        HKEY screen;
        if (!OpenKeyToWrite(key, name, &screen)) continue;
        WriteDword(screen, kLeaveBlack, adapter.leaveBlack);
        WriteDword(screen, kDisableHardware, adapter.disableHardware);
        WriteDword(screen, kWidth, adapter.storedWidth);
        WriteDword(screen, kHeight, adapter.storedHeight);
        WriteDword(screen, kFormat, adapter.storedFormat);
        NoteWrite(RegSetValueExW(screen, kAdapterId, 0, REG_BINARY,
                                 reinterpret_cast<const BYTE*>(&adapter.deviceIdentifier), sizeof(GUID)));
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
    HKEY key;
    if (!OpenKeyToRead(HKEY_CURRENT_USER, g_registryKeyPath, &key)) return;
    ReadDword(key, name, target);
    RegCloseKey(key);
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
}
}  // namespace tessaloom::host
