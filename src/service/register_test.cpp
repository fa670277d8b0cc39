/*
 * Checks the channel table as a whole and the plain handlers behind it. kChannels lists the names
 * the router must hold, and the last test walks the same list, sending each channel that reads its
 * arguments a value of the wrong type. kIgnoreArguments and the getter rule name the channels left
 * out of that walk. A new channel therefore has to be added to kChannels and its count, and to
 * kIgnoreArguments too if it doesn't decode what it is sent. The tests in between pin down
 * constants, defaults and the handling of the active folder.
 */
#include <algorithm>
#include <set>

#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

// Every channel, in the order the table registers them.
const std::vector<std::string> kChannels = {"get-theme",
                                            "get-accent-color",
                                            "get-active-folder",
                                            "get-window-position",
                                            "get-launch-on-startup",
                                            "get-storage-path",
                                            "get-modifier-key",
                                            "get-modifier-key-enabled",
                                            "get-shake-sensitivity",
                                            "get-app-behavior",
                                            "get-game-detector-enabled",
                                            "get-game-detector-blocklist",
                                            "get-quick-action-left",
                                            "get-quick-action-right",
                                            "get-save-files-after-extraction",
                                            "get-holder-color",
                                            "set-active-folder",
                                            "get-show-folders",
                                            "set-show-folders",
                                            "get-font-size",
                                            "get-distribution-channel",
                                            "get-platform-capabilities",
                                            "get-accessibility-trusted",
                                            "request-accessibility-access",
                                            "open-accessibility-settings",
                                            "hide-drop-window",
                                            "get-all-images-from-storag",
                                            "save-image-to-storage",
                                            "import-files-from-paths",
                                            "tovik:resolve-dropped-files",
                                            "save-link-to-storage",
                                            "save-image-from-url",
                                            "drag-out-image",
                                            "drag-out-images",
                                            "cancel-drag-deletion",
                                            "expand-drop-window",
                                            "collapse-drop-window",
                                            "request-expand-mode",
                                            "hide-drop-window-animated",
                                            "set-rename-mode",
                                            "add-from-clipboard",
                                            "copy-to-clipboard",
                                            "open-file",
                                            "show-in-folder",
                                            "get-storage-folder-path",
                                            "clear-active-folder",
                                            "open-folders",
                                            "open-file-actions",
                                            "open-multi-file-actions",
                                            "file-rename-selected",
                                            "multi-file-rename-selected",
                                            "open-pdf-tools",
                                            "close-pdf-tools",
                                            "schedule-close-pdf-tools",
                                            "cancel-close-pdf-tools",
                                            "set-pdf-tools-locked",
                                            "open-options",
                                            "close-options",
                                            "open-general-actions",
                                            "close-general-actions",
                                            "schedule-close-general-actions",
                                            "cancel-close-general-actions",
                                            "open-position-actions",
                                            "close-position-actions",
                                            "schedule-close-position-actions",
                                            "cancel-close-position-actions",
                                            "set-window-position",
                                            "open-folder-rename",
                                            "close-folder-rename",
                                            "folder-rename-color-picker-active",
                                            "rename-folder",
                                            "set-holder-color",
                                            "open-quick-actions",
                                            "close-quick-actions",
                                            "set-quick-action-left",
                                            "set-quick-action-right",
                                            "show-toast",
                                            "update-toast-progress",
                                            "toast-done",
                                            "toast-error",
                                            "hide-toast",
                                            "toast-close",
                                            "toast-open-folder",
                                            "toast-set-expanded",
                                            "copy-file-to",
                                            "move-file-to",
                                            "delete-file",
                                            "copy-selected-to",
                                            "move-selected-to",
                                            "delete-selected-files",
                                            "copy-all-to",
                                            "move-all-to",
                                            "clear-all",
                                            "zip-files",
                                            "create-pdf-from-files",
                                            "merge-pdfs",
                                            "compress-each-pdf",
                                            "merge-and-compress-pdfs",
                                            "rename-file",
                                            "rename-files",
                                            "show-file-properties",
                                            "show-files-properties",
                                            "show-more-options",
                                            "open-settings",
                                            "close-settings",
                                            "set-theme",
                                            "set-accent-color",
                                            "get-system-accent-color",
                                            "set-launch-on-startup",
                                            "choose-storage-path",
                                            "set-storage-path",
                                            "set-modifier-key",
                                            "set-modifier-key-enabled",
                                            "set-shake-sensitivity",
                                            "set-app-behavior",
                                            "set-game-detector-enabled",
                                            "set-game-detector-blocklist",
                                            "pick-exe-for-blocklist",
                                            "set-save-files-after-extraction",
                                            "open-url",
                                            "get-cloud-statuses",
                                            "connect-cloud",
                                            "disconnect-cloud",
                                            "cancel-cloud-connect",
                                            "sync-cloud",
                                            "cancel-sync",
                                            "upload-file-to-cloud",
                                            "remove-file-from-cloud",
                                            "open-cloud-actions",
                                            "close-cloud-actions",
                                            "schedule-close-cloud-actions",
                                            "cancel-close-cloud-actions",
                                            "set-cloud-actions-locked",
                                            "open-editor",
                                            "editor-confirm-open",
                                            "editor-set-dirty",
                                            "editor-save-image",
                                            "editor-save-pdf",
                                            "editor-apply-page-ops",
                                            "close-editor",
                                            "minimize-editor",
                                            "toggle-maximize-editor",
                                            "check-for-updates"};

// The comparison works both ways: a channel registered but not listed fails it, and so does one
// listed but never registered.
TEST_F(ServiceTest, RegistersExactlyTheTableWithoutErrors) {
  // The number is written out as a second guard, so a line lost from or slipped into the list
  // stops the test here. It has to change together with kChannels.
  ASSERT_EQ(kChannels.size(), 143u);
  // Register returns nothing, so problems met while registering have to be asked of the router
  // afterwards.
  EXPECT_FALSE(router_.Err());
  // kChannels is constant and follows the order of registration, while the router answers its
  // names sorted, so a copy is sorted for the comparison.
  auto sorted = kChannels;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(router_.Channels(), sorted);
}

// The settings page offers an update check only where one can run.
TEST_F(ServiceTest, UpdatesAreACapabilityOnlyOfDirectBuildsWithAnUpdater) {
  // The three cases separate the two conditions: a direct build without an updater shows that the
  // updater is needed, and a store build with one shows that the channel is needed as well.
  const struct {
    const char* channel;
    bool updater;
    bool updates;
  } cases[] = {{"direct", true, true}, {"direct", false, false}, {"store", true, false}};
  // Each case builds its own service, because the channel and the updater are part of the
  // dependencies handed to the constructor.
  for (const auto& c : cases) {
    // Only the dependencies set below are filled in; the others keep their default values, which
    // is enough to construct and register the service and ask this one question.
    Deps deps;
    deps.Settings = settings_.get();
    deps.Menus = &menus_;
    deps.Store = store_.get();
    deps.Events = &events_;
    deps.Channel = c.channel;
    // A missing updater is expressed as a null pointer, and the capability has to come out false
    // for it.
    deps.Updater = c.updater ? &updater_ : nullptr;
    Service other(deps);
    // A fresh router keeps these registrations apart from the ones made for the fixture's own
    // service.
    ipc::Router router;
    other.Register(router);
    // The request is built by hand and dispatched on this case's router, coming from the settings
    // window and carrying no arguments.
    auto answer = router.Dispatch(Context::Background(),
                                  ipc::Call{"get-platform-capabilities", "settings", {}});
    // Dispatching and decoding can fail separately. Each is asserted before its result is used,
    // since reading the value of a failed one would be wrong.
    ASSERT_TRUE(answer) << answer.error().Message();
    auto caps = answer->Decode();
    ASSERT_TRUE(caps) << caps.error().Message();
    // Both inputs are added to the message, because the channel alone doesn't tell the two direct
    // cases apart.
    EXPECT_EQ((*caps)["updates"], c.updates) << c.channel << " " << c.updater;
  }
}

// Pins the answers pages get before anything has been changed, down to their JSON types.
TEST_F(ServiceTest, CoreHandlersAndConstants) {
  // A folder without a stored colour answers an empty text, not null or an error, and a call
  // without a folder does the same.
  EXPECT_EQ(Ok("get-holder-color", {"\"Photos\""}), "");
  EXPECT_EQ(Ok("get-holder-color"), "");
  EXPECT_EQ(Ok("get-font-size"), "16px");
  EXPECT_EQ(Ok("get-distribution-channel"), "direct");
  // Comparing the dumped text fixes the order of the keys as well as their values, so adding or
  // moving a capability means updating this string.
  EXPECT_EQ(
      json::Dump(Ok("get-platform-capabilities")),
      R"({"globalInput":true,"fileProperties":true,"customStorageLocation":true,"updates":true})");
  EXPECT_EQ(Ok("get-accessibility-trusted"), true);
  EXPECT_EQ(Ok("request-accessibility-access"), true);
  // A request that only triggers something answers null, unlike the two accessibility calls above,
  // which answer a flag.
  EXPECT_EQ(Ok("open-accessibility-settings"), nullptr);
  EXPECT_EQ(Ok("get-theme"), "dark");
  EXPECT_EQ(Ok("get-storage-path"), root_);
  // An empty blocklist has to arrive as an empty array and not as null, so the page can treat it
  // as a list at any time.
  EXPECT_EQ(Ok("get-game-detector-blocklist"), json::Value::array());

  EXPECT_EQ(Ok("get-show-folders"), false);
  Ok("set-show-folders", {"true"});
  EXPECT_EQ(Ok("get-show-folders"), true);
  // A missing argument reads as false, so this call switches the folders off again; it neither
  // fails nor keeps the earlier value.
  Ok("set-show-folders");
  EXPECT_EQ(Ok("get-show-folders"), false);
  // A text isn't turned into a flag, not even a plausible one like "yes"; the call is refused.
  EXPECT_FALSE(Call("set-show-folders", {"\"yes\""}));
}

// The folder is checked twice, through the getter and in the stored settings, so a value that is
// answered but not saved would be noticed.
TEST_F(ServiceTest, ActiveFolderIsSavedAndEmptyMeansTheDefault) {
  Ok("set-active-folder", {"\"Work\""});
  EXPECT_EQ(Ok("get-active-folder"), "Work");
  EXPECT_EQ(settings_->Get().Folder, "Work");
  // The empty text is a way back to the default: the active folder becomes Tovik, and an empty
  // name is never answered.
  Ok("set-active-folder", {"\"\""});
  EXPECT_EQ(Ok("get-active-folder"), "Tovik");
  // A folder named "storage" is never listed: it can't be the active one.
  for (std::string refused : {"storage", "Work/storage"}) {
    // The name is dumped to get its JSON quotes. The second case shows that the reserved name is
    // also found as the last part of a path, not only when it is the whole text.
    auto r = Call("set-active-folder", {json::Value(refused).dump()});
    ASSERT_FALSE(r) << refused;
    EXPECT_NE(r.error().Message().find("is a reserved folder name"), std::string::npos);
  }
  // Both refusals must leave the setting alone, so it still holds the default chosen before the
  // loop.
  EXPECT_EQ(settings_->Get().Folder, "Tovik");
}

// Most of these channels only forward to the window or menu manager. Surplus arguments don't
// disturb them, and they answer null.
TEST_F(ServiceTest, WindowAdaptersIgnoreArgumentsAndAnswerNull) {
  EXPECT_EQ(Ok("hide-drop-window", {"1", "\"x\""}), nullptr);
  EXPECT_EQ(Ok("expand-drop-window", {"{}"}), nullptr);
  Ok("open-general-actions");
  // The last argument of the helper names the window the call comes from, and that name is what
  // reaches the menu manager. The position sent here doesn't show up in the recorded call.
  Ok("open-position-actions", {R"({"x": 10.5, "y": -2})"}, "options");
  Ok("set-pdf-tools-locked", {"true"});
  Ok("close-cloud-actions");
  // Windows and menus are recorded by separate objects, so the order is checked within each list
  // but not between the two.
  EXPECT_EQ(windows_.Calls(), (std::vector<std::string>{"HideDrop", "ExpandDrop"}));
  EXPECT_EQ(menus_.Calls(),
            (std::vector<std::string>{"OpenGeneralActions drop 0,0", "OpenPositionActions options",
                                      "SetPdfToolsLocked on", "CloseCloudActions"}));
  // The flag has to be a JSON boolean. The "on" in the recorded call above is only how the
  // recorder spells true; as an argument it is a text and is refused.
  auto bad = Call("set-pdf-tools-locked", {"\"on\""});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(Is(bad.error(), ipc::ErrBadArgument));
}

// Channels that take no arguments or ignore the ones they get (the editor's save and page
// channels answer "The editor isn't open" to any other window before decoding).
const std::set<std::string> kIgnoreArguments = {"get-show-folders",
                                                "get-all-images-from-storag",
                                                "cancel-drag-deletion",
                                                "expand-drop-window",
                                                "collapse-drop-window",
                                                "request-expand-mode",
                                                "add-from-clipboard",
                                                "clear-active-folder",
                                                "open-folders",
                                                "hide-drop-window",
                                                "close-pdf-tools",
                                                "schedule-close-pdf-tools",
                                                "cancel-close-pdf-tools",
                                                "close-options",
                                                "close-general-actions",
                                                "schedule-close-general-actions",
                                                "cancel-close-general-actions",
                                                "close-position-actions",
                                                "schedule-close-position-actions",
                                                "cancel-close-position-actions",
                                                "close-folder-rename",
                                                "close-quick-actions",
                                                "toast-done",
                                                "hide-toast",
                                                "toast-close",
                                                "close-settings",
                                                "close-cloud-actions",
                                                "schedule-close-cloud-actions",
                                                "cancel-close-cloud-actions",
                                                "close-editor",
                                                "minimize-editor",
                                                "toggle-maximize-editor",
                                                "editor-save-image",
                                                "editor-save-pdf",
                                                "editor-apply-page-ops",
                                                "get-font-size",
                                                "get-distribution-channel",
                                                "get-platform-capabilities",
                                                "get-accessibility-trusted",
                                                "request-accessibility-access",
                                                "open-accessibility-settings",
                                                "file-rename-selected",
                                                "toast-open-folder",
                                                "copy-all-to",
                                                "move-all-to",
                                                "clear-all",
                                                "open-settings",
                                                "get-system-accent-color",
                                                "choose-storage-path",
                                                "pick-exe-for-blocklist",
                                                "check-for-updates"};

// Takes a snapshot of everything below the root, one line for each entry, so that two moments can
// be compared with a single equality. A file is noted with its path and size, so a.txt holding one
// letter ends in 1, and anything else ends in dir.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    out.push_back(e.path().string() + " " +
                  (e.is_regular_file() ? std::to_string(e.file_size()) : std::string("dir")));
  }
  // Directory iteration comes in no defined order, so without sorting two snapshots of the same
  // tree could differ.
  std::sort(out.begin(), out.end());
  return out;
}

// Walks the whole table, so a newly listed channel is covered without a test of its own. A handler
// has to decode its arguments before it acts, or one of the checks after the loop can fail.
TEST_F(ServiceTest, WronglyTypedArgumentsAreRefusedAndChangeNothing) {
  // One stored file gives the deleting, moving and renaming channels something they could damage.
  Stored("Tovik", "a.txt", "a");
  auto before = Tree(root_);
  for (const auto& name : kChannels) {
    // Getters are skipped by their prefix, as they generally take no arguments. The two exceptions
    // are asked about a particular folder and do decode its name, so they stay in the walk.
    bool getter =
        name.starts_with("get-") && name != "get-holder-color" && name != "get-storage-folder-path";
    if (kIgnoreArguments.contains(name) || getter) {
      continue;
    }
    // A number where every one of these channels expects a text, list, record or flag; the
    // animated hide and the toast's progress take a number, so they get a text.
    bool takes_number = name == "hide-drop-window-animated" || name == "update-toast-progress";
    // Four copies are enough to fill every text that show-toast takes, the longest argument list
    // used in these tests, and channels with fewer arguments still find a wrong value in first
    // place.
    std::vector<std::string> args(4, takes_number ? "\"x\"" : "42");
    auto r = Call(name, args);
    // This stops at the first channel that accepts the value, as the state it leaves behind could
    // mislead the channels after it.
    ASSERT_FALSE(r) << name;
    // The kind of error matters: a failure of another kind, such as a missing file, would suggest
    // that the handler got past decoding and had already begun its work.
    EXPECT_TRUE(Is(r.error(), ipc::ErrBadArgument)) << name << ": " << r.error().Message();
  }
  // One comparison after the loop covers all the refused calls together: nothing may have been
  // added, removed, renamed or resized.
  EXPECT_EQ(Tree(root_), before);
  // Effects outside the storage are checked too: no window may have been moved, shown or hidden,
  // and nothing may have been opened through the shell.
  EXPECT_TRUE(windows_.Calls().empty());
  EXPECT_TRUE(shell_.Calls().empty());
}

}  // namespace
}  // namespace tovik::service::testing
