// The process-wide tables that documents on several threads share: font
// readers, the resampler and image-format registries and the translations.
// Each is used from worker threads while another thread changes what may
// still change; the ThreadSanitizer build checks the access.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "../text/font_builder.h"
#include "app/lang_utils.h"
#include "raster/vexa.h"
#include "raster/vexa_fmt_bmp.h"
#include "text/vexa_text.h"

using namespace vexa;
using namespace fontbuild;

namespace {

/// Regular faces of named families, in memory.
class TMemoryFontFiles : public rastrel::FontFiles {
public:
    // Fills both maps before the test starts its threads. After that only the const lookups below
    // run, so they need no lock. A family added twice replaces its earlier entry.
    void Add(const std::string &family) {
        TestFont f = StandardFont();
        // Every file is built from the same StandardFont, so the family written into its name
        // records is what sets it apart from the others.
        f.names = {{3, 1, family}, {3, 2, "Regular"}, {3, 4, family}};
        const std::string path = "/fonts/" + family + ".ttf";
        fFiles[path] = f.Build();
        rastrel::FontFace face;
        face.path = path;
        face.family = family;
        face.style = "Regular";
        fFamilies[family] = {face};
    }
    std::vector<rastrel::FontFace> FindFamily(const std::string &family) const override {
        const auto it = fFamilies.find(family);
        return it == fFamilies.end() ? std::vector<rastrel::FontFace>{} : it->second;
    }
    bool ReadFile(const std::string &path, std::vector<uint8_t> &bytes) const override {
        const auto it = fFiles.find(path);
        // For an unknown path, `bytes` is left as it was.
        if (it == fFiles.end())
            return false;
        bytes = it->second;
        return true;
    }

private:
    std::map<std::string, std::vector<rastrel::FontFace>> fFamilies;
    std::map<std::string, Bytes> fFiles;
};

// Runs work(k) for k from 0 to n - 1, each thread on its own copy of the callable, and returns
// after all have ended, so `work` may capture the caller's locals by reference.
template <typename F> void OnThreads(int n, F work) {
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back(work, k);
    for (auto &t : threads)
        t.join();
}

} // namespace

TEST(SharedFonts, FrozenReadersServeSeveralThreadsAndStay) {
    TMemoryFontFiles files;
    for (int i = 0; i < 12; ++i)
        files.Add("F" + std::to_string(i));
    TFontManager m(files);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m.LoadFontReaderFamily("F" + std::to_string(i)), lfrSuccess);
    // The freeze comes before the limit is lowered and the loader starts: 4 readers plus 8 more
    // make 12, twice the limit of 6.
    m.FreezeReaders();
    m.SetMaxFonts(6); // small, so that loading more would drop readers
    EXPECT_TRUE(m.ReadersFrozen());
    std::vector<TFontReader *> before;
    for (int i = 0; i < m.Count(); ++i)
        before.push_back(m.Reader(i));

    std::atomic<int> drawn{0};
    std::thread loader([&] {
        // Families keep coming while documents draw; none of the readers
        // in use may go.
        for (int i = 4; i < 12; ++i)
            m.LoadFontReaderFamily("F" + std::to_string(i));
    });
    OnThreads(4, [&](int k) {
        for (int round = 0; round < 20; ++round) {
            TFontInfo q;
            // Worker 3 in round 2 asks for F1, as (3 + 2) % 4 = 1. The names stay within F0 to F3,
            // loaded before the threads start, so a match doesn't depend on how far the loader has
            // got.
            q.faceName = "F" + std::to_string((k + round) % 4);
            TFontReader *r = m.GetBestMatchFont(q);
            // A failed ASSERT leaves just this lambda, not the test; the rounds it skips are then
            // missing from `drawn`.
            ASSERT_NE(r, nullptr);
            TFontCache cache(r, 20); // subscribes to the shared reader
            r->MarkUsed();
            EXPECT_GE(r->GetWeight(), 100);
            TPathsD paths = cache.GetTextOutline(0, 0, u"AVAV");
            if (!paths.empty())
                ++drawn;
            uint16_t g = 0;
            EXPECT_NE(m.FindReaderContainingGlyph('A', tfUnknown, g), nullptr);
        }
    });
    loader.join();
    // Four workers with 20 rounds each, so every outline must have had paths.
    EXPECT_EQ(drawn.load(), 80);

    ASSERT_EQ(before.size(), 4u);
    EXPECT_EQ(m.Count(), 12); // nothing dropped while frozen
    for (TFontReader *r : before) {
        bool listed = false;
        // Compares addresses at every position, so a reader may move within the list but must not
        // be replaced.
        for (int i = 0; i < m.Count(); ++i)
            listed = listed || m.Reader(i) == r;
        EXPECT_TRUE(listed);
    }
    EXPECT_FALSE(m.Delete(before.front())); // frozen: refused
    m.Clear();
    EXPECT_EQ(m.Count(), 12);
}

TEST(SharedRegistries, LookupsWhileRegistering) {
    const int32_t bilinear = GetResamplerIdByName("Bilinear");
    ASSERT_GT(bilinear, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 20; ++i) {
            // The new names, "Shared test 0" to "Shared test 19" and "tsta" to "tstt", differ from
            // those the readers look up, whose answers must therefore stay the same throughout.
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
    // The default is shared by the whole process and outlives the test. It is set after the join
    // because the writer could otherwise put bilinear back.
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
            // Either language may be in force at this moment, so the text can only be expected not
            // to be empty.
            EXPECT_FALSE(rastrel::_("Done").empty());
            EXPECT_FALSE(rastrel::ResourceText("Error").empty());
            (void)rastrel::CurrentLanguage();
        }
    });
    writer.join();
    // The writer's last round, i = 49, leaves "de" in force, so English is selected again for
    // tests that run later in this process.
    rastrel::UseLanguage("en");
}
