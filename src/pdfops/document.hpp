// The qpdf plumbing every operation shares: reading from memory with recovery, our validation,
// writing to memory, cancellation inside the library's long steps, and library exceptions
// turned into errors. Not for other modules.
#pragma once

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <qpdf/QPDF.hh>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"

class QPDFAcroFormDocumentHelper;

namespace tovik::pdfops::internal {

// Thrown from inside library calls once the watched context has ended.
struct Stopped : std::exception {
  const char* what() const noexcept override { return "stopped"; }
};

// Watches a context cheaply enough to be asked on every read and write of the library.
class Watch {
 public:
  explicit Watch(const Context& ctx)
      : ctx_(ctx), registration_(ctx.OnDone([this] { done_.store(true); })) {}
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  bool Done() const { return done_.load(std::memory_order_relaxed); }
  // Throws Stopped once the context has ended.
  void Check() const {
    if (Done()) throw Stopped();
  }
  std::optional<Error> Err() const { return ctx_.Err(); }

 private:
  const Context& ctx_;
  std::atomic<bool> done_{false};
  Context::Registration registration_;
};

// The text of a library exception.
Error LibraryError(const std::exception& e);

template <typename T>
struct StepResult {
  using type = Result<T>;
};
template <typename T>
struct StepResult<Result<T>> {
  using type = Result<T>;
};

// Runs a step that uses the library (a step may itself answer a Result). Exceptions become
// errors, and once the context has ended its error is the answer: qpdf turns some exceptions
// into warnings, so a step that was stopped may seem to have finished.
template <typename F>
auto Step(const Watch& watch, F&& step) -> typename StepResult<std::invoke_result_t<F>>::type {
  using T = std::invoke_result_t<F>;
  try {
    if constexpr (std::is_void_v<T>) {
      step();
      if (auto err = watch.Err()) return Fail(*err);
      return {};
    } else {
      T value = step();
      if (auto err = watch.Err()) return Fail(*err);
      return value;
    }
  } catch (const std::exception& e) {
    if (auto err = watch.Err()) return Fail(*err);
    return Fail(LibraryError(e));
  }
}

// A qpdf document that warns nobody (its warnings would go to standard error).
std::unique_ptr<QPDF> NewDocument();

// Reads a document (with recovery of damaged files) from bytes that must outlive it.
Result<std::unique_ptr<QPDF>> Read(const Watch& watch, std::string_view bytes);

// Our validation: a catalog with a page tree that can be walked (no loops, bounded depth, page
// tree nodes that are dictionaries, pages whose contents are streams).
Result<void> Check(const Watch& watch, QPDF& pdf);

// A document whose pages can be copied into another: read, passing Check, with pages, and
// shallow enough for the library's copy; nullptr when it is not. Inside a Step when it throws.
std::unique_ptr<QPDF> ReadPagesToCopy(const Watch& watch, std::string_view bytes);
// Pages of several documents added at the end of one, each showing as it did: the fields of the
// documents' forms (with their values) join the new document's form, and their optional content
// (which layers are hidden) joins its optional content. Every document read from must stay open
// until `to` is written. Runs inside a Step.
class PageJoiner {
 public:
  explicit PageJoiner(QPDF& to);
  ~PageJoiner();
  PageJoiner(const PageJoiner&) = delete;
  PageJoiner& operator=(const PageJoiner&) = delete;

  // Adds every page of `from`.
  void Append(const Watch& watch, QPDF& from);
  // Writes what the documents' forms and optional content need in `to`'s catalog.
  void Finish();

 private:
  void AppendOptionalContent(QPDF& from);

  QPDF& to_;
  std::unique_ptr<QPDFAcroFormDocumentHelper> to_form_;  // once a document with a form came
  bool need_appearances_ = false;
  // The layers of every document, the states and order of their default views, joined.
  std::vector<QPDFObjectHandle> groups_, on_, off_, order_, radio_groups_, locked_;
};

enum class Layout {
  kAsRead,   // object streams as the input had them
  kCompact,  // object streams and a cross-reference stream
};

// The document as PDF bytes. Filtered streams are written as they are stored and unfiltered ones
// compressed, so writing never decodes what a hostile file may have packed.
Result<std::string> Write(const Watch& watch, QPDF& pdf, Layout layout);

// The result check of one operation. Page contents are decoded to see that they still decode
// after writing: each distinct content stream once (a stream the output holds unchanged is not
// decoded again), and all of them together within a bound that grows with the input's size, so a
// document listing one huge stream on every page costs what it holds.
class ContentCheck {
 public:
  ContentCheck(const Watch& watch, size_t input_bytes);

  // For each page in order, whether all of its content streams decode (each within a bound).
  Result<std::vector<bool>> Decodes(QPDF& pdf);
  // Reads written bytes again: they must read without warnings that `input` did not give too,
  // pass Check, and hold exactly the pages of `decodes`, each of whose contents decode where it
  // says so. Fails with ErrResultCheck, naming the cause.
  Result<void> Verify(QPDF& input, std::string_view out, const std::vector<bool>& decodes);

 private:
  // Pages whose entry in `needed` is false are not decoded (and reported false).
  Result<std::vector<bool>> DecodePages(QPDF& pdf, const std::vector<bool>* needed);
  bool StreamDecodes(QPDFObjectHandle stream);
  bool PageDecodes(QPDFObjectHandle page);

  const Watch& watch_;
  uint64_t bound_ = 0, left_ = 0;           // decoded bytes allowed in all, and what remains
  std::set<std::string> decoded_;           // stored bytes and filters of streams that decoded
  std::map<QPDFObjGen, bool> in_document_;  // the current document's streams already tried
};

}  // namespace tovik::pdfops::internal
