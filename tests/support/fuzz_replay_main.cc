// Replay driver for the fuzz targets outside the clang fuzz build: feeds every file of the seed
// folders given on the command line, then a fixed number of mutations of them (byte flips,
// truncations, insertions), to LLVMFuzzerTestOneInput. A crash or sanitizer report fails the test.
// QX_FUZZ_SEED replays another mutation sequence; the seed in use is printed.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

void CollectFiles(const std::string& path, std::vector<std::string>* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return;
  if (S_ISREG(st.st_mode)) {
    out->push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    CollectFiles(path + "/" + name, out);
  }
  closedir(dir);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Run(const std::vector<uint8_t>& input) {
  // A copy of exactly the input's size, so a read past the end is caught by AddressSanitizer.
  std::vector<uint8_t> exact(input);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

std::vector<uint8_t> Mutate(std::vector<uint8_t> in, std::mt19937* rng) {
  std::uniform_int_distribution<int> kind(0, 4);
  std::uniform_int_distribution<int> byte(0, 255);
  int steps = 1 + static_cast<int>((*rng)() % 4);
  for (int s = 0; s < steps; ++s) {
    size_t size = in.size();
    size_t pos = size == 0 ? 0 : (*rng)() % size;
    switch (kind(*rng)) {
      case 0:
        if (size > 0) in[pos] ^= static_cast<uint8_t>(1u << ((*rng)() % 8));
        break;
      case 1:
        if (size > 0) in[pos] = static_cast<uint8_t>(byte(*rng));
        break;
      case 2:
        in.resize(pos);
        break;
      case 3:
        in.insert(in.begin() + static_cast<long>(pos), 1 + (*rng)() % 8,
                  static_cast<uint8_t>(byte(*rng)));
        break;
      default:
        if (size > 0) in[pos] = (*rng)() % 2 ? 0xFF : 0x00;
        break;
    }
  }
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) CollectFiles(argv[i], &files);
  std::vector<std::vector<uint8_t>> seeds;
  for (const auto& f : files) seeds.push_back(ReadFile(f));
  seeds.push_back({});
  for (const auto& s : seeds) Run(s);

  unsigned seed = 1;
  if (const char* env = std::getenv("QX_FUZZ_SEED"))
    seed = static_cast<unsigned>(std::strtoul(env, nullptr, 10));
  int rounds = 20000;
  if (const char* env = std::getenv("QX_FUZZ_ROUNDS")) rounds = std::atoi(env);
  std::printf("fuzz replay: %zu seed files, %d mutations, QX_FUZZ_SEED=%u\n", files.size(), rounds,
              seed);
  std::mt19937 rng(seed);
  for (int i = 0; i < rounds; ++i) Run(Mutate(seeds[rng() % seeds.size()], &rng));
  std::printf("fuzz replay: done\n");
  return 0;
}
