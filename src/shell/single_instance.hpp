// One instance per user: an abstract Unix socket named from the instance id and the user id.
// The first instance listens; a later one connects, says "show" and is done. Both ends check that
// the peer runs as the same user and ignore any other.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/result.hpp"

namespace tovik::shell {

class SingleInstance {
 public:
  // Listens under `id`; `on_show` runs on the listening thread for every hand-over. When another
  // instance of the same user listens already, tells it to show and fails with ErrHandedOver.
  static Result<std::unique_ptr<SingleInstance>> Claim(const std::string& id,
                                                       std::function<void()> on_show, Logger log);
  ~SingleInstance();
  // Replaces what a hand-over runs; once it returns, the previous one runs no more.
  void OnShow(std::function<void()> on_show);
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

 private:
  SingleInstance(UniqueFd listener, UniqueFd stop, std::function<void()> on_show, Logger log);
  void Serve();

  UniqueFd listener_;
  UniqueFd stop_;  // an eventfd that ends Serve
  std::mutex mu_;  // held while on_show_ runs
  std::function<void()> on_show_;
  Logger log_;
  std::thread thread_;
};

}  // namespace tovik::shell
