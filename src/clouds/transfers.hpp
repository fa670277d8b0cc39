// Files to and from the clouds: upload chunks read from the file as they are sent, downloads
// placed without ever leaving a half-written file under the shelf's name, and progress in percent.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/http_client.hpp"
#include "base/result.hpp"
#include "clouds/adapter.hpp"

namespace tovik::clouds {

// done * 100 / total in whole percent; 100 when the total is 0 or less.
int percent(int64_t done, int64_t total);
void report(const std::function<void(int)>& fn, int value);

// `size` bytes at `offset` of a file of `total` bytes, and their body, which reads them from the
// file as they are sent (afresh for each attempt): no chunk is copied into memory first.
struct Chunk {
  int64_t offset = 0;
  int64_t size = 0;
  int64_t total = 0;
  http::BodyFactory body;
};
using ChunkSender = std::function<Result<void>(const Chunk& chunk)>;

// Gives the file to `send` chunk by chunk from its start, each `chunk_size` bytes but the last;
// an empty file is one chunk of no bytes. A file that ends before its size fails the read.
Result<void> chunks(const LocalFile& file, int64_t chunk_size, const ChunkSender& send);

// Stores what `read` gives as the file `dest`: written to a hidden temporary in its folder, then
// renamed over it. Its folders are made as needed; none is followed if it is a link, and a link in
// the file's place is replaced, never written through. A failure leaves an earlier file of that
// name as it was.
Result<void> writeDownload(const Destination& dest, const http::ReadFunc& read);

// A 2xx reply's body stored as `dest` with writeDownload; any other status an
// http::StatusError named `op`.
Result<void> saveReply(http::Reply& resp, const std::string& op, const Destination& dest);

}  // namespace tovik::clouds
