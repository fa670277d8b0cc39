// Replies of the right syntax and the wrong shape, driven through every reader of every adapter:
// each ends as an error named after the adapter's operation, never as an exception.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clouds/testing/local_files.hpp"
#include "clouds/testing/remotes.hpp"

namespace tovik::clouds {
namespace {

using testing::LocalFiles;
using testing::Remote;

// Wrong for every reader: none of them takes anything but an object.
const std::vector<std::string> kNotObjects = {"[]", R"("text")", "5", "true", R"([{"a":1}])"};

// One row of the table: an operation to run, the one request of it that gets a bad reply, and the
// name its error must carry. An operation may make several requests; those that don't match method
// and route are still answered by the remote as usual.
struct Reader {
  std::string name;
  // The request whose reply is replaced, once the remote holds "Work/a.txt".
  std::string method, route;
  // What the error begins with.
  std::string op;
  // Shapes wrong for this reader in particular.
  std::vector<std::string> wrong;
  // Runs the operation; gives its error.
  std::function<std::optional<Error>(Adapter&, const LocalFiles&)> run;
};

// Success becomes nullopt, which the test then reports as a missing error.
std::optional<Error> ErrorOf(const Result<void>& r) {
  return r ? std::nullopt : std::optional<Error>(r.error());
}
std::optional<Error> ErrorOf(const Result<std::string>& r) {
  return r ? std::nullopt : std::optional<Error>(r.error());
}

// ListAll carries its error as a field of its result, so no ErrorOf is needed.
std::optional<Error> List(Adapter& a, const LocalFiles&) {
  return a.ListAll(Context::Background()).error;
}
std::optional<Error> Share(Adapter& a, const LocalFiles&) {
  return ErrorOf(a.ShareLink(Context::Background(), "Work", "a.txt"));
}
std::optional<Error> Download(Adapter& a, const LocalFiles& files) {
  return ErrorOf(a.Download(Context::Background(), "Work", "a.txt", files.Into("down")));
}
// An upload of `size` bytes into "Work" (or `folder`).
auto Upload(int64_t size, std::string folder = "Work") {
  // The returned function is kept in the table and run later, so it holds size and folder by
  // value. The size picks the path through the adapter: 10 bytes or one byte over a provider's
  // single-upload limit.
  return [size, folder](Adapter& a, const LocalFiles& files) {
    return ErrorOf(a.Upload(Context::Background(), LocalFiles::Open(files.Sparse(size)), folder,
                            "b.bin", nullptr));
  };
}

// A provider and the readers to try on it. The remote is given as a function because each reader
// gets one of its own.
struct Case {
  std::function<std::unique_ptr<Remote>()> make;
  std::vector<Reader> readers;
  // A second adapter on the same tokens and extras: Drive checks its cached folders again.
  bool fresh_adapter = false;
};

// In turn: a number as id, an object where the list belongs, a list entry that isn't an object, an
// array as name, and a number as page token.
const std::vector<std::string> kDriveFiles = {R"({"files":[{"id":5}]})", R"({"files":{"a":1}})",
                                              R"({"files":[7]})", R"({"files":[{"name":[]}]})",
                                              R"({"nextPageToken":7})"};

std::vector<Case> Providers() {
  auto drive = [] { return std::make_unique<testing::DriveRemote>(); };
  auto onedrive = [] { return std::make_unique<testing::OneDriveRemote>(); };
  auto dropbox = [] { return std::make_unique<testing::DropboxRemote>(); };
  const std::string files = "/drive/v3/files";
  // The last part stops at a colon, where suffixes such as ":/children" and ":/createLink" begin,
  // so this means the item itself.
  const std::string item = "/v1\\.0/me/drive/root:/[^:]+";
  // Drive's upload and download rows share one operation name because both begin with a lookup, a
  // GET on the same address as the listing. The new folder row uploads into "New", which the setup
  // didn't create, so the adapter has to make it; "Work" would already exist. OneDrive and Dropbox
  // uploads are one byte over the single-upload limit, since only then is an upload session opened
  // and its reply read.
  return {
      {drive,
       {
           {"listing", "GET", files, "listing Drive folders", kDriveFiles, List},
           {"upload", "GET", files, "Drive lookup", kDriveFiles, Upload(10)},
           {"download", "GET", files, "Drive lookup", kDriveFiles, Download},
           {"share",
            "GET",
            files + "/[^/]+",
            "reading Drive link",
            {R"({"webViewLink":5})"},
            Share},
           {"new folder",
            "POST",
            files,
            "creating Drive folder",
            {R"({"id":5})", R"({"id":[]})"},
            Upload(10, "New")},
       }},
      {drive,
       {{"folder check",
         "GET",
         files + "/[^/]+",
         "Drive folder check",
         {R"({"trashed":"no"})", R"({"id":{}})"},
         List}},
       true},
      {onedrive,
       {
           {"listing",
            "GET",
            ".*:/children",
            "listing OneDrive folders",
            {R"({"value":{"a":1}})", R"({"value":[{"name":7}]})", R"({"value":[3]})",
             R"({"@odata.nextLink":5})"},
            List},
           {"upload",
            "POST",
            ".*:/createUploadSession",
            "creating OneDrive upload session",
            {R"({"uploadUrl":5})"},
            Upload(kOneDriveSingleLimit + 1)},
           {"share",
            "POST",
            ".*:/createLink",
            "creating OneDrive link",
            {R"({"link":"x"})", R"({"link":{"webUrl":1}})"},
            Share},
           {"download",
            "GET",
            item,
            "reading OneDrive file",
            {R"({"@microsoft.graph.downloadUrl":false})"},
            Download},
       }},
      {dropbox,
       {
           {"listing",
            "POST",
            "/2/files/list_folder",
            "listing Dropbox files",
            {R"({"entries":{"a":1}})", R"({"has_more":"no"})", R"({"entries":[5]})",
             R"({"entries":[{".tag":1}]})", R"({"cursor":[]})"},
            List},
           {"upload",
            "POST",
            "/2/files/upload_session/start",
            "Dropbox upload session start",
            {R"({"session_id":3})"},
            Upload(kDropboxSingleLimit + 1)},
           {"share",
            "POST",
            "/2/sharing/create_shared_link_with_settings",
            "creating Dropbox link",
            {R"({"url":[]})"},
            Share},
       }},
  };
}

// For each reader the remote first works normally, so the setup upload succeeds. Then one route is
// replaced and the operation is run once per bad shape.
TEST(ReplyShapes, EveryReaderGivesAnErrorNamedAfterItsOperation) {
  for (const auto& provider : Providers()) {
    for (const auto& reader : provider.readers) {
      // A remote per reader, because the replaced route stays replaced and would spoil the next
      // reader's setup.
      auto remote = provider.make();
      SCOPED_TRACE(remote->provider() + " " + reader.name);
      LocalFiles files;
      auto adapter = remote->adapter();
      // The remote holds a file, and Drive's folder ids are known.
      ASSERT_TRUE(
          adapter->Upload(Context::Background(), files.Write("a"), "Work", "a.txt", nullptr));
      // Swapped only after the upload, so the new adapter starts with what the first one left
      // behind.
      if (provider.fresh_adapter) adapter = remote->adapter();
      // Shared with the handler, so the route is set once and each pass of the loop below only
      // changes the text it answers with.
      auto shape = std::make_shared<std::string>();
      remote->server.Route(reader.method, reader.route,
                           [shape](const httplib::Request&, httplib::Response& res) {
                             res.set_content(*shape, "application/json");
                           });
      std::vector<std::string> shapes = kNotObjects;
      shapes.insert(shapes.end(), reader.wrong.begin(), reader.wrong.end());
      for (const auto& s : shapes) {
        SCOPED_TRACE(s);
        *shape = s;
        std::optional<Error> err;
        // An exception is reported here and leaves err empty, so the next check ends the test
        // before err is read.
        EXPECT_NO_THROW(err = reader.run(*adapter, files));
        ASSERT_TRUE(err);
        // The prefix pins both halves, for example "Drive lookup: json: cannot read": the right
        // operation, and a failure in reading the JSON and not in sending or in the status.
        EXPECT_TRUE(err->Message().starts_with(reader.op + ": json: cannot read"))
            << err->Message();
      }
    }
  }
}

// The link Dropbox already has comes from a second call with a reader of its own.
TEST(ReplyShapes, DropboxsListOfLinksGivesAnError) {
  testing::DropboxRemote remote;
  auto adapter = remote.adapter();
  remote.Put("Work/a.txt", "a");
  // With a link already present, creating one is refused and the adapter goes on to ask for the
  // list, whose reply is the one replaced below.
  remote.fake.AddLink("/Tovik Cloud/Work/a.txt", "https://db.tt/a");
  auto shape = std::make_shared<std::string>();
  remote.server.Route("POST", "/2/sharing/list_shared_links",
                      [shape](const httplib::Request&, httplib::Response& res) {
                        res.set_content(*shape, "application/json");
                      });
  std::vector<std::string> shapes = kNotObjects;
  for (auto s : {R"({"links":[1]})", R"({"links":{"a":1}})", R"({"links":[{"url":5}]})"}) {
    shapes.push_back(s);
  }
  for (const auto& s : shapes) {
    SCOPED_TRACE(s);
    *shape = s;
    // Starts out as a success, so if ShareLink throws and nothing is assigned, the ASSERT_FALSE
    // below fails too.
    Result<std::string> link = std::string();
    EXPECT_NO_THROW(link = adapter->ShareLink(Context::Background(), "Work", "a.txt"));
    ASSERT_FALSE(link);
    // The error must name the listing call, not the attempt to create a link that came before it.
    EXPECT_TRUE(link.error().Message().starts_with("listing Dropbox links: json: cannot read"))
        << link.error().Message();
  }
}

}  // namespace
}  // namespace tovik::clouds
