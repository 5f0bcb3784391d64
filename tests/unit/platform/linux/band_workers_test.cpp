/*
 * Checks how even_band_tops splits a picture's rows into bands, and that BandWorkers runs a
 * callback once per band on each run(), with every call finished before run() returns.
 */
#include "platform/linux/band_workers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace zorvo {
namespace {

TEST(EvenBandTops, CoverThePictureInBandsOfWholeChromaRows) {
    struct Case {
        int height;
        unsigned bands;
    };
    // The cases include more bands than row pairs (4 rows in 8 bands), a single row, and zero
    // bands, which must still give one band.
    for (Case c : {Case{1080, 1}, Case{1080, 4}, Case{1080, 3}, Case{17, 4}, Case{9, 2}, Case{4, 8},
                   Case{2, 1}, Case{1, 4}, Case{720, 0}}) {
        SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.bands) + " bands");
        std::vector<int> tops = even_band_tops(c.height, c.bands);
        ASSERT_GE(tops.size(), 2u);
        EXPECT_EQ(tops.front(), 0);
        EXPECT_EQ(tops.back(), c.height);
        // There may be fewer bands than asked for, never more, and a request for zero counts as
        // one.
        EXPECT_LE(tops.size() - 1, std::max(1u, c.bands));
        for (size_t i = 1; i < tops.size(); ++i) {
            EXPECT_LT(tops[i - 1], tops[i]);
            // Every band but the last starts a chroma row pair and holds whole pairs.
            if (i + 1 < tops.size()) {
                EXPECT_EQ(tops[i] % 2, 0) << "band " << i;
            }
        }
    }
}

TEST(BandWorkers, EveryRunDoesEachBandOnceAndReturnsWhenAllAreDone) {
    for (size_t bands : {size_t(1), size_t(4)}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        const std::thread::id caller = std::this_thread::get_id();
        std::vector<int> runs(bands, 0);
        std::vector<std::thread::id> ran_on(bands);
        int input = 0;
        std::vector<int> seen(bands, -1);
        // Each call writes only the slots of its own band, so the vectors need no lock.
        BandWorkers workers(bands, [&](size_t band) {
            ++runs[band];
            ran_on[band] = std::this_thread::get_id();
            seen[band] = input;
        });
        for (int run = 1; run <= 200; ++run) {
            input = run;
            workers.run();
            for (size_t band = 0; band < bands; ++band) {
                ASSERT_EQ(runs[band], run) << "band " << band;
                // Each band must see the input set just before run(), so band calls start after
                // run() is entered.
                ASSERT_EQ(seen[band], run) << "band " << band << " read an older input";
            }
        }
        // Band 0 runs on the calling thread and every other band on another thread.
        EXPECT_EQ(ran_on[0], caller);
        for (size_t band = 1; band < bands; ++band) EXPECT_NE(ran_on[band], caller);
    }
}

}  // namespace
}  // namespace zorvo
