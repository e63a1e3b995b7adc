#include "app/stop_signals.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace qv::app {

namespace {

// The listener, and whether one lives (read by the signal handler, which may take no lock).
std::mutex g_mutex;
std::condition_variable g_released;
std::function<void()> g_listener;
std::atomic<bool> g_listening{false};
// A listener heard of a stop: the program is ending in its own time, and no later stop cuts it short.
std::atomic<bool> g_stopping{false};
std::atomic<uint64_t> g_heard{0};

// Tells the listener of a stop; false when none lives.
bool hand_to_listener() {
  std::lock_guard lock(g_mutex);
  // Called under the lock, so that a listener that has gone is never called.
  if (!g_listener) return false;
  g_stopping.store(true);
  g_listener();
  g_heard.fetch_add(1);
  return true;
}

#ifndef _WIN32

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kStopSignals) sigaddset(&set, sig);
  return set;
}

void end_by_default(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  (void)sigaction(sig, &sa, nullptr);
  (void)raise(sig);
}

int g_pipe_write = -1;

// Only what is safe in a signal handler: the flag, one byte into the pipe, or the default end.
void on_stop_signal(int sig) {
  const int saved = errno;
  if (!g_listening.load() && !g_stopping.load()) {
    end_by_default(sig);  // delivered once the handler returns, with the default action
  } else {
    const unsigned char b = static_cast<unsigned char>(sig);
    // A full pipe already holds stops the listener has yet to hear of: this one adds nothing.
    (void)!::write(g_pipe_write, &b, 1);
  }
  errno = saved;
}

// The signals' own thread: the only one that leaves them unblocked in a program that blocked them
// first, so it is the one they interrupt, and the one that tells the listener.
void watch_stops(int pipe_read) {
  base::name_this_thread("quorvane-signal");
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  for (;;) {
    unsigned char b = 0;
    const ssize_t n = ::read(pipe_read, &b, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Without a listener a first stop ends the program at once; one that follows a stop already heard
    // finds the program ending anyway.
    if (!hand_to_listener() && !g_stopping.load()) end_by_default(b);
  }
}

void take_once() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // the signals keep their default: they end the program
  (void)::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  try {
    std::thread(watch_stops, fds[0]).detach();
  } catch (const std::system_error&) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  g_pipe_write = fds[1];
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  // One stop at a time in the handler, and the calls it interrupts go on.
  sa.sa_mask = stop_signal_set();
  sa.sa_flags = SA_RESTART;
  for (int sig : kStopSignals) (void)sigaction(sig, &sa, nullptr);
}

#else

// The console's events come on a thread the system starts. Close, log-off and shutdown end the program
// once the handler returns, so the handler holds on until the listener has gone: the work is kept by
// then.
BOOL WINAPI on_console_event(DWORD type) {
  const bool ends_program =
      type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT;
  if (!ends_program && type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  if (!hand_to_listener()) return FALSE;  // the default handler ends the program
  if (ends_program) {
    std::unique_lock lock(g_mutex);
    g_released.wait(lock, [] { return !g_listener; });
  }
  return TRUE;
}

void take_once() {
  (void)SetConsoleCtrlHandler(on_console_event, TRUE);
}

#endif

}  // namespace

void block_stop_signals() {
#ifndef _WIN32
  const sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

uint64_t stops_heard() { return g_heard.load(); }

void take_stop_signals() {
  static std::once_flag once;
  std::call_once(once, take_once);
}

StopListener::StopListener(std::function<void()> on_stop) {
  take_stop_signals();
  std::lock_guard lock(g_mutex);
  previous_ = std::exchange(g_listener, std::move(on_stop));
  g_listening.store(static_cast<bool>(g_listener));
}

StopListener::~StopListener() {
  {
    std::lock_guard lock(g_mutex);
    g_listener = std::move(previous_);
    g_listening.store(static_cast<bool>(g_listener));
  }
  g_released.notify_all();
}

}  // namespace qv::app
