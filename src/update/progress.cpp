/*
 * Counts and hashes a download's chunks as they arrive and reports how far it has got. Write feeds
 * one running SHA-512 state and calls Report unless its last report is under 100 ms old. Digest
 * finalises that state, so it comes after the last Write.
 */
#include "update/progress.hpp"

#include <openssl/evp.h>

namespace tovik::update {

int64_t Percent(int64_t n, int64_t total) {
  if (total <= 0) return 0;
  if (n >= total) return 100;
  // n < total, so the product needs at most 70 bits.
  __extension__ using Wide = __int128;
  // Adding half of `total` before dividing rounds half up: 1 of 200 gives (100 + 100) / 200 = 1,
  // while 1 of 201 gives 200 / 201 = 0.
  return static_cast<int64_t>((Wide(n) * 100 + total / 2) / total);
}

struct progressWriter::Hash {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

progressWriter::progressWriter(int64_t total, ProgressFunc report, std::shared_ptr<Clock> clock)
    : h_(std::make_unique<Hash>()),
      total_(total),
      report_(std::move(report)),
      clock_(std::move(clock)),
      start_(clock_->Now()) {
  EVP_DigestInit_ex(h_->ctx.get(), EVP_sha512(), nullptr);
}

progressWriter::~progressWriter() = default;

void progressWriter::Write(std::string_view chunk) {
  EVP_DigestUpdate(h_->ctx.get(), chunk.data(), chunk.size());
  n_ += static_cast<int64_t>(chunk.size());
  const TimePoint t = clock_->Now();
  if (last_ && t - *last_ < std::chrono::milliseconds(100)) return;
  last_ = t;
  Report();
}

void progressWriter::Report() {
  if (!report_) return;
  double seconds = std::chrono::duration<double>(clock_->Now() - start_).count();
  report_(Progress{
      .percent = Percent(n_, total_),
      .transferred = n_,
      .total = total_,
      .bytesPerSecond = seconds > 0 ? static_cast<int64_t>(static_cast<double>(n_) / seconds) : 0,
  });
}

std::string progressWriter::Digest() {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  EVP_DigestFinal_ex(h_->ctx.get(), reinterpret_cast<unsigned char*>(digest.data()), &len);
  digest.resize(len);
  return digest;
}

}  // namespace tovik::update
