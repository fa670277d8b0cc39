// The service harness as a test fixture, with helpers that check as they go.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "service/testing/harness.hpp"

namespace tovik::service::testing {

class ServiceTest : public ::testing::Test, public Harness {
 protected:
  void SetUp() override {
    auto started = Start();
    ASSERT_TRUE(started) << started.error().Message();
  }
  void TearDown() override { Stop(); }

  json::Value Ok(const std::string& channel, std::vector<std::string> args = {},
                 const std::string& window = "drop") {
    auto r = Call(channel, std::move(args), window);
    EXPECT_TRUE(r) << channel << ": " << (r ? "" : r.error().Message());
    return r ? *r : json::Value();
  }
  // Writes a file outside the storage folder and gives its path.
  std::string Outside(const std::string& name, size_t size) {
    std::filesystem::create_directories(root_ + "/outside");
    std::string path = root_ + "/outside/" + name;
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  std::string Stored(const std::string& folder, const std::string& name, const std::string& data) {
    std::filesystem::create_directories(root_ + "/storage/" + folder);
    std::string path = root_ + "/storage/" + folder + "/" + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }
};

}  // namespace tovik::service::testing
