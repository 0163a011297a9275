// The window's failures from outside, each told in one line.
#include "platform/sdl/window_guard.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/host/output_file.h"
#include "platform/sdl/window.h"

#ifdef DEMOS_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace platform {

namespace {

constexpr auto kDisplayPatience = std::chrono::seconds(5);

struct DisplayWatch {
    std::mutex lock;
    std::condition_variable answered;
    bool done = false;
    std::thread thread;
    char name[64] = {};
    char display[128] = {};
};

DisplayWatch gWatch;
std::atomic<bool> gLost{false};
char gName[64] = "";
std::size_t gNameLength = 0;
pthread_t gMainThread{};

void say(const char* text) {
    std::fprintf(stderr, "%s: %s\n", gName, text);
    std::fflush(stderr);
}

// A hang-up ends the program as SIGTERM would: in the window that finishes
// the run as closing it does.
void onHangUp(int) {
    static const char kText[] = ": hung up; ending\n";
    if (::write(2, gName, gNameLength) < 0 || ::write(2, kText, sizeof kText - 1) < 0) {
        // nothing more to tell it to
    }
    ::raise(SIGTERM);
}

void endTheRun() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

#ifdef DEMOS_HAVE_X11
// An X error on the window that is not ours to let go: the window was
// destroyed from outside, or the display refuses what it is asked. Told
// once; the run ends as after closing the window.
int onXError(Display* display, XErrorEvent* event) {
    if (!gLost.exchange(true)) {
        char text[160] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        char line[224];
        std::snprintf(line, sizeof line, "the window is gone (X error: %s); ending", text);
        say(line);
        endTheRun();
    }
    return 0;
}

// The connection to the display is gone: nothing of the window can go on.
// The main thread finishes a recording and ends the program; another
// thread that notices first leaves that to it.
int onXConnectionLost(Display*) {
    if (!pthread_equal(pthread_self(), gMainThread)) {
        for (int i = 0; i < 50; ++i) ::usleep(100000);
        // the main thread did not come: leave nothing half-written behind
        removeTemporariesNow();
        say("lost the display; ending");
        ::_exit(1);
    }
    gLost.store(true);
    char line[192];
    std::snprintf(line, sizeof line, "lost the display %s; ending", gWatch.display);
    say(line);
    SdlWindow& w = sdlWindow();
    stopRecording(w.recording, steadyNowNs(), gName);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(1);
}
#endif

}  // namespace

void watchDisplayStart(const char* programName, const char* display) {
    std::snprintf(gWatch.name, sizeof gWatch.name, "%s", programName);
    std::snprintf(gWatch.display, sizeof gWatch.display, "%s", display && *display ? display : "(none named)");
    {
        std::lock_guard<std::mutex> guard(gWatch.lock);
        gWatch.done = false;
    }
    gWatch.thread = std::thread([] {
        std::unique_lock<std::mutex> lock(gWatch.lock);
        if (gWatch.answered.wait_for(lock, kDisplayPatience, [] { return gWatch.done; })) return;
        std::fprintf(stderr, "%s: the display %s does not answer (waited 5 s)\n", gWatch.name, gWatch.display);
        std::fflush(stderr);
        ::_exit(1);
    });
}

void watchDisplayAnswered() {
    {
        std::lock_guard<std::mutex> guard(gWatch.lock);
        gWatch.done = true;
    }
    gWatch.answered.notify_all();
    if (gWatch.thread.joinable()) gWatch.thread.join();
}

void guardWindow(SdlWindow& w) {
    std::snprintf(gName, sizeof gName, "%s", w.info->name);
    gNameLength = std::strlen(gName);
    gMainThread = pthread_self();
    gLost.store(false);
    // SDL turns SIGINT and SIGTERM into a close of the window; where nobody
    // handles them, a signal at least takes the temporary files with it
    removeTemporariesOnSignals();
    struct sigaction hangUp {};
    sigaction(SIGHUP, nullptr, &hangUp);
    if (hangUp.sa_handler != SIG_IGN) {
        struct sigaction action {};
        action.sa_handler = onHangUp;
        sigemptyset(&action.sa_mask);
        sigaction(SIGHUP, &action, nullptr);
    }
#ifdef DEMOS_HAVE_X11
    // the last in the chain of error handlers (after SDL's own and the one
    // that lets late wake-ups go)
    w.previousXErrorHandler = reinterpret_cast<void (*)()>(onXError);
    XSetIOErrorHandler(onXConnectionLost);
#endif
}

bool windowLost() { return gLost.load(); }

}  // namespace platform
