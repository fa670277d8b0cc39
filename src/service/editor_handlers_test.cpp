/*
 * Drives the editor's handlers as the pages do: each test calls a channel with JSON arguments and
 * the name of the window the call comes from. It then checks the answer, the files under the
 * storage folder and the calls recorded by the fixture's editor window, menus, dialogs, toast and
 * events. Most tests store a file, open it from the file menu's window and then act as the editor
 * page. The recorders keep adding calls until cleared, so tests clear them, or note the count,
 * before the step they check. The discard question runs on its own thread, so the tests for it
 * wait on latches or poll.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <latch>

#include "base/testing/eventually.hpp"
#include "imaging/imaging.hpp"
#include "ipc/bytes.hpp"
#include "pdfops/pdfops.hpp"
#include "service/testing/fixture.hpp"

namespace tovik::service::testing {
namespace {

namespace fs = std::filesystem;

// The size is how tests tell one image from another: a 4x4 original overwritten by an 8x8 edit
// shows up as different bytes and as width 8 in the answered record.
std::string PNG(int w, int h) { return *imaging::EncodePNG(imaging::Image::Make(w, h)); }

// Builds a document of exactly one page, which the page operation cases depend on: index 3 is out
// of range, and deleting a single page would leave none.
std::string PDF() {
  auto page = *pdfops::ImagePage(PNG(10, 10));
  std::vector<std::string_view> views{page};
  return *pdfops::Merge(Context::Background(), views).pdf;
}

// Gives the bytes as JSON text in the form the bridge uses, so the result can be a whole argument
// or be spliced into a request object.
std::string BytesArg(const std::string& data) { return json::Write(ipc::Bytes{data}).dump(); }

// A missing or unreadable file gives an empty string rather than a failure, so a comparison with
// expected bytes is what catches it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using test::Eventually;

// Adds to the service fixture the steps the tests share. Put returns a record, Open and Save pass
// that record back as an argument, and Path, Names and Logged look at the results.
class EditorTest : public ServiceTest {
 protected:
  // A stored file and its record as the pages send it.
  std::string Put(const std::string& folder, const std::string& name, const std::string& data) {
    Stored(folder, name, data);
    // The record has no size, width or thumbnail, so any of these seen in an answer were worked
    // out by the service.
    return json::Value{
        {"name", name}, {"folder", folder}, {"path", "storage/" + folder + "/" + name}}
        .dump();
  }
  // Opens the file in the editor as its file menu does; the editor window now exists.
  void Open(const std::string& record) {
    Ok("open-editor", {record}, "file_actions");
    // A failed assertion here leaves only Open; the calling test runs on.
    ASSERT_TRUE(editor_.open);
  }
  // The record goes in as raw JSON and the mode unescaped between quotes, so callers pass only
  // simple mode words. A refused save still comes back as an ordinary answer, with the sentence
  // under "error".
  json::Value Save(const std::string& channel, const std::string& record, const std::string& data,
                   const std::string& mode, const std::string& window = "editor") {
    std::string request = R"({"file": )" + record + R"(, "bytes": )" + BytesArg(data) +
                          R"(, "mode": ")" + mode + "\"}";
    return Ok(channel, {request}, window);
  }
  std::string Path(const std::string& folder, const std::string& name) {
    return root_ + "/storage/" + folder + "/" + name;
  }
  // Lists everything in the folder, so an exact match also proves that no temporary file was left
  // behind. The folder must exist, since the iterator throws otherwise.
  std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root_ + "/storage/" + folder)) {
      out.push_back(e.path().filename().string());
    }
    // Directory order is unspecified; sorting makes the list comparable with a literal.
    std::sort(out.begin(), out.end());
    return out;
  }
  bool Logged(const std::string& message) {
    for (const auto& line : log_->Lines()) {
      // The closing quote is part of the search, so a longer message that merely begins with this
      // text doesn't match.
      if (line.find("msg=\"" + message + "\"") != std::string::npos) return true;
    }
    return false;
  }
};

// Walks one editor through a refused type, a first load, a request made while edits are unsaved,
// and the page's consent to load the new file.
TEST_F(EditorTest, OpeningAFileLoadsItOrAsksThePageWhenEditsAreUnsaved) {
  auto a = Put("Tovik", "a.png", PNG(4, 4));
  auto b = Put("Tovik", "b.pdf", PDF());
  auto gif = Put("Tovik", "c.gif", "GIF89a");

  // An uneditable type stops before any side effect: the menu stays, no window opens and no event
  // is sent.
  Ok("open-editor", {gif}, "file_actions");
  EXPECT_TRUE(Logged("OpenEditor: file type can't be edited"));
  EXPECT_TRUE(menus_.Calls().empty());
  EXPECT_TRUE(editor_.Calls().empty());
  EXPECT_TRUE(events_.Calls().empty());

  Open(a);
  EXPECT_EQ(menus_.Calls(), (std::vector<std::string>{"HideFileActions"}));
  EXPECT_EQ(editor_.Calls(), (std::vector<std::string>{"OpenEditor"}));
  ASSERT_EQ(events_.Calls().size(), 1u);
  // An event is recorded as the window, the event name and the JSON arguments. Only the start and
  // end are compared, which leaves the other record fields free.
  EXPECT_TRUE(events_.Calls()[0].starts_with(R"(editor editor-data [{"file":{"name":"a.png")"));
  EXPECT_TRUE(events_.Calls()[0].ends_with(R"("kind":"image"}])")) << events_.Calls()[0];

  // Only the editor's own page marks edits.
  Ok("editor-set-dirty", {"true"}, "drop");
  // Still closable, because the mark came from the drop window and was ignored.
  EXPECT_TRUE(service_->EditorMayClose());
  Ok("editor-set-dirty", {"true"}, "editor");
  events_.Clear();
  Ok("open-editor", {b}, "file_actions");
  // With unsaved edits the page is only asked. A single event means that b.pdf wasn't also loaded
  // over the edits to a.png.
  ASSERT_EQ(events_.Calls().size(), 1u);
  EXPECT_TRUE(
      events_.Calls()[0].starts_with(R"(editor editor-request-open [{"file":{"name":"b.pdf")"));
  EXPECT_TRUE(events_.Calls()[0].ends_with(R"("kind":"pdf"}])"));

  // The page's consent, from anywhere but the editor, changes nothing.
  std::string payload = R"({"file": )" + b + R"(, "kind": "pdf"})";
  events_.Clear();
  Ok("editor-confirm-open", {payload}, "drop");
  EXPECT_TRUE(events_.Calls().empty());
  Ok("editor-confirm-open", {payload}, "editor");
  ASSERT_EQ(events_.Calls().size(), 1u);
  EXPECT_TRUE(events_.Calls()[0].starts_with(R"(editor editor-data [{"file":{"name":"b.pdf")"));
  // The new file is loaded clean.
  EXPECT_TRUE(service_->EditorMayClose());
}

// Each case fails one check while the checks before it pass, so the answer shows the order:
// window, file, type against channel, overwrite question, and only then the bytes.
TEST_F(EditorTest, SaveGuardsAnswerInOrder) {
  auto png = Put("Tovik", "a.png", PNG(4, 4));
  auto pdf = Put("Tovik", "b.pdf", PDF());
  auto before = ReadFile(Path("Tovik", "a.png"));
  struct Case {
    std::string label;
    bool open;
    std::string window;
    std::string channel;
    std::string request;
    bool confirm;
    std::string want;
  };
  auto request = [](const std::string& file, const std::string& data, const std::string& mode) {
    return R"({"file": )" + file + R"(, "bytes": )" + BytesArg(data) + R"(, "mode": ")" + mode +
           "\"}";
  };
  // Valid in every way for the image channel, so sending it to the PDF channel can fail only on
  // the type.
  const std::string good = request(png, PNG(2, 2), "copy");
  // The first two requests are the bare number 42, which can't be decoded. Getting "The editor
  // isn't open" for them shows that the window is checked before the request is read.
  for (const Case& c : std::initializer_list<Case>{
           {"another window", true, "drop", "editor-save-image", "42", true,
            R"({"file":null,"error":"The editor isn't open"})"},
           {"no editor window", false, "editor", "editor-save-image", "42", true,
            R"({"file":null,"error":"The editor isn't open"})"},
           {"null file", true, "editor", "editor-save-pdf", R"({"file": null})", true,
            R"({"file":null,"error":"Nothing to save"})"},
           {"a PDF through the image channel", true, "editor", "editor-save-image",
            request(pdf, PDF(), "copy"), true,
            R"({"file":null,"error":"This file type can't be saved here"})"},
           {"an image through the PDF channel", true, "editor", "editor-save-pdf", good, true,
            R"({"file":null,"error":"This file type can't be saved here"})"},
           {"overwrite declined", true, "editor", "editor-save-image",
            request(png, PNG(2, 2), "overwrite"), false, R"({"file":null,"canceled":true})"},
           {"declined before the bytes are looked at", true, "editor", "editor-save-image",
            request(png, "", "overwrite"), false, R"({"file":null,"canceled":true})"},
       }) {
    // Sets the window's state directly, without opening a file, so these cases depend on the
    // window being there and not on what it holds.
    editor_.open = c.open;
    dialogs_.confirm = c.confirm;
    EXPECT_EQ(json::Dump(Ok(c.channel, {c.request}, c.window)), c.want) << c.label;
  }
  // None of the refusals, a declined overwrite included, gets as far as showing a toast.
  EXPECT_TRUE(toast_.Calls().empty());
  EXPECT_EQ(Names("Tovik"), (std::vector<std::string>{"a.png", "b.pdf"}));
  EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), before);

  // Only an undecodable request is an error answer.
  auto bad = Call("editor-save-image", {R"({"bytes": 7})"}, "editor");
  // The last case left the editor window open, so this request gets past the window check and
  // fails on decoding.
  ASSERT_FALSE(bad);
  EXPECT_TRUE(Is(bad.error(), ipc::ErrBadArgument));
}

// These failures come after the guards, once the toast is up, so the same sentence must reach both
// the page's answer and the toast.
TEST_F(EditorTest, SaveRuleErrorsBecomeSentencesAndShowInTheToast) {
  auto png = Put("Tovik", "a.png", PNG(4, 4));
  auto pdf = Put("Tovik", "b.pdf", PDF());
  Open(png);
  struct Case {
    std::string channel;
    std::string file;
    std::string data;
    std::string mode;
    std::string want;
  };
  // Begins with a JPEG signature while the record says PNG, so the bytes contradict the file's
  // type. The space after E0 ends the hex escape.
  std::string jpeg = "\xFF\xD8\xFF\xE0 not really";
  // "Copy" with a capital shows that modes are matched exactly. The PDF case saves a file other
  // than the one opened, which the service accepts.
  for (const Case& c : std::initializer_list<Case>{
           {"editor-save-image", png, "", "copy", "File is empty"},
           {"editor-save-image", png, jpeg, "copy", "The edited file doesn't match its format"},
           {"editor-save-image", png, PNG(2, 2), "Copy", "Unknown save mode"},
           {"editor-save-pdf", pdf, "%PDF-1.7 broken", "copy",
            "The edited PDF is damaged and wasn't saved"},
       }) {
    toast_.Clear();
    auto answer = Save(c.channel, c.file, c.data, c.mode);
    EXPECT_EQ(answer["error"], c.want) << c.mode << " " << c.data.size();
    EXPECT_TRUE(answer["file"].is_null());
    auto calls = toast_.Calls();
    // Exactly two calls: the toast opens as a save in progress and then turns into the error, with
    // no ToastDone between them.
    ASSERT_EQ(calls.size(), 2u) << c.want;
    EXPECT_TRUE(calls[0].ends_with("|Saving")) << calls[0];
    EXPECT_EQ(calls[1], "ToastError " + c.want);
  }
  EXPECT_TRUE(Logged("editor saved a damaged PDF"));
  EXPECT_EQ(Names("Tovik"), (std::vector<std::string>{"a.png", "b.pdf"}));
}

TEST_F(EditorTest, CopyIsSavedUnderAFreeNameBesideTheSource) {
  auto png = Put("Work", "a.png", PNG(4, 4));
  // Takes the first name a copy would get, so the save has to find another and leave this file's
  // content alone.
  Stored("Work", "a (edited).png", "someone else's");
  Open(png);
  events_.Clear();
  editor_.Clear();
  auto edited = PNG(6, 3);
  auto answer = Save("editor-save-image", png, edited, "copy");
  ASSERT_TRUE(answer["file"].is_object()) << json::Dump(answer);
  std::string name = answer["file"]["name"];
  EXPECT_NE(name, "a (edited).png");
  // Only the start of the name is checked; how the free name is told apart from the taken one is
  // left open.
  EXPECT_TRUE(name.starts_with("a (edited)")) << name;
  EXPECT_EQ(answer["file"]["width"], 6);
  EXPECT_EQ(ReadFile(Path("Work", name)), edited);
  EXPECT_EQ(ReadFile(Path("Work", "a (edited).png")), "someone else's");
  EXPECT_EQ(toast_.Calls(),
            (std::vector<std::string>{
                "ShowToast " + name + "|Work|" + root_ + "/storage/Work|Saving", "ToastDone"}));
  // The recorder was cleared after opening, so this OpenEditor call comes from the save itself.
  EXPECT_EQ(editor_.Calls(), (std::vector<std::string>{"OpenEditor"}));
  // The only event goes to the drop window. The editor page gets the new record from the answer
  // and not from an editor-data event.
  ASSERT_EQ(events_.Calls().size(), 1u);
  EXPECT_TRUE(events_.Calls()[0].starts_with("drop refresh-stored-files ["));
}

TEST_F(EditorTest, OverwriteAsksThenReplacesTheSourceWhole) {
  auto png = Put("Tovik", "a.png", PNG(4, 4));
  Open(png);
  auto edited = PNG(8, 8);
  auto answer = Save("editor-save-image", png, edited, "overwrite");
  EXPECT_EQ(answer["file"]["name"], "a.png");
  EXPECT_EQ(answer["file"]["width"], 8);
  EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), edited);
  // One name in the folder means the new bytes took the original's place, with neither a copy nor
  // a temporary file beside it.
  EXPECT_EQ(Names("Tovik"), (std::vector<std::string>{"a.png"}));
  auto questions = dialogs_.Questions();
  // An original unchanged since it was opened is asked about once; the second question is for
  // changed files.
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].Message, "Overwrite \"a.png\"?");
  EXPECT_EQ(questions[0].Detail, "The original file will be replaced. This can't be undone.");
  EXPECT_EQ(questions[0].OK, "Overwrite");
  // The file it wrote is the editor's original now: a second overwrite goes through.
  auto again = Save("editor-save-image", png, PNG(9, 9), "overwrite");
  // Width 9 differs from the 8 of the first overwrite, so the second one really wrote. Had the
  // identity noted at opening not been renewed, the editor's own write would count as a change on
  // disk.
  EXPECT_EQ(again["file"]["width"], 9) << json::Dump(again);
}

TEST_F(EditorTest, AnOriginalThatVanishedIsNeverWrittenOrMadeAgain) {
  auto a = Put("Tovik", "a.png", PNG(4, 4));
  Open(a);
  fs::remove(Path("Tovik", "a.png"));
  // Both modes need the original to exist, even the copy, which would not write to it.
  for (std::string mode : {"copy", "overwrite"}) {
    auto answer = Save("editor-save-image", a, PNG(2, 2), mode);
    EXPECT_EQ(answer["error"], "The original file no longer exists") << mode;
  }
  EXPECT_TRUE(Names("Tovik").empty());

  // Its folder gone: the copy does not make it again.
  auto b = Put("Gone", "b.png", PNG(4, 4));
  Ok("open-editor", {b}, "file_actions");
  fs::remove_all(root_ + "/storage/Gone");
  EXPECT_EQ(Save("editor-save-image", b, PNG(2, 2), "copy")["error"],
            "The original file no longer exists");
  EXPECT_FALSE(fs::exists(root_ + "/storage/Gone"));

  // The folder climbs out of storage, and this is answered with its own sentence, not as a missing
  // file.
  auto outside = R"({"name": "x.png", "folder": "../x"})";
  EXPECT_EQ(Save("editor-save-image", outside, PNG(2, 2), "copy")["error"],
            "The original file is outside storage");
}

// What happens to an original between opening and saving: a touch (as a sync's download pass
// gives a file it leaves as it was), the same bytes renamed into its place (as a sync's download
// of an unchanged file), or new content written where it is.
enum class Change { kTouched, kReplacedBySameBytes, kRewritten };

// Each change alters a different part of the file's identity: a touch only the modification time,
// a replacement the inode, a rewrite the content and size in the same inode.
void ChangeOnDisk(const std::string& path, Change change) {
  switch (change) {
    case Change::kTouched: {
      // Access and modification time are both set to a moment in January 1970, so the time surely
      // differs from the one noted when the file was opened.
      const timespec times[2] = {{.tv_sec = 1'000'000, .tv_nsec = 0},
                                 {.tv_sec = 1'000'000, .tv_nsec = 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
      break;
    }
    case Change::kReplacedBySameBytes: {
      std::string bytes = ReadFile(path);
      std::string temp = path + ".download";
      // The temporary stream is closed at the end of this statement, so the bytes are on disk
      // before the rename. The original still exists at this point, which guarantees the new file
      // another inode.
      std::ofstream(temp, std::ios::binary) << bytes;
      fs::rename(temp, path);
      break;
    }
    case Change::kRewritten:
      std::ofstream(path, std::ios::binary | std::ios::trunc) << PNG(5, 5);
      break;
  }
}

// A copy doesn't touch the original, so no kind of change to it may block the save or raise a
// question.
TEST_F(EditorTest, ACopyGoesBesideAnOriginalThatWasTouchedOrReplaced) {
  for (Change change : {Change::kTouched, Change::kReplacedBySameBytes, Change::kRewritten}) {
    SCOPED_TRACE(static_cast<int>(change));
    auto a = Put("Tovik", "a.png", PNG(4, 4));
    Open(a);
    ChangeOnDisk(Path("Tovik", "a.png"), change);
    // Read after the change, so the later comparison shows that the copy left the changed original
    // as it was, not as it was opened.
    std::string original = ReadFile(Path("Tovik", "a.png"));
    auto edited = PNG(6, 3);
    auto answer = Save("editor-save-image", a, edited, "copy");
    ASSERT_TRUE(answer["file"].is_object()) << json::Dump(answer);
    EXPECT_EQ(answer["file"]["name"], "a (edited).png");
    EXPECT_EQ(ReadFile(Path("Tovik", "a (edited).png")), edited);
    EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), original);
    EXPECT_TRUE(dialogs_.Questions().empty());
    // Clearing the folder frees "a (edited).png", which lets the next round expect that exact name
    // again.
    fs::remove_all(root_ + "/storage/Tovik");
  }
}

// A changed original takes two questions, the usual one and one naming the change. Another inode
// reads as "replaced"; the same inode with another time or size reads as "changed".
TEST_F(EditorTest, AnOverwriteOfAChangedOriginalAsksAgainNamingTheChange) {
  const std::string first = "The original file will be replaced. This can't be undone.";
  const std::string replaced =
      "Since you opened it, \"a.png\" was replaced by another file on disk. Overwriting replaces "
      "the changed file. This can't be undone.";
  const std::string changed =
      "Since you opened it, \"a.png\" was changed on disk. Overwriting replaces the changed "
      "file. This can't be undone.";
  struct Case {
    Change change;
    std::string asked;
    // A touch asks again although the bytes are the same, because the identity compares device,
    // inode, size and time and not content.
    bool consent;
  } const cases[] = {
      {Change::kTouched, changed, true},
      {Change::kRewritten, changed, false},
      {Change::kReplacedBySameBytes, replaced, true},
      {Change::kReplacedBySameBytes, replaced, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked + (c.consent ? " (overwrite)" : " (cancel)"));
    auto a = Put("Tovik", "a.png", PNG(4, 4));
    Open(a);
    ChangeOnDisk(Path("Tovik", "a.png"), c.change);
    std::string now = ReadFile(Path("Tovik", "a.png"));
    // Questions pile up over the cases, so each case looks only at those after this count.
    const size_t before = dialogs_.Questions().size();
    // The first question is answered yes; the second as the case says.
    dialogs_.on_confirm = [&] {
      // The question being asked is already counted. With before at 2, the first makes 3, below 4,
      // and is answered yes; the second makes 4 and gets the case's consent.
      dialogs_.confirm = dialogs_.Questions().size() < before + 2 || c.consent;
    };
    toast_.Clear();
    auto edited = PNG(8, 8);
    auto answer = Save("editor-save-image", a, edited, "overwrite");
    auto all = dialogs_.Questions();
    std::vector<Confirmation> questions(all.begin() + before, all.end());
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[0].Detail, first);
    EXPECT_EQ(questions[1].Message, "Overwrite \"a.png\"?");
    EXPECT_EQ(questions[1].Detail, c.asked);
    EXPECT_EQ(questions[1].OK, "Overwrite");
    if (c.consent) {
      EXPECT_EQ(answer["file"]["width"], 8) << json::Dump(answer);
      EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), edited);
    } else {
      EXPECT_EQ(answer, json::Value::parse(R"({"file": null, "canceled": true})"));
      EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), now);
      // The toast appears only after both questions are answered yes, so a cancel at the second
      // leaves nothing on screen to take down.
      EXPECT_TRUE(toast_.Calls().empty());
    }
    EXPECT_EQ(Names("Tovik"), (std::vector<std::string>{"a.png"}));
    fs::remove_all(root_ + "/storage/Tovik");
  }
}

TEST_F(EditorTest, AnOverwriteKeepsTheOriginalsPermissions) {
  // 0600 and 0640 would show a file widened to default permissions, 0755 a lost execute bit. 0444
  // forbids an ordinary user to write in place, yet the overwrite must still succeed.
  for (fs::perms perms : {fs::perms(0600), fs::perms(0640), fs::perms(0444), fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(perms));
    auto a = Put("Tovik", "a.png", PNG(4, 4));
    fs::permissions(Path("Tovik", "a.png"), perms);
    Open(a);
    auto edited = PNG(8, 8);
    ASSERT_TRUE(Save("editor-save-image", a, edited, "overwrite")["file"].is_object());
    EXPECT_EQ(ReadFile(Path("Tovik", "a.png")), edited);
    EXPECT_EQ(fs::status(Path("Tovik", "a.png")).permissions(), perms);
    fs::remove_all(root_ + "/storage/Tovik");
  }
}

TEST_F(EditorTest, PageOperationsAnswerBytesOrASentence) {
  const std::string pdf = PDF();
  struct Case {
    std::string label;
    std::string window;
    std::vector<std::string> args;
    std::string want_error;
  };
  // A missing, null or mistyped list gets one and the same sentence. The delete without a
  // pageIndex falls on the document's only page. The last case has no operations at all, so the
  // document itself must be checked too.
  for (const Case& c : std::initializer_list<Case>{
           {"another window", "drop", {BytesArg(pdf), "[]"}, "The editor isn't open"},
           {"no list", "editor", {BytesArg(pdf)}, "No page operations"},
           {"null list", "editor", {BytesArg(pdf), "null"}, "No page operations"},
           {"a list of the wrong kind", "editor", {BytesArg(pdf), "7"}, "No page operations"},
           {"45 degrees",
            "editor",
            {BytesArg(pdf), R"([{"type": "rotate", "degrees": 45}])"},
            "Pages rotate in steps of 90 degrees"},
           {"out of range",
            "editor",
            {BytesArg(pdf), R"([{"type": "delete", "pageIndex": 3}])"},
            "Page number is out of range"},
           {"the last page",
            "editor",
            {BytesArg(pdf), R"([{"type": "delete"}])"},
            "A PDF needs at least one page"},
           {"unknown",
            "editor",
            {BytesArg(pdf), R"([{"type": "flip"}])"},
            "Unknown page operation"},
           {"no PDF", "editor", {BytesArg("nonsense"), "[]"}, "This PDF's pages can't be changed"},
       }) {
    auto answer = Ok("editor-apply-page-ops", c.args, c.window);
    EXPECT_TRUE(answer["bytes"].is_null()) << c.label;
    EXPECT_EQ(answer["error"], c.want_error) << c.label;
  }
  EXPECT_TRUE(Logged("editor page operation failed"));
  auto turned =
      Ok("editor-apply-page-ops",
         {BytesArg(pdf), R"([{"type": "rotate", "pageIndex": 0, "degrees": 90}])"}, "editor");
  ipc::Bytes out;
  ASSERT_TRUE(json::Read(turned["bytes"], out));
  EXPECT_TRUE(out.data.starts_with("%PDF-"));
  // On success the key is left out altogether, so a page can test for its presence.
  EXPECT_FALSE(turned.contains("error"));
  // Undecodable bytes fail the call itself, unlike an undecodable list, which was answered with a
  // sentence above.
  EXPECT_FALSE(Call("editor-apply-page-ops", {"7", "[]"}, "editor"));
}

// Holds the first question open with latches while further closes and a quit arrive, then answers
// Cancel and later Discard.
TEST_F(EditorTest, TwoClosesAtOnceAskOnceAndDiscardClosesTheWindow) {
  auto a = Put("Tovik", "a.png", PNG(4, 4));
  Open(a);
  Ok("editor-set-dirty", {"true"}, "editor");
  std::latch asked(1);
  std::latch answer(1);
  // Atomic because the hook runs on the confirmation's thread while the test reads the count.
  std::atomic<int> shown = 0;
  // The first question stays on screen until the test answers it.
  dialogs_.on_confirm = [&] {
    // The old count is compared: the first question sees 0 and waits on the latch, later ones see
    // 1 or more and return at once.
    if (shown++ > 0) return;
    asked.count_down();
    answer.wait();
  };
  dialogs_.confirm = false;
  EXPECT_FALSE(service_->EditorMayClose());
  // Without this wait the second close could come before the question is on screen, and the test
  // wouldn't show that an open question suppresses another.
  asked.wait();
  EXPECT_FALSE(service_->EditorMayClose());
  EXPECT_FALSE(service_->ShouldQuit());
  EXPECT_EQ(dialogs_.Calls().size(), 1u);
  auto questions = dialogs_.Questions();
  EXPECT_EQ(questions[0].Message, "Discard unsaved changes?");
  EXPECT_EQ(questions[0].Detail, "Your edits to \"a.png\" haven't been saved.");
  EXPECT_EQ(questions[0].OK, "Discard");
  answer.count_down();

  // Cancel keeps the window and its edits; the next close asks again.
  ASSERT_TRUE(Eventually([&] { return service_->EditorMayClose() == false && shown >= 2; }));
  EXPECT_TRUE(editor_.open);
  EXPECT_EQ(quits_, 0);

  // Discard closes the window, and the state goes with it.
  dialogs_.confirm = true;
  // A question answered with Cancel may still be finishing, so closing is tried again until a
  // Discard has gone through and the window is gone.
  ASSERT_TRUE(Eventually([&] { return service_->EditorMayClose() && !editor_.open; }));
  EXPECT_TRUE(service_->ShouldQuit());
  // The quit refused during the first question isn't remembered: agreeing to a close only closes
  // the window.
  EXPECT_EQ(quits_, 0);
  events_.Clear();
  Ok("open-editor", {a}, "file_actions");
  ASSERT_FALSE(events_.Calls().empty());
  EXPECT_TRUE(events_.Calls()[0].starts_with("editor editor-data"));
}

// Consent given for a quit both triggers the quit and drops the hold of the edits, so the
// ShouldQuit call that follows passes without a second question.
TEST_F(EditorTest, QuitWithUnsavedEditsAsksAndQuitsOnConsentWithoutAskingAgain) {
  auto a = Put("Tovik", "a.png", PNG(4, 4));
  Open(a);
  Ok("editor-set-dirty", {"true"}, "editor");
  editor_.Clear();
  dialogs_.confirm = true;
  EXPECT_FALSE(service_->ShouldQuit());
  ASSERT_TRUE(Eventually([&] { return quits_ == 1; }));
  // Cleared before the quit, so this call shows that asking to quit brings up the editor window.
  EXPECT_EQ(editor_.Calls(), (std::vector<std::string>{"OpenEditor"}));
  EXPECT_EQ(dialogs_.Calls().size(), 1u);
  EXPECT_TRUE(service_->ShouldQuit());
  EXPECT_EQ(dialogs_.Calls().size(), 1u);

  // Edits whose window is gone never hold a quit up.
  Ok("editor-set-dirty", {"true"}, "editor");
  // Only the window's state changes; EditorClosed isn't called. The edits are still marked, and
  // the missing window alone lets the quit through.
  editor_.open = false;
  EXPECT_TRUE(service_->ShouldQuit());
  EXPECT_TRUE(service_->EditorMayClose());
}

TEST_F(EditorTest, WindowButtonsActOnlyForTheEditorPage) {
  for (std::string window : {"drop", "editor"}) {
    Ok("close-editor", {}, window);
    Ok("minimize-editor", {}, window);
    Ok("toggle-maximize-editor", {}, window);
  }
  // Two rounds of three buttons leave three calls, so the round from the drop window did nothing.
  EXPECT_EQ(editor_.Calls(),
            (std::vector<std::string>{"CloseEditor", "MinimizeEditor", "ToggleMaximizeEditor"}));
}

}  // namespace
}  // namespace tovik::service::testing
