/*
 * Listens for property changes on the root window and on the window now active, and calls back
 * when either matters. WatchForeground subscribes to the root first, then Start picks the active
 * window and launches the thread. From then on Loop alone reads events, and calls Follow whenever
 * the active window changes. An eventfd wakes the thread for the end, so it can sleep in poll
 * without a timeout.
 */
#include "platform/foreground_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/ewmh.hpp"

namespace tovik::platform {
namespace {

class XForegroundWatch final : public ForegroundWatch {
 public:
  XForegroundWatch(std::unique_ptr<EwmhConnection> x, int stop_fd, std::function<void()> changed,
                   std::function<void()> lost)
      : x_(std::move(x)), stop_fd_(stop_fd), changed_(std::move(changed)), lost_(std::move(lost)) {}

  // The order is signal, join, close: the thread polls stop_fd_ until it ends, so the descriptor
  // must stay open until then. The watch must not be destroyed from inside its own callbacks,
  // since a thread can't join itself.
  ~XForegroundWatch() override {
    if (thread_.joinable()) {
      uint64_t one = 1;
      // An eventfd write fails only when its counter is full, and then the thread wakes anyway.
      (void)!write(stop_fd_, &one, sizeof one);
      thread_.join();
    }
    close(stop_fd_);
  }

  void Start() {
    // Runs before the thread exists, so followed_ is never touched by two threads at once.
    Follow();
    thread_ = std::thread([this] { Loop(); });
  }

 private:
  // Moves the watch of state changes to the window now active. Synchronised with the server, so
  // a change after this returns is told, and one before it is seen by whoever asks next.
  void Follow() {
    xcb_connection_t* c = x_->conn.get();
    auto active = Values(c, Ask(c, x_->root, x_->active, XCB_ATOM_WINDOW));
    xcb_window_t now = XCB_WINDOW_NONE;
    if (active && !active->empty()) now = (*active)[0];
    if (now == x_->root) now = XCB_WINDOW_NONE;  // the root's own watch stays as it is
    if (now == followed_) return;
    const uint32_t none = XCB_EVENT_MASK_NO_EVENT, properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A window gone meanwhile answers with an error event, which Loop passes over.
    if (followed_ != XCB_WINDOW_NONE) {
      xcb_change_window_attributes(c, followed_, XCB_CW_EVENT_MASK, &none);
    }
    if (now != XCB_WINDOW_NONE) {
      xcb_change_window_attributes(c, now, XCB_CW_EVENT_MASK, &properties);
    }
    // The server handles a connection's requests in order, so this reply shows that the mask
    // changes above have been carried out.
    Owned<xcb_get_input_focus_reply_t> synced(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    followed_ = now;
  }

  void Loop() {
    xcb_connection_t* c = x_->conn.get();
    while (true) {
      bool changed = false;
      // The queue is emptied before each poll because waiting for a reply in Follow can pull
      // events off the socket into xcb's queue, where poll would not see them.
      while (xcb_generic_event_t* got = xcb_poll_for_event(c)) {
        Owned<xcb_generic_event_t> event(got);
        // The mask removes the top bit, which marks events sent by another client. Errors have
        // type 0 and are skipped here as well.
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) continue;
        auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event.get());
        if (notify->window == x_->root && notify->atom == x_->active) {
          // Follow comes before the callback, so the new window's state is already watched when
          // the callback asks about it.
          Follow();
          changed = true;
        } else if (notify->window == followed_ && notify->atom == x_->state) {
          changed = true;
        }
      }
      if (xcb_connection_has_error(c)) break;
      // Several events read in one pass lead to a single call.
      if (changed) changed_();
      pollfd fds[] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {stop_fd_, POLLIN, 0}};
      // A signal interrupts poll without an answer; revents then still holds its initial 0, so the
      // loop just goes round again.
      if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
      // Returning here skips lost_, which is kept for a broken connection or a failed poll.
      if (fds[1].revents != 0) return;
    }
    lost_();
  }

  std::unique_ptr<EwmhConnection> x_;
  const int stop_fd_;
  std::function<void()> changed_;
  std::function<void()> lost_;
  xcb_window_t followed_ = XCB_WINDOW_NONE;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<ForegroundWatch>> WatchForeground(std::function<void()> changed,
                                                         std::function<void()> lost) {
  auto x = ConnectEwmh();
  if (!x) return Fail(x.error());
  xcb_connection_t* c = (*x)->conn.get();
  const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
  // The checked request waits for the server's verdict, so a refusal is returned as an error
  // before any thread is started.
  Owned<xcb_generic_error_t> refused(xcb_request_check(
      c, xcb_change_window_attributes_checked(c, (*x)->root, XCB_CW_EVENT_MASK, &properties)));
  if (refused) {
    return Fail(
        Errorf("platform: watching the root window's properties: X error {}", refused->error_code));
  }
  int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) {
    return Fail(
        Errorf("platform: making the foreground watch's stop signal: {}", std::strerror(errno)));
  }
  auto watch = std::make_unique<XForegroundWatch>(std::move(*x), stop_fd, std::move(changed),
                                                  std::move(lost));
  watch->Start();
  return watch;
}

}  // namespace tovik::platform
