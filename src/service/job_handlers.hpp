// Artifact jobs: a zip, one PDF made of images and PDFs, a merged PDF, a compressed copy of each
// PDF, a merged and compressed PDF.
#pragma once

#include "ipc/router.hpp"
#include "service/adapters.hpp"
#include "service/service.hpp"

namespace tovik::service {

class JobHandlers {
 public:
  explicit JobHandlers(Service& s) : s_(s), d_(s.deps()) {}
  void Register(ipc::Router& router);

 private:
  Answer zipFiles(const Context& ctx, const ipc::Call& call);
  Answer createPdfFromFiles(const Context& ctx, const ipc::Call& call);
  Answer mergePdfs(const Context& ctx, const ipc::Call& call);
  Answer compressEachPdf(const Context& ctx, const ipc::Call& call);
  Answer mergeAndCompressPdfs(const Context& ctx, const ipc::Call& call);

  Service& s_;
  const Deps& d_;
};

}  // namespace tovik::service
