#include "platform/input_hook.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xinput.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <vector>

#include "platform/input_hook_reads.hpp"
#include "platform/input_keys.hpp"

// xcb's XKB header names a struct member `explicit`, which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace tovik::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The one hook of the process.
std::atomic<bool> hook_running = false;

Error Errno(std::string_view what) { return Errorf("{}: {}", what, std::strerror(errno)); }

template <typename T>
struct Freed {
  T* p = nullptr;
  ~Freed() { std::free(p); }
};

// The hook thread's X connection with its keymap; everything here runs on that thread.
class Session {
 public:
  Session(EventQueue& events, int stop_fd) : events_(events), stop_fd_(stop_fd) {}
  ~Session() {
    if (state_) xkb_state_unref(state_);
    if (keymap_) xkb_keymap_unref(keymap_);
    if (xkb_) xkb_context_unref(xkb_);
    if (conn_) xcb_disconnect(conn_);
    if (timer_fd_ >= 0) close(timer_fd_);
  }

  Result<void> Open();
  // Until the stop signal or the loss of the connection.
  void Loop();

 private:
  Result<void> LoadKeymap();
  void Handle(xcb_generic_event_t* event);
  void HandleXkb(xcb_generic_event_t* event);
  void Key(xcb_keycode_t key, bool down);
  void Button(uint32_t button, bool down);
  void Motion();
  // Every event the X connection has, with one read of its socket.
  void Drain();
  void HandleQueued();
  void SendQuery();
  // The outstanding pointer read's answer as a move; without `wait`, only when it has come.
  bool TakeReply(bool wait);
  // What the timer wakes the thread for: nothing, each window's end while events flow (one
  // tick every interval from the first end), or the read after a burst (once).
  enum class Beat { kNone, kWindows, kRead };
  // Sets the timer for `beat`; false when it can't be set, which ends the loop as a failed poll
  // does.
  bool Tick(Beat beat);
  // Events go to the queue together once the socket is drained: one wake of the reader.
  void Push(InputKind kind, uint32_t vk, int x, int y) {
    batch_.push_back(InputEvent{kind, vk, x, y, Clock::now()});
  }

  EventQueue& events_;
  const int stop_fd_;
  int timer_fd_ = -1;
  Beat beat_ = Beat::kNone;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  uint8_t xi_opcode_ = 0;
  uint8_t xkb_event_ = 0;
  int32_t keyboard_ = -1;
  xkb_context* xkb_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  // The code each held key reported when it went down.
  std::array<uint32_t, 256> down_vk_{};
  uint32_t buttons_ = 0;  // bits of the held left, middle and right buttons
  ReadWindows windows_;
  PointerReads reads_;
  // A motion with a button held came in the batch, whose pointer read is still to be decided.
  bool moved_ = false;
  // The sequence number of the pointer read whose answer is still to come.
  std::optional<unsigned int> query_;
  // The read was sent after the socket was last read, so its answer can't have come yet.
  bool query_fresh_ = false;
  std::vector<InputEvent> batch_;
};

Result<void> Session::Open() {
  // steady_clock is CLOCK_MONOTONIC on Linux.
  timer_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (timer_fd_ < 0) return Fail(Errno("platform: making the input hook's timer"));
  int screen_number = 0;
  conn_ = xcb_connect(nullptr, &screen_number);
  if (int err = xcb_connection_has_error(conn_)) {
    return Fail(Errorf("platform: connecting to the X server: error {}", err));
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(conn_));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) return Fail(Error("platform: the X server has no such screen"));
  root_ = screens.data->root;

  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(conn_, &xcb_input_id);
  if (xi == nullptr || !xi->present) {
    return Fail(Error("platform: the X server has no XInput extension"));
  }
  xi_opcode_ = xi->major_opcode;
  xcb_generic_error_t* error = nullptr;
  Freed<xcb_input_xi_query_version_reply_t> version{
      xcb_input_xi_query_version_reply(conn_, xcb_input_xi_query_version(conn_, 2, 2), &error)};
  Freed<xcb_generic_error_t> version_error{error};
  if (version.p == nullptr) return Fail(Error("platform: the X server refused XInput 2.2"));
  // Raw events reach a client during another client's grab from version 2.1 on.
  if (version.p->major_version < 2 ||
      (version.p->major_version == 2 && version.p->minor_version < 1)) {
    return Fail(Errorf("platform: XInput {}.{} is older than 2.1", version.p->major_version,
                       version.p->minor_version));
  }
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE |
             XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  Freed<xcb_generic_error_t> select_error{
      xcb_request_check(conn_, xcb_input_xi_select_events_checked(conn_, root_, 1, &mask.head))};
  if (select_error.p != nullptr) {
    return Fail(
        Errorf("platform: selecting XInput raw events: X error {}", select_error.p->error_code));
  }

  if (!xkb_x11_setup_xkb_extension(
          conn_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
          XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &xkb_event_, nullptr)) {
    return Fail(Error("platform: the X server has no usable XKB extension"));
  }
  keyboard_ = xkb_x11_get_core_keyboard_device_id(conn_);
  if (keyboard_ < 0) return Fail(Error("platform: the X server reports no core keyboard"));
  xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (xkb_ == nullptr) return Fail(Error("platform: making the XKB context failed"));
  if (auto loaded = LoadKeymap(); !loaded) return loaded;

  // Keymap and layout-group changes keep the keymap and state current.
  constexpr uint16_t kEvents = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                               XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
  constexpr uint16_t kMapParts =
      XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
      XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS |
      XCB_XKB_MAP_PART_VIRTUAL_MODS | XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
  constexpr uint16_t kStateParts =
      XCB_XKB_STATE_PART_MODIFIER_BASE | XCB_XKB_STATE_PART_MODIFIER_LATCH |
      XCB_XKB_STATE_PART_MODIFIER_LOCK | XCB_XKB_STATE_PART_GROUP_BASE |
      XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_details_t details{};
  details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
  details.affectState = kStateParts;
  details.stateDetails = kStateParts;
  Freed<xcb_generic_error_t> xkb_select_error{xcb_request_check(
      conn_, xcb_xkb_select_events_aux_checked(conn_, static_cast<xcb_xkb_device_spec_t>(keyboard_),
                                               kEvents, 0, 0, kMapParts, kMapParts, &details))};
  if (xkb_select_error.p != nullptr) {
    return Fail(
        Errorf("platform: selecting XKB events: X error {}", xkb_select_error.p->error_code));
  }
  return {};
}

Result<void> Session::LoadKeymap() {
  xkb_keymap* keymap =
      xkb_x11_keymap_new_from_device(xkb_, conn_, keyboard_, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == nullptr) return Fail(Error("platform: reading the keymap failed"));
  xkb_state* state = xkb_x11_state_new_from_device(keymap, conn_, keyboard_);
  if (state == nullptr) {
    xkb_keymap_unref(keymap);
    return Fail(Error("platform: reading the keyboard state failed"));
  }
  if (state_) xkb_state_unref(state_);
  if (keymap_) xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = state;
  return {};
}

void Session::Loop() {
  bool readable = true;  // what came during Open
  while (true) {
    if (readable) Drain();
    Clock::time_point now = Clock::now();
    if (windows_.Ends(now)) {
      // The batch is complete: one decision on the pointer for all its motion.
      if (moved_) {
        moved_ = false;
        if (reads_.Moved(now)) SendQuery();
      } else if (reads_.TakeDue(now)) {
        SendQuery();
      }
      windows_.Close(now);
    }
    if (!batch_.empty()) {
      events_.PushAll(batch_);
      batch_.clear();
    }
    if (xcb_connection_has_error(conn_)) return;
    xcb_flush(conn_);

    // One periodic timer for the whole flow, on the windows' ends, then for the read after a
    // burst: no time-out is armed for each window.
    const Beat beat = windows_.End() ? Beat::kWindows : reads_.Due() ? Beat::kRead : Beat::kNone;
    if (beat != beat_ && !Tick(beat)) return;

    // Inside a window only a pointer read's answer and the stop signal wake the thread early;
    // a poll entry with no descriptor is skipped.
    bool watch = !windows_.End() || query_;
    std::array<pollfd, 3> fds{{{watch ? xcb_get_file_descriptor(conn_) : -1, POLLIN, 0},
                               {stop_fd_, POLLIN, 0},
                               {beat_ != Beat::kNone ? timer_fd_ : -1, POLLIN, 0}}};
    int n = ppoll(fds.data(), fds.size(), nullptr, nullptr);
    if (n < 0 && errno != EINTR) return;
    if (fds[1].revents != 0) return;
    bool ticked = false;
    if (fds[2].revents != 0) {
      uint64_t expirations = 0;
      ticked = read(timer_fd_, &expirations, sizeof expirations) == sizeof expirations;
    }
    // A tick ends a window, whose batch is read then; a tick while quiet is the read after a
    // burst, with nothing to read.
    readable = fds[0].revents != 0 || (ticked && windows_.End());
  }
}

bool Session::Tick(Beat beat) {
  auto ns = [](Clock::duration d) {
    auto count = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(count / 1'000'000'000),
                    static_cast<long>(count % 1'000'000'000)};
  };
  itimerspec spec{};
  if (beat == Beat::kWindows) {
    spec.it_value = ns(windows_.End()->time_since_epoch());
    spec.it_interval = ns(ReadWindows::kInterval);
  } else if (beat == Beat::kRead) {
    spec.it_value = ns(reads_.Due()->time_since_epoch());
  }
  if (timerfd_settime(timer_fd_, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return false;
  beat_ = beat;
  return true;
}

void Session::Drain() {
  query_fresh_ = false;
  // The first call reads the socket; the rest came with that read.
  if (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
    Handle(event);
    std::free(event);
    HandleQueued();
  }
  // A read's answer may have come alone; taking it may read events that came after it.
  if (query_ && !query_fresh_ && TakeReply(false)) HandleQueued();
}

void Session::HandleQueued() {
  while (xcb_generic_event_t* event = xcb_poll_for_queued_event(conn_)) {
    Handle(event);
    std::free(event);
  }
}

void Session::Handle(xcb_generic_event_t* event) {
  // An event the server sent after answering the pointer read comes after that read's move.
  if (query_ && static_cast<int32_t>(event->full_sequence - *query_) >= 0) TakeReply(true);
  uint8_t type = event->response_type & 0x7f;
  if (type == xkb_event_) {
    HandleXkb(event);
    return;
  }
  if (type != XCB_GE_GENERIC) return;
  auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
  if (generic->extension != xi_opcode_) return;
  // Raw key and button events share one layout.
  auto* raw = reinterpret_cast<xcb_input_raw_key_press_event_t*>(event);
  switch (generic->event_type) {
    case XCB_INPUT_RAW_KEY_PRESS:
      Key(static_cast<xcb_keycode_t>(raw->detail), true);
      break;
    case XCB_INPUT_RAW_KEY_RELEASE:
      Key(static_cast<xcb_keycode_t>(raw->detail), false);
      break;
    case XCB_INPUT_RAW_BUTTON_PRESS:
      Button(raw->detail, true);
      break;
    case XCB_INPUT_RAW_BUTTON_RELEASE:
      Button(raw->detail, false);
      break;
    case XCB_INPUT_RAW_MOTION:
      // Only motion comes in bursts. A key or a button alone opens no window and is taken as it
      // comes, so the last key of a chord does not wait for a window its modifier opened.
      windows_.Came();
      Motion();
      break;
    default:
      break;
  }
}

void Session::HandleXkb(xcb_generic_event_t* event) {
  // Every XKB event carries its own kind in the second byte.
  uint8_t kind = reinterpret_cast<uint8_t*>(event)[1];
  if (kind == XCB_XKB_STATE_NOTIFY) {
    auto* s = reinterpret_cast<xcb_xkb_state_notify_event_t*>(event);
    if (s->deviceID != keyboard_) return;
    xkb_state_update_mask(state_, s->baseMods, s->latchedMods, s->lockedMods,
                          static_cast<xkb_layout_index_t>(s->baseGroup),
                          static_cast<xkb_layout_index_t>(s->latchedGroup), s->lockedGroup);
  } else if (kind == XCB_XKB_MAP_NOTIFY || kind == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
    // A keymap that can't be read leaves the one we have. Its round trips read the socket.
    (void)LoadKeymap();
    query_fresh_ = false;
  }
}

void Session::Key(xcb_keycode_t key, bool down) {
  uint32_t vk;
  if (down) {
    xkb_layout_index_t layout = xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE);
    bool num_lock =
        xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_NUM, XKB_STATE_MODS_EFFECTIVE) > 0;
    vk = KeyToVK(keymap_, key, layout, num_lock);
    down_vk_[key] = vk;
  } else {
    // The code of the key-down, as the layout may have changed since.
    vk = down_vk_[key];
    if (vk == 0) {
      vk = KeyToVK(keymap_, key, xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE),
                   false);
    }
    down_vk_[key] = 0;
  }
  if (vk != 0) Push(down ? InputKeyDown : InputKeyUp, vk, 0, 0);
}

void Session::Button(uint32_t button, bool down) {
  // Left, middle and right only: the wheel (4 to 7) and the extra buttons make nothing.
  if (button < 1 || button > 3) return;
  uint32_t bit = 1u << button;
  if (down) {
    buttons_ |= bit;
  } else {
    buttons_ &= ~bit;
    if (buttons_ == 0) {
      // Motion with the button held earlier in the batch: its position belongs to the drag, so
      // it is read now and goes before the button-up, which waits for the answer.
      if (moved_ && reads_.Moved(Clock::now())) {
        SendQuery();
        TakeReply(true);
      }
      moved_ = false;
      reads_.Released();
    }
  }
  Push(down ? InputButtonDown : InputButtonUp, 0, 0, 0);
}

void Session::Motion() {
  // Raw motion has no position; it is read from the server, and only while a button is held,
  // which is when the shake looks at it; once for the batch, when it is complete.
  if (buttons_ != 0) moved_ = true;
}

void Session::SendQuery() {
  // A round trip slower than the interval: its answer first, in order.
  if (query_) TakeReply(true);
  query_ = xcb_query_pointer(conn_, root_).sequence;
  query_fresh_ = true;
}

bool Session::TakeReply(bool wait) {
  xcb_query_pointer_reply_t* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (wait) {
    reply = xcb_query_pointer_reply(conn_, xcb_query_pointer_cookie_t{*query_}, &error);
  } else if (!xcb_poll_for_reply(conn_, *query_, reinterpret_cast<void**>(&reply), &error)) {
    return false;
  }
  query_.reset();
  Freed<xcb_query_pointer_reply_t> answer{reply};
  Freed<xcb_generic_error_t> failed{error};
  // A refused read loses one position; the next motion reads again.
  if (answer.p != nullptr) Push(InputMouseMove, 0, answer.p->root_x, answer.p->root_y);
  return true;
}

}  // namespace

struct InputHook::State {
  EventQueue events;
  int stop_fd = -1;
  std::mutex mu;
  std::condition_variable ended;
  bool done = false;

  ~State() {
    if (stop_fd >= 0) close(stop_fd);
  }
};

namespace {

void RunHookThread(std::shared_ptr<InputHook::State> state, std::promise<Result<void>> answer) {
  std::optional<Error> failure;
  {
    Session session(state->events, state->stop_fd);
    if (auto opened = session.Open(); !opened) {
      failure = opened.error();
    } else {
      answer.set_value({});
      session.Loop();
    }
  }
  hook_running.store(false);
  state->events.Close();
  {
    std::lock_guard lock(state->mu);
    state->done = true;
  }
  state->ended.notify_all();
  if (failure) answer.set_value(Fail(*failure));
}

}  // namespace

InputHook::InputHook(std::shared_ptr<State> state, std::thread thread)
    : state_(std::move(state)), thread_(std::move(thread)) {}

InputHook::~InputHook() {
  (void)Close(std::chrono::seconds(2));
  if (thread_.joinable()) thread_.detach();
}

EventQueue& InputHook::Events() { return state_->events; }

int64_t InputHook::Dropped() const { return state_->events.Dropped(); }

Result<void> InputHook::Close(std::chrono::steady_clock::duration limit) {
  std::call_once(close_once_, [&] {
    uint64_t one = 1;
    if (write(state_->stop_fd, &one, sizeof one) != sizeof one) {
      closed_ = Fail(Errno("platform: signalling the input hook thread"));
      return;
    }
    std::unique_lock lock(state_->mu);
    if (!state_->ended.wait_for(lock, limit, [&] { return state_->done; })) {
      closed_ = Fail(Error("platform: input hook thread didn't exit"));
      return;
    }
    lock.unlock();
    thread_.join();
  });
  return closed_;
}

Result<std::unique_ptr<InputHook>> StartInputHook() {
  bool expected = false;
  if (!hook_running.compare_exchange_strong(expected, true)) return Fail(ErrHookRunning);
  auto state = std::make_shared<InputHook::State>();
  state->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state->stop_fd < 0) {
    hook_running.store(false);
    return Fail(Errno("platform: making the input hook's stop signal"));
  }
  std::promise<Result<void>> answer;
  auto answered = answer.get_future();
  std::thread thread(RunHookThread, state, std::move(answer));
  Result<void> started = answered.get();
  if (!started) {
    thread.join();
    return Fail(started.error());
  }
  return std::make_unique<InputHook>(std::move(state), std::move(thread));
}

}  // namespace tovik::platform
