// The start-up's tidying, before the first listing and off the UI thread: a storage move that a
// kill cut off is finished or undone, then the temporaries that killed runs left in Tovik's own
// folders are removed. The store's writes and listings wait until it is done.
#pragma once

#include <thread>

#include "app/temporaries.hpp"
#include "base/context.hpp"
#include "base/log.hpp"

namespace tovik::settings {
class Store;
}
namespace tovik::storage {
class Store;
}

namespace tovik::app {

class startupTidy {
 public:
  // Returns once the store's writes are held; `where.Root` is read from the settings after the
  // move is settled.
  startupTidy(storage::Store& store, settings::Store& settings, TempFolders where, Logger log);
  // Stops a long recovery at its next step (the journal keeps it for the next start) and waits.
  ~startupTidy();
  startupTidy(const startupTidy&) = delete;
  startupTidy& operator=(const startupTidy&) = delete;

 private:
  Context ctx_;
  std::thread thread_;
};

}  // namespace tovik::app
