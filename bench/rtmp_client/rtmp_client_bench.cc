// A "_result" reply of n null values handed to the invoke handler, as a hostile or careless
// server may send it: the figure per value stays flat from 30 000 to a million values.
#include <benchmark/benchmark.h>

#include <string>

#include "media_core/rtmp_client/rtmp_client.h"

namespace {

std::string ResultWithNulls(size_t nulls) {
  std::string body("\x02\x00\x07_result", 10);
  body += std::string("\x00\x3f\xf0\x00\x00\x00\x00\x00\x00", 9);  // transaction 1
  body += std::string(nulls, '\x05');
  return body;
}

void BM_InvokeResultWithNulls(benchmark::State& state) {
  const std::string body = ResultWithNulls(static_cast<size_t>(state.range(0)));
  RtmpClient* r = RTMP_NewClient();
  RTMP_ResetClient(r);
  for (auto _ : state) {
    r->method_calls.push_back({"publish", 1});
    r->stream_started = 0;
    HandleInvoke(r, body.data(), static_cast<uint32_t>(body.size()));
    if (r->stream_started != 1) state.SkipWithError("the reply was not decoded");
  }
  RTMP_Free(r);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InvokeResultWithNulls)
    ->Arg(30000)
    ->Arg(120000)
    ->Arg(250000)
    ->Arg(1048000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
