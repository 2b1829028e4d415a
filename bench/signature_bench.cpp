// What checking a signed image costs before an update: its minisign signature read from the
// file beside it and verified with libsodium against the trusted keys, for both of minisign's
// algorithms, beside the SHA-256 the program works out of every image as well.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "engine/update_image.h"
#include "image/image_signature.h"
#include "tests/support/image_file.h"
#include "tests/support/signing_key.h"

namespace virlok {
namespace {

namespace fs = std::filesystem;

// An image signed with a key made for the run, in a folder of its own, removed with it.
class SignedImage {
public:
    explicit SignedImage(bool prehashed)
        : folder_(fs::temp_directory_path() /
                  ("virlok-signature-bench-" + std::to_string(prehashed))) {
        fs::create_directories(folder_);
        test::writeBytes(path(), bytes);
        key.sign(path(), test::ManifestOf109, prehashed);
    }
    ~SignedImage() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    SignedImage(const SignedImage&) = delete;
    SignedImage& operator=(const SignedImage&) = delete;

    std::string path() const { return (folder_ / "firmware.bin").string(); }

    std::vector<std::uint8_t> bytes = test::notPlaceholderImage();
    test::SigningKey key;

private:
    fs::path folder_;
};

void BM_VerifySignedImage(benchmark::State& state) {
    const bool prehashed = state.range(0) != 0;
    const SignedImage image(prehashed);
    const TrustSources trust = image.key.trustedAlone();
    for (auto _ : state) {
        const SignatureVerdict verdict =
            checkImageSignature(image.path(), image.bytes, trust, false);
        if (verdict.refusal) {
            state.SkipWithError(verdict.refusal->reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(verdict);
    }
}
BENCHMARK(BM_VerifySignedImage)
    ->ArgName("prehashed")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);

void BM_Sha256OfImage(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = test::notPlaceholderImage();
    for (auto _ : state) {
        benchmark::DoNotOptimize(sha256Hex(bytes));
    }
}
BENCHMARK(BM_Sha256OfImage)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace virlok
