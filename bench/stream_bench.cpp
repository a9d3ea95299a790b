// Block transfers through the engine's stream layer: 4 KB pages read and written at random
// positions of a 4 MB file, plain and with the table cipher, and the cipher alone. The plain read
// is the floor every table, index and memo access pays (one positioned system call plus the check
// for another handle's lock on the range).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchFixtures.h"
#include "engine/storage/VmxCrypt.h"
#include "engine/storage/VmxStream.h"
#include "framework/os/System.h"

namespace {

constexpr Word kPage = 4096;
constexpr int kPages = 1024;

struct StreamFile {
  StreamFile() : Stream(&Fs) {
    Dir = GetTempPath() + "stream_bench_" + std::to_string(GetCurrentProcessId());
    std::filesystem::create_directories(Dir);
    Fs.SetBaseDir(Dir);
    Stream.CreateNew("bench.dat", 66, 15);
    std::vector<Byte> page(kPage, 0x5A);
    for (int i = 0; i < kPages; ++i) Stream.WriteAt(Int64(i) * kPage, kPage, 0, page.data());
  }
  ~StreamFile() {
    Stream.CloseFile();
    std::filesystem::remove_all(Dir);
  }
  std::string Dir;
  TqzOSFileSystem Fs;
  TVmxLowFile Stream;
};

void Transfer(benchmark::State& state, bool write, Cardinal key) {
  StreamFile f;
  std::vector<Byte> page(kPage, 0x33);
  std::mt19937 rng(1);
  for (auto _ : state) {
    const Int64 pos = Int64(rng() % kPages) * kPage;
    const SmallInt r = write ? f.Stream.WriteAt(pos, kPage, key, page.data())
                             : f.Stream.ReadAt(pos, kPage, key, page.data());
    if (r != 0) state.SkipWithError("transfer failed");
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}

void BM_ReadPlain(benchmark::State& s) { Transfer(s, false, 0); }
void BM_ReadCipher(benchmark::State& s) { Transfer(s, false, 0x12345678); }
void BM_WritePlain(benchmark::State& s) { Transfer(s, true, 0); }
void BM_WriteCipher(benchmark::State& s) { Transfer(s, true, 0x12345678); }

void BM_CipherOnly(benchmark::State& state) {
  std::vector<Byte> page(kPage, 0x33);
  for (auto _ : state) {
    EncryptBuffer(page.data(), kPage, 0x12345678);
    benchmark::DoNotOptimize(page.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kPage);
}

BENCHMARK(BM_ReadPlain);
BENCHMARK(BM_ReadCipher);
BENCHMARK(BM_WritePlain);
BENCHMARK(BM_WriteCipher);
BENCHMARK(BM_CipherOnly);

}  // namespace

INOUT_BENCHMARK_MAIN();
