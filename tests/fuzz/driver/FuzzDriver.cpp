// A small stand-in for libFuzzer's driver, so the fuzz targets run as ordinary tests under the
// regular (GCC) build. It replays every file of the corpus folders given on the command line, then
// feeds a bounded number of inputs mutated from them with a fixed seed, so a run is repeatable.
// Options understood: -runs=N (mutated inputs, default 10000), -max_len=N (default 4096),
// -seed=N. Other libFuzzer options are accepted and ignored.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> ReadWhole(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Mutate(std::vector<uint8_t>& d, std::mt19937_64& rng, size_t maxLen) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    switch (rng() % 7) {
      case 0:  // flip one bit
        if (!d.empty()) d[rng() % d.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
        break;
      case 1:  // set a byte to an interesting value
        if (!d.empty()) {
          static const uint8_t kVals[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0xFE, 0x20, 0x0D, 0x0A};
          d[rng() % d.size()] = kVals[rng() % sizeof kVals];
        }
        break;
      case 2:  // insert random bytes
        if (d.size() < maxLen) {
          size_t at = d.empty() ? 0 : rng() % (d.size() + 1);
          size_t n = 1 + rng() % 8;
          for (size_t k = 0; k < n && d.size() < maxLen; ++k)
            d.insert(d.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
        }
        break;
      case 3:  // erase a run
        if (!d.empty()) {
          size_t at = rng() % d.size();
          size_t n = 1 + rng() % std::min<size_t>(16, d.size() - at);
          d.erase(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
        }
        break;
      case 4:  // truncate
        if (!d.empty()) d.resize(rng() % d.size());
        break;
      case 5:  // overwrite a little-endian 16- or 32-bit field with an extreme value
        if (d.size() >= 4) {
          size_t at = rng() % (d.size() - 3);
          uint32_t v = (rng() & 1) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng() % 0x10000);
          for (int k = 0; k < ((rng() & 1) ? 2 : 4); ++k) d[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        break;
      default:  // duplicate a run
        if (!d.empty() && d.size() < maxLen) {
          size_t at = rng() % d.size();
          size_t n = 1 + rng() % std::min<size_t>(32, d.size() - at);
          std::vector<uint8_t> run(d.begin() + static_cast<long>(at), d.begin() + static_cast<long>(at + n));
          d.insert(d.begin() + static_cast<long>(rng() % (d.size() + 1)), run.begin(), run.end());
          if (d.size() > maxLen) d.resize(maxLen);
        }
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  long runs = 10000;
  size_t maxLen = 4096;
  uint64_t seed = 12345;
  std::vector<std::vector<uint8_t>> corpus;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strncmp(a, "-runs=", 6) == 0) runs = std::atol(a + 6);
    else if (std::strncmp(a, "-max_len=", 9) == 0) maxLen = static_cast<size_t>(std::atol(a + 9));
    else if (std::strncmp(a, "-seed=", 6) == 0) seed = std::strtoull(a + 6, nullptr, 10);
    else if (a[0] == '-') continue;
    else {
      std::filesystem::path p(a);
      std::error_code ec;
      if (std::filesystem::is_directory(p, ec)) {
        for (auto& e : std::filesystem::directory_iterator(p, ec))
          if (e.is_regular_file()) corpus.push_back(ReadWhole(e.path()));
      } else if (std::filesystem::is_regular_file(p, ec)) {
        corpus.push_back(ReadWhole(p));
      }
    }
  }
  for (auto& c : corpus) LLVMFuzzerTestOneInput(c.data(), c.size());
  if (corpus.empty()) corpus.emplace_back();
  std::mt19937_64 rng(seed);
  for (long r = 0; r < runs; ++r) {
    std::vector<uint8_t> d = corpus[rng() % corpus.size()];
    Mutate(d, rng, maxLen);
    LLVMFuzzerTestOneInput(d.data(), d.size());
  }
  std::printf("fuzz: %zu corpus inputs, %ld mutated inputs, clean\n", corpus.size(), runs);
  return 0;
}
