/*
 * Checks the pictures attached to session tracks, from the pixel arithmetic of thumbnails up to
 * the commands that read, clear and replace them. The thumbnail tests compare the fast paths,
 * streamed rows and JPEGs scaled down while decoding, with a plain average over the whole picture.
 * The command tests put tracks into a harness, send requests and inspect both the answers and the
 * stored track. One of them holds the lock that thumbnails take turns on, to fix the order in
 * which pictures are replaced and answered.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/dispatcher.h"
#include "commands_session/artwork_commands.h"
#include "commands_session/artwork_image.h"
#include "commands_session/artwork_thumbnail.h"
#include "harness.h"
#include "images.h"
#include "state/base64.h"

namespace velmora {
namespace {

using nlohmann::json;
using test::Harness;
using test::Saved;

constexpr const char* kId = "6f1c2a34-5b6d-4e7f-8a9b-0c1d2e3f4a5b";

// The picture and the fields that describe it are set together, so the track looks as if the
// artwork came with its file. Every track made here has the same id; a test that needs two must
// change one.
Track track_with(std::optional<Artwork> artwork) {
  Track t = test::sample_track(kId, "/music/a.mp3");
  if (artwork) {
    t.info.has_existing_artwork = true;
    t.info.artwork_source = "existing";
    t.artwork = std::move(artwork);
  }
  return t;
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement and can
// be read straight away.
void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

TEST(ArtworkThumbnail, AveragesByArea) {
  struct Case {
    std::vector<uint8_t> in;
    int w, h, nw, nh;
    std::vector<uint8_t> out;
  };
  // Four pixels to two averages pairs: (0+100)/2 = 50 and (200+40)/2 = 120. Enlarging 1×1 to 2×2
  // repeats the pixel. Going from three to two, each output covers 1.5 inputs, giving (0 +
  // 90/2)/1.5 = 30 and (90/2 + 180)/1.5 = 150.
  const Case cases[] = {
      {{0, 0, 0, 100, 100, 100, 200, 200, 200, 40, 40, 40},
       4,
       1,
       2,
       1,
       {50, 50, 50, 120, 120, 120}},
      {{10, 20, 30}, 1, 1, 2, 2, {10, 20, 30, 10, 20, 30, 10, 20, 30, 10, 20, 30}},
      // 3 to 2: the middle pixel is shared half and half.
      {{0, 0, 0, 90, 90, 90, 180, 180, 180}, 3, 1, 2, 1, {30, 30, 30, 150, 150, 150}},
  };
  for (const auto& c : cases) EXPECT_EQ(area_resize_rgb8(c.in, c.w, c.h, c.nw, c.nh), c.out);
}

TEST(ArtworkThumbnail, StreamedRowsGiveTheWholePictureAverage) {
  // Rows of many strips, a pattern in every direction, in a PNG.
  const int w = 3000, h = 2000;
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * w + x) * 3;
      // The values wrap at 256, so neighbouring rows and columns keep changing and a strip that
      // was skipped or used twice would alter the averages.
      p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(y * 3), p[2] = uint8_t(x ^ y);
    }
  }
  auto image = image_from_rgb8(pixels, w, h);
  ASSERT_TRUE(image.ok()) << image.error();
  void* buffer = nullptr;
  size_t length = 0;
  // PNG is lossless, so the thumbnail code starts from exactly these pixels; compression level 1
  // only saves time.
  ASSERT_EQ(vips_pngsave_buffer(image->get(), &buffer, &length, "compression", 1, nullptr), 0);
  const std::vector<uint8_t> png(static_cast<uint8_t*>(buffer),
                                 static_cast<uint8_t*>(buffer) + length);
  g_free(buffer);

  // The reference averages the whole picture in one go. 3000×2000 fitted to a side of 192 gives
  // 192×128.
  auto whole = image_from_rgb8(area_resize_rgb8(pixels, w, h, 192, 128), 192, 128);
  ASSERT_TRUE(whole.ok()) << whole.error();
  const auto expected = encode_jpeg(whole->get(), kThumbnailQuality);
  ASSERT_TRUE(expected.ok()) << expected.error();
  const auto thumb = artwork_thumbnail(png);
  ASSERT_TRUE(thumb);
  // The comparison is byte for byte, which works because both sides are encoded by the same code
  // at the same quality.
  EXPECT_TRUE(*thumb == *expected);
}

// A cover-like JPEG: smooth waves under a few large squares whose hard edges line
// up neither with the JPEG's blocks nor with the thumbnail's pixels. Both scale with
// the larger side, so every thumbnail shows the same few waves: JPEG's own error on
// them stays small.
std::vector<uint8_t> patterned_jpeg(int w, int h, bool progressive) {
  const double side = std::max(w, h);
  // For a larger side of 1200 this gives squares of 226 pixels, which is not a multiple of the
  // 8-pixel JPEG block.
  const int square = int(side / 5.3);
  std::vector<double> wave_x(static_cast<size_t>(w));
  std::vector<double> wave_y(static_cast<size_t>(h));
  for (int x = 0; x < w; ++x) wave_x[size_t(x)] = std::sin(x * 12.0 / side);
  for (int y = 0; y < h; ++y) wave_y[size_t(y)] = std::cos(y * 9.0 / side);
  std::vector<uint8_t> pixels(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = pixels.data() + (size_t(y) * w + x) * 3;
      const bool dark = (x / square + y / square) % 2 != 0;
      const double wx = wave_x[size_t(x)];
      const double wy = wave_y[size_t(y)];
      // The factors keep each channel within a byte before the cast: this one runs from 128-90-30
      // = 8 to 128+90 = 218, and the last one from 20 to 220.
      p[0] = uint8_t(128 + 90 * wx * wy - (dark ? 30 : 0));
      p[1] = uint8_t(dark ? 60 : 180);
      p[2] = uint8_t(120 + 60 * wx + 40 * wy);
    }
  }
  auto image = image_from_rgb8(pixels, w, h);
  if (!image) throw std::runtime_error(image.error());
  void* buffer = nullptr;
  size_t length = 0;
  // The "interlace" option is what makes the JPEG progressive.
  if (vips_jpegsave_buffer(image->get(), &buffer, &length, "Q", 90, "interlace", progressive,
                           nullptr) != 0)
    throw std::runtime_error(vips_error_buffer());
  std::vector<uint8_t> jpeg(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + length);
  g_free(buffer);
  return jpeg;
}

// Decodes a JPEG to packed pixels. The pixels are written out before the image is released, so the
// input bytes only have to live as long as this call.
std::vector<uint8_t> rgb_pixels(const std::vector<uint8_t>& jpeg) {
  VipsImage* image = vips_image_new_from_buffer(jpeg.data(), jpeg.size(), "", nullptr);
  if (!image) throw std::runtime_error(vips_error_buffer());
  size_t size = 0;
  void* memory = vips_image_write_to_memory(image, &size);
  g_object_unref(image);
  std::vector<uint8_t> out(static_cast<uint8_t*>(memory), static_cast<uint8_t*>(memory) + size);
  g_free(memory);
  return out;
}

TEST(ArtworkThumbnail, JpegsDecodeScaledDownOnlyWhenEachSideKeepsFourTimesTheThumbnail) {
  struct Case {
    int w, h, shrink;
  };
  // The square cases sit on the limits: the box is 192, so each side must keep 768. 1536/2 is
  // exactly 768 and may be halved, while 1535/2 = 767.5 may not. In long pictures the short side
  // decides: 6403×803 has a thumbnail 24 high, needs 96, and 803/8 is about 100. A thumbnail side
  // counts as at least 1, so 20000×20 needs 4 rows: 20/8 is too few, 20/4 is enough. The factor
  // stops at 8.
  const Case cases[] = {
      {1200, 1200, 1}, {1400, 1400, 1},   {1535, 1535, 1}, {1536, 1536, 2},
      {3000, 3000, 2}, {3071, 3071, 2},   {3072, 3072, 4}, {6143, 6143, 4},
      {6144, 6144, 8}, {10392, 10392, 8}, {100, 100, 1},   {6403, 803, 8},
      {803, 6403, 8},  {1600, 4000, 4},   {20000, 50, 8},  {20000, 20, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(jpeg_shrink_for_box(c.w, c.h, kThumbnailBox), c.shrink) << c.w << "x" << c.h;
  }
}

TEST(ArtworkThumbnail, LargeJpegsScaledByTheDecoderGiveTheFullDecodesThumbnail) {
  struct Case {
    const char* what;
    int w, h;
    bool progressive;
    int shrink;
  };
  // The odd sizes do not divide evenly by their factor, so the last scaled row and column stand
  // for fewer source pixels than the others. Those edges are where a wrong weight would appear.
  const Case cases[] = {
      {"normal baseline cover", 1200, 1200, false, 1},
      {"normal progressive cover", 1200, 1200, true, 1},
      {"largest side normalisation keeps", 1400, 1400, true, 1},
      {"baseline, halved", 1601, 1703, false, 2},
      {"progressive, quartered", 3203, 2401, true, 4},
      {"baseline, wide, an eighth", 6403, 803, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto jpeg = patterned_jpeg(c.w, c.h, c.progressive);
    auto scaled = decode_image_for_box(jpeg, kThumbnailBox);
    ASSERT_TRUE(scaled.ok()) << scaled.error();
    EXPECT_EQ(scaled->shrink, c.shrink);
    // Width and height report the picture's real size even when fewer pixels were decoded; the
    // thumbnail's proportions depend on that.
    EXPECT_EQ(scaled->width, c.w);
    EXPECT_EQ(scaled->height, c.h);

    auto full = decode_image(jpeg);
    ASSERT_TRUE(full.ok()) << full.error();
    // The expected thumbnail comes from a full-size decode of the same JPEG, so the encoding loss
    // of the source is the same on both sides.
    const auto expected = thumbnail_of(*full);
    const auto thumb = artwork_thumbnail(jpeg);
    ASSERT_TRUE(expected && thumb);
    const auto want = test::inspect(*expected);
    const auto got = test::inspect(*thumb);
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    // With no scaling both routes decode the same pixels, so the results must match exactly.
    // Scaled decodes can only be close, and are measured below.
    if (c.shrink == 1) {
      EXPECT_TRUE(*thumb == *expected);
      continue;
    }
    const auto a = rgb_pixels(*thumb);
    const auto b = rgb_pixels(*expected);
    ASSERT_EQ(a.size(), b.size());
    double sum[3] = {0, 0, 0};
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      // Pixels are stored as red, green, blue in turn, so the index modulo 3 picks the channel.
      // Separate sums keep an error in one colour from being diluted by the others.
      sum[i % 3] += d;
      worst = std::max(worst, d);
    }
    // Re-encoding nearly equal pixels at quality 82 moves some by a few levels where a
    // coefficient rounds the other way; the two decodes differ by well under a level
    // on average. A misplaced or wrongly weighted scaled pixel shows as tens of
    // levels along the squares' edges.
    for (int ch = 0; ch < 3; ++ch) EXPECT_LT(sum[ch] / double(a.size() / 3), 1.0) << ch;
    EXPECT_LE(worst, 40);
  }
}

TEST(ArtworkCommands, GetArtworkAnswersTheStoredPicture) {
  Harness h;
  const auto png = test::make_image(Saved::png, 1200, 600);
  h.add_track(track_with(Artwork{png, "image/png"}));
  h.add_track(track_with(std::nullopt));
  // Both tracks were made with the same id, so the last one is renamed; otherwise it could not be
  // asked for on its own.
  h.state().tracks.lock()->back().info.id = "bare";

  auto whole = h.call("get_artwork", {{"id", kId}, {"thumb", false}});
  ASSERT_TRUE(whole.reply.ok) << whole.reply.text;
  EXPECT_EQ(whole.json().get<std::string>(), "data:image/png;base64," + base64_encode(png));
  EXPECT_TRUE(test::decode_data_url(whole.json(), "image/png") == png);

  auto thumb = h.call("get_artwork", {{"id", kId}, {"thumb", true}});
  ASSERT_TRUE(thumb.reply.ok) << thumb.reply.text;
  const auto jpeg = test::decode_data_url(thumb.json(), "image/jpeg");
  const auto p = test::inspect(jpeg);
  EXPECT_EQ(p.width, 192);
  EXPECT_EQ(p.height, 96);
  const auto facts = test::jpeg_facts(jpeg);
  EXPECT_TRUE(facts.baseline);
  // In a JPEG header 0x11 means one sample across and one down. With it on all three components,
  // colour is kept at full resolution.
  EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
  ASSERT_EQ(facts.quant_tables.size(), 2u);
  // At quality 82 the usual JPEG scaling is 200 - 2×82 = 36 percent. The first luminance entry,
  // 16, becomes 626/100 = 6, and the last chrominance entry, 99, becomes 3614/100 = 36, both
  // rounded down by integer division.
  EXPECT_EQ(facts.quant_tables[0][0], (16 * 36 + 50) / 100);
  EXPECT_EQ(facts.quant_tables[1][63], (99 * 36 + 50) / 100);

  // A track without a picture is a successful answer holding JSON null, whole or as a thumbnail,
  // and not an error.
  for (bool t : {false, true}) {
    EXPECT_EQ(h.call("get_artwork", {{"id", "bare"}, {"thumb", t}}).reply.text, "null");
  }
  EXPECT_TRUE(h.events().empty());
}

TEST(ArtworkCommands, ThumbnailsFitTheBoxAndUndecodablePicturesAnswerNull) {
  Harness h;
  struct Case {
    Saved as;
    int w, h, out_w, out_h;
  };
  // The larger side always becomes 192, so small pictures are enlarged: 50×60 scales by 192/60 to
  // 160×192.
  const Case cases[] = {
      {Saved::png, 50, 60, 160, 192},
      {Saved::jpeg, 100, 100, 192, 192},
      {Saved::webp, 600, 300, 192, 96},
      {Saved::png, 20, 10, 192, 96},  // no minimum size here
  };
  for (const auto& c : cases) {
    h.state().tracks.lock()->clear();
    // The stored type says PNG in every case, so the JPEG and WebP rows also show that decoding
    // goes by the bytes and not by the label.
    h.add_track(track_with(Artwork{test::make_image(c.as, c.w, c.h), "image/png"}));
    auto a = h.call("get_artwork", {{"id", kId}, {"thumb", true}});
    ASSERT_TRUE(a.reply.ok) << a.reply.text;
    const auto p = test::inspect(test::decode_data_url(a.json(), "image/jpeg"));
    EXPECT_EQ(p.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.out_h) << c.w << "x" << c.h;
  }

  // An embedded GIF is answered whole with its own type, but no thumbnail is made.
  const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  h.state().tracks.lock()->clear();
  h.add_track(track_with(Artwork{gif, "image/gif"}));
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", true}}).reply.text, "null");
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", false}}).json(),
            "data:image/gif;base64," + base64_encode(gif));
}

// Answers of calls dispatched without waiting for them.
struct Replies {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Reply> got;

  // The returned callback keeps a pointer to this object, which must therefore outlive every
  // request it was given to. It may run on another thread, hence the lock.
  Resolver resolver() {
    return [this](Reply r) {
      std::lock_guard<std::mutex> lock(mutex);
      got.push_back(std::move(r));
      changed.notify_all();
    };
  }
  // Returns a copy of what has arrived. After a timeout that can be fewer than n, so the caller
  // has to check the size.
  std::vector<Reply> wait_for(size_t n) {
    std::unique_lock<std::mutex> lock(mutex);
    // A safety net against a hang, not a timing assertion.
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return got.size() >= n; });
    return got;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return got.size();
  }
};

// Polls every 10 ms for up to 6000 rounds, about a minute, then gives the final state of the
// condition so that a timeout shows as false.
bool wait_until(const std::function<bool()>& ready) {
  for (int i = 0; i < 6000 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ready();
}

TEST(ArtworkCommands, ThumbnailsTakeTurnsAndShowThePictureStoredWhenAsked) {
  Harness h;
  const auto red = test::make_image(Saved::png, 600, 300, {220, 20, 20});
  h.add_track(track_with(Artwork{red, "image/png"}));

  // While the turn is held, several asks wait for it, each with its copy of the picture.
  Replies replies;
  // Holding this lock in the test keeps every thumbnail request queued for as long as the steps
  // below need.
  std::unique_lock<std::mutex> turn(thumbnail_turn());
  // These are dispatched without waiting for an answer; a call that waits would block here,
  // because the test itself holds the turn.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(dispatch_command(
        h.app(), Request{"get_artwork", {{"id", kId}, {"thumb", true}}, replies.resolver()}));
  }
  // All three must be in the queue before the picture is replaced, or a late one could pick up the
  // blue picture and fail the colour checks.
  ASSERT_TRUE(wait_until([] { return thumbnails_waiting() == 3; }));

  // Other artwork commands do not wait for it: the picture is replaced meanwhile.
  const auto blue = test::make_image(Saved::png, 600, 300, {20, 20, 220});
  write_file(h.root() / "blue.png", blue);
  ASSERT_TRUE(
      h.call("set_artwork_from_file", {{"id", kId}, {"path", (h.root() / "blue.png").string()}})
          .reply.ok);
  // Asking for the whole picture needs no turn, so it answers at once and already shows the
  // replacement.
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", false}}).json(),
            "data:image/png;base64," + base64_encode(blue));
  EXPECT_EQ(replies.count(), 0u);
  // The turn has to be given up before waiting for the replies, since none can be produced while
  // it is held.
  turn.unlock();

  const auto got = replies.wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  for (const auto& r : got) {
    ASSERT_TRUE(r.ok) << r.text;
    const auto px =
        test::pixel_at(test::decode_data_url(json::parse(r.text), "image/jpeg"), 96, 48);
    // Red shows that the queued requests used the picture stored when they were made. The margin
    // of 8 allows for JPEG rounding at the centre of the 192×96 thumbnail.
    EXPECT_NEAR(px[0], 220, 8);
    EXPECT_NEAR(px[2], 20, 8);
  }
  // A request made after the replacement gets blue, so the earlier red answers were not simply
  // kept and served again.
  auto now = h.call("get_artwork", {{"id", kId}, {"thumb", true}});
  const auto px = test::pixel_at(test::decode_data_url(now.json(), "image/jpeg"), 96, 48);
  EXPECT_NEAR(px[2], 220, 8);
  EXPECT_EQ(thumbnails_waiting(), 0u);
}

TEST(ArtworkCommands, ThumbnailOfAJpegTooCostlyToDecodeIsNull) {
  Harness h;
  struct Case {
    const char* fixture;
    bool thumbnail;
  };
  // The first two rows sit on either side of the scan limit: 100 scans are still decoded, 101 are
  // not.
  const Case cases[] = {
      {"artwork/scans_100.jpg", true},
      {"artwork/scans_101.jpg", false},
      {"artwork/scans_101_stray.jpg", false},
      {"artwork/progressive_huge.jpg", false},
  };
  for (const auto& c : cases) {
    std::ifstream in(test::fixture(c.fixture), std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    h.state().tracks.lock()->clear();
    h.add_track(track_with(Artwork{bytes, "image/jpeg"}));
    EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", true}}).reply.text != "null",
              c.thumbnail)
        << c.fixture;
    // Refused or not, the stored picture is answered whole.
    EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", false}}).json(),
              "data:image/jpeg;base64," + base64_encode(bytes))
        << c.fixture;
  }

  // Over the allowance at full size though an eighth of it would fit: refused too.
  const auto huge = test::declare_jpeg_size(test::make_image(Saved::jpeg, 64, 64), 14000, 14000);
  h.state().tracks.lock()->clear();
  h.add_track(track_with(Artwork{huge, "image/jpeg"}));
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", true}}).reply.text, "null");
}

TEST(ArtworkCommands, ClearArtworkDropsThePictureAndMarksItCleared) {
  Harness h;
  h.add_track(track_with(Artwork{test::make_image(Saved::png, 60, 60), "image/png"}));
  auto a = h.call("clear_artwork", {{"id", kId}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  EXPECT_EQ(a.json()["artwork_source"], nullptr);
  // Clearing empties the source but leaves this flag true: it tells whether the track came with
  // artwork, not whether it has any now.
  EXPECT_EQ(a.json()["has_existing_artwork"], true);
  EXPECT_EQ(a.json()["id"], kId);
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", false}}).reply.text, "null");
  const auto stored = find_track(h.state(), kId);
  ASSERT_TRUE(stored);
  // The cleared mark is separate from the missing picture, which is how a track whose artwork was
  // removed differs from one that never had any.
  EXPECT_TRUE(stored->artwork_cleared);
  EXPECT_FALSE(stored->artwork);
}

TEST(ArtworkCommands, SetArtworkFromFileStoresTheNormalisedPicture) {
  Harness h;
  h.add_track(track_with(std::nullopt));
  // Clearing first sets the cleared mark, so the check further down proves that storing a new
  // picture takes it off again.
  ASSERT_TRUE(h.call("clear_artwork", {{"id", kId}}).reply.ok);

  const auto file = h.root() / "cover.jpg";
  // 1400 is the largest side kept as it is, so the stored bytes must equal the file's exactly.
  const auto jpeg = test::make_image(Saved::jpeg, 1400, 1400);
  write_file(file, jpeg);
  auto a = h.call("set_artwork_from_file", {{"id", kId}, {"path", file.string()}});
  ASSERT_TRUE(a.reply.ok) << a.reply.text;
  // Reading and decoding are done away from the calling thread, so a slow file does not hold it
  // up.
  EXPECT_NE(a.thread, std::this_thread::get_id());
  EXPECT_EQ(a.json()["artwork_source"], "manual");
  EXPECT_EQ(a.json()["has_existing_artwork"], false);
  EXPECT_FALSE(find_track(h.state(), kId)->artwork_cleared);
  EXPECT_EQ(h.call("get_artwork", {{"id", kId}, {"thumb", false}}).json(),
            "data:image/jpeg;base64," + base64_encode(jpeg));

  // A large picture is stored re-encoded.
  const auto big = h.root() / "big.png";
  write_file(big, test::make_image(Saved::png, 3000, 1000));
  ASSERT_TRUE(h.call("set_artwork_from_file", {{"id", kId}, {"path", big.string()}}).reply.ok);
  const auto stored = find_track(h.state(), kId)->artwork;
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->mime, "image/jpeg");
  // Above the limit the picture is scaled to a side of 1200, not 1400, and the PNG becomes a JPEG.
  EXPECT_EQ(test::inspect(stored->data).width, 1200);
  EXPECT_TRUE(h.events().empty());
}

TEST(ArtworkCommands, SetArtworkFromFileFailures) {
  Harness h;
  h.add_track(track_with(std::nullopt));
  const auto text = h.root() / "notes.txt";
  std::ofstream(text) << "not a picture";
  const auto tiny = h.root() / "tiny.png";
  write_file(tiny, test::make_image(Saved::png, 40, 40));
  const auto good = h.root() / "good.png";
  write_file(good, test::make_image(Saved::png, 64, 64));
  const auto fifo = h.root() / "pipe";
  // Opening a pipe for reading normally blocks until something writes to it, and nothing does
  // here. A command that opened it that way would hang instead of answering.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  struct Case {
    std::string id;
    std::string path;
    std::string error;
  };
  // The cases follow the order of the checks: the path must open, be a regular file, hold a known
  // format, be large enough and be affordable to decode. Only then is the id looked up, so "gone"
  // gives the format error with a bad file and the missing-track error with a good one.
  const Case cases[] = {
      {kId, (h.root() / "missing.png").string(),
       "No se pudo leer la imagen: No such file or directory"},
      {kId, h.root().string(), "No se pudo leer la imagen: Is a directory"},
      {kId, fifo.string(), "No se pudo leer la imagen: no es un archivo normal"},
      {kId, "/dev/zero", "No se pudo leer la imagen: no es un archivo normal"},
      {kId, text.string(), "La imagen no es válida: formato de imagen no reconocido"},
      {kId, tiny.string(), "La imagen no es válida: la imagen es demasiado pequeña (40×40)"},
      {kId, test::fixture("artwork/scans_101.jpg").string(),
       "La imagen no es válida: la imagen JPEG tiene más de 100 barridos"},
      {kId, test::fixture("artwork/scans_101_stray.jpg").string(),
       "La imagen no es válida: la imagen JPEG tiene más de 100 barridos"},
      {kId, test::fixture("artwork/progressive_huge.jpg").string(),
       "La imagen no es válida: la imagen JPEG progresiva es demasiado grande para decodificarla"},
      // The id is checked only after the picture was read and normalised.
      {"gone", text.string(), "La imagen no es válida: formato de imagen no reconocido"},
      {"gone", good.string(), "La canción gone ya no está en la lista."},
  };
  for (const auto& c : cases) {
    auto a = h.call("set_artwork_from_file", {{"id", c.id}, {"path", c.path}});
    EXPECT_FALSE(a.reply.ok) << c.path;
    EXPECT_EQ(a.reply.text, c.error) << c.path;
  }
  // After all the failures the track still has no picture and no source, so no failed attempt
  // stored anything part way.
  const auto track = find_track(h.state(), kId);
  EXPECT_FALSE(track->artwork);
  EXPECT_EQ(track->info.artwork_source, std::nullopt);
}

// Covers the two commands that look the id up straight away; the one that reads a file first has
// its unknown-id cases among the failures above.
TEST(ArtworkCommands, UnknownIdIsAnsweredByEveryCommand) {
  Harness h;
  const std::string gone = "La canción nada ya no está en la lista.";
  EXPECT_EQ(h.call("get_artwork", {{"id", "nada"}, {"thumb", true}}).reply.text, gone);
  EXPECT_EQ(h.call("clear_artwork", {{"id", "nada"}}).reply.text, gone);
}

}  // namespace
}  // namespace velmora
