// What the entry point hands to the start-up: folders, build values, the logger and the pages.
#pragma once

#include <string>
#include <vector>

#include "assets/file_set.hpp"
#include "base/log.hpp"
#include "domain/enums.hpp"

namespace tovik::shell {
class SingleInstance;
}

namespace tovik::app {

class quitRequest;

struct Config {
  std::string UserDataDir;     // the data folder (absolute)
  std::string WebViewDataDir;  // the web view's data folder
  domain::DistributionChannel Channel = "direct";
  std::string Version;
  bool DevTools = false;  // F12 opens the web inspector in every window
  Logger Log;
  const assets::FileSet* Assets = nullptr;
  std::string Icon;  // the program icon's bytes (PNG)
  // The arguments the program was started with (without its path), for a relaunch.
  std::vector<std::string> Args;
  // The single-instance lock the entry point claimed, or none; a later launch with the same data
  // folder shows the drop window.
  shell::SingleInstance* Instance = nullptr;
  // The quit signals' request, taken since the program started, or none.
  quitRequest* Quit = nullptr;
};

}  // namespace tovik::app
