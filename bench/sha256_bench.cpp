// SHA-256 as the download hashes: EVP updates of the pieces libcurl hands over (16 KiB).
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

namespace {

// Hashes one 16 MiB buffer per iteration, from init to final, in pieces of the size the
// registration passes in; buffer and context are set up outside the timed loop.
void sha256Pieces(benchmark::State& state) {
  const size_t piece = static_cast<size_t>(state.range(0));
  const size_t total = 16u << 20;  // one capped download
  const std::string data(total, '\x5a');
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    // The last piece is not shortened, so the piece size must be nonzero and divide the total:
    // 16384 gives 1024 updates.
    for (size_t off = 0; off < total; off += piece) EVP_DigestUpdate(ctx.get(), data.data() + off, piece);
    EVP_DigestFinal_ex(ctx.get(), digest, &len);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(total));
}
BENCHMARK(sha256Pieces)->Arg(16384)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
