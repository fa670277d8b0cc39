// For display tests: where the X server shows a window each time it becomes viewable, read from
// the server's own event stream on a connection of its own. Polling the window's place would
// miss a first frame shown at a wrong place or size and corrected at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "shell/types.hpp"

namespace tovik::shell::testing {

class MapWatch {
 public:
  // Starts watching window `xid` (an unmapped one, so that no map is missed).
  explicit MapWatch(uint64_t xid);
  ~MapWatch();
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The window's place on the screen and size as it became viewable the `n`th time (from 1)
  // since the watch began; none when that did not happen within 20 s.
  std::optional<Rect> AwaitMap(size_t n);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tovik::shell::testing
