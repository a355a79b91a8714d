// The dialogs on their GTK view, used as a person would: the keys go through
// a real X server (an Xvfb of this test process) with XTest to the dialog
// that has the keyboard, the focus is read from GTK, and the layout from
// the pixels GTK draws.  The saver's own templates: 106 (the settings), 200
// and 201 (the display settings with one and with several adapters).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32/dialog_hooks.h"
#include "platform/win32/dialog_model.h"
#include "platform/win32/resources_hooks.h"
#include "platform/win32/windows.h"
#include "resources/resource.h"
#include "tests/support/saver_resources.h"

// Xlib last: its macros (None, Bool, Status) would rename what others declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {

using tessaloom::win32::GtkWidgetOfControl;
using tessaloom::win32::GtkWindowOfDialog;

// --- the X server ---------------------------------------------------------------

pid_t g_server = 0;
Display* g_keys = nullptr;  // this test's own connection, for XTest and window state
std::string g_serverError;

void StopServer() {
    if (g_server <= 0) return;
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = 0;
}

// Starts Xvfb for the rest of the process (GTK keeps its connection until
// exit) and points GTK at it; "" or what went wrong.
std::string StartServer() {
    int fds[2];
    if (pipe(fds) != 0) return "no pipe for -displayfd";
    const std::string fd = std::to_string(fds[1]);
    const char* args[] = {"Xvfb",   "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp",     "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&g_server, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        g_server = 0;
        return "Xvfb does not start (scripts/deps installs it)";
    }
    std::atexit(StopServer);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.empty() || number.back() != '\n') {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0 || read(fds[0], &c, 1) != 1) {
            close(fds[0]);
            return "Xvfb gave no display number within 30 s";
        }
        number += c;
    }
    close(fds[0]);
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // GTK's accessibility bridge would look for a session bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    g_keys = XOpenDisplay(nullptr);
    if (!g_keys) return "no connection to Xvfb :" + number;
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(g_keys, &event, &error, &major, &minor)) return "Xvfb has no XTest";
    return "";
}

// --- pumping GTK -------------------------------------------------------------------

// Handles everything GTK has ready (capped: a source that is always ready
// cannot hold the test).
void Pump() {
    for (int i = 0; i < 10000 && gtk_events_pending(); ++i) gtk_main_iteration_do(FALSE);
}

// Pumps until `done` holds; false after `seconds`.
bool PumpUntil(const std::function<bool()>& done, int seconds = 10) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Pump();
        if (!done()) g_usleep(5000);
    }
    return true;
}

Window XidOf(GtkWindow* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))); }

// A key pressed and let go, with Shift held when asked.  Once the server
// has made the events (XSync here) and GTK's connection has read them (its
// own round trip), GTK has handled them when nothing is pending any more.
void PressKey(KeySym key, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(g_keys, XK_Shift_L);
    const KeyCode code = XKeysymToKeycode(g_keys, key);
    if (shift) XTestFakeKeyEvent(g_keys, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(g_keys, code, True, CurrentTime);
    XTestFakeKeyEvent(g_keys, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(g_keys, shiftCode, False, CurrentTime);
    XSync(g_keys, False);
    gdk_display_sync(gdk_display_get_default());
    Pump();
}

// --- the dialogs ----------------------------------------------------------------------

// The tab stops of each template in the order Tab visits them: push buttons,
// check boxes, the lists, the tab control, and of the two radio buttons the
// checked one.
const std::map<int, std::vector<int>> kTabOrder = {
    {IDD_SETTINGS, {IDOK, IDCANCEL, IDC_DISPLAY_SETTINGS, IDC_WEBSITE, IDC_SOUND_SETTINGS, IDC_PICTURE_POSITION}},
    {IDD_DISPLAY_SINGLE, {IDC_RENDERING_HELP, IDC_DISABLE_HARDWARE, IDC_MODE_LIST, IDOK, IDCANCEL}},
    {IDD_DISPLAY_MULTI,
     {IDC_MONITOR_TABS, IDC_RENDERING_HELP, IDC_DISABLE_HARDWARE, IDC_SHOW_SAVER, IDC_MODE_LIST, IDOK, IDCANCEL,
      IDC_REVERSE_ORDER}},
};

int ListOf(int templateId) { return templateId == IDD_SETTINGS ? IDC_PICTURE_POSITION : IDC_MODE_LIST; }

// The result of a dialog ended because the script could not act on it.
constexpr INT_PTR kTimedOut = 999;

struct DialogRun {
    std::function<void(HWND)> script;  // runs once the dialog is shown and has the keyboard
    std::string problem;               // what kept the script from running
    bool timedOut = false;
};
DialogRun* g_run = nullptr;

void Fill(HWND dialog, int templateId) {
    auto add = [&](int id, std::initializer_list<const char16_t*> items, int selected) {
        for (const char16_t* item : items) SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        SendDlgItemMessageW(dialog, id, CB_SETCURSEL, selected, 0);
    };
    if (templateId == IDD_SETTINGS) {
        add(IDC_PICTURE_POSITION, {u"Stretch", u"Fit", u"Fill"}, 2);
        return;
    }
    SetDlgItemTextW(dialog, IDC_ADAPTER_NAME, u"Adapter");
    SetDlgItemTextW(dialog, IDC_RENDERING_STATUS, u"The screen saver can use software 3D rendering on this monitor.");
    add(IDC_MODE_LIST, {u"Automatic", u"1024 by 768, 32 bit color"}, 0);
    if (templateId == IDD_DISPLAY_MULTI) {
        for (const char16_t* label : {u"Monitor 1", u"Monitor 2"}) {
            TCITEMW item{};
            item.mask = TCIF_TEXT;
            item.pszText = const_cast<LPWSTR>(label);
            SendDlgItemMessageW(dialog, IDC_MONITOR_TABS, TCM_INSERTITEMW, 9, reinterpret_cast<LPARAM>(&item));
        }
        CheckRadioButton(dialog, IDC_SHOW_SAVER, IDC_SHOW_NOTHING, IDC_SHOW_SAVER);
    }
}

gboolean Drive(gpointer data) {
    HWND dialog = static_cast<HWND>(data);
    GtkWindow* window = GtkWindowOfDialog(dialog);
    if (!window) {
        g_run->problem = "the dialog has no GTK window";
        EndDialog(dialog, kTimedOut);
        return G_SOURCE_REMOVE;
    }
    // Shown on the server, then given the keyboard (there is no window
    // manager to do it).
    const bool shown = PumpUntil([&] {
        XWindowAttributes a{};
        return gtk_widget_get_mapped(GTK_WIDGET(window)) && XGetWindowAttributes(g_keys, XidOf(window), &a) &&
               a.map_state == IsViewable;
    });
    if (!shown) {
        g_run->problem = "the dialog's window was not shown within 10 s";
        EndDialog(dialog, kTimedOut);
        return G_SOURCE_REMOVE;
    }
    XSetInputFocus(g_keys, XidOf(window), RevertToParent, CurrentTime);
    XSync(g_keys, False);
    if (!PumpUntil([&] { return gtk_window_has_toplevel_focus(window) != FALSE; })) {
        g_run->problem = "the dialog did not get the keyboard within 10 s";
        EndDialog(dialog, kTimedOut);
        return G_SOURCE_REMOVE;
    }
    g_run->script(dialog);
    return G_SOURCE_REMOVE;
}

HWND g_dialog = nullptr;  // the dialog being run, once WM_INITDIALOG came

// Fills the dialog as its procedure would; a push button ends it with its
// id, so the result says which button a key pressed.
INT_PTR KeysProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        g_dialog = dialog;
        Fill(dialog, static_cast<int>(lParam));
        g_idle_add(Drive, dialog);
        return TRUE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam);
        const bool pushButton = id == IDOK || id == IDCANCEL || id == IDC_DISPLAY_SETTINGS || id == IDC_WEBSITE ||
                                id == IDC_SOUND_SETTINGS || id == IDC_RENDERING_HELP;
        if (pushButton) EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

// The deadline of a dialog run: it names what did not happen.
gboolean TimeOut(gpointer) {
    if (!g_dialog) return G_SOURCE_CONTINUE;
    g_run->problem = "the dialog was still open after 60 s";
    g_run->timedOut = true;
    EndDialog(g_dialog, kTimedOut);
    return G_SOURCE_REMOVE;
}

class GtkDialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static const std::string error = StartServer();
        g_serverError = error;
    }

    void SetUp() override {
        ASSERT_EQ(g_serverError, "");
        tessaloom::test::SetHeadlessDialogs(false);
        INITCOMMONCONTROLSEX init{sizeof init, ICC_TAB_CLASSES | ICC_BAR_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&init));
    }

    // Runs the dialog on GTK with `script` acting on it; the dialog's result.
    INT_PTR RunDialog(int templateId, std::function<void(HWND)> script) {
        DialogRun run{std::move(script), ""};
        g_run = &run;
        g_dialog = nullptr;
        const guint timer = g_timeout_add_seconds(60, TimeOut, nullptr);
        const INT_PTR result =
            DialogBoxParamW(nullptr, MAKEINTRESOURCEW(templateId), nullptr, KeysProc, static_cast<LPARAM>(templateId));
        if (!run.timedOut) g_source_remove(timer);
        g_dialog = nullptr;
        g_run = nullptr;
        EXPECT_EQ(run.problem, "") << "dialog " << templateId;
        return result;
    }

    tessaloom::testing::ScopedExecutableResources table_{tessaloom::testing::SaverResourceEntries()};
};

// The control whose widget holds GTK's focus (0: none of the tab stops).
int GtkFocusId(HWND dialog, int templateId) {
    GtkWidget* focus = gtk_window_get_focus(GtkWindowOfDialog(dialog));
    if (!focus) return 0;
    for (int id : kTabOrder.at(templateId)) {
        GtkWidget* widget = GtkWidgetOfControl(GetDlgItem(dialog, id));
        if (widget && (widget == focus || gtk_widget_is_ancestor(focus, widget))) return id;
    }
    return 0;
}

// Tab goes round every tab stop and back to the first, Shift+Tab round the
// other way, and the dialog's own idea of the focus follows GTK's.
TEST_F(GtkDialogs, TabAndShiftTabGoRoundEveryControl) {
    for (const auto& [templateId, order] : kTabOrder) {
        std::vector<int> forward, backward, modelForward, modelBackward;
        const INT_PTR result = RunDialog(templateId, [&](HWND dialog) {
            forward.push_back(GtkFocusId(dialog, templateId));
            modelForward.push_back(tessaloom::test::DialogFocusId(dialog));
            for (size_t i = 0; i < order.size(); ++i) {
                PressKey(XK_Tab);
                forward.push_back(GtkFocusId(dialog, templateId));
                modelForward.push_back(tessaloom::test::DialogFocusId(dialog));
            }
            for (size_t i = 0; i < order.size(); ++i) {
                PressKey(XK_Tab, true);
                backward.push_back(GtkFocusId(dialog, templateId));
                modelBackward.push_back(tessaloom::test::DialogFocusId(dialog));
            }
            PressKey(XK_Escape);
        });
        // Tab from the first stop: the second, ..., the last, the first again;
        // then Shift+Tab: the last, ..., the first.
        std::vector<int> wantForward(order), wantBackward(order.rbegin(), order.rend());
        wantForward.push_back(order.front());
        EXPECT_EQ(result, IDCANCEL) << "dialog " << templateId << ": Esc";
        EXPECT_EQ(forward, wantForward) << "dialog " << templateId << ": Tab";
        EXPECT_EQ(backward, wantBackward) << "dialog " << templateId << ": Shift+Tab";
        EXPECT_EQ(modelForward, wantForward) << "dialog " << templateId << ": the dialog's focus after Tab";
        EXPECT_EQ(modelBackward, wantBackward) << "dialog " << templateId << ": the dialog's focus after Shift+Tab";
    }
}

// Enter with the focus in a drop-down list presses the default button (OK),
// whichever way the focus got there and whatever had it before.
TEST_F(GtkDialogs, EnterInAListPressesTheDefaultButton) {
    struct Case {
        int templateId;
        bool backwards;  // Shift+Tab from the first stop instead of Tab
    };
    const Case cases[] = {
        {IDD_SETTINGS, false},  // the list comes right after "Sound Settings..."
        {IDD_SETTINGS, true},
        {IDD_DISPLAY_SINGLE, false},
        {IDD_DISPLAY_SINGLE, true},
        {IDD_DISPLAY_MULTI, false},
        {IDD_DISPLAY_MULTI, true},
    };
    for (const Case& c : cases) {
        const std::vector<int>& order = kTabOrder.at(c.templateId);
        const int list = ListOf(c.templateId);
        int reached = 0;
        const INT_PTR result = RunDialog(c.templateId, [&](HWND dialog) {
            for (size_t i = 0; i < order.size() && GtkFocusId(dialog, c.templateId) != list; ++i)
                PressKey(XK_Tab, c.backwards);
            reached = GtkFocusId(dialog, c.templateId);
            PressKey(XK_Return);
        });
        EXPECT_EQ(reached, list) << "dialog " << c.templateId << (c.backwards ? ", Shift+Tab" : ", Tab");
        EXPECT_EQ(result, IDOK) << "dialog " << c.templateId << (c.backwards ? ", Shift+Tab" : ", Tab")
                                << ": Enter in the list pressed control " << result;
    }
}

// --- the layout, read from the pixels GTK draws ---------------------------------------

// The dialog's window drawn as it shows on the screen.
struct Picture {
    cairo_surface_t* surface = nullptr;
    int width = 0, height = 0;
    explicit Picture(GtkWidget* window) {
        Pump();
        width = gtk_widget_get_allocated_width(window);
        height = gtk_widget_get_allocated_height(window);
        surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(window, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
    }
    ~Picture() { cairo_surface_destroy(surface); }
    // Text is dark on the dialog's light grounds.
    bool Ink(int x, int y) const {
        const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
        const uint32_t p = reinterpret_cast<const uint32_t*>(row)[x];
        const int luminance = (((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff)) / 10;
        return luminance < 110;
    }
    // The ink pixels of each row of a widget's rectangle.
    std::vector<int> Rows(GtkWidget* widget, GtkWidget* window, int* top) const {
        int x = 0, y = 0;
        gtk_widget_translate_coordinates(widget, window, 0, 0, &x, &y);
        std::vector<int> rows;
        for (int r = std::max(0, y); r < std::min(height, y + gtk_widget_get_allocated_height(widget)); ++r) {
            int n = 0;
            for (int c = std::max(0, x); c < std::min(width, x + gtk_widget_get_allocated_width(widget)); ++c) n += Ink(c, r);
            rows.push_back(n);
        }
        *top = std::max(0, y);
        return rows;
    }
    // The row of a line of text's baseline: the last row with at least a
    // third of the fullest row's ink (a descender's rows have little); -1
    // when the widget shows no text.
    int Baseline(GtkWidget* widget, GtkWidget* window) const {
        int top = 0;
        const std::vector<int> rows = Rows(widget, window, &top);
        const int most = rows.empty() ? 0 : *std::max_element(rows.begin(), rows.end());
        if (most == 0) return -1;
        for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r)
            if (rows[static_cast<size_t>(r)] * 3 >= most) return top + r;
        return -1;
    }
    // The first row with ink; -1 for none.
    int InkTop(GtkWidget* widget, GtkWidget* window) const {
        int top = 0;
        const std::vector<int> rows = Rows(widget, window, &top);
        for (size_t r = 0; r < rows.size(); ++r)
            if (rows[r] > 0) return top + static_cast<int>(r);
        return -1;
    }
};

// The widget of the dialog's window whose text is `text` (a label or a
// group box's frame), for controls without an id of their own.
GtkWidget* WidgetWithText(GtkWidget* container, const char* text) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    GtkWidget* found = nullptr;
    for (GList* i = children; i && !found; i = i->next) {
        GtkWidget* w = GTK_WIDGET(i->data);
        if (GTK_IS_LABEL(w) && std::string(gtk_label_get_text(GTK_LABEL(w))) == text) found = w;
        else if (GTK_IS_FRAME(w) && gtk_frame_get_label(GTK_FRAME(w)) && std::string(gtk_frame_get_label(GTK_FRAME(w))) == text)
            found = w;
        else if (GTK_IS_FIXED(w)) found = WidgetWithText(w, text);
    }
    g_list_free(children);
    return found;
}

// The label beside each drop-down list shares the baseline of the list's
// text, within a pixel.
TEST_F(GtkDialogs, ALabelSharesTheBaselineOfTheListBesideIt) {
    for (int templateId : {IDD_SETTINGS, IDD_DISPLAY_SINGLE, IDD_DISPLAY_MULTI}) {
        int labelBaseline = -1, listBaseline = -1;
        RunDialog(templateId, [&](HWND dialog) {
            GtkWidget* window = GTK_WIDGET(GtkWindowOfDialog(dialog));
            GtkWidget* label = templateId == IDD_SETTINGS ? WidgetWithText(window, "Picture position:")
                                                          : GtkWidgetOfControl(GetDlgItem(dialog, IDC_MODE_LABEL));
            GtkWidget* list = GtkWidgetOfControl(GetDlgItem(dialog, ListOf(templateId)));
            if (label && list) {
                const Picture picture(window);
                labelBaseline = picture.Baseline(label, window);
                listBaseline = picture.Baseline(gtk_bin_get_child(GTK_BIN(list)), window);
            }
            PressKey(XK_Escape);
        });
        ASSERT_GE(labelBaseline, 0) << "dialog " << templateId << ": no label text found";
        ASSERT_GE(listBaseline, 0) << "dialog " << templateId << ": no list text found";
        EXPECT_LE(std::abs(labelBaseline - listBaseline), 1)
            << "dialog " << templateId << ": the label's baseline at row " << labelBaseline << ", the list's at "
            << listBaseline;
    }
}

// The first group of the tabbed page sits below the tab strip, its label
// clear of it.
TEST_F(GtkDialogs, TheGroupUnderTheTabsIsClearOfTheirStrip) {
    int stripBottom = -1, labelTop = -1;
    RunDialog(IDD_DISPLAY_MULTI, [&](HWND dialog) {
        GtkWidget* window = GTK_WIDGET(GtkWindowOfDialog(dialog));
        GtkWidget* book = GtkWidgetOfControl(GetDlgItem(dialog, IDC_MONITOR_TABS));
        GtkWidget* group = WidgetWithText(window, "Video adapter");
        if (book && group) {
            GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(book), 0);
            int x = 0;
            gtk_widget_translate_coordinates(page, window, 0, 0, &x, &stripBottom);
            labelTop = Picture(window).InkTop(gtk_frame_get_label_widget(GTK_FRAME(group)), window);
        }
        PressKey(XK_Escape);
    });
    ASSERT_GE(stripBottom, 0) << "no tab page found";
    ASSERT_GE(labelTop, 0) << "no group label text found";
    EXPECT_GE(labelTop, stripBottom + 3) << "the tab strip ends at row " << stripBottom
                                         << ", the group's label begins at row " << labelTop;
}

// A mode list of long entries (a machine with many modes) keeps the width
// its template gives it, inside the right border of its group.
TEST_F(GtkDialogs, TheModeListKeepsTheTemplatesWidth) {
    for (int templateId : {IDD_DISPLAY_SINGLE, IDD_DISPLAY_MULTI}) {
        int before = -1, after = -1, listRight = -1, groupRight = -1;
        RunDialog(templateId, [&](HWND dialog) {
            GtkWidget* window = GTK_WIDGET(GtkWindowOfDialog(dialog));
            GtkWidget* list = GtkWidgetOfControl(GetDlgItem(dialog, IDC_MODE_LIST));
            GtkWidget* group = GtkWidgetOfControl(GetDlgItem(dialog, IDC_MODE_GROUP));
            if (list && group) {
                Pump();
                before = gtk_widget_get_allocated_width(list);
                for (const char16_t* item : {u"7680 by 4320, 32 bit color, 30 Hz interlaced on the second output",
                                             u"5120 by 2880, 32 bit color, and a name longer still than the first one"})
                    SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
                SendDlgItemMessageW(dialog, IDC_MODE_LIST, CB_SETCURSEL, 3, 0);
                // Long enough for a relayout to have come.
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                PumpUntil([&] { return std::chrono::steady_clock::now() > until; });
                after = gtk_widget_get_allocated_width(list);
                int x = 0, y = 0;
                gtk_widget_translate_coordinates(list, window, after, 0, &listRight, &y);
                gtk_widget_translate_coordinates(group, window, gtk_widget_get_allocated_width(group), 0, &groupRight,
                                                 &x);
            }
            PressKey(XK_Escape);
        });
        ASSERT_GT(before, 0) << "dialog " << templateId << ": no mode list or group";
        EXPECT_EQ(after, before) << "dialog " << templateId << ": the list grew with its entries";
        EXPECT_LT(listRight, groupRight) << "dialog " << templateId << ": the list covers its group's right border";
    }
}

}  // namespace
