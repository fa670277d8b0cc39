// Time of one page request through the router: the look-up among a full channel table plus the
// handler decoding its arguments (a stored-file record and a text), in nanoseconds per call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "domain/records.hpp"
#include "ipc/router.hpp"

namespace tovik {
namespace {

void BM_DispatchRenameCall(benchmark::State& state) {
  ipc::Router router;
  // As many channels as the service registers, so the look-up works on a realistic table.
  for (int i = 0; i < 142; ++i) {
    router.Handle("channel-" + std::to_string(i),
                  [](const Context&, const ipc::Call&) -> Result<json::Value> { return nullptr; });
  }
  router.Handle("rename-file", [](const Context&, const ipc::Call& call) -> Result<json::Value> {
    domain::StoredFile file;
    std::string name;
    std::vector<Error> errs;
    if (auto r = call.Arg(0, file); !r) errs.push_back(r.error());
    if (auto r = call.Arg(1, name); !r) errs.push_back(r.error());
    if (auto err = Join(std::move(errs))) return Fail(*err);
    benchmark::DoNotOptimize(file);
    benchmark::DoNotOptimize(name);
    return nullptr;
  });

  const ipc::Call call{
      "rename-file",
      "drop",
      {R"({"name":"IMG_2041.jpg","path":"storage/Tovik/IMG_2041.jpg","size":2483112,)"
       R"("width":4032,"height":3024,"folder":"Tovik","createdAt":1765766779,)"
       R"("thumbnailPath":".thumbnails/3f9a1c0d2b7e4a55.png"})",
       R"("Holiday 2041.jpg")"}};
  const Context ctx = Context::Background();
  for (auto _ : state) {
    auto result = router.Dispatch(ctx, call);
    if (!result) state.SkipWithError(result.error().Message().c_str());
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_DispatchRenameCall)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tovik
