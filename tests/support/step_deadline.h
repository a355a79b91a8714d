// A deadline of a test's own for a step that, when the code under test goes
// wrong, would otherwise run on until CTest's limit (minutes) and fail
// without saying why.  A watcher thread waits for the step's end; when the
// limit passes first it reports what did not happen as a test failure and
// ends the process with status 1: the step runs on the test's own thread and
// cannot be stopped from outside, so nothing after it could run anyway.
//
//     {
//         StepDeadline deadline(std::chrono::seconds(30), "the grid was made");
//         ... the step ...
//     }  // the step ended in time: the watcher stops
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace tessaloom::test {

class StepDeadline {
public:
    // `what` says what should have happened within `limit`, as "the end was
    // posted"; the failure reads "<what>: not within <limit> s".
    StepDeadline(std::chrono::seconds limit, std::string what, const char* file = __builtin_FILE(),
                 int line = __builtin_LINE())
        : what_(std::move(what)), file_(file), line_(line) {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        test_ = info ? std::string(info->test_suite_name()) + "." + info->name() : "(no test)";
        watcher_ = std::thread([this, limit] { Watch(limit); });
    }
    ~StepDeadline() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        watcher_.join();
    }
    StepDeadline(const StepDeadline&) = delete;
    StepDeadline& operator=(const StepDeadline&) = delete;

private:
    void Watch(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (ended_.wait_for(lock, limit, [this] { return done_; })) return;
        // In gtest's own words and on its stream (stdout: a test may hold
        // stderr captured), so that what reads the log for failures finds
        // this one too.
        std::fprintf(stdout, "%s:%d: Failure\n%s: not within %lld s\n[  FAILED  ] %s (its own deadline)\n", file_,
                     line_, what_.c_str(), static_cast<long long>(limit.count()), test_.c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }

    std::string what_;
    const char* file_;
    int line_;
    std::string test_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace tessaloom::test
