// The dialog manager: modal dialogs built from compiled templates, their
// controls' messages, the user's actions and the headless view.
#include "platform/win32/dialog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/win32/dialog_hooks.h"
#include "platform/win32/dialog_model.h"
#include "platform/win32/input.h"
#include "platform/win32/message_box.h"
#include "platform/win32/resources.h"
#include "platform/win32/strings.h"
#include "platform/win32/window.h"

namespace tessaloom::win32 {
namespace {

// Open dialogs, the innermost last.
std::vector<std::unique_ptr<DialogRecord>> g_dialogs;
// Dialog and control handles lie above the window stand-in's and every X11
// resource id.
uintptr_t g_nextHandle = 0x60000000u;
// Bitmask of the ICC_* flags passed to InitCommonControlsEx, accumulated by OR. BuildControl needs
// ICC_TAB_CLASSES for tab controls and ICC_BAR_CLASSES for trackbars. Only ResetCommonControls
// clears it.
DWORD g_commonClasses = 0;
// When set, DialogBoxParamW skips the GTK view and uses the headless view, even with no driver
// installed.
bool g_forceHeadless = false;
// Test callback that RunHeadless calls with the dialog handle and template id. With no GTK view,
// not forced headless and no driver, DialogBoxParamW fails with -1.
test::DialogDriver g_driver;

constexpr LRESULT kHasDefaultId = 0x534B;  // DC_HASDEFID in the high word

// Case-insensitive compare that folds only ASCII A–Z, so "BUTTON" matches u"Button". Other
// characters must match exactly, and different lengths never match.
bool SameClass(const std::u16string& a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The control record of a template item; false (with the reason) for a class
// the manager does not provide or that was never registered.
bool BuildControl(const DialogControl& item, ControlRecord& c, std::string& why) {
    const std::u16string cls = item.ClassName();
    // The id goes through SHORT, so a 16-bit template id of 0xFFFF becomes -1, not 65535.
    c.id = static_cast<int>(static_cast<SHORT>(item.id));
    c.style = item.style;
    c.x = item.x, c.y = item.y, c.cx = item.cx, c.cy = item.cy;
    // An ordinal title leaves the control's text empty.
    c.text = item.title.IsOrdinal() ? std::u16string() : item.title.text;
    c.visible = (item.style & WS_VISIBLE) != 0;
    c.enabled = (item.style & WS_DISABLED) == 0;
    // The low bits under BS_TYPEMASK pick the kind. A default push button is a push button with
    // isDefault set, which DM_GETDEFID reports. The auto styles set automatic, so that
    // ClickControl changes the check state itself.
    if (SameClass(cls, u"Button")) {
        switch (item.style & BS_TYPEMASK) {
            case BS_DEFPUSHBUTTON: c.kind = ControlKind::PushButton, c.isDefault = true; break;
            case BS_CHECKBOX: c.kind = ControlKind::CheckBox; break;
            case BS_AUTOCHECKBOX: c.kind = ControlKind::CheckBox, c.automatic = true; break;
            case BS_RADIOBUTTON: c.kind = ControlKind::RadioButton; break;
            case BS_AUTORADIOBUTTON: c.kind = ControlKind::RadioButton, c.automatic = true; break;
            case BS_GROUPBOX: c.kind = ControlKind::GroupBox; break;
            case BS_PUSHBUTTON: c.kind = ControlKind::PushButton; break;
            default:
                why = "button style " + std::to_string(item.style & BS_TYPEMASK) + " is not provided";
                return false;
        }
        return true;
    }
    if (SameClass(cls, u"Static")) {
        c.kind = ControlKind::Static;
        return true;
    }
    if (SameClass(cls, u"ComboBox")) {
        // Only the low two style bits are tested, so the simple and drop-down styles are rejected.
        if ((item.style & 0x3) != CBS_DROPDOWNLIST) {
            why = "only the drop-down list combo box is provided";
            return false;
        }
        c.kind = ControlKind::ComboBox;
        return true;
    }
    // These classes exist only after InitCommonControlsEx has registered the matching flag.
    // Otherwise the build fails and so does the whole DialogBoxParamW call.
    if (SameClass(cls, WC_TABCONTROLW) || SameClass(cls, TRACKBAR_CLASSW)) {
        const bool tab = SameClass(cls, WC_TABCONTROLW);
        const DWORD needed = tab ? ICC_TAB_CLASSES : ICC_BAR_CLASSES;
        if ((g_commonClasses & needed) == 0) {
            why = Utf16ToUtf8(cls) + " is not registered (InitCommonControlsEx)";
            return false;
        }
        c.kind = tab ? ControlKind::Tab : ControlKind::Trackbar;
        return true;
    }
    why = "control class \"" + Utf16ToUtf8(cls) + "\" is not provided";
    return false;
}

// With no procedure, every message counts as unhandled (0).
INT_PTR CallProc(DialogRecord& d, UINT message, WPARAM wParam, LPARAM lParam) {
    return d.proc ? d.proc(d.handle, message, wParam, lParam) : 0;
}

// The procedure first; what it leaves unhandled gets the default handling.
LRESULT SendToDialog(DialogRecord& d, UINT message, WPARAM wParam, LPARAM lParam) {
    // A nonzero answer from the procedure is returned as is; only zero falls through to the
    // default handling below.
    INT_PTR handled = CallProc(d, message, wParam, lParam);
    if (handled) return handled;
    switch (message) {
        // The default close becomes an IDCANCEL BN_CLICKED command, unless an IDCANCEL control
        // exists and is disabled. lParam carries that button's handle, or null when there is none.
        // The command goes through SendToDialog, so the procedure sees it.
        case WM_CLOSE: {
            ControlRecord* cancel = d.Find(IDCANCEL);
            if (cancel && !cancel->enabled) return 0;
            SendToDialog(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel ? cancel->handle : nullptr));
            return 0;
        }
        // Reports the first default push button, with its id in the low word and kHasDefaultId in
        // the high word. For example, id 1 gives 0x534B0001. It returns 0 when there is none, and
        // PressKey tells the two apart by the high word.
        case DM_GETDEFID:
            for (auto& c : d.controls)
                if (c.kind == ControlKind::PushButton && c.isDefault)
                    return MAKELONG(static_cast<WORD>(c.id), static_cast<WORD>(kHasDefaultId));
            return 0;
        case WM_SETTEXT:
            // A null lParam empties the title.
            d.title = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
            if (d.view) d.view->Retitled(d);
            return TRUE;
        default:
            return 0;
    }
}

// Only redraws through the view; no message reaches the dialog procedure.
void Notify(DialogRecord& d, ControlRecord& c) {
    if (d.view) d.view->Changed(d, c);
}

void SendCommand(DialogRecord& d, const ControlRecord& c, WORD code) {
    // The id is truncated to a WORD in wParam, so a control with id -1 reports 0xFFFF.
    SendToDialog(d, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(c.id), code), reinterpret_cast<LPARAM>(c.handle));
}

// Copies at most capacity-1 characters, adds a terminator and returns the count without it. For
// example, "Hello" with capacity 3 writes "He" and returns 2. A null buffer or zero capacity
// writes nothing and returns 0.
LRESULT CopyText(const std::u16string& text, WPARAM capacity, LPARAM buffer) {
    if (!buffer || capacity == 0) return 0;
    auto* out = reinterpret_cast<WCHAR*>(buffer);
    size_t n = std::min<size_t>(text.size(), capacity - 1);
    std::copy(text.begin(), text.begin() + n, out);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

// Bounds v to [lo, hi]; for example, Clamp(150, 0, 100) is 100.
int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The range [first, last) of the radio group around control `index`: from
// the nearest WS_GROUP control at or before it to the next one after it.
std::pair<size_t, size_t> GroupOf(const DialogRecord& d, size_t index) {
    // The backward scan stops at index 0 even when control 0 has no WS_GROUP. For example, with
    // WS_GROUP on controls 2 and 5, index 3 gives [2, 5).
    size_t first = index;
    while (first > 0 && !d.controls[first].GroupStart()) --first;
    // The forward scan starts after index, so the control's own WS_GROUP does not end its group.
    size_t last = index + 1;
    while (last < d.controls.size() && !d.controls[last].GroupStart()) ++last;
    return {first, last};
}

// Checks the radio button at index and unchecks every other radio button in its group. Non-radio
// controls in the range are skipped, and only controls whose state changes are redrawn.
void CheckInGroup(DialogRecord& d, size_t index) {
    auto [first, last] = GroupOf(d, index);
    for (size_t i = first; i < last; ++i) {
        ControlRecord& c = d.controls[i];
        if (c.kind != ControlKind::RadioButton) continue;
        UINT want = i == index ? BST_CHECKED : BST_UNCHECKED;
        if (c.check != want) {
            c.check = want;
            Notify(d, c);
        }
    }
}

// Whether Tab stops on the control: a radio button of a group with a checked
// button only when it is that one.
bool Focusable(const DialogRecord& d, size_t index) {
    // A control must have a tab stop and be enabled and visible.
    const ControlRecord& c = d.controls[index];
    if (!c.TabStop() || !c.enabled || !c.visible) return false;
    // An unchecked radio button is skipped only when some button in its group is checked. In a
    // group with none checked, every tab-stop radio button is reachable.
    if (c.kind == ControlKind::RadioButton && c.check != BST_CHECKED) {
        auto [first, last] = GroupOf(d, index);
        for (size_t i = first; i < last; ++i)
            if (d.controls[i].kind == ControlKind::RadioButton && d.controls[i].check == BST_CHECKED) return false;
    }
    return true;
}

// Tries up to n candidates, wrapping, with from itself as the last one. For example, with n=4,
// forward from 3 tries 0,1,2,3 and backward from 1 tries 0,3,2,1. It gives -1 when none qualifies
// or n is 0.
int NextFocus(const DialogRecord& d, int from, bool backwards) {
    const int n = static_cast<int>(d.controls.size());
    for (int step = 1; step <= n; ++step) {
        int i = backwards ? (from - step + 2 * n) % n : (from + step + n) % n;
        // With no current focus, forward starts at 0 and backward at n-1.
        if (from < 0) i = backwards ? n - step : step - 1;
        if (Focusable(d, static_cast<size_t>(i))) return i;
    }
    return -1;
}

// BM_SETCHECK stores wParam as is: it applies no group logic and sends no WM_COMMAND. BM_CLICK
// goes through ClickControl, so the enabled checks and the notification apply.
LRESULT ButtonMessage(DialogRecord& d, ControlRecord& c, UINT message, WPARAM wParam) {
    switch (message) {
        case BM_GETCHECK:
            return c.check;
        case BM_SETCHECK:
            c.check = static_cast<UINT>(wParam);
            Notify(d, c);
            return 0;
        case BM_CLICK:
            ClickControl(d, c);
            return 0;
        default:
            return 0;
    }
}

LRESULT ComboMessage(DialogRecord& d, ControlRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(c.items.size());
    // wParam is read as an index for every message; it only means something for those that take
    // one.
    const int index = static_cast<int>(wParam);
    const bool valid = index >= 0 && index < count;
    switch (message) {
        case CB_ADDSTRING:
            // Appends at the end, unsorted, with item data 0, and returns the new item's index
            // (the old count).
            c.items.push_back({lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string(), 0});
            Notify(d, c);
            return count;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return c.selection;
        case CB_SETCURSEL:
            // An index outside the list clears the selection and reports CB_ERR.
            c.selection = valid ? index : -1;
            Notify(d, c);
            return valid ? index : CB_ERR;
        case CB_GETLBTEXT:
            if (!valid || !lParam) return CB_ERR;
            // The capacity is taken from the item's own length plus one, so the full text is
            // copied. The caller's buffer must hold it. The return value is the length.
            return CopyText(c.items[index].text, c.items[index].text.size() + 1, lParam);
        case CB_GETLBTEXTLEN:
            return valid ? static_cast<LRESULT>(c.items[index].text.size()) : CB_ERR;
        // Empties the list and clears the selection.
        case CB_RESETCONTENT:
            c.items.clear();
            c.selection = -1;
            Notify(d, c);
            return 0;
        case CB_GETITEMDATA:
            return valid ? c.items[index].data : CB_ERR;
        // The item data is stored as given in lParam.
        case CB_SETITEMDATA:
            if (!valid) return CB_ERR;
            c.items[index].data = lParam;
            return TRUE;
        default:
            return 0;
    }
}

LRESULT TabMessage(DialogRecord& d, ControlRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    const int count = static_cast<int>(c.tabs.size());
    const int index = static_cast<int>(wParam);
    switch (message) {
        case TCM_INSERTITEMW: {
            const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
            // A null item or negative index fails with -1. An index past the end appends.
            if (!item || index < 0) return -1;
            const int at = std::min(index, count);
            std::u16string text = (item->mask & TCIF_TEXT) && item->pszText ? item->pszText : u"";
            c.tabs.insert(c.tabs.begin() + at, std::move(text));
            // The first tab becomes the selected one; later inserts before
            // the selection keep the same tab selected.
            if (c.selection < 0) c.selection = c.focusTab = 0;
            else if (at <= c.selection) ++c.selection, ++c.focusTab;
            Notify(d, c);
            return at;
        }
        case TCM_GETITEMW: {
            auto* item = reinterpret_cast<TCITEMW*>(lParam);
            if (!item || index < 0 || index >= count) return FALSE;
            // The text is truncated to cchTextMax. Images are not kept, so iImage reads -1.
            if ((item->mask & TCIF_TEXT) && item->pszText && item->cchTextMax > 0)
                CopyText(c.tabs[static_cast<size_t>(index)], static_cast<WPARAM>(item->cchTextMax),
                         reinterpret_cast<LPARAM>(item->pszText));
            if (item->mask & TCIF_IMAGE) item->iImage = -1;
            return TRUE;
        }
        case TCM_GETITEMCOUNT:
            return count;
        case TCM_GETCURSEL:
            return c.selection;
        case TCM_GETCURFOCUS:
            return c.focusTab;
        case TCM_SETCURSEL: {
            // Returns the previous selection, or -1 for an out-of-range index. Unlike ChooseTab,
            // it sends no WM_NOTIFY.
            if (index < 0 || index >= count) return -1;
            const int previous = c.selection;
            c.selection = c.focusTab = index;
            Notify(d, c);
            return previous;
        }
        case TCM_SETCURFOCUS:
            // Moves only the focus tab; the selection stays.
            if (index >= 0 && index < count) c.focusTab = index;
            return 0;
        default:
            return 0;
    }
}

LRESULT TrackbarMessage(DialogRecord& d, ControlRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case TBM_GETPOS:
            return c.position;
        case TBM_GETRANGEMIN:
            return c.rangeMin;
        case TBM_GETRANGEMAX:
            return c.rangeMax;
        case TBM_SETPOS:
            // The position comes from lParam and is clamped. For example, 150 in a 0..100 range
            // becomes 100.
            c.position = Clamp(static_cast<int>(lParam), c.rangeMin, c.rangeMax);
            Notify(d, c);
            return 0;
        case TBM_SETRANGE:
            // The minimum comes from the low word and the maximum from the high word, each read as
            // signed 16 bits. For example, lParam 0x0064FFF6 gives -10..100, and the current
            // position is then re-clamped into that range.
            c.rangeMin = static_cast<SHORT>(LOWORD(lParam));
            c.rangeMax = static_cast<SHORT>(HIWORD(lParam));
            c.position = Clamp(c.position, c.rangeMin, c.rangeMax);
            Notify(d, c);
            return 0;
        case TBM_SETTICFREQ:
            // A frequency of 0 becomes 1.
            c.ticFrequency = std::max(1, static_cast<int>(wParam));
            Notify(d, c);
            return 0;
        default:
            return 0;
    }
}

LRESULT ControlMessage(DialogRecord& d, ControlRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    // The text messages apply to every kind first. Static and GroupBox then fall to the default
    // and answer 0.
    switch (message) {
        case WM_SETTEXT:
            c.text = lParam ? std::u16string(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string();
            Notify(d, c);
            return TRUE;
        case WM_GETTEXT:
            // wParam is the capacity and lParam the buffer.
            return CopyText(c.text, wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(c.text.size());
        default:
            break;
    }
    switch (c.kind) {
        case ControlKind::PushButton:
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            return ButtonMessage(d, c, message, wParam);
        case ControlKind::ComboBox:
            return ComboMessage(d, c, message, wParam, lParam);
        case ControlKind::Tab:
            return TabMessage(d, c, message, wParam, lParam);
        case ControlKind::Trackbar:
            return TrackbarMessage(d, c, message, wParam, lParam);
        default:
            return 0;
    }
}

void RunHeadless(DialogRecord& d) {
    // After the driver returns, a dialog it left open gets Escape. If that does not end it,
    // because the procedure does not call EndDialog, IDCANCEL is disabled or the dialog is
    // disabled, it is ended here with IDCANCEL.
    if (g_driver) {
        // The copy keeps the callable alive if the driver calls SetDialogDriver while it runs.
        test::DialogDriver driver = g_driver;  // the driver may replace itself
        driver(d.handle, d.templateId);
    } else {
        std::fprintf(stderr, "tessaloom: dialog %d has no display to be shown on; cancelled\n", d.templateId);
    }
    if (d.ended) return;
    if (g_driver) std::fprintf(stderr, "tessaloom: dialog %d was left open; cancelled\n", d.templateId);
    // PressKey does nothing while the dialog is disabled.
    PressKey(d, VK_ESCAPE, false);
    if (!d.ended) {
        std::fprintf(stderr, "tessaloom: dialog %d did not end on IDCANCEL; ended with it\n", d.templateId);
        d.ended = true;
        d.result = IDCANCEL;
    }
}

// Open succeeds at once, RunModal hands the dialog to the driver and Close has nothing to release.
class HeadlessView : public DialogView {
public:
    bool Open(DialogRecord&) override { return true; }
    void RunModal(DialogRecord& d) override { RunHeadless(d); }
    void Close(DialogRecord&) override {}
};

// A null control means the dialog itself. The view hears of the change only when the state
// actually changes.
void SetEnabled(DialogRecord& d, ControlRecord* c, bool enable) {
    if (c) {
        if (c->enabled != enable) {
            c->enabled = enable;
            Notify(d, *c);
        }
    } else if (d.enabled != enable) {
        d.enabled = enable;
        if (d.view) d.view->EnabledChanged(d);
    }
}

}  // namespace

// Returns the first control with the id, so later duplicates cannot be found through it.
ControlRecord* DialogRecord::Find(int id) {
    for (auto& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

ControlRecord* DialogRecord::FindHandle(HWND control) {
    for (auto& c : controls)
        if (c.handle == control) return &c;
    return nullptr;
}

// Searches the open dialogs only; a null handle gives null.
DialogRecord* FindDialog(HWND dialog) {
    if (!dialog) return nullptr;
    for (auto& d : g_dialogs)
        if (d->handle == dialog) return d.get();
    return nullptr;
}

// Searches the controls of every open dialog; *record is set only on success.
DialogRecord* FindControlOwner(HWND control, ControlRecord** record) {
    if (!control) return nullptr;
    for (auto& d : g_dialogs)
        if (ControlRecord* c = d->FindHandle(control)) {
            if (record) *record = c;
            return d.get();
        }
    return nullptr;
}

void ClickControl(DialogRecord& d, ControlRecord& c) {
    // Nothing happens while the control or the dialog is disabled.
    if (!c.enabled || !d.enabled) return;
    if (c.kind == ControlKind::CheckBox && c.automatic) {
        // An indeterminate state also becomes checked.
        c.check = c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        Notify(d, c);
    } else if (c.kind == ControlKind::RadioButton && c.automatic) {
        // The index comes from pointer arithmetic, so c must be an element of d.controls.
        CheckInGroup(d, static_cast<size_t>(&c - d.controls.data()));
    } else if (c.kind != ControlKind::PushButton && c.kind != ControlKind::CheckBox &&
               c.kind != ControlKind::RadioButton) {
        return;
    }
    SendCommand(d, c, BN_CLICKED);
}

void ChooseComboItem(DialogRecord& d, ControlRecord& c, int index) {
    // Guards run before any change. The state is updated before CBN_SELCHANGE, so a procedure that
    // asks CB_GETCURSEL sees the new item.
    if (!c.enabled || !d.enabled || c.kind != ControlKind::ComboBox) return;
    if (index < 0 || index >= static_cast<int>(c.items.size()) || index == c.selection) return;
    c.selection = index;
    Notify(d, c);
    SendCommand(d, c, CBN_SELCHANGE);
}

void ChooseTab(DialogRecord& d, ControlRecord& c, int index) {
    if (!c.enabled || !d.enabled || c.kind != ControlKind::Tab) return;
    if (index < 0 || index >= static_cast<int>(c.tabs.size()) || index == c.selection) return;
    // A dialog procedure's answer to WM_NOTIFY only says it handled the
    // message; the change cannot be refused here.
    NMHDR header{c.handle, static_cast<UINT_PTR>(c.id), TCN_SELCHANGING};
    // The selection changes between the two notifications, so the procedure sees the old tab on
    // TCN_SELCHANGING and the new one on TCN_SELCHANGE.
    SendToDialog(d, WM_NOTIFY, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(&header));
    c.selection = c.focusTab = index;
    Notify(d, c);
    header.code = TCN_SELCHANGE;
    SendToDialog(d, WM_NOTIFY, static_cast<WPARAM>(c.id), reinterpret_cast<LPARAM>(&header));
}

void MoveTrackbar(DialogRecord& d, ControlRecord& c, int position) {
    if (!c.enabled || !d.enabled || c.kind != ControlKind::Trackbar) return;
    c.position = Clamp(position, c.rangeMin, c.rangeMax);
    Notify(d, c);
    // TBS_VERT picks WM_VSCROLL, otherwise WM_HSCROLL. Both messages are sent even when the
    // clamped position is unchanged.
    const UINT message = (c.style & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    // The position is cut to a WORD, so -10 arrives as 0xFFF6 in the high word.
    SendToDialog(d, message, MAKEWPARAM(TB_THUMBPOSITION, static_cast<WORD>(c.position)),
                 reinterpret_cast<LPARAM>(c.handle));
    SendToDialog(d, message, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(c.handle));
}

void SetFocusControl(DialogRecord& d, int index) {
    // -1 means no focus; the view is told only when the focus moves.
    if (index == d.focus) return;
    d.focus = index;
    if (d.view) d.view->Refocus(d);
}

void PressKey(DialogRecord& d, WPARAM key, bool shift) {
    if (!d.enabled) return;
    // d.focus is an index into controls, or -1.
    ControlRecord* focused = d.focus >= 0 ? &d.controls[static_cast<size_t>(d.focus)] : nullptr;
    switch (key) {
        case VK_ESCAPE: {
            // Sends the same IDCANCEL command as the default WM_CLOSE, but directly, without a
            // WM_CLOSE.
            ControlRecord* cancel = d.Find(IDCANCEL);
            if (cancel && !cancel->enabled) return;
            SendToDialog(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(cancel ? cancel->handle : nullptr));
            return;
        }
        case VK_RETURN: {
            if (focused && focused->kind == ControlKind::PushButton) {
                ClickControl(d, *focused);
                return;
            }
            // The procedure may answer DM_GETDEFID first. For example, 0x534B0002 selects id 2,
            // while a result without kHasDefaultId in the high word falls back to IDOK. A disabled
            // target suppresses the command; a missing control still sends it, with a null handle.
            LRESULT def = SendToDialog(d, DM_GETDEFID, 0, 0);
            const int id = HIWORD(def) == kHasDefaultId ? LOWORD(def) : IDOK;
            ControlRecord* button = d.Find(id);
            if (button && !button->enabled) return;
            SendToDialog(d, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button ? button->handle : nullptr));
            return;
        }
        case VK_TAB:
            // Shift moves backwards. When nothing is focusable, NextFocus gives -1 and the focus
            // is cleared.
            SetFocusControl(d, NextFocus(d, d.focus, shift));
            return;
        case VK_SPACE:
            if (focused && (focused->kind == ControlKind::PushButton || focused->kind == ControlKind::CheckBox ||
                            focused->kind == ControlKind::RadioButton))
                ClickControl(d, *focused);
            return;
        default:
            return;
    }
}

char16_t MnemonicOf(const std::u16string& text) {
    // Takes the first '&' not followed by another '&' and folds the next character. For example,
    // "Save && &Quit" gives 'Q' and "&&Save" gives 0. A trailing '&' is never read.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] != u'&') return FoldMnemonic(text[i + 1]);
        ++i;  // "&&" is a literal "&"
    }
    return 0;
}

// Folds only ASCII a–z to upper case.
char16_t FoldMnemonic(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

void ActivateMnemonic(DialogRecord& d, ControlRecord& c) {
    if (!d.enabled || !c.enabled || !c.visible) return;
    // The index comes from pointer arithmetic, so c must be in d.controls.
    const int index = static_cast<int>(&c - d.controls.data());
    switch (c.kind) {
        case ControlKind::Static:
        case ControlKind::GroupBox:
            // A label names the control after it: the focus goes to the next
            // tab stop.
            if (const int next = NextFocus(d, index, false); next >= 0) SetFocusControl(d, next);
            return;
        case ControlKind::PushButton:
            // A push button is clicked without taking the focus.
            ClickControl(d, c);
            return;
        case ControlKind::CheckBox:
        case ControlKind::RadioButton:
            // Focus moves first, so the procedure sees the focused control when BN_CLICKED
            // arrives.
            SetFocusControl(d, index);
            ClickControl(d, c);
            return;
        default:
            // Other kinds only take the focus.
            SetFocusControl(d, index);
            return;
    }
}

void PressMnemonic(DialogRecord& d, char16_t letter) {
    if (!d.enabled || letter == 0) return;
    letter = FoldMnemonic(letter);
    // From the control after the focus on, so that a letter two controls
    // share reaches each in turn.
    const int n = static_cast<int>(d.controls.size());
    for (int step = 1; step <= n; ++step) {
        // For example, with 5 controls and focus 2 this tries 3,4,0,1,2; with no focus it tries
        // 0..4. With no controls the loop does not run, so n is never used as a divisor.
        const int i = ((d.focus < 0 ? -1 : d.focus) + step) % n;
        ControlRecord& c = d.controls[static_cast<size_t>(i)];
        // Disabled, hidden and SS_NOPREFIX static controls are skipped.
        if (!c.enabled || !c.visible || (c.kind == ControlKind::Static && (c.style & SS_NOPREFIX))) continue;
        if (MnemonicOf(c.text) != letter) continue;
        ActivateMnemonic(d, c);
        return;
    }
}

void PressCloseBox(DialogRecord& d) {
    // The WM_CLOSE default turns into IDCANCEL unless the procedure handles it.
    if (d.enabled) SendToDialog(d, WM_CLOSE, 0, 0);
}

bool IsDialogHandle(HWND window) { return FindDialog(window) || FindControlOwner(window, nullptr); }

// Dialog handles reach the procedure and then the defaults. Control handles are answered by the
// control records, without the procedure. Unknown handles get 0.
LRESULT SendDialogMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (DialogRecord* d = FindDialog(window)) return SendToDialog(*d, message, wParam, lParam);
    ControlRecord* c = nullptr;
    if (DialogRecord* d = FindControlOwner(window, &c)) return ControlMessage(*d, *c, message, wParam, lParam);
    return 0;
}

bool SetDialogHandleText(HWND window, const std::u16string& text) {
    if (!IsDialogHandle(window)) return false;
    // Going through WM_SETTEXT lets the view hear of the change.
    SendDialogMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    return true;
}

bool GetDialogHandleText(HWND window, std::u16string* text) {
    // Reads the record directly, with no length limit; text must not be null.
    if (DialogRecord* d = FindDialog(window)) {
        *text = d->title;
        return true;
    }
    ControlRecord* c = nullptr;
    if (FindControlOwner(window, &c)) {
        *text = c->text;
        return true;
    }
    return false;
}

bool IsDialogHandleVisible(HWND window) {
    // An open dialog counts as visible; a control reports its own flag.
    if (FindDialog(window)) return true;
    ControlRecord* c = nullptr;
    return FindControlOwner(window, &c) && c->visible;
}

HWND DialogHandleParent(HWND window) {
    // A dialog's parent is its owner; a control's is its dialog.
    if (DialogRecord* d = FindDialog(window)) return d->owner;
    if (DialogRecord* d = FindControlOwner(window, nullptr)) return d->handle;
    return nullptr;
}

bool EnableDialog(HWND dialog, bool enable) {
    DialogRecord* d = FindDialog(dialog);
    if (!d) return false;
    SetEnabled(*d, nullptr, enable);
    return true;
}

DialogView* HeadlessDialogView() {
    // One shared instance serves every headless dialog.
    static HeadlessView view;
    return &view;
}

}  // namespace tessaloom::win32

using namespace tessaloom::win32;

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    // A wrong dwSize fails. Flags add up across calls and are not replaced.
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
    g_commonClasses |= init->dwICC;
    return TRUE;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    auto record = std::make_unique<DialogRecord>();
    DialogRecord& d = *record;
    // A string resource name gives id 0, which is used only in messages.
    d.templateId = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<uintptr_t>(name)) : 0;
    std::string why;
    if (!tessaloom::LoadDialogTemplate(instance, name, d.layout, &why)) {
        std::fprintf(stderr, "tessaloom: DialogBoxParamW: template %d: %s\n", d.templateId,
                     why.empty() ? "not found" : why.c_str());
        return -1;
    }
    for (const auto& item : d.layout.controls) {
        ControlRecord c;
        // One unsupported control fails the whole dialog with -1, before the procedure is called.
        if (!BuildControl(item, c, why)) {
            std::fprintf(stderr, "tessaloom: DialogBoxParamW: template %d, control %d: %s\n", d.templateId,
                         static_cast<int>(item.id), why.c_str());
            return -1;
        }
        // Handles step by 4 from the shared counter: the controls first, then the dialog.
        c.handle = reinterpret_cast<HWND>(g_nextHandle);
        g_nextHandle += 4;
        d.controls.push_back(std::move(c));
    }
    d.handle = reinterpret_cast<HWND>(g_nextHandle);
    g_nextHandle += 4;
    d.proc = proc;
    d.title = d.layout.title;
    // The owner may be an open dialog, which is disabled while this one runs, a window IsWindow
    // knows, or null. Anything else is dropped with a message.
    DialogRecord* ownerDialog = FindDialog(owner);
    if (owner && !ownerDialog && !IsWindow(owner)) {
        std::fprintf(stderr, "tessaloom: DialogBoxParamW: owner %llu is no window; the dialog has none\n",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)));
        owner = nullptr;
    }
    d.owner = owner;
    DialogView* view = nullptr;
    if (!g_forceHeadless && GtkReady()) view = GtkDialogView();
    if (!view && !g_forceHeadless && !g_driver) {
        // Nothing to show it on and no test to act on it: it fails as a
        // dialog that cannot be created does, instead of passing for one
        // that somebody cancelled.
        std::fprintf(stderr, "tessaloom: dialog %d has no display to be shown on\n", d.templateId);
        return -1;
    }
    if (!view) view = HeadlessDialogView();
    d.view = view;
    // The record is registered before Open, so FindDialog finds it during Open and in the
    // procedure; a failed Open removes it again.
    g_dialogs.push_back(std::move(record));
    if (!view->Open(d)) {
        g_dialogs.pop_back();
        return -1;
    }
    if (ownerDialog) SetEnabled(*ownerDialog, nullptr, false);

    // WM_INITDIALOG gets the first tab stop's handle in wParam, and the procedure's answer is
    // ignored. If the procedure left no focus, the first tab stop takes it.
    const int firstStop = NextFocus(d, -1, false);
    const HWND firstHandle = firstStop >= 0 ? d.controls[static_cast<size_t>(firstStop)].handle : nullptr;
    CallProc(d, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstHandle), param);
    if (d.focus < 0) SetFocusControl(d, firstStop);
    // An EndDialog during WM_INITDIALOG skips the modal run.
    if (!d.ended) view->RunModal(d);

    view->Close(d);
    // The result is read before the erase, which destroys the record that d refers to.
    const INT_PTR result = d.result;
    if (ownerDialog) SetEnabled(*ownerDialog, nullptr, true);
    // The record is found by pointer rather than taken from the back of g_dialogs.
    auto it = std::find_if(g_dialogs.begin(), g_dialogs.end(), [&](auto& p) { return p.get() == &d; });
    g_dialogs.erase(it);
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    // Only marks the dialog ended; the view's modal run, or RunHeadless, sees the flag. An unknown
    // handle gives FALSE.
    DialogRecord* d = FindDialog(dialog);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) {
    DialogRecord* d = FindDialog(dialog);
    // An unknown dialog or id gives null.
    ControlRecord* c = d ? d->Find(id) : nullptr;
    return c ? c->handle : nullptr;
}

int GetDlgCtrlID(HWND control) {
    ControlRecord* c = nullptr;
    // A handle that is not a control gives 0.
    return FindControlOwner(control, &c) ? c->id : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    // A null text empties the control.
    SendDialogMessage(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
    return TRUE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int maxCount) {
    HWND control = GetDlgItem(dialog, id);
    // The buffer is emptied before the control is looked up, so an unknown id returns 0 with an
    // empty string. Text longer than maxCount-1 is truncated.
    if (!text || maxCount <= 0) return 0;
    text[0] = 0;
    if (!control) return 0;
    return static_cast<UINT>(SendDialogMessage(control, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                               reinterpret_cast<LPARAM>(text)));
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND control = GetDlgItem(dialog, id);
    return control ? SendDialogMessage(control, message, wParam, lParam) : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    ControlRecord* c = nullptr;
    DialogRecord* d = FindDialog(window);
    if (!d) d = FindControlOwner(window, &c);
    if (!d) {
        std::fprintf(stderr, "tessaloom: EnableWindow: %llu is no dialog or control\n",
                     static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
        return FALSE;
    }
    // The return value says whether the window was disabled before: TRUE means it was.
    const bool wasDisabled = c ? !c->enabled : !d->enabled;
    SetEnabled(*d, c, enable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    ControlRecord* c = nullptr;
    if (DialogRecord* d = FindDialog(window)) return d->enabled;
    if (FindControlOwner(window, &c)) return c->enabled;
    // Handles outside the dialogs fall back to IsWindow.
    return IsWindow(window);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return FALSE;
    // Goes through BM_SETCHECK, so other buttons in the group keep their state.
    SendDialogMessage(control, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control ? static_cast<UINT>(SendDialogMessage(control, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    DialogRecord* d = FindDialog(dialog);
    if (!d) return FALSE;
    // Every control whose id is in [first, last], of any kind, is set. For example, first 10, last
    // 12, check 11 unchecks 10 and 12 and checks 11. A check outside the range unchecks all of
    // them. No WM_COMMAND is sent.
    for (auto& c : d->controls) {
        if (c.id < first || c.id > last) continue;
        UINT want = c.id == check ? BST_CHECKED : BST_UNCHECKED;
        if (c.check != want) {
            c.check = want;
            if (d->view) d->view->Changed(*d, c);
        }
    }
    return TRUE;
}

namespace tessaloom::test {

void SetHeadlessDialogs(bool headless) { g_forceHeadless = headless; }

void ResetCommonControls() { g_commonClasses = 0; }

DialogDriver SetDialogDriver(DialogDriver driver) {
    // Returns the previous driver, so a test can put it back.
    DialogDriver previous = std::move(g_driver);
    g_driver = std::move(driver);
    return previous;
}

namespace {
template <typename Action>
bool Act(HWND dialog, int id, Action&& action) {
    DialogRecord* d = FindDialog(dialog);
    ControlRecord* c = d ? d->Find(id) : nullptr;
    if (!c) return false;
    action(*d, *c);
    return true;
}
}  // namespace

bool ClickDialogItem(HWND dialog, int id) {
    return Act(dialog, id, [](DialogRecord& d, ControlRecord& c) { ClickControl(d, c); });
}
bool ChooseDialogComboItem(HWND dialog, int id, int index) {
    return Act(dialog, id, [index](DialogRecord& d, ControlRecord& c) { ChooseComboItem(d, c, index); });
}
bool ChooseDialogTab(HWND dialog, int id, int index) {
    return Act(dialog, id, [index](DialogRecord& d, ControlRecord& c) { ChooseTab(d, c, index); });
}
bool MoveDialogTrackbar(HWND dialog, int id, int position) {
    return Act(dialog, id, [position](DialogRecord& d, ControlRecord& c) { MoveTrackbar(d, c, position); });
}
bool PressDialogKey(HWND dialog, WPARAM key, bool shift) {
    DialogRecord* d = FindDialog(dialog);
    if (!d) return false;
    PressKey(*d, key, shift);
    return true;
}
bool PressDialogMnemonic(HWND dialog, char16_t letter) {
    DialogRecord* d = FindDialog(dialog);
    if (!d) return false;
    PressMnemonic(*d, letter);
    return true;
}
bool PressDialogCloseBox(HWND dialog) {
    DialogRecord* d = FindDialog(dialog);
    if (!d) return false;
    PressCloseBox(*d);
    return true;
}
int DialogFocusId(HWND dialog) {
    DialogRecord* d = FindDialog(dialog);
    // 0 when the dialog is unknown or nothing has the focus.
    if (!d || d->focus < 0) return 0;
    return d->controls[static_cast<size_t>(d->focus)].id;
}
bool IsDialogOpen(HWND dialog) {
    DialogRecord* d = FindDialog(dialog);
    // False once EndDialog has run, even before DialogBoxParamW returns, and false for unknown
    // handles.
    return d && !d->ended;
}

}  // namespace tessaloom::test
