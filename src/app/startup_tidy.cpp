#include "app/startup_tidy.hpp"

#include <time.h>

#include <future>

#include "base/files.hpp"
#include "settings/store.hpp"
#include "storage/store.hpp"

namespace tovik::app {

startupTidy::startupTidy(storage::Store& store, settings::Store& settings, TempFolders where,
                         Logger log)
    : ctx_(Context::Background().WithCancel()) {
  // A temporary whose status changed after this is this run's own.
  timespec started{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &started);
  std::promise<void> held;
  std::future<void> holding = held.get_future();
  thread_ = std::thread([this, &store, &settings, where = std::move(where), log = std::move(log),
                         started, held = std::move(held)]() mutable {
    // Nothing else runs yet, so the claim is free; it is taken on this thread, which releases it.
    std::optional<storage::Store::MoveLock> move = store.ClaimMove();
    if (move) move->HoldWrites();
    held.set_value();
    auto commit = [&](const std::string& root) {
      return settings.Update([&](settings::Values& v) { v.StoragePath = root; });
    };
    if (auto r =
            storage::FinishMove(ctx_, JoinPath(where.Data, storage::kMoveJournal), commit, log);
        !r) {
      log.Error("finishing the storage move", {Attr("err", r.error())});
    }
    where.Root = settings.Get().StoragePath;
    RemoveTemporaries(where, started, log);
  });
  holding.wait();
}

startupTidy::~startupTidy() {
  ctx_.Cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace tovik::app
