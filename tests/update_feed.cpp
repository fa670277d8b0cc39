// An update server for tests and benchmarks: serves the files of a folder under
// "/releases/x64/" on 127.0.0.1, and writes one line per request to standard output
// ("GET /releases/x64/latest.yml cache-control=no-cache"). While a file NAME.hold lies beside a
// file, that file's answer stops after its first half and one more byte until NAME.hold is
// removed.
//
//   update_feed DIR [PORT]    (PORT 0 or absent: any free port; prints "ready PORT" when up)
#include <httplib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: update_feed DIR [PORT]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  const int port = argc > 2 ? std::atoi(argv[2]) : 0;

  httplib::Server server;
  server.Get(R"(/releases/x64/([A-Za-z0-9._-]+))", [&](const httplib::Request& req,
                                                       httplib::Response& res) {
    std::printf("GET %s cache-control=%s\n", req.path.c_str(),
                req.get_header_value("Cache-Control").c_str());
    std::fflush(stdout);
    fs::path file = dir / req.matches[1].str();
    std::error_code ec;
    auto size = fs::file_size(file, ec);
    if (ec || !fs::is_regular_file(file)) {
      res.status = 404;
      return;
    }
    auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
    fs::path hold = file;
    hold += ".hold";
    res.set_content_provider(
        size, "application/octet-stream",
        [in, hold, size](size_t offset, size_t length, httplib::DataSink& sink) {
          const size_t half = size / 2;
          if (offset < half) {
            length = std::min(length, half - offset);
          } else if (offset == half && fs::exists(hold)) {
            // One byte a while after the first half, so that the client reports where it is.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            length = 1;
          } else {
            while (fs::exists(hold)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          static thread_local std::string buffer(1 << 20, '\0');
          length = std::min(length, buffer.size());
          in->seekg(static_cast<std::streamoff>(offset));
          in->read(buffer.data(), static_cast<std::streamsize>(length));
          return in->gcount() > 0 && sink.write(buffer.data(), static_cast<size_t>(in->gcount()));
        });
  });
  int bound = port > 0 ? (server.bind_to_port("127.0.0.1", port) ? port : -1)
                       : server.bind_to_any_port("127.0.0.1");
  if (bound <= 0) {
    std::fprintf(stderr, "update_feed: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::printf("ready %d\n", bound);
  std::fflush(stdout);
  return server.listen_after_bind() ? 0 : 1;
}
