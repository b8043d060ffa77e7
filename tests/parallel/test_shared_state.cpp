// The process-wide tables that documents on several threads share: the
// resampler and image-format registries and the translations.
// Each is used from worker threads while another thread changes what may
// still change; the ThreadSanitizer build checks the access.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>
#include <vector>

#include "app/lang_utils.h"
#include "raster/vexa.h"
#include "raster/vexa_fmt_bmp.h"
#include "platform/font_choices.h"
#include "svg/vexa_svg_reader.h"

using namespace vexa;

namespace {

// Runs work(k) for k from 0 to n - 1, each on its own thread, and returns only after all have been
// joined. Each thread gets its own copy of work, but what a lambda captured by reference stays
// shared, so the caller's locals must outlive this call.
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
            // The same resampler goes in under a new name each round, "Shared test 0" to "Shared
            // test 19", so the table grows while the readers search it.
            RegisterResampler(GetResampler(bilinear), "Shared test " + std::to_string(i));
            // i runs from 0 to 19, which gives the names "tsta" to "tstt".
            RegisterImageFormatClass("tst" + std::string(1, char('a' + i)),
                                     GetImageFormatClass("bmp"), cpHigh);
            SetDefaultResampler(bilinear);
        }
        stop = true;
    });
    OnThreads(3, [&](int) {
        while (!stop) {
            // An id handed out earlier must keep its meaning however many names are added later.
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
    // Comes after the join, since the writer's own SetDefaultResampler calls could otherwise
    // overwrite it.
    SetDefaultResampler(0);
}

TEST(SharedTranslations, LookupsWhileTheLanguageChanges) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) {
            // Even rounds choose "en" and odd ones "de"; the last round, 49, leaves "de", hence
            // the reset after the join.
            rastrel::UseLanguage(i % 2 ? "de" : "en");
            rastrel::AddResourceDomain("units");
        }
        stop = true;
    });
    OnThreads(3, [&](int) {
        while (!stop) {
            // Either language may be current at this moment, so only a non-empty result can be
            // expected, not a certain text.
            EXPECT_FALSE(rastrel::_("Done").empty());
            EXPECT_FALSE(rastrel::ResourceText("Error").empty());
            (void)rastrel::CurrentLanguage();
        }
    });
    writer.join();
    rastrel::UseLanguage("en");
}

TEST(SharedFonts, TextIsDrawnWhileTheFontChoicesChange) {
    // Another front end's thread changes the choices, and the fonts added,
    // while documents with text are drawn.
    const rastrel::TFontChoices saved = rastrel::CurrentFontChoices();
    std::atomic<bool> stop{false};
    std::atomic<int> drawn{0};
    std::thread writer([&] {
        for (int i = 0; i < 40; ++i) {
            // Round 0 passes at once; round 39 waits until the readers together have counted 39
            // drawings.
            while (drawn < i) // a drawing between two changes at least
                std::this_thread::yield();
            rastrel::TFontChoices choices;
            // Even rounds set default-constructed choices, so the serif family switches back and
            // forth.
            if (i % 2) {
                choices.serifFamily = "DejaVu Sans";
                choices.fontDirs = {"/usr/share/fonts/truetype/liberation"};
            }
            rastrel::SetFontChoices(choices);
        }
        stop = true;
    });
    OnThreads(3, [&](int) {
        while (!stop) {
            vexa::TSvgReader reader;
            ASSERT_TRUE(reader.LoadFromString(
                "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20'><text y='15' "
                "font-family='serif' font-size='12'>Ab</text></svg>"));
            vexa::TPictura img(40, 20);
            reader.DrawImage(img, true);
            // The top byte is alpha. The font may differ from round to round, so the check asks
            // for one non-transparent pixel, not for exact ones.
            EXPECT_TRUE(std::any_of(img.Pixels().begin(), img.Pixels().end(),
                                    [](vexa::TColor32 c) { return c >> 24; }));
            ++drawn;
        }
    });
    writer.join();
    rastrel::SetFontChoices(saved);
}
