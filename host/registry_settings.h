// The saver's settings in the registry: the per-monitor display settings, the
// reverse-order flag, the picture position and the sound volume and mute.
#pragma once

#include <string>

#include "platform/win32/windows.h"

class CSaverFramework;

// "Software\Velcrest\Tessaloom Maker\Screensaver\" under HKEY_CURRENT_USER.
extern const WCHAR kSaverRegistryKey[];
// The key path of the single-value operations (set by the application).
extern WCHAR g_registryKeyPath[200];

// Value names.  The last three hold double quotes as part of the name.
extern const WCHAR kValueAllScreensSame[];
extern const WCHAR kValuePicturePosition[];  // "PicPos" with its quotes
extern const WCHAR kValueSoundVolume[];
extern const WCHAR kValueMuteSound[];

// Each returns ERROR_SUCCESS, or the registry's error for the first part of
// the settings that could not be read (a value not stored is none) or
// written; the rest is still tried.
LONG LoadAppSettings(CSaverFramework& saver);
LONG SaveAppSettings(CSaverFramework& saver);

// Reads a 4-byte REG_DWORD into the target; a missing value, or one of
// another type or size, leaves it as it is.  A failure to read is kept for
// SettingsReadFailure.
void ReadRegistryDword(DWORD* target, const WCHAR* name);
// The first failure a read of the settings met in this process (Create's
// LoadSettings, the picture position, the sound values), ERROR_SUCCESS when
// every read worked: the settings shown are then the defaults, not the
// person's.
LONG SettingsReadFailure();
// Why the first failed read of the process (reading) or the last save's
// first failed write failed, in the system's words; empty when the registry
// gave no reason.
std::u16string SettingsFailureReason(bool reading);
// ERROR_SUCCESS, or the registry's error when the value was not written.
LONG SaveSoundVolume(DWORD value);
LONG SaveMuteSound(DWORD value);
LONG WritePicturePosition(DWORD value);
// The picture position the saver lays out by and the settings dialog shows:
// 0 Stretch, 1 Fit, 2 Fill, from the stored value read once per process
// (default 2).  A stored value outside 0 to 2 means Fill.
DWORD LoadPicturePosition();
// The stored value itself, as read with LoadPicturePosition's one read,
// out of range or not (what a save that changes nothing writes back).
DWORD StoredPicturePosition();
// Makes `value` the picture position and writes it: ERROR_SUCCESS, or the
// registry's error when it was not written (it stays this process's
// position all the same).
LONG SavePicturePosition(DWORD value);
// A stored "SoundVolume" as the music plays it and the sound dialog shows
// it: 0 to 100, a larger value at full volume.
DWORD EffectiveSoundVolume(DWORD stored);

namespace tessaloom::host {
// Forgets the cached picture position and a failed read (tests model a new
// process with it).
void ResetPicturePositionCache();
}  // namespace tessaloom::host
