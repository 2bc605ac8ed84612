// Runs a fuzz target's LLVMFuzzerTestOneInput over files and folders of inputs, for builds
// without libFuzzer (g++): the seed corpora then replay as plain regression inputs.
//   master_readers_fuzz fuzz/corpus/master_readers_fuzz [more files or folders]
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::size_t runs = 0;
  auto run = [&](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    ++runs;
  };
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      for (const auto& e : std::filesystem::recursive_directory_iterator(arg))
        if (e.is_regular_file()) run(e.path());
    } else if (std::filesystem::is_regular_file(arg)) {
      run(arg);
    }
  }
  std::printf("%s: %zu inputs, no failures\n", argv[0], runs);
  return 0;
}
