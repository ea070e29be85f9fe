#include "platform/win32/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "child_process.hpp"
#include "platform/second_start_message.hpp"
#include "platform/win32/handles.hpp"
#include "platform/win32/instance_guard.hpp"
#include "platform/win32/wide_text.hpp"
#include "platform/win32/win32_process.hpp"
#include "support/temp_folder.hpp"

namespace nimbra::platform::win32 {
namespace {
namespace fs = std::filesystem;
using testing::Child;
using testing::probe_path;

// Each test its own names, so that tests running side by side never meet,
// nor a repeated test the windows its earlier runs left in this process.
std::string unique_identifier() {
    static std::atomic<int> runs = 0;
    // current_test_info() is null outside a running test, so this must be called from a test body.
    // In process 4242 the first call gives "net.brightmoor.test-<test name>-4242-1", the next one
    // ends in "-2".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("net.brightmoor.test-") + info->name() + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(++runs);
}

// The probe as a start of the program with `identifier`.
std::vector<std::wstring> probe_start(const std::string& identifier, int wait_ms,
                                      const std::vector<std::wstring>& extra = {}) {
    // The probe's path comes first because it is the program to start. A running instance reports
    // the whole command line, so all four of these entries come back before the extra ones.
    std::vector<std::wstring> command = {probe_path().native(), L"instance", to_wide(identifier),
                                         std::to_wstring(wait_ms)};
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

HWND find_message_window(const std::string& identifier) {
    const auto names = instance_names(identifier);
    return FindWindowW(names.window_class.c_str(), names.window_title.c_str());
}

// A one-way signal between threads: a manual-reset event. Not
// std::atomic_flag's wait and notify: the MinGW libstdc++ we build with (GCC
// 12) implements them with a condition variable whose waiter checks the
// value before it takes the mutex and whose notifier never takes it, so a
// notify that comes between the check and the wait is lost and the waiter
// sleeps for good (a loop of wait/notify pairs under Wine sticks within a
// few thousand rounds). That lost wake-up hung the take-over test below.
class Signal {
public:
    Signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void raise() { SetEvent(event_.get()); }
    void wait() const { WaitForSingleObject(event_.get(), INFINITE); }

private:
    UniqueHandle event_;
};

// Holds the mutex `<identifier>-sim` on a thread of its own (a mutex belongs
// to a thread), the way a start that has no window yet holds it, until let go.
class MutexHolder {
public:
    explicit MutexHolder(const std::string& identifier)
        : thread_([this, name = instance_names(identifier).lock] {
              HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
              handle_ = mutex;
              taken_.raise();
              release_.wait();
              // Ends without ReleaseMutex, as a process that ends does: the
              // mutex is abandoned. The handle stays open (the test's), so
              // the mutex outlives the thread.
          }) {
        taken_.wait();
    }
    ~MutexHolder() {
        let_go();
        CloseHandle(handle_);
    }
    void let_go() {
        release_.raise();
        if (thread_.joinable()) thread_.join();
    }

private:
    Signal taken_;
    Signal release_;
    HANDLE handle_ = nullptr;
    // Declared last, so the flags and the handle are initialised before the thread starts to use
    // them.
    std::thread thread_;
};

TEST(InstanceNames, AreTheIdentifierWithItsThreeSuffixes) {
    const auto names = instance_names("net.brightmoor.task");
    EXPECT_EQ(names.lock, L"net.brightmoor.task-sim");
    EXPECT_EQ(names.window_class, L"net.brightmoor.task-sic");
    EXPECT_EQ(names.window_title, L"net.brightmoor.task-siw");
}

TEST(SecondStartMessageOfThisProcess, IsItsWorkingFolderThenItsWholeCommandLine) {
    const auto start = read_second_start_message(this_process_second_start_message());
    EXPECT_EQ(start.working_directory, path_to_utf8(Win32Process().working_folder().value()));
    EXPECT_EQ(start.arguments, command_line_arguments());
    // front() on an empty vector is undefined, so the test has to stop here if nothing was parsed.
    ASSERT_FALSE(start.arguments.empty());
    EXPECT_EQ(fs::path(to_wide(start.arguments.front())).filename(), L"platform_win32_tests.exe");
}

TEST(SingleInstance, AStartWithoutARunningInstanceBecomesIt) {
    const auto identifier = unique_identifier();
    // The probe prints "full instance" after serve has succeeded, so once that line is read the
    // window exists and can be looked up without polling.
    Child first(probe_start(identifier, 10000));
    EXPECT_EQ(first.read_line(), "full instance");

    // Its message window, found the way a later start finds it, as the names
    // and styles want it.
    const HWND window = find_message_window(identifier);
    ASSERT_NE(window, nullptr);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    EXPECT_EQ(owner, first.process_id());
    const auto extended = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    for (const DWORD style :
         std::initializer_list<DWORD>{WS_EX_NOACTIVATE, WS_EX_LAYERED, WS_EX_TOOLWINDOW, WS_EX_TRANSPARENT})
        EXPECT_EQ(extended & style, style) << std::hex << style;
    // WS_CHILD is in the mask but not in the expected value: the window must be a visible popup
    // and must not be a child, as FindWindowW searches top-level windows.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & (WS_POPUP | WS_VISIBLE | WS_CHILD),
              static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    // Starts at ones so that the zeros expected below can only come from GetWindowRect.
    RECT rect{1, 1, 1, 1};
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right - rect.left, 0);
    EXPECT_EQ(rect.bottom - rect.top, 0);

    // 3 is the probe's exit code for a full instance whose standard input has closed.
    EXPECT_EQ(first.finish(), 3u);
    EXPECT_EQ(find_message_window(identifier), nullptr);  // gone with its process
}

TEST(SingleInstance, ASecondStartHandsItsFolderAndArgumentsOverAndExitsZero) {
    const auto identifier = unique_identifier();
    nimbra::testing::TempFolder elsewhere;
    const auto folder = elsewhere.path() / L"another gr\u00fc\u00df folder";
    fs::create_directories(folder);
    Child first(probe_start(identifier, 10000));
    ASSERT_EQ(first.read_line(), "full instance");

    struct Case {
        // Without a value the child is expected to report this process's own working folder.
        std::optional<fs::path> working_folder;
        std::vector<std::wstring> arguments;
    };
    // The cases go from nothing extra, through a folder with a space and letters beyond ASCII, to
    // arguments with a space, the separator "|" and Japanese text.
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {folder, {}},
        {folder, {L"--flag", L"a b", L"x|y", L"\u65e5\u672c"}},
    };
    for (const auto& c : cases) {
        const auto command = probe_start(identifier, 10000, c.arguments);
        Child second(command, c.working_folder);
        EXPECT_EQ(second.read_line(), "");  // ends without printing anything
        EXPECT_EQ(second.finish(), 0u);

        // The first instance prints one line for each start handed over. With folder F and no
        // extra arguments it is "second start|F|<probe>|instance|<identifier>|10000".
        const auto working = c.working_folder.value_or(Win32Process().working_folder().value());
        std::string expected = "second start|" + path_to_utf8(working);
        for (const auto& argument : command) expected += "|" + to_utf8(argument);
        EXPECT_EQ(first.read_line(), expected);
    }
    EXPECT_EQ(first.finish(), 3u);
}

// A live holder without a window (starting slowly, or showing the box of a
// missing runtime) is the running instance: the start leaves it the start.
TEST(SingleInstance, AStartThatFindsTheMutexHeldAndNoWindowLeavesTheStartToTheHolder) {
    const auto identifier = unique_identifier();
    MutexHolder holder(identifier);
    Child second(probe_start(identifier, 300));
    EXPECT_EQ(second.read_line(), "");
    EXPECT_EQ(second.finish(), 4u);  // never a second full instance
    EXPECT_EQ(find_message_window(identifier), nullptr);
}

TEST(SingleInstance, AStartWaitingForAWindowTakesOverWhenTheHolderEnds) {
    const auto identifier = unique_identifier();
    MutexHolder holder(identifier);
    Child second(probe_start(identifier, 60000));
    // The holder's thread ends while it owns the mutex. Windows then gives the abandoned mutex to
    // a waiter, so the start becomes the full instance long before its 60 seconds are over.
    holder.let_go();  // ends while the start waits (or before it looks)
    EXPECT_EQ(second.read_line(), "full instance");
    EXPECT_NE(find_message_window(identifier), nullptr);
    EXPECT_EQ(second.finish(), 3u);
}

TEST(SingleInstance, AStartWaitingForTheWindowHandsOverOnceItAppears) {
    const auto identifier = unique_identifier();
    // This process takes the mutex and makes its window only later, as a
    // running instance still in its start does.
    auto check = check_instance(identifier);
    ASSERT_EQ(check.outcome, InstanceCheck::Outcome::first);
    // Started between taking the mutex and making the window, so it can neither become first nor
    // hand over until serve has run below.
    Child second(probe_start(identifier, 60000, {L"late"}));
    // What the callback captures by reference is declared before the guard, so it is destroyed
    // after the guard.
    std::atomic<int> calls = 0;
    std::vector<std::string> arguments;
    Win32InstanceGuard guard(identifier, std::move(check.lock));
    ASSERT_TRUE(guard.serve([&](const SecondStart& start) {
        // The callback runs on another thread than the test, which is blocked in finish()
        // meanwhile. The arguments are stored before the counter goes up and the test reads the
        // counter first, so seeing 1 also makes the arguments visible.
        arguments = start.arguments;
        ++calls;
    }));
    EXPECT_EQ(second.finish(), 0u);
    EXPECT_EQ(calls, 1);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments.back(), "late");
}

TEST(SingleInstance, TheSenderIsAnsweredOnlyOnceTheCallbackReturned) {
    const auto identifier = unique_identifier();
    auto check = check_instance(identifier);
    ASSERT_EQ(check.outcome, InstanceCheck::Outcome::first);
    std::atomic<int> calls = 0;
    Win32InstanceGuard guard(identifier, std::move(check.lock));
    ASSERT_TRUE(guard.serve([&](const SecondStart&) {
        // The delay makes an early answer show: if the sender were answered before the callback
        // returned, hand_over would come back with calls still 0.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ++calls;
    }));
    EXPECT_EQ(calls, 0);
    const HWND window = find_message_window(identifier);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(hand_over(window, second_start_message("C:\\", {"n"})), HandOver::handed_over);
    EXPECT_EQ(calls, 1);
}

TEST(SingleInstance, ARunningInstanceTooBusyToAnswerStillTakesTheStart) {
    const auto identifier = unique_identifier();
    auto check = check_instance(identifier);
    ASSERT_EQ(check.outcome, InstanceCheck::Outcome::first);
    // Shared, not on this stack: the callback may finish after the test.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto release = std::make_shared<Signal>();
    Win32InstanceGuard guard(identifier, std::move(check.lock));
    ASSERT_TRUE(guard.serve([calls, release](const SecondStart&) {
        release->wait();  // busy until the sender has given up waiting
        ++*calls;
    }));
    const HWND window = find_message_window(identifier);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(hand_over(window, second_start_message("C:\\", {"n"}), std::chrono::milliseconds(200)),
              HandOver::handed_over);
    EXPECT_EQ(*calls, 0);  // given up before the callback was done
    release->raise();
}

TEST(SingleInstance, OtherKindsAreAnsweredAndIgnoredAndBrokenTextIsReplaced) {
    const auto identifier = unique_identifier();
    auto check = check_instance(identifier);
    ASSERT_EQ(check.outcome, InstanceCheck::Outcome::first);
    // Filled by the callback and read here after a send has returned, which happens once the
    // callback is done.
    std::vector<SecondStart> starts;
    Win32InstanceGuard guard(identifier, std::move(check.lock));
    ASSERT_TRUE(guard.serve([&](const SecondStart& start) { starts.push_back(start); }));
    const HWND window = find_message_window(identifier);
    ASSERT_NE(window, nullptr);

    const auto send = [&](ULONG_PTR kind, const std::string& data) {
        // COPYDATASTRUCT wants a non-const pointer, hence the cast. The size is given in bytes and
        // counts any NUL within the data.
        COPYDATASTRUCT copy{kind, static_cast<DWORD>(data.size()), const_cast<char*>(data.data())};
        DWORD_PTR answer = 0;
        // Zero from SendMessageTimeoutW means failure or timeout; the window's own answer arrives
        // separately in the last parameter.
        EXPECT_NE(
            SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL, 10000, &answer),
            0);
        return answer;
    };
    // A well-formed message of 6 bytes (C, :, \, |, a, NUL) under another kind: it is answered
    // with TRUE but does not reach the callback.
    EXPECT_EQ(send(7, std::string("C:\\|a\0", 6)), static_cast<DWORD_PTR>(TRUE));
    EXPECT_TRUE(starts.empty());
    // The 15 bytes hold the folder, "|", two arguments and a NUL, then "after". Reading stops at
    // the NUL, so the arguments are a and b, and the stray byte 0xFF becomes U+FFFD, which is EF
    // BF BD in UTF-8.
    EXPECT_EQ(send(second_start_kind, std::string("C:\\w\xff|a|b\0after", 15)), static_cast<DWORD_PTR>(TRUE));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].working_directory, "C:\\w\xef\xbf\xbd");
    EXPECT_EQ(starts[0].arguments, (std::vector<std::string>{"a", "b"}));
}

TEST(SingleInstance, AGuardWithoutTheMutexMakesNoWindow) {
    const auto identifier = unique_identifier();
    // With a null mutex serve still reports success, so a caller without the lock need not treat
    // this as an error.
    ASSERT_TRUE(Win32InstanceGuard(identifier, nullptr).serve([](const SecondStart&) {}));
    EXPECT_EQ(find_message_window(identifier), nullptr);
    EXPECT_EQ(hand_over(nullptr, second_start_message("", {})), HandOver::no_window);
}

}  // namespace
}  // namespace nimbra::platform::win32
