// Build tool: packs a folder of built pages into the form the program embeds. A missing folder
// gives an empty pack, so the program reports the missing pages when it starts.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "assets/pack_format.hpp"

namespace fs = std::filesystem;

namespace {
void PutNumber(std::ofstream& out, uint64_t n, int width) {
  for (int i = 0; i < width; ++i) out.put(static_cast<char>((n >> (8 * i)) & 0xff));
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: pack_tool BUILD_DIR OUTPUT\n";
    return 2;
  }
  fs::path root = argv[1];
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_directory(root, ec)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::string temp = std::string(argv[2]) + ".tmp";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  out << tovik::assets::kPackMagic;
  for (const auto& file : files) {
    std::string rel = fs::relative(file, root).generic_string();
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PutNumber(out, rel.size(), 4);
    out << rel;
    PutNumber(out, bytes.size(), 8);
    out << bytes;
  }
  out.close();
  if (!out) {
    std::cerr << "pack_tool: writing " << temp << " failed\n";
    return 1;
  }
  fs::rename(temp, argv[2]);
  return 0;
}
