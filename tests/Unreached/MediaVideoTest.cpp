// Movie files: what the writer stores is what the reader and the composition read back.
#include "TestSupport.h"

#include "Platform/Media/Video.h"

#include <filesystem>
#include <fstream>

using namespace kestro::testing;

namespace {

// A frame whose left half is red and right half blue, with a white top-left corner block.
media::Frame markedFrame(int w, int h)
{
    // The three colours make a wrong turn or a mirrored picture visible. At 64x48, blue starts at
    // x = 32 and the white block covers x below 16 and y below 12; the rest stays red.
    auto f = media::Frame::filled(w, h, 220, 20, 20);
    for (int y = 0; y < h; ++y)
        for (int x = w / 2; x < w; ++x) {
            auto* p = f.pixel(x, y);
            p[0] = 20, p[1] = 20, p[2] = 220;
        }
    // A quarter of each side, rounded down: at 8x4 the block is just the pixels (0, 0) and (1, 0).
    // A height or width below 4 would give no block at all.
    for (int y = 0; y < h / 4; ++y)
        for (int x = 0; x < w / 4; ++x) {
            auto* p = f.pixel(x, y);
            p[0] = p[1] = p[2] = 250;
        }
    return f;
}

// Colours pass when each channel is less than 40 off, because MPEG-4 encoding is lossy. Red and
// blue lie 200 apart in two channels, so they cannot be mistaken for each other. Alpha is not
// compared.
bool near(const uint8_t* p, int r, int g, int b)
{
    return std::abs(p[0] - r) < 40 && std::abs(p[1] - g) < 40 && std::abs(p[2] - b) < 40;
}

class MediaVideoTest : public KestroTest {
protected:
    std::string path(const std::string& name) const { return (m_home->path() / name).string(); }

    void writeClip(const std::string& file, int w, int h, int frames, int rotation)
    {
        media::VideoWriter writer;
        std::string error;
        // At 30 frames a second, 45 frames make a clip of 1.5 s. The tests below derive their
        // expected durations from this rate.
        ASSERT_TRUE(writer.open(file, w, h, 30, rotation, false, &error)) << error;
        for (int i = 0; i < frames; ++i)
            ASSERT_TRUE(writer.write(markedFrame(w, h), &error)) << error;
        // Finishing is part of writing the clip, so its result is checked before a test goes on to
        // read the file.
        ASSERT_TRUE(writer.finish(&error)) << error;
    }
};

TEST_F(MediaVideoTest, TurnsAndFitsPicturesWithoutLosingWhichSideIsWhich)
{
    auto f = markedFrame(8, 4);
    // Turned a quarter clockwise, the white corner (top left) goes to the top right.
    auto r90 = media::rotated(f, 90);
    // A source pixel (x, y) lands at (3 - y, x). The white (0, 0) goes to (3, 0), and the blue (7,
    // 3) goes to (0, 7).
    ASSERT_EQ(r90.width, 4);
    ASSERT_EQ(r90.height, 8);
    EXPECT_TRUE(near(r90.pixel(3, 0), 250, 250, 250));
    EXPECT_TRUE(near(r90.pixel(0, 7), 20, 20, 220));
    // The other way round, (x, y) lands at (y, 7 - x), which takes the white corner to the bottom
    // left.
    auto r270 = media::rotated(f, -90);
    EXPECT_TRUE(near(r270.pixel(0, 7), 250, 250, 250));
    auto back = media::rotated(media::rotated(f, 180), 180);
    // Turning moves pixels without blending them, so two half turns must give back the same bytes,
    // with no tolerance.
    EXPECT_EQ(back.rgba, f.rgba);
    // Fitting a wide picture into a tall box leaves black bands above and below.
    auto fit = media::fitted(f, 8, 8);
    // The 8x4 picture keeps its size and sits in rows 2 to 5. So (4, 0) is in the black band, (0,
    // 2) is the source's (0, 0), and (7, 5) is its (7, 3).
    EXPECT_TRUE(near(fit.pixel(4, 0), 0, 0, 0));
    EXPECT_TRUE(near(fit.pixel(0, 2), 250, 250, 250));
    EXPECT_TRUE(near(fit.pixel(7, 5), 20, 20, 220));
}

TEST_F(MediaVideoTest, WrittenMovieReadsBackWithSizeTurnDurationAndPictures)
{
    std::string file = path("clip.mp4");
    writeClip(file, 64, 48, 45, 90);
    std::string error;
    auto info = media::probe(file, &error, true);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->codec, "mpeg4");
    EXPECT_NE(info->format.find("mp4"), std::string::npos);
    // The turn is stored beside the picture and not applied to it: the size stays 64x48 with a
    // rotation of 90, and the display width is the stored height, 48.
    EXPECT_EQ(info->width, 64);
    EXPECT_EQ(info->height, 48);
    EXPECT_EQ(info->rotation, 90);
    EXPECT_EQ(info->displayWidth(), 48);
    EXPECT_EQ(info->frameCount, 45);
    EXPECT_NEAR(info->duration, 1.5, 1.0 / 30);
    EXPECT_NEAR(info->frameRate, 30, 0.01);

    media::VideoReader reader;
    ASSERT_TRUE(reader.open(file, &error)) << error;
    auto first = reader.next();
    ASSERT_TRUE(first);
    // The reader hands out frames as stored, unturned, so the white block is still at the top left
    // although the clip carries a turn of 90.
    EXPECT_TRUE(near(first->pixel(2, 2), 250, 250, 250));
    EXPECT_TRUE(near(first->pixel(60, 40), 20, 20, 220));
    EXPECT_TRUE(near(first->pixel(20, 40), 220, 20, 20));
    // The first frame was taken above, so the loop must find 44 more, each with a later time than
    // the one before.
    int frames = 1;
    double last = first->time;
    while (auto f = reader.next()) {
        EXPECT_GT(f->time, last);
        last = f->time;
        ++frames;
    }
    EXPECT_EQ(frames, 45);
    // The reader has run to the end here; rewinding must make it deliver frames again.
    ASSERT_TRUE(reader.rewind());
    EXPECT_TRUE(reader.next());
}

TEST_F(MediaVideoTest, CompositionPutsTurnedClipsEndToEndInsideTheBox)
{
    std::string a = path("a.mp4"), b = path("b.mp4"), out = path("out.mp4");
    // 30 and 15 frames add up to the 45 frames and 1.5 s expected of the joined movie.
    writeClip(a, 640, 480, 30, 90);
    writeClip(b, 640, 480, 15, 90);
    std::string error;
    // The output of 480x640 is kept whole although the box is given as 640x480: the limit applies
    // to the long and the short side, whichever way the picture stands.
    ASSERT_TRUE(media::exportComposition({ { a, 90 }, { b, 90 } }, 480, 640, out, 30, 640, 480, &error)) << error;
    auto info = media::probe(out, &error, true);
    ASSERT_TRUE(info) << error;
    // The turn is now worked into the pixels, so the file must not carry one as well, or players
    // would turn the picture twice.
    EXPECT_EQ(info->rotation, 0);
    EXPECT_EQ(info->width, 480);
    EXPECT_EQ(info->height, 640);
    EXPECT_EQ(info->frameCount, 45);
    EXPECT_NEAR(info->duration, 1.5, 1.0 / 30);
    // Upright: the white corner of the stored picture is now at the top right.
    media::VideoReader reader;
    ASSERT_TRUE(reader.open(out));
    auto f = reader.next();
    ASSERT_TRUE(f);
    // The white block is 160x120 in the stored clip. Turned, it covers x from 360 to 479 and y
    // from 0 to 159, so (470, 10) is inside it; (10, 630) comes from the blue half.
    EXPECT_TRUE(near(f->pixel(470, 10), 250, 250, 250));
    EXPECT_TRUE(near(f->pixel(10, 630), 20, 20, 220));

    // A larger picture is scaled down into the box in its own orientation.
    std::string big = path("big.mp4"), small = path("small.mp4");
    // 1280x960 is twice the box on both sides, so it halves to 640x480 with its shape unchanged.
    writeClip(big, 1280, 960, 3, 0);
    ASSERT_TRUE(media::exportComposition({ { big, 0 } }, 1280, 960, small, 30, 640, 480, &error)) << error;
    auto scaled = media::probe(small);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->width, 640);
    EXPECT_EQ(scaled->height, 480);
}

TEST_F(MediaVideoTest, NothingOrSomethingUnreadableGivesAnErrorAndNoFile)
{
    std::string out = path("out.mp4"), junk = path("junk.mp4");
    // The temporary stream closes at the end of the statement, so the bytes are on disk before
    // anything reads them.
    std::ofstream(junk) << "not a movie";
    struct Case {
        const char* what;
        std::vector<media::CompositionClip> clips;
    };
    for (const auto& c : std::vector<Case> { { "no clip", {} }, { "junk", { { junk, 0 } } }, { "missing", { { path("none.mp4"), 0 } } } }) {
        // Declared inside the loop, so a message left by the case before cannot satisfy the check
        // that this one reported an error.
        std::string error;
        EXPECT_FALSE(media::exportComposition(c.clips, 640, 480, out, 30, 640, 480, &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
    }
    EXPECT_FALSE(media::probe(junk));
    // A writer that got no frame leaves no file, and one whose folder is missing cannot open.
    media::VideoWriter empty;
    ASSERT_TRUE(empty.open(out, 64, 48, 30));
    EXPECT_FALSE(empty.finish());
    EXPECT_FALSE(std::filesystem::exists(out));
    media::VideoWriter nowhere;
    EXPECT_FALSE(nowhere.open(path("no/such/dir/x.mp4"), 64, 48, 30));
}

} // namespace
