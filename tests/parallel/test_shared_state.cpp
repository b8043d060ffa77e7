// The process-wide tables that documents on several threads share: the
// resampler and image-format registries and the translations.
// Each is used from worker threads while another thread changes what may
// still change; the ThreadSanitizer build checks the access.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "app/lang_utils.h"
#include "raster/vexa.h"
#include "raster/vexa_fmt_bmp.h"

using namespace vexa;

namespace {

template <typename F> void OnThreads(int n, F work) {
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back(work, k);
    for (auto &t : threads)
        t.join();
}

} // namespace

TEST(SharedRegistries, LookupsWhileRegistering) {
    const int32_t bilinear = GetResamplerIdByName("Bilinear");
    ASSERT_GT(bilinear, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) {
            RegisterResampler(GetResampler(bilinear), "Shared test " + std::to_string(i));
            RegisterImageFormatClass("tst" + std::string(1, char('a' + i)),
                                     GetImageFormatClass("bmp"), cpHigh);
            SetDefaultResampler(bilinear);
        }
        stop = true;
    });
    OnThreads(3, [&](int) {
        while (!stop) {
            EXPECT_EQ(GetResamplerIdByName("Bilinear"), bilinear);
            EXPECT_NE(GetResampler(DefaultResampler()), nullptr);
            EXPECT_NE(GetImageFormatClass("BMP"), nullptr);
            EXPECT_FALSE(ImageFormatList().empty());
            TPictura img(8, 8);
            img.Clear(0xFF336699);
            const auto bytes = TImageFormat_BMP().SaveToBytes(img);
            TPictura back;
            EXPECT_TRUE(TImageFormat_BMP::LoadFromBytes(bytes.data(), bytes.size(), back));
        }
    });
    writer.join();
    SetDefaultResampler(0);
}

TEST(SharedTranslations, LookupsWhileTheLanguageChanges) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            rastrel::UseLanguage(i % 2 ? "de" : "en");
            rastrel::AddResourceDomain("units");
        }
        stop = true;
    });
    OnThreads(3, [&](int) {
        while (!stop) {
            EXPECT_FALSE(rastrel::_("Done").empty());
            EXPECT_FALSE(rastrel::ResourceText("Error").empty());
            (void)rastrel::CurrentLanguage();
        }
    });
    writer.join();
    rastrel::UseLanguage("en");
}
