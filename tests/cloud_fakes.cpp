// The cloud providers for the end-to-end test, on one loopback port: the OAuth endpoints and
// Google Drive's API, plus a few addresses for the test itself: "/__fake/put" and "/__fake/get" (a
// file by its path, query "path") and "/__fake/calls" (how many token exchanges and revocations
// it has served). Prints "ready BASE" and serves until it is stopped.
//
//   tovik_cloud_fakes CLIENT_ID
#include <csignal>
#include <cstdio>
#include <string>

#include "base/testing/loopback_server.hpp"
#include "clouds/testing/fake_drive.hpp"
#include "clouds/testing/fake_oauth.hpp"

using namespace tovik::clouds::testing;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tovik_cloud_fakes CLIENT_ID\n");
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tovik::test::LoopbackServer server;
  FakeOAuth oauth(server, {argv[1], "", ""});
  FakeDrive drive(server, oauth);
  server.Route("POST", "/__fake/put", [&](const httplib::Request& req, httplib::Response&) {
    drive.Put(req.get_param_value("path"), req.body);
  });
  server.Route("GET", "/__fake/get", [&](const httplib::Request& req, httplib::Response& res) {
    auto bytes = drive.Get(req.get_param_value("path"));
    if (!bytes) {
      res.status = 404;
      return;
    }
    res.set_content(*bytes, "application/octet-stream");
  });
  server.Route("GET", "/__fake/calls", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("exchanges=" + std::to_string(oauth.exchangeCalls()) +
                        " revokes=" + std::to_string(drive.Revoked().size()) + "\n",
                    "text/plain");
  });
  std::printf("ready %s\n", server.base().c_str());
  std::fflush(stdout);
  int sig = 0;
  sigwait(&stop, &sig);
  return 0;
}
