// The saver program as a whole process: what it does without a display, and
// how a signal ends it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document/archive_writer.h"
#include "document/sound_item.h"
#include "platform/win32/strings.h"
#include "scene/slide_show.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/tessaloom-process.XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ignored;
    for (const auto& e : fs::recursive_directory_iterator(folder, ignored)) out.push_back(e.path().filename().string());
    return out;
}

// The saver with this process's environment changed by `changes` (a value
// of nullopt removes the variable); its stderr goes to `errPath`.
class SaverProcess {
public:
    SaverProcess(const std::vector<std::string>& args, const std::map<std::string, std::optional<std::string>>& changes,
                 const std::string& errPath, const char* program = TESSALOOM_SAVER_BINARY, bool ownGroup = false) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (!changes.count(name)) env.push_back(entry);
        }
        for (const auto& [name, value] : changes)
            if (value) env.push_back(name + "=" + *value);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> argp, envp;
        for (auto& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        if (ownGroup) {
            // A process group of its own, as a session's saver has: a sender
            // can signal the whole group.
            posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            posix_spawnattr_setpgroup(&attributes, 0);
        }
        if (posix_spawn(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~SaverProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // The wait status once Running() has seen the process end.
    int status() const { return status_; }
    bool Running() {
        if (ended_) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return !ended_;
    }
    // The wait status, or nullopt when it still ran after `limit` (it is
    // then killed).
    std::optional<int> Wait(std::chrono::seconds limit) {
        const auto end = Clock::now() + limit;
        while (Running()) {
            if (Clock::now() > end) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// Whether `text` appeared in the file while the process ran, within `limit`.
bool WaitForText(SaverProcess& saver, const std::string& path, const std::string& text, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (ReadText(path).find(text) != std::string::npos) return true;
        if (!saver.Running()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const char* const kNoDisplay[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR"};

}  // namespace

// Without a display SDL falls back to a video driver that shows nothing;
// the full-screen and test modes say so and fail instead of running unseen.
TEST(SaverProcess, WithoutADisplayTheSaverModesSaySoAndFail) {
    for (const char* mode : {"/s", "/t"}) {
        TempDir temp, registry;
        const std::string err = temp.path() + "/stderr";
        std::map<std::string, std::optional<std::string>> env = {
            {"TMPDIR", temp.path()}, {"TESSALOOM_REGISTRY_DIR", registry.path()}};
        for (const char* name : kNoDisplay) env[name] = std::nullopt;
        SaverProcess saver({mode}, env, err);
        ASSERT_GT(saver.pid(), 0);
        // The refusal comes before any window or device: about a second
        // from the start on a loaded machine with the sanitizers.  A saver
        // that took the offscreen driver would run on unseen.
        const std::optional<int> status = saver.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value())
            << mode << ": still running 20 s after its start without a display: the offscreen video driver was "
            << "not refused";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << mode << ": wait status " << *status;
        const std::string text = ReadText(err);
        EXPECT_NE(text.find("no display to show windows on"), std::string::npos) << mode << ":\n" << text;
        EXPECT_NE(text.find("no saver window could be made"), std::string::npos) << mode << ":\n" << text;
    }
}

// What the person asked for cannot be done: the settings with no display to
// show them on, a preview whose parent id does not read.  Each says why and
// fails, as the saver modes without a display do.
TEST(SaverProcess, SwitchesThatCannotBeCarriedOutSayWhyAndFail) {
    struct Case {
        std::vector<std::string> args;
        bool display;  // the offscreen driver stands in for one
        std::string said;
    };
    const Case cases[] = {
        {{"/c"}, false, "the settings dialog could not be shown"},
        {{"/p", "xyz"}, true, "the parent window id \"xyz\" cannot be read"},
        {{"/p", "0xZZ"}, true, "the parent window id \"0xZZ\" cannot be read"},
        {{"/p"}, true, "no parent window id was given"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        TempDir temp, registry;
        const std::string err = temp.path() + "/stderr";
        std::map<std::string, std::optional<std::string>> env = {
            {"TMPDIR", temp.path()}, {"TESSALOOM_REGISTRY_DIR", registry.path()}};
        for (const char* name : kNoDisplay) env[name] = std::nullopt;
        if (c.display) env["SDL_VIDEODRIVER"] = "offscreen";
        SaverProcess saver(c.args, env, err);
        ASSERT_GT(saver.pid(), 0);
        const std::optional<int> status = saver.Wait(std::chrono::seconds(120));
        ASSERT_TRUE(status.has_value()) << "still running";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "wait status " << *status;
        const std::string text = ReadText(err);
        EXPECT_NE(text.find(c.said), std::string::npos) << text;
        EXPECT_EQ(text.find("a child window needs a parent"), std::string::npos) << text;
        EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
    }
}

// SIGTERM (a screen-saver manager's end), SIGINT and SIGHUP end a running
// saver through its message loop: the process then ends by that signal, with
// nothing half written in the temporary or the registry folder.
TEST(SaverProcess, ASignalEndsTheRunningSaverAndThenTheProcessByThatSignal) {
    struct Case {
        const char* mode;
        int signal;
    };
    for (const Case c : {Case{"/s", SIGTERM}, Case{"/s", SIGINT}, Case{"/s", SIGHUP}, Case{"/t", SIGTERM}}) {
        TempDir temp, registry;
        const std::string err = temp.path() + "/stderr";
        SaverProcess saver({c.mode},
                           {{"TMPDIR", temp.path()},
                            {"TESSALOOM_REGISTRY_DIR", registry.path()},
                            {"TESSALOOM_FRAME_STATS", "1"},
                            {"SDL_VIDEODRIVER", "offscreen"}},
                           err);
        ASSERT_GT(saver.pid(), 0);
        ASSERT_TRUE(WaitForText(saver, err, " fps ", std::chrono::seconds(120)))
            << c.mode << ": no frames drawn:\n" << ReadText(err);
        // The rate is reported after each second of frames or more.  The
        // loop reads the posted end between two frames, so the frame it is
        // drawing, and another while the signal reaches the loop, may still
        // report; five more reports are seconds of frames drawn on after the
        // signal, which only a saver that never got the end draws.  The
        // teardown after the end, seconds on a loaded machine, draws none.
        constexpr size_t kReportsOfASaverDrawingOn = 5;
        const std::string report = "tessaloom: unit 0: ";
        const size_t reportsBefore = Occurrences(ReadText(err), report);
        const auto sent = Clock::now();
        ASSERT_EQ(kill(saver.pid(), c.signal), 0);
        size_t reportsAfter = 0;
        while (saver.Running() && Clock::now() - sent < std::chrono::seconds(60)) {
            reportsAfter = Occurrences(ReadText(err), report) - reportsBefore;
            ASSERT_LT(reportsAfter, kReportsOfASaverDrawingOn)
                << c.mode << ": signal " << c.signal << ": the saver drew on through " << reportsAfter
                << " rate reports after it: the end was not posted to its loop";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_FALSE(saver.Running()) << c.mode << ": signal " << c.signal << " did not end the saver within 60 s ("
                                      << reportsAfter << " rate reports after it)";
        const int status = saver.status();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        std::printf("saver %s, signal %d: ended %lld ms after the signal (%zu rate reports after it)\n", c.mode,
                    c.signal, static_cast<long long>(ms), reportsAfter);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << c.mode << ": signal " << c.signal << ", wait status " << status;
        const std::string text = ReadText(err);
        EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
        for (const std::string& name : Names(temp.path()))
            EXPECT_EQ(name.find(".part-"), std::string::npos) << c.mode << ": left " << name;
        for (const std::string& name : Names(registry.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << c.mode << ": left " << name;
    }
}

// --- Signals while a hostile document loads ------------------------------------

namespace {

// An uncompressed 24-bit TGA of side x side pixels of one shade.
std::vector<BYTE> Tga(uint16_t side, BYTE shade) {
    std::vector<BYTE> f(18, 0);
    f[2] = 2;
    f[12] = static_cast<BYTE>(side);
    f[13] = static_cast<BYTE>(side >> 8);
    f[14] = static_cast<BYTE>(side);
    f[15] = static_cast<BYTE>(side >> 8);
    f[16] = 24;
    f[17] = 0x20;
    f.resize(18 + size_t{side} * side * 3, shade);
    return f;
}

struct DocumentShape {
    int pictureKeys = 0;     // picture sets, each its own link key
    int framesPerKey = 0;    // pictures in each set
    uint16_t side = 0;       // of every picture
    int sounds = 0;          // sound items whose bytes are copied out
    DWORD soundBytes = 0;
};

// The document as the format lays it out: the header string, the root's
// record (a slide show without slides, with its sound items), then the
// resource manager's record of version 3: the saved pictures by link key,
// no frame values, no saved files, no GUID data.
std::vector<BYTE> WriteDocument(const DocumentShape& shape) {
    DS_IOF_W w;
    w.WriteString(u"scene");
    {
        DS_SlideShow_Light root;
        std::vector<BYTE> bytes(shape.soundBytes, 0x80);
        for (int i = 0; i < shape.sounds; ++i) {
            auto* sound = new DS_AudioFile();
            sound->name = u"sound";
            sound->file.path = u"C:\\gone\\sound" + tessaloom::Utf8ToUtf16(std::to_string(i)) + u".wav";
            sound->file.SetBytes(static_cast<DWORD>(bytes.size()), bytes.data());
            root.sounds.emplace_back(sound);
        }
        root.Write(w);
    }
    w.WriteString(u"DS_DocResManager");
    w.WriteInt(3);
    w.WriteUInt(static_cast<UINT>(shape.pictureKeys));
    for (int k = 0; k < shape.pictureKeys; ++k) {
        w.WriteString(u"picture" + tessaloom::Utf8ToUtf16(std::to_string(k)) + u".tga");
        w.WriteInt64(k + 1);
        w.WriteUInt(static_cast<UINT>(shape.framesPerKey));
        for (int f = 0; f < shape.framesPerKey; ++f) {
            DS_ResFileData record(0, u"");
            record.path = u"frame.tga";
            const std::vector<BYTE> tga = Tga(shape.side, static_cast<BYTE>(k + f));
            record.SetBytes(static_cast<DWORD>(tga.size()), tga.data());
            w.WriteResFile(record);
        }
    }
    for (int table = 0; table < 3; ++table) w.WriteUInt(0);
    return w.TakeBytes();
}

bool WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Whether a thread of `pid` is named `name` (its routines for the console's
// control events are in place once "tl-console" runs).
bool HasThread(pid_t pid, const std::string& name) {
    std::error_code ignored;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
        std::string comm = ReadText((task.path() / "comm").string());
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

bool HasFileContaining(const std::string& folder, const std::string& part) {
    for (const std::string& name : Names(folder))
        if (name.find(part) != std::string::npos) return true;
    return false;
}

}  // namespace

// The saver ends on a signal that comes while its document loads: between
// pictures of a long list, between the frames of one huge set, between
// sound copies; the same signal twice (a sender signalling the process and
// then its group) is one request; a second, different signal forces the end
// at once.  Each load would take far longer than the saver takes to end
// (figures in the printed lines), and nothing half written is left.
TEST(SaverProcess, ASignalDuringALongLoadEndsTheSaverSoonWithNothingLeft) {
    struct Case {
        const char* what;
        DocumentShape shape;
        // When to signal: once the console's routines are in place and, when
        // given, once a file whose name holds this appeared in the temporary folder.
        const char* waitForTemp;
        std::vector<int> signals;  // sent a few milliseconds apart
        bool toGroupToo;           // each signal also to the process group, as timeout(1) sends it
        // The signals it may end by: after two, the second forces the end
        // when it comes while the first is handled, but on a busy machine the
        // first's orderly end can be through before the second is sent.
        std::vector<int> endsBy;
    };
    const Case cases[] = {
        {"many pictures, SIGTERM", {20000, 1, 64, 0, 0}, nullptr, {SIGTERM}, false, {SIGTERM}},
        {"sets of many frames, SIGINT", {8, 4096, 16, 0, 0}, nullptr, {SIGINT}, false, {SIGINT}},
        {"many pictures, SIGTERM as timeout sends it", {20000, 1, 64, 0, 0}, nullptr, {SIGTERM}, true, {SIGTERM}},
        {"sound copies, SIGHUP", {0, 0, 0, 400, 1 << 20}, ".wav", {SIGHUP}, false, {SIGHUP}},
        {"sound copies, SIGTERM then SIGINT", {0, 0, 0, 400, 1 << 20}, ".wav", {SIGTERM, SIGINT}, false, {SIGTERM, SIGINT}},
        {"sound copies, SIGHUP then SIGTERM", {0, 0, 0, 400, 1 << 20}, ".part-", {SIGHUP, SIGTERM}, false, {SIGHUP, SIGTERM}},
    };
    for (const Case& c : cases) {
        TempDir temp, registry, work;
        const std::string doc = work.path() + "/scene.dds";
        ASSERT_TRUE(WriteFile(doc, WriteDocument(c.shape))) << c.what;
        const std::string err = work.path() + "/stderr";
        SaverProcess saver({doc, "/s"},
                           {{"TMPDIR", temp.path()},
                            {"TESSALOOM_REGISTRY_DIR", registry.path()},
                            {"TESSALOOM_FRAME_STATS", "1"},
                            {"SDL_VIDEODRIVER", "offscreen"}},
                           err, TESSALOOM_DOCUMENT_SAVER, c.toGroupToo);
        ASSERT_GT(saver.pid(), 0) << c.what;
        const auto started = Clock::now();
        bool ready = false;
        while (!ready && saver.Running() && Clock::now() - started < std::chrono::seconds(120)) {
            ready = HasThread(saver.pid(), "tl-console") && (!c.waitForTemp || HasFileContaining(temp.path(), c.waitForTemp));
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(ready) << c.what << ": the saver did not get to its load:\n" << ReadText(err);
        // Into the load, past the devices (the pictures are read after them).
        if (!c.waitForTemp) std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto sent = Clock::now();
        for (size_t i = 0; i < c.signals.size(); ++i) {
            if (i) std::this_thread::sleep_for(std::chrono::milliseconds(3));
            ASSERT_EQ(kill(saver.pid(), c.signals[i]), 0) << c.what;
            if (c.toGroupToo) kill(-saver.pid(), c.signals[i]);
        }
        // The loads take minutes here (printed below); an end that waited
        // for them would miss this deadline by far.
        const std::optional<int> status = saver.Wait(std::chrono::seconds(20));
        ASSERT_TRUE(status.has_value()) << c.what << ": still running 20 s after the signal:\n" << ReadText(err);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count();
        std::printf("%s: ended %lld ms after the signal, %lld ms after the start\n", c.what, static_cast<long long>(ms),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count()));
        const std::string text = ReadText(err);
        EXPECT_TRUE(WIFSIGNALED(*status) &&
                    std::find(c.endsBy.begin(), c.endsBy.end(), WTERMSIG(*status)) != c.endsBy.end())
            << c.what << ": wait status " << *status;
        EXPECT_EQ(text.find(" fps "), std::string::npos) << c.what << ": the load had finished before the signal";
        EXPECT_EQ(text.find("ERROR: AddressSanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
        EXPECT_EQ(text.find("tessaloom: loading the scene:"), std::string::npos) << c.what << ": the end was taken for a failure\n" << text;
        for (const std::string& name : Names(temp.path()))
            EXPECT_EQ(name.find(".part-"), std::string::npos) << c.what << ": left " << name;
        for (const std::string& name : Names(registry.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << c.what << ": left " << name;
    }
}
