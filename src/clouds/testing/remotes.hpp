// Each provider's adapter behind its fake, for the tests that run the same steps on all three.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/testing/manual_clock.hpp"
#include "clouds/drive.hpp"
#include "clouds/dropbox.hpp"
#include "clouds/onedrive.hpp"
#include "clouds/testing/fake_drive.hpp"
#include "clouds/testing/fake_dropbox.hpp"
#include "clouds/testing/fake_graph.hpp"
#include "clouds/testing/test_session.hpp"

namespace tovik::clouds::testing {

// One provider behind its fake: its adapter, and the remote tree by paths below "Tovik Cloud".
struct Remote {
  // Tests hold the providers through this base, so deleting one must reach the derived destructor,
  // which is where the server is stopped.
  virtual ~Remote() = default;
  virtual std::string provider() const = 0;
  virtual std::shared_ptr<Adapter> adapter() = 0;
  virtual void Put(const std::string& path, std::string bytes) = 0;
  virtual std::optional<std::string> Get(const std::string& path) const = 0;
  // Method and path pattern of a small upload, and of the first listing request.
  virtual std::pair<std::string, std::string> uploadRoute() const = 0;
  virtual std::pair<std::string, std::string> listRoute() const = 0;

  // Stopped by each provider's destructor, before the fake behind it goes.
  std::unique_ptr<test::LoopbackServer> owned = std::make_unique<test::LoopbackServer>();
  // Bound to the server that owned points to, so owned must stay declared above it: members are
  // initialised in declaration order. Once a derived destructor has reset owned, this reference
  // must not be used again.
  test::LoopbackServer& server = *owned;
  // Handed to each session as a shared pointer, so a test can read or change here what the adapter
  // under test sees, and adapters made one after another share the same store.
  std::shared_ptr<MemoryTokens> tokens = std::make_shared<MemoryTokens>();
  // The token lifetime set in adapter() is counted from this clock, not from real time.
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// The base part is built first, so server exists when the members below take it. The fake takes
// oauth in turn, which is why oauth is declared above it.
struct DropboxRemote final : Remote {
  // A destructor's body runs before the members are destroyed, and the base's members go last of
  // all. Left to the base, the server would still be running while fake and oauth are being torn
  // down.
  ~DropboxRemote() override { owned.reset(); }
  FakeOAuth oauth{server, {"app-key", "", ""}};
  FakeDropbox fake{server, oauth};
  std::string provider() const override { return "dropbox"; }
  std::shared_ptr<Adapter> adapter() override {
    // The same pair goes to the fake and to the token store, so the adapter starts out signed in,
    // with two hours left on the manual clock. A second call of adapter() puts both back to this
    // pair, whatever refreshes have happened since.
    oauth.Seed("access-0", "refresh-0");
    (void)tokens->SetToken("dropbox",
                           {"access-0", "refresh-0", MillisIn(*clock, std::chrono::hours(2))});
    // The client id must equal the one given to oauth above, because the token endpoint checks it.
    auto s = MakeSession(server, oauth, tokens, LoopbackClient(), clock, {"app-key", ""});
    // MakeSession fills in Drive's values. The provider set here has to be the key used for
    // SetToken above, so that session and stored tokens belong together.
    s->provider = "dropbox";
    s->name = "Dropbox";
    // The last two endpoints get the same address, so the one fake answers the requests for both.
    return std::make_shared<dropbox>(s, DropboxEndpoints{server.base() + "/oauth2/authorize",
                                                         oauth.tokenURL(), fake.api(), fake.api()});
  }
  void Put(const std::string& path, std::string bytes) override {
    // Paths in this fake start with a slash, unlike those of the other two: "a/b.txt" becomes
    // "/Tovik Cloud/a/b.txt".
    fake.Put("/Tovik Cloud/" + path, std::move(bytes));
  }
  std::optional<std::string> Get(const std::string& path) const override {
    return fake.Get("/Tovik Cloud/" + path);
  }
  std::pair<std::string, std::string> uploadRoute() const override {
    return {"POST", "/2/files/upload"};
  }
  std::pair<std::string, std::string> listRoute() const override {
    return {"POST", "/2/files/list_folder"};
  }
};

struct DriveRemote final : Remote {
  ~DriveRemote() override { owned.reset(); }
  // A secret that is not empty is checked by the token endpoint, so the session below must be
  // configured with the same one.
  FakeOAuth oauth{server, {"client-1", "secret-1", ""}};
  FakeDrive fake{server, oauth};
  std::string provider() const override { return "drive"; }
  std::shared_ptr<Adapter> adapter() override {
    oauth.Seed("access-0", "refresh-0");
    (void)tokens->SetToken("drive",
                           {"access-0", "refresh-0", MillisIn(*clock, std::chrono::hours(2))});
    // No provider or name is set afterwards, since MakeSession's defaults are already Drive's.
    auto s = MakeSession(server, oauth, tokens, LoopbackClient(), clock, {"client-1", "secret-1"});
    return std::make_shared<drive>(
        s, DriveEndpoints{server.base() + "/o/oauth2/v2/auth", oauth.tokenURL(), fake.revoke(),
                          fake.api(), fake.upload()});
  }
  void Put(const std::string& path, std::string bytes) override {
    fake.Put("Tovik Cloud/" + path, std::move(bytes));
  }
  std::optional<std::string> Get(const std::string& path) const override {
    return fake.Get("Tovik Cloud/" + path);
  }
  std::pair<std::string, std::string> uploadRoute() const override {
    // The optional group lets the pattern match the bare collection as well as one further
    // segment, such as "/upload/drive/v3/files/abc", but nothing deeper.
    return {"PUT", "/upload/drive/v3/files(/[^/]+)?"};
  }
  std::pair<std::string, std::string> listRoute() const override {
    return {"GET", "/drive/v3/files"};
  }
};

struct OneDriveRemote final : Remote {
  ~OneDriveRemote() override { owned.reset(); }
  // The empty secret and scope switch those two checks off; only the id has to match.
  FakeOAuth oauth{server, {"client-1", "", ""}};
  FakeGraph fake{server, oauth};
  std::string provider() const override { return "onedrive"; }
  std::shared_ptr<Adapter> adapter() override {
    oauth.Seed("access-0", "refresh-0");
    (void)tokens->SetToken("onedrive",
                           {"access-0", "refresh-0", MillisIn(*clock, std::chrono::hours(2))});
    // The default configuration of MakeSession already carries "client-1" with no secret, which is
    // what oauth above expects.
    auto s = MakeSession(server, oauth, tokens, LoopbackClient(), clock);
    s->provider = "onedrive";
    s->name = "OneDrive";
    return std::make_shared<oneDrive>(
        s, OneDriveEndpoints{server.base() + "/authorize", oauth.tokenURL(), fake.api()});
  }
  void Put(const std::string& path, std::string bytes) override {
    fake.Put("Tovik Cloud/" + path, std::move(bytes));
  }
  std::optional<std::string> Get(const std::string& path) const override {
    return fake.Get("Tovik Cloud/" + path);
  }
  std::pair<std::string, std::string> uploadRoute() const override {
    // The middle part takes a path of any depth between the two colons, for example
    // "/v1.0/me/drive/root:/Tovik Cloud/a.txt:/content".
    return {"PUT", "/v1.0/me/drive/root:/.*:/content"};
  }
  // This matches a GET for any path, downloads included, so a test using it must make sure that
  // the listing is the GET it catches.
  std::pair<std::string, std::string> listRoute() const override { return {"GET", ".*"}; }
};

}  // namespace tovik::clouds::testing
