// Compress: images re-encoded as JPEG by a preset, duplicate streams dropped, and the document
// written with object streams. qpdf is used from this thread only; decoding, fitting and
// encoding run on the shared CPU pool, and the results are put in place in the images' own
// order, so the output is the same as a sequential run's.

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjGen.hh>
#include <set>
#include <tuple>

#include "base/cpu_pool.hpp"
#include "base/huge_pages.hpp"
#include "imaging/imaging.hpp"
#include "pdfops/document.hpp"
#include "pdfops/jpeg.hpp"
#include "pdfops/pdfops.hpp"

namespace tovik::pdfops {
namespace {

using internal::Watch;

// Embedded image content is decoded up to this many bytes, no further.
constexpr uint64_t kMaxDecoded = uint64_t{512} << 20;
// Decoded pixels in flight at once across the workers; one image larger than this runs alone.
constexpr uint64_t kMemoryBudget = uint64_t{1} << 30;

// Counts what passes (and keeps the first `keep` bytes), refusing more than `limit`.
class Counting final : public Pipeline {
 public:
  struct TooLong : std::exception {};
  explicit Counting(FilledBytes* sink = nullptr, uint64_t keep = 0, uint64_t limit = kMaxDecoded)
      : Pipeline("count", nullptr), sink_(sink), keep_(keep), limit_(limit) {}
  void write(unsigned char const* data, size_t length) override {
    if (length > limit_ - total_) throw TooLong();
    if (sink_ && sink_->size() < keep_) {
      sink_->append(reinterpret_cast<const char*>(data),
                    std::min<uint64_t>(length, keep_ - sink_->size()));
    }
    total_ += length;
  }
  void finish() override {}
  uint64_t total() const { return total_; }

 private:
  FilledBytes* sink_;
  uint64_t keep_;
  uint64_t limit_;
  uint64_t total_ = 0;
};

// An image stream of the document, with its object's offset in the input (0 when it has none).
struct Found {
  QPDFObjectHandle image;
  uint64_t offset = 0;
};

// A picture to re-encode, taken out of the document.
struct Job {
  size_t index = 0;   // among the candidates
  bool jpeg = false;  // `data` is JPEG; otherwise a packed grey or RGB raster
  // A stored JPEG where it lies in the input, or empty when it had to be copied into `data`.
  std::string_view in_input;
  // The main thread reads what it must copy out of the document while the workers re-encode, so
  // the time of this copy decides when the workers can start: it goes into huge pages, a few
  // faults instead of one for every 4 KiB.
  FilledBytes data;
  int width = 0;
  int height = 0;
  int components = 0;
  uint64_t stored = 0;  // the stream's encoded length now
  uint64_t weight = 0;  // memory it may take while it runs

  std::string_view Bytes() const { return in_input.empty() ? std::string_view(data) : in_input; }
};

struct Replacement {
  std::string jpeg;
  int width = 0;
  int height = 0;
};

bool IsName(QPDFObjectHandle obj, const char* name) {
  return obj.isName() && obj.getName() == name;
}

// The filter list as one name: "" for none, "/DCTDecode" or "/FlateDecode" when it is exactly
// that one, "?" for anything else.
std::string SoleFilter(QPDFObjectHandle filter) {
  if (filter.isNull()) return "";
  if (filter.isArray()) {
    if (filter.getArrayNItems() == 0) return "";
    if (filter.getArrayNItems() != 1) return "?";
    filter = filter.getArrayItem(0);
  }
  if (IsName(filter, "/DCTDecode") || IsName(filter, "/FlateDecode")) return filter.getName();
  return "?";
}

// The components of a colour space whose values are RGB or grey as they stand, or 0. Spot
// colours, palettes, CMYK, Lab and profiles of other sizes can't become RGB by decoding alone.
int PlainComponents(QPDFObjectHandle cs) {
  if (IsName(cs, "/DeviceRGB")) return 3;
  if (IsName(cs, "/DeviceGray")) return 1;
  if (!cs.isArray() || cs.getArrayNItems() != 2) return 0;
  QPDFObjectHandle family = cs.getArrayItem(0);
  if (IsName(family, "/CalRGB")) return 3;
  if (IsName(family, "/CalGray")) return 1;
  QPDFObjectHandle profile = cs.getArrayItem(1);
  if (IsName(family, "/ICCBased") && profile.isStream()) {
    QPDFObjectHandle n = profile.getDict().getKey("/N");
    if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) {
      return static_cast<int>(n.getIntValue());
    }
  }
  return 0;
}

int Dimension(QPDFObjectHandle v) {
  if (!v.isInteger() || v.getIntValue() <= 0 || v.getIntValue() > (int64_t{1} << 29)) return 0;
  return static_cast<int>(v.getIntValue());
}

// Streams that other images use as their soft mask or stencil mask: they are masks, not
// pictures, and must keep their grey samples and size.
std::set<QPDFObjGen> Masks(const std::vector<Found>& images) {
  std::set<QPDFObjGen> masks;
  for (auto [image, offset] : images) {
    for (const char* key : {"/SMask", "/Mask"}) {
      QPDFObjectHandle mask = image.getDict().getKey(key);
      if (mask.isStream()) masks.insert(mask.getObjGen());
    }
  }
  return masks;
}

// The first part of `recompress`: from the image's dictionary alone, the job for it (its data
// not yet read), or nothing when the image is left alone.
std::optional<Job> Plan(QPDFObjectHandle image, const std::set<QPDFObjGen>& masks) {
  QPDFObjectHandle dict = image.getDict();
  QPDFObjectHandle image_mask = dict.getKey("/ImageMask");
  if (image_mask.isBool() && image_mask.getBoolValue()) return std::nullopt;
  if (dict.hasKey("/SMask") || dict.hasKey("/Decode")) return std::nullopt;
  // A colour-key mask names exact sample values, which lossy coding and grey-to-RGB would break.
  if (dict.getKey("/Mask").isArray()) return std::nullopt;
  if (masks.contains(image.getObjGen())) return std::nullopt;
  Job job;
  job.width = Dimension(dict.getKey("/Width"));
  job.height = Dimension(dict.getKey("/Height"));
  if (job.width == 0 || job.height == 0) return std::nullopt;
  const uint64_t pixels = uint64_t(job.width) * uint64_t(job.height);
  const std::string filter = SoleFilter(dict.getKey("/Filter"));
  if (filter == "/DCTDecode") {
    job.components = PlainComponents(dict.getKey("/ColorSpace"));
    if (job.components == 0) return std::nullopt;
    // A colour transform named outside the JPEG data may disagree with what the decoder does.
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (parms.isDictionary() && parms.hasKey("/ColorTransform")) return std::nullopt;
    job.jpeg = true;
    job.weight = pixels * (4 + uint64_t(job.components));
    return job;
  }
  if (filter != "/FlateDecode" && filter != "") return std::nullopt;
  QPDFObjectHandle cs = dict.getKey("/ColorSpace");
  job.components = IsName(cs, "/DeviceRGB") ? 3 : IsName(cs, "/DeviceGray") ? 1 : 0;
  QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
  if (job.components == 0 || !bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
  if (pixels * uint64_t(job.components) > kMaxDecoded) return std::nullopt;
  job.weight = pixels * (4 + uint64_t(job.components));
  return job;
}

// Compares what passes with `expected`, keeping nothing.
class Matching final : public Pipeline {
 public:
  explicit Matching(std::string_view expected) : Pipeline("match", nullptr), rest_(expected) {}
  void write(unsigned char const* data, size_t length) override {
    same_ = same_ && length <= rest_.size() && std::memcmp(data, rest_.data(), length) == 0;
    if (same_) rest_.remove_prefix(length);
  }
  void finish() override {}
  bool Same() const { return same_ && rest_.empty(); }

 private:
  std::string_view rest_;
  bool same_ = true;
};

// A stream's stored bytes as they lie in the input, found after the first "stream" keyword past
// the object's offset and confirmed against what the library reads, so a picture need not be
// copied out of the document; empty when they are not there as they are (an encrypted file, a
// dictionary that says "stream" itself).
std::string_view StoredInInput(QPDFObjectHandle image, std::string_view bytes, uint64_t offset) {
  QPDFObjectHandle length = image.getDict().getKey("/Length");
  if (offset == 0 || offset >= bytes.size() || !length.isInteger() || length.getIntValue() <= 0) {
    return {};
  }
  size_t at = bytes.find("stream", offset);
  if (at == std::string_view::npos) return {};
  at += 6;
  if (bytes.substr(at, 2) == "\r\n") {
    at += 2;
  } else if (bytes.substr(at, 1) == "\n" || bytes.substr(at, 1) == "\r") {
    at += 1;
  }
  const uint64_t size = static_cast<uint64_t>(length.getIntValue());
  if (at > bytes.size() || size > bytes.size() - at) return {};
  const std::string_view stored = bytes.substr(at, size);
  Matching matching(stored);
  if (!image.pipeStreamData(&matching, nullptr, 0, qpdf_dl_none, true) || !matching.Same()) {
    return {};
  }
  return stored;
}

// The second part: the image's data read into the job (a stored JPEG left where it lies in
// `bytes` when it can be); false when it can't be. `offset` is the object's place in `bytes`, or
// 0 when it has none.
bool Load(QPDFObjectHandle image, std::string_view bytes, uint64_t offset, Job& job) {
  const uint64_t most = bytes.size();
  if (job.jpeg) {
    job.in_input = StoredInInput(image, bytes, offset);
    if (!job.in_input.empty()) {
      job.stored = job.in_input.size();
      return true;
    }
    // The stored bytes in one buffer sized from /Length; the library's own getter would collect
    // them in a growing string and copy that once more.
    QPDFObjectHandle length = image.getDict().getKey("/Length");
    if (length.isInteger() && length.getIntValue() > 0) {
      job.data.reserve(std::min<uint64_t>(most, uint64_t(length.getIntValue())));
    }
    Counting stored(&job.data, UINT64_MAX, UINT64_MAX);
    if (!image.pipeStreamData(&stored, nullptr, 0, qpdf_dl_none, true)) return false;
    job.stored = stored.total();
    return true;
  }
  Counting stored;
  if (!image.pipeStreamData(&stored, nullptr, 0, qpdf_dl_none, true)) return false;
  job.stored = stored.total();
  const uint64_t needed = uint64_t(job.width) * uint64_t(job.height) * uint64_t(job.components);
  job.data.reserve(needed);
  Counting decoded(&job.data, needed);
  bool filtered = false;
  try {
    if (!image.pipeStreamData(&decoded, &filtered, 0, qpdf_dl_generalized, true)) return false;
  } catch (const Counting::TooLong&) {
    return false;
  }
  const bool has_filter = !SoleFilter(image.getDict().getKey("/Filter")).empty();
  return (filtered || !has_filter) && job.data.size() >= needed;
}

// A stored JPEG fitted and encoded again a row at a time, so it is never held decoded whole.
// PDF viewers draw JPEG data as stored: the rows stay as stored, whatever the EXIF orientation.
std::optional<Replacement> ReencodeJPEG(const Job& job, const Preset& preset) {
  const std::string_view data = job.Bytes();
  if (internal::JPEGComponents(data) != job.components) return std::nullopt;
  Replacement made;
  internal::JPEGWriter writer;
  auto begin = [&](int w, int h) {
    made.width = w;
    made.height = h;
    return writer.Start(w, h, preset.JPEGQuality).has_value();
  };
  auto row = [&](const uint8_t* pixels) { return writer.Write(pixels); };
  if (!imaging::DecodeJPEGRows(data, preset.MaxEdge, begin, row)) return std::nullopt;
  Result<std::string> jpeg = writer.Finish();
  if (!jpeg || jpeg->size() >= job.stored) return std::nullopt;
  made.jpeg = std::move(*jpeg);
  return made;
}

// The other half of `recompress`: decode, fit, encode; nothing when the result isn't smaller.
std::optional<Replacement> Reencode(const Job& job, const Preset& preset) {
  if (job.jpeg) return ReencodeJPEG(job, preset);
  const std::string_view data = job.data;
  imaging::Image picture = imaging::Image::Make(job.width, job.height);
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  uint8_t* out = picture.pix.data();
  const size_t pixels = size_t(job.width) * size_t(job.height);
  for (size_t i = 0; i < pixels; ++i, out += 4) {
    if (job.components == 1) {
      out[0] = out[1] = out[2] = *in++;
    } else {
      out[0] = *in++;
      out[1] = *in++;
      out[2] = *in++;
    }
    out[3] = 0xFF;
  }
  picture = imaging::Fit(std::move(picture), preset.MaxEdge);
  // PDF image samples carry no alpha, so flattening onto white would change nothing.
  Result<std::string> jpeg = internal::EncodeJPEG(picture, preset.JPEGQuality);
  if (!jpeg || jpeg->size() >= job.stored) return std::nullopt;
  return Replacement{std::move(*jpeg), picture.width, picture.height};
}

// Runs jobs on the shared CPU pool while this thread takes the next ones out of the document,
// keeping the decoded data in flight within kMemoryBudget. Only a job for each that can run
// is read ahead: pictures read sooner would wait in memory for nothing.
class Workers {
 public:
  Workers(const Watch& watch, const Preset& preset)
      : watch_(watch), preset_(preset), most_pending_(2 * CPUPool::Shared().Limit()) {}
  ~Workers() { Finish(); }

  // Waits for room for a job's memory, then holds it until the job is done or Release; false
  // when the context ended meanwhile.
  bool Reserve(uint64_t weight) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] {
      return watch_.Done() ||
             (pending_ < most_pending_ && (in_use_ == 0 || in_use_ + weight <= kMemoryBudget));
    });
    if (watch_.Done()) return false;
    in_use_ += weight;
    return true;
  }
  void Release(uint64_t weight) {
    std::lock_guard lock(mu_);
    in_use_ -= weight;
    changed_.notify_all();
  }
  void Add(Job job) {
    {
      std::lock_guard lock(mu_);
      ++pending_;
    }
    CPUPool::Shared().Submit(
        [this, job = std::make_shared<Job>(std::move(job))] { Work(std::move(*job)); });
  }
  // Waits for every job and gives the replacements by candidate index.
  std::map<size_t, Replacement> Finish() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return pending_ == 0; });
    return std::move(done_);
  }

 private:
  void Work(Job job) {
    std::optional<Replacement> made;
    if (!watch_.Done()) {
      try {
        made = Reencode(job, preset_);
      } catch (const std::exception&) {
        // Out of memory for this one image: it stays as it is.
      }
    }
    std::lock_guard lock(mu_);
    if (made) done_.emplace(job.index, std::move(*made));
    in_use_ -= job.weight;
    --pending_;
    changed_.notify_all();
  }

  const Watch& watch_;
  const Preset& preset_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<size_t, Replacement> done_;
  uint64_t in_use_ = 0;
  size_t pending_ = 0;
  const size_t most_pending_;
};

void Replace(QPDFObjectHandle image, Replacement& r) {
  QPDFObjectHandle dict = image.getDict();
  dict.replaceKey("/Width", QPDFObjectHandle::newInteger(r.width));
  dict.replaceKey("/Height", QPDFObjectHandle::newInteger(r.height));
  dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
  dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
  dict.removeKey("/Name");
  // Sets /Filter, drops /DecodeParms; the writer sets /Length.
  image.replaceStreamData(r.jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                          QPDFObjectHandle::newNull());
}

std::string_view View(const Buffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.getBuffer()), buffer.getSize()};
}

// Streams with the same dictionary and the same stored bytes become one object; the writer then
// leaves out the copies, and every object nobody refers to.
void DropDuplicates(const Watch& watch, QPDF& pdf) {
  std::vector<QPDFObjectHandle> objects = pdf.getAllObjects();
  // Candidates by a key of dictionary text, length and hash; equal bytes are then confirmed.
  std::map<std::tuple<std::string, size_t, size_t>, std::vector<QPDFObjectHandle>> seen;
  std::map<QPDFObjGen, QPDFObjectHandle> same;
  for (QPDFObjectHandle obj : objects) {
    if (!obj.isStream()) continue;
    watch.Check();
    QPDFObjectHandle dict = obj.getDict().shallowCopy();
    if (IsName(dict.getKey("/Type"), "/XRef") || IsName(dict.getKey("/Type"), "/ObjStm")) continue;
    dict.removeKey("/Length");
    std::shared_ptr<Buffer> raw = obj.getRawStreamData();
    const std::string_view data = View(*raw);
    auto& group = seen[{dict.unparse(), data.size(), std::hash<std::string_view>{}(data)}];
    bool merged = false;
    for (QPDFObjectHandle& first : group) {
      if (View(*first.getRawStreamData()) == data) {
        same.emplace(obj.getObjGen(), first);
        merged = true;
        break;
      }
    }
    if (!merged) group.push_back(obj);
  }
  if (same.empty()) return;

  // Every reference to a copy, at any depth inside any object, goes to the first one instead.
  objects.push_back(pdf.getTrailer());
  for (QPDFObjectHandle obj : objects) {
    watch.Check();
    std::vector<QPDFObjectHandle> stack{obj.isStream() ? obj.getDict() : obj};
    while (!stack.empty()) {
      QPDFObjectHandle node = stack.back();
      stack.pop_back();
      auto visit = [&](QPDFObjectHandle child, auto&& put) {
        if (child.isIndirect()) {
          if (auto it = same.find(child.getObjGen()); it != same.end()) put(it->second);
        } else if (child.isArray() || child.isDictionary()) {
          stack.push_back(child);
        }
      };
      if (node.isArray()) {
        const int n = node.getArrayNItems();
        for (int i = 0; i < n; ++i) {
          visit(node.getArrayItem(i), [&](QPDFObjectHandle to) { node.setArrayItem(i, to); });
        }
      } else if (node.isDictionary()) {
        for (const std::string& key : node.getKeys()) {
          visit(node.getKey(key), [&](QPDFObjectHandle to) { node.replaceKey(key, to); });
        }
      }
    }
  }
}

}  // namespace

Result<Compressed> Compress(const Context& ctx, std::string_view bytes, const Preset& preset) {
  Watch watch(ctx);
  auto doc = internal::Read(watch, bytes);
  if (!doc) return Fail(Errorf("reading PDF: {}", doc.error()));
  QPDF& pdf = **doc;
  if (auto valid = internal::Check(watch, pdf); !valid) {
    return Fail(Errorf("validating PDF: {}", valid.error()));
  }

  auto images = internal::Step(watch, [&] {
    std::vector<Found> found;
    for (const auto& [og, entry] : pdf.getXRefTable()) {
      if (entry.getType() != 1 && entry.getType() != 2) continue;
      QPDFObjectHandle obj = pdf.getObject(og);
      if (obj.isStream() && IsName(obj.getDict().getKey("/Subtype"), "/Image")) {
        const qpdf_offset_t offset = entry.getType() == 1 ? entry.getOffset() : 0;
        found.push_back({obj, static_cast<uint64_t>(std::max<qpdf_offset_t>(0, offset))});
      }
    }
    return found;
  });
  if (!images) return Fail(images.error());

  std::map<size_t, Replacement> replacements;
  auto reencoded = internal::Step(watch, [&] {
    const std::set<QPDFObjGen> masks = Masks(*images);
    Workers workers(watch, preset);
    for (size_t i = 0; i < images->size(); ++i) {
      watch.Check();
      auto [image, offset] = (*images)[i];
      std::optional<Job> job;
      bool loaded = false;
      try {
        job = Plan(image, masks);
        if (!job) continue;
        job->index = i;
        if (!workers.Reserve(job->weight)) break;
        loaded = Load(image, bytes, offset, *job);
      } catch (const internal::Stopped&) {
        throw;
      } catch (const std::exception&) {
        // A damaged image stays as it is.
      }
      if (loaded) {
        workers.Add(std::move(*job));
      } else if (job) {
        workers.Release(job->weight);
      }
    }
    replacements = workers.Finish();
    watch.Check();
    for (auto& [index, replacement] : replacements) Replace((*images)[index].image, replacement);
  });
  if (!reencoded) return Fail(reencoded.error());

  if (auto optimized = internal::Step(watch, [&] { DropDuplicates(watch, pdf); }); !optimized) {
    return Fail(Errorf("optimizing: {}", optimized.error()));
  }
  Result<std::string> out = internal::Write(watch, pdf, internal::Layout::kCompact);
  if (!out) return Fail(Errorf("writing PDF: {}", out.error()));
  const int count = static_cast<int>(replacements.size());
  if (out->size() >= bytes.size()) return Compressed{std::string(bytes), count};
  // Re-encoding touches images only, so the pages' contents decode as they did when read.
  internal::ContentCheck check(watch, bytes.size());
  auto decodes = check.Decodes(pdf);
  if (!decodes) return Fail(decodes.error());
  if (auto checked = check.Verify(pdf, *out, *decodes); !checked) {
    return Fail(checked.error());
  }
  return Compressed{std::move(*out), count};
}

}  // namespace tovik::pdfops
