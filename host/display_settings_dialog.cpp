// The display settings dialog: per monitor, what its adapter can do, whether
// hardware rendering is turned off, whether the monitor stays black and which
// full-screen mode it uses.  It edits the adapter records and the
// reverse-order flag in memory; Cancel puts back what they held when it
// opened.
#include <memory>
#include <vector>

#include "host/saver_framework.h"
#include "platform/win32/strings.h"
#include "platform/win32/windows.h"
#include "resources/resource.h"

namespace {

// The adapter records and the reverse-order flag as the open dialog found
// them; empty while no display dialog is open.
struct DisplaySnapshot {
    // Each pair holds the live record the framework points at and an owned copy of it as it was,
    // so a restore writes the copy back through that pointer.
    std::vector<std::pair<AdapterRecord*, std::unique_ptr<AdapterRecord>>> adapters;
    int32_t reverseOrder = 0;
};
// Only one snapshot exists at a time: TakeSnapshot replaces it, and both OK and Cancel reset it.
std::unique_ptr<DisplaySnapshot> g_displaySnapshot;

// Copies every non-null adapter slot below both adapterCount and kMaxAdapters, together with the
// reverse-order flag, and replaces any earlier snapshot.
void TakeSnapshot(CSaverFramework& saver) {
    auto snapshot = std::make_unique<DisplaySnapshot>();
    for (uint32_t i = 0; i < saver.adapterCount && i < kMaxAdapters; ++i)
        if (AdapterRecord* a = saver.adapters[i]) snapshot->adapters.emplace_back(a, std::make_unique<AdapterRecord>(*a));
    snapshot->reverseOrder = saver.reverseOrder;
    g_displaySnapshot = std::move(snapshot);
}

// Does nothing when no snapshot exists; otherwise it overwrites each recorded adapter wholesale,
// so the hardware switch, the black flag and the stored mode all return to their values at open.
void RestoreSnapshot(CSaverFramework& saver) {
    if (!g_displaySnapshot) return;
    for (auto& [record, copy] : g_displaySnapshot->adapters) *record = *copy;
    saver.reverseOrder = g_displaySnapshot->reverseOrder;
}

// Returns null unless currentDevice is a valid index under both deviceCount and the fixed array
// size; for example, deviceCount 2 with currentDevice 2 gives null.
const DeviceRecord* CurrentDeviceOf(const AdapterRecord& adapter) {
    if (adapter.currentDevice < 0 || static_cast<uint32_t>(adapter.currentDevice) >= adapter.deviceCount ||
        adapter.currentDevice >= kMaxDevicesPerAdapter)
        return nullptr;
    return &adapter.devices[adapter.currentDevice];
}

// Only the three 8-bit-per-channel formats count as 32 bits; every other format is labelled 16.
int BitsOf(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_R8G8B8 ? 32 : 16;
}

// Usable hardware that is not turned off, or compatible software, is enough; UpdateMonitorPage
// applies the same hardware test to choose its status text.
bool CanShowSaver(const AdapterRecord& a) {
    return (a.hasHardware && a.compatibleHardware && !a.disableHardware) || a.compatibleSoftware;
}

// Help text by the software means: compatible, present but not compatible,
// absent.
UINT BySoftware(const AdapterRecord& a, UINT compatible, UINT lacking, UINT none) {
    if (a.compatibleSoftware) return compatible;
    return a.hasSoftware ? lacking : none;
}

// An id with no control in this dialog is skipped, so one helper serves both templates.
void EnableItem(HWND dialog, int id, bool enable) {
    if (HWND item = GetDlgItem(dialog, id)) EnableWindow(item, enable ? TRUE : FALSE);
}

// The mode list, its label, its group box and its note are always enabled or disabled together.
void EnableModeControls(HWND dialog, bool enable) {
    for (int id : {IDC_MODE_LIST, IDC_MODE_LABEL, IDC_MODE_GROUP, IDC_MODE_NOTE}) EnableItem(dialog, id, enable);
}

}  // namespace

// The argument order differs from the window procedure's; returning 0 when no framework exists
// reports the message as unhandled.
INT_PTR DisplaySettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return g_saver ? g_saver->HandleDisplaySettingsMessage(wParam, dialog, message, lParam) : 0;
}

// Zero or one adapter uses the single-page template, otherwise the tabbed one; the result is the
// value passed to EndDialog, IDOK or IDCANCEL.
INT_PTR CSaverFramework::ShowDisplaySettingsDialog(HWND owner) {
    const int templateId = adapterCount <= 1 ? IDD_DISPLAY_SINGLE : IDD_DISPLAY_MULTI;
    return DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId), owner, DisplaySettingsDialogProc, 0);
}

// With a tab control, the index from the given query (focus or selection) is used only when it
// lies in [0, count); anything else, including a -1 reply, gives -1.
int32_t CSaverFramework::DisplayDialogMonitor(HWND dialog, UINT tabQuery) const {
    const int32_t count = static_cast<int32_t>(std::min<uint32_t>(monitorCount, kMaxMonitors));
    if (HWND tabs = GetDlgItem(dialog, IDC_MONITOR_TABS)) {
        const LRESULT tab = SendMessageW(tabs, tabQuery, 0, 0);
        return tab >= 0 && tab < count ? static_cast<int32_t>(tab) : -1;
    }
    // One page: the first monitor record driven by an adapter; record 0 may
    // be a display device outside the desktop.
    for (int32_t i = 0; i < count; ++i)
        if (AdapterOfMonitor(i)) return i;
    // When no record maps to an adapter, record 0 is still returned if any monitors exist, and
    // AdapterOfMonitor then yields null for it.
    return count > 0 ? 0 : -1;
}

// Both the monitor index and its adapter index are checked against the fixed array sizes and the
// live counts; an empty adapter slot also gives null.
AdapterRecord* CSaverFramework::AdapterOfMonitor(int32_t monitor) const {
    if (monitor < 0 || monitor >= kMaxMonitors || static_cast<uint32_t>(monitor) >= monitorCount) return nullptr;
    const int32_t a = monitors[monitor].adapterIndex;
    if (a < 0 || a >= kMaxAdapters || static_cast<uint32_t>(a) >= adapterCount) return nullptr;
    return adapters[a];
}

// Rebuilds every control on the page from the records and never writes to them, so it can be
// called after any edit.
void CSaverFramework::UpdateMonitorPage(HWND dialog) {
    const int32_t monitor = DisplayDialogMonitor(dialog, TCM_GETCURFOCUS);
    AdapterRecord* adapter = AdapterOfMonitor(monitor);

    SetDlgItemTextW(dialog, IDC_ADAPTER_NAME, monitor >= 0 ? monitors[monitor].adapterDescription : u"");
    // The status is hardware or rasteriser when the hardware is usable and not turned off,
    // otherwise software when it is compatible, otherwise none.
    UINT status = IDS_STATUS_NONE;
    if (adapter && adapter->hasHardware && adapter->compatibleHardware && !adapter->disableHardware)
        status = adapter->hardwareIsRasteriser ? IDS_STATUS_RASTERISER : IDS_STATUS_HARDWARE;
    else if (adapter && adapter->compatibleSoftware)
        status = IDS_STATUS_SOFTWARE;
    // This buffer is reused below for the automatic entry's label and each mode line.
    WCHAR text[512] = {};
    LoadStringW(nullptr, status, text, 512);
    SetDlgItemTextW(dialog, IDC_RENDERING_STATUS, text);

    // The checkbox is only offered when the hardware is present and compatible; otherwise it is
    // shown unchecked even if disableHardware is set.
    if (adapter && adapter->hasHardware && adapter->compatibleHardware) {
        EnableItem(dialog, IDC_DISABLE_HARDWARE, true);
        CheckDlgButton(dialog, IDC_DISABLE_HARDWARE, adapter->disableHardware ? BST_CHECKED : BST_UNCHECKED);
    } else {
        EnableItem(dialog, IDC_DISABLE_HARDWARE, false);
        CheckDlgButton(dialog, IDC_DISABLE_HARDWARE, BST_UNCHECKED);
    }

    // When the saver cannot be shown, the Nothing radio is forced whatever leaveBlack holds, and
    // the radios are disabled so it cannot be changed.
    const bool canShow = adapter && CanShowSaver(*adapter);
    CheckRadioButton(dialog, IDC_SHOW_SAVER, IDC_SHOW_NOTHING,
                     canShow && !adapter->leaveBlack ? IDC_SHOW_SAVER : IDC_SHOW_NOTHING);
    for (int id : {IDC_SHOW_SAVER, IDC_SHOW_NOTHING, IDC_USAGE_GROUP}) EnableItem(dialog, id, canShow);
    // The mode controls follow the radio just set, so a black monitor has its modes greyed out.
    EnableModeControls(dialog, IsDlgButtonChecked(dialog, IDC_SHOW_NOTHING) != BST_CHECKED);

    // The list is emptied before the early return, so a monitor without an adapter shows an empty
    // list.
    SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_RESETCONTENT, 0, 0);
    if (!adapter) return;
    // The automatic entry's label is the text of the IDC_MODE_AUTOMATIC control; its item data -1
    // marks it as no specific mode.
    GetDlgItemTextW(dialog, IDC_MODE_AUTOMATIC, text, 512);
    LRESULT entry = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETITEMDATA, static_cast<WPARAM>(entry), -1);
    // The selection stays on the automatic entry unless a mode matches the stored width, height
    // and format; with duplicates the last match wins.
    LRESULT selected = 0;
    if (const DeviceRecord* device = CurrentDeviceOf(*adapter)) {
        WCHAR format[128] = {};
        // The line format comes from the IDC_MODE_FORMAT control's text and receives width, height
        // and bit depth, in that order.
        GetDlgItemTextW(dialog, IDC_MODE_FORMAT, format, 128);
        const uint32_t modes = std::min<uint32_t>(device->modeCount, kMaxModesPerDevice);
        for (uint32_t m = 0; m < modes; ++m) {
            const DisplayModeRecord& mode = device->modes[m];
            swprintf(text, 512, format, static_cast<int>(mode.width), static_cast<int>(mode.height),
                     BitsOf(mode.format));
            entry = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
            // The item data carries the mode's index m rather than its list position, so the
            // selection handler finds the mode even if the list reorders its entries.
            SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETITEMDATA, static_cast<WPARAM>(entry),
                                static_cast<LPARAM>(m));
            if (mode.width == adapter->storedWidth && mode.height == adapter->storedHeight &&
                static_cast<DWORD>(mode.format) == adapter->storedFormat)
                selected = entry;
        }
    }
    SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// The help text follows one decision chain: no hardware, then hardware turned off (rasteriser or
// not), then compatible hardware, then incompatible hardware, with BySoftware choosing among the
// three software cases; for example, present, enabled, incompatible non-rasteriser hardware with
// software present but incompatible gives IDS_HELP_HAL_SOFTWARE_LACKS.
void CSaverFramework::ShowDisplayHelp(HWND dialog) {
    const int32_t monitor = DisplayDialogMonitor(dialog, TCM_GETCURSEL);
    const AdapterRecord* a = AdapterOfMonitor(monitor);
    UINT id = IDS_HELP_NO_HAL_NO_SOFTWARE;
    // A monitor record without a monitor handle keeps the default no-hardware, no-software text.
    if (a && monitors[monitor].monitor) {
        if (!a->hasHardware)
            id = BySoftware(*a, IDS_HELP_NO_HAL_SOFTWARE, IDS_HELP_NO_HAL_SOFTWARE_LACKS, IDS_HELP_NO_HAL_NO_SOFTWARE);
        else if (a->hardwareIsRasteriser && a->disableHardware)
            id = BySoftware(*a, IDS_HELP_RASTERISER_DISABLED_SOFTWARE, IDS_HELP_RASTERISER_DISABLED_SOFTWARE_LACKS,
                            IDS_HELP_RASTERISER_DISABLED_NO_SOFTWARE);
        else if (a->disableHardware)
            id = BySoftware(*a, IDS_HELP_DISABLED_SOFTWARE, IDS_HELP_DISABLED_SOFTWARE_LACKS,
                            IDS_HELP_DISABLED_NO_SOFTWARE);
        else if (a->hardwareIsRasteriser && a->compatibleHardware)
            id = IDS_HELP_RASTERISER;
        else if (a->compatibleHardware)
            id = IDS_HELP_HAL;
        else if (a->hardwareIsRasteriser)
            id = BySoftware(*a, IDS_HELP_RASTERISER_NEEDS_SOFTWARE, IDS_HELP_RASTERISER_SOFTWARE_LACKS,
                            IDS_HELP_RASTERISER_NO_SOFTWARE);
        else
            id = BySoftware(*a, IDS_HELP_HAL_NEEDS_SOFTWARE, IDS_HELP_HAL_SOFTWARE_LACKS, IDS_HELP_HAL_NO_SOFTWARE);
    }
    WCHAR text[501] = {};
    LoadStringW(nullptr, id, text, 501);
    // The adapter description serves as the message box title, empty when no monitor is selected.
    MessageBoxW(dialog, text, monitor >= 0 ? monitors[monitor].adapterDescription : u"", MB_ICONINFORMATION);
}

INT_PTR CSaverFramework::HandleDisplaySettingsMessage(WPARAM wParam, HWND dialog, UINT message, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            WCHAR format[64] = {};
            // Each tab's label is this control's text formatted with a 1-based number, so monitor
            // record 0 becomes tab 1.
            GetDlgItemTextW(dialog, IDC_MONITOR_TAB_FORMAT, format, 64);
            // The single-page template has no tab control, and then no tabs are added.
            if (HWND tabs = GetDlgItem(dialog, IDC_MONITOR_TABS)) {
                for (uint32_t i = 0; i < monitorCount && i < kMaxMonitors; ++i) {
                    WCHAR label[80] = {};
                    swprintf(label, 80, format, static_cast<int>(i + 1));
                    TCITEMW item{};
                    item.mask = TCIF_TEXT | TCIF_IMAGE;
                    item.pszText = label;
                    item.iImage = -1;
                    SendMessageW(tabs, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
                }
            }
            // The snapshot is taken before any command can edit the records, so Cancel restores
            // the state at open.
            TakeSnapshot(*this);
            UpdateMonitorPage(dialog);
            // The box is only checked here; when the flag is clear it keeps the template's initial
            // state.
            if (reverseOrder) CheckDlgButton(dialog, IDC_REVERSE_ORDER, BST_CHECKED);
            // Returning 1 lets the dialog manager set the default focus.
            return 1;
        }
        case WM_COMMAND: {
            const int id = LOWORD(wParam);
            // The adapter is resolved from the selected tab on every command; it is null for a
            // monitor without an adapter.
            AdapterRecord* adapter = AdapterOfMonitor(DisplayDialogMonitor(dialog, TCM_GETCURSEL));
            switch (id) {
                case IDC_RENDERING_HELP:
                    ShowDisplayHelp(dialog);
                    break;
                case IDC_DISABLE_HARDWARE:
                    // The page is redrawn because the status text and the radios depend on
                    // disableHardware.
                    if (adapter) adapter->disableHardware = IsDlgButtonChecked(dialog, IDC_DISABLE_HARDWARE) == BST_CHECKED;
                    UpdateMonitorPage(dialog);
                    break;
                case IDC_SHOW_SAVER:
                case IDC_SHOW_NOTHING: {
                    // Both radios share one handler that reads the Nothing button, so either click
                    // leaves leaveBlack matching the radios.
                    const bool black = IsDlgButtonChecked(dialog, IDC_SHOW_NOTHING) == BST_CHECKED;
                    if (adapter) adapter->leaveBlack = black;
                    EnableModeControls(dialog, !black);
                    break;
                }
                case IDC_MODE_LIST: {
                    // Only selection changes are handled; other combo box notifications and
                    // adapterless monitors are ignored.
                    if (HIWORD(wParam) != CBN_SELCHANGE || !adapter) break;
                    const LRESULT entry = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETCURSEL, 0, 0);
                    const LRESULT data = SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_GETITEMDATA,
                                                             static_cast<WPARAM>(entry), 0);
                    const DeviceRecord* device = CurrentDeviceOf(*adapter);
                    // Position 0 (the automatic entry), a failed query (-1), data -1 or a mode
                    // index out of range all clear the stored mode to zeros; any other entry
                    // stores its mode.
                    if (entry <= 0 || !device || data < 0 || static_cast<uint32_t>(data) >= device->modeCount ||
                        data >= kMaxModesPerDevice) {
                        adapter->storedWidth = adapter->storedHeight = adapter->storedFormat = 0;
                    } else {
                        const DisplayModeRecord& mode = device->modes[data];
                        adapter->storedWidth = mode.width;
                        adapter->storedHeight = mode.height;
                        adapter->storedFormat = static_cast<DWORD>(mode.format);
                    }
                    break;
                }
                case IDC_REVERSE_ORDER:
                    reverseOrder = IsDlgButtonChecked(dialog, IDC_REVERSE_ORDER) == BST_CHECKED;
                    break;
                case IDOK:
                    // OK keeps the edits already written into the records and only drops the
                    // snapshot.
                    g_displaySnapshot.reset();
                    EndDialog(dialog, IDOK);
                    break;
                case IDCANCEL:
                    // Cancel writes the snapshot back before dropping it, which undoes every edit
                    // made since the dialog opened.
                    RestoreSnapshot(*this);
                    g_displaySnapshot.reset();
                    EndDialog(dialog, IDCANCEL);
                    break;
                default:
                    break;
            }
            return 1;
        }
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            // A tab change redraws the page for the newly chosen monitor; every other notification
            // is ignored.
            if (header && header->code == TCN_SELCHANGE) UpdateMonitorPage(dialog);
            return 1;
        }
        default:
            return 0;
    }
}
