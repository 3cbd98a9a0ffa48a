/*
 * Sends generated covers and refused fixtures through the artwork commands and checks what is
 * stored and how the thumbnail comes out. Each row gets its own Harness: the file is first set on
 * a bare track, then the track list is emptied and the raw bytes are planted as embedded artwork
 * for the thumbnail. Colours are judged by band means, with the 1200 x 1200 baseline cover as the
 * reference for the other sizes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "harness.h"
#include "images.h"

namespace velmora {
namespace {

using test::Harness;

constexpr const char* kId = "cover-track";

// A file that cannot be opened yields an empty vector rather than an error, so the test asserts
// that there are bytes before it uses them.
std::vector<uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The mean of each band of the decoded picture.
std::vector<double> band_means(const std::vector<uint8_t>& bytes) {
  // libvips reads from the caller's buffer without copying it and decodes when pixels are asked
  // for, so bytes has to outlive image.
  VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
  if (!image) throw std::runtime_error(vips_error_buffer());
  std::vector<double> means;
  for (int b = 0; b < vips_image_get_bands(image); ++b) {
    VipsImage* band = nullptr;
    double mean = 0;
    test::checked(vips_extract_band(image, &band, b, nullptr), band);
    // The average pulls pixels through the decoder, so damaged picture data can first show up
    // here. The band is released before rc is examined, which frees it on the failing path too.
    const int rc = vips_avg(band, &mean, nullptr);
    g_object_unref(band);
    if (rc != 0) throw std::runtime_error(vips_error_buffer());
    means.push_back(mean);
  }
  g_object_unref(image);
  return means;
}

void expect_near_colour(const std::vector<double>& got, const std::vector<double>& want,
                        const char* what) {
  // The sizes must agree before the loop indexes want. ASSERT leaves only this helper, not the
  // calling test.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t b = 0; b < got.size(); ++b)
    EXPECT_NEAR(got[b], want[b], 4.0) << what << " band " << b;
}

// The picture goes in as it is, without normalisation, so the thumbnail code meets the original
// file and not the stored 1200-pixel version.
Track track_with(const std::vector<uint8_t>& picture) {
  Track t = test::sample_track(kId, "/music/a.mp3");
  t.info.has_existing_artwork = true;
  t.info.artwork_source = "existing";
  t.artwork = Artwork{picture, "image/jpeg"};
  return t;
}

// Covers as image editors save them (made by the committed script at test time: they are
// too big to commit) and the hostile fixtures. Each goes through set_artwork_from_file, as
// a chosen file, and through get_artwork's thumbnail, as a picture a scan found embedded.
TEST(ArtworkCovers, RealCoversAreAcceptedNormalisedAndThumbnailed) {
  test::TempDir made;
  const std::string script = "bash '" + test::fixture("make_artwork.sh").string() + "' covers '" +
                             made.path().string() + "'";
  ASSERT_EQ(std::system(script.c_str()), 0) << script;

  const std::string too_big = "la imagen JPEG progresiva es demasiado grande para decodificarla";
  const std::string too_many = "la imagen JPEG tiene más de 100 barridos";
  struct Case {
    std::filesystem::path file;
    int width, height;     // the stored picture's size; 0 when kept byte for byte
    std::string refusal;   // empty when accepted
    int thumb_w, thumb_h;  // 0 when no thumbnail is made
  };
  auto cover = [&made](const char* name) { return made.path() / name; };
  // Larger covers shrink into a 1200 box with their proportions kept: 6000 x 4000 becomes 1200
  // wide and 4000 * 1200 / 6000 = 800 high. Thumbnails use a 192 box, so the same cover is 4000 *
  // 192 / 6000 = 128 high.
  const Case cases[] = {
      {cover("cover_1200x1200_baseline.jpg"), 0, 0, "", 192, 192},
      {cover("cover_1200x1200_progressive.jpg"), 0, 0, "", 192, 192},
      {cover("cover_3000x3000_baseline.jpg"), 1200, 1200, "", 192, 192},
      {cover("cover_3000x3000_progressive.jpg"), 1200, 1200, "", 192, 192},
      {cover("cover_4000x4000_baseline.jpg"), 1200, 1200, "", 192, 192},
      {cover("cover_4000x4000_progressive.jpg"), 1200, 1200, "", 192, 192},
      {cover("cover_6000x4000_baseline.jpg"), 1200, 800, "", 192, 128},
      {cover("cover_6000x4000_progressive.jpg"), 1200, 800, "", 192, 128},
      {cover("cover_8000x8000_baseline.jpg"), 1200, 1200, "", 192, 192},
      {cover("cover_8000x8000_progressive.jpg"), 1200, 1200, "", 192, 192},
      {test::fixture("artwork/progressive_huge.jpg"), 0, 0, too_big, 0, 0},
      {test::fixture("artwork/scans_101.jpg"), 0, 0, too_many, 0, 0},
      {test::fixture("artwork/scans_101_stray.jpg"), 0, 0, too_many, 0, 0},
      {test::fixture("artwork/huge_header.png"), 0, 0, "Memory limit exceeded", 0, 0},
  };
  // Every cover repeats one tile, so each keeps its colours whatever its size.
  const auto colour = band_means(read_file(cover("cover_1200x1200_baseline.jpg")));
  for (const auto& c : cases) {
    const std::string name = c.file.filename().string();
    SCOPED_TRACE(name);
    const auto bytes = read_file(c.file);
    ASSERT_FALSE(bytes.empty());
    // The leading underscore matches the generated covers and not progressive_huge.jpg. The scan
    // count proves that the script really wrote a progressive file; otherwise the row would only
    // repeat its baseline twin.
    if (name.find("_progressive") != std::string::npos) {
      EXPECT_EQ(test::scan_markers(bytes), 10u);
    }

    Harness h;
    h.add_track(test::sample_track(kId, "/music/a.mp3"));
    auto set = h.call("set_artwork_from_file", {{"id", kId}, {"path", c.file.string()}});
    if (!c.refusal.empty()) {
      EXPECT_EQ(set.reply.text, "La imagen no es válida: " + c.refusal);
      EXPECT_FALSE(find_track(h.state(), kId)->artwork);
    } else {
      ASSERT_TRUE(set.reply.ok) << set.reply.text;
      const auto stored = find_track(h.state(), kId)->artwork;
      ASSERT_TRUE(stored);
      EXPECT_EQ(stored->mime, "image/jpeg");
      if (c.width == 0) {
        EXPECT_TRUE(stored->data == bytes);
      } else {
        const auto p = test::inspect(stored->data);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        expect_near_colour(band_means(stored->data), colour, "normalised");
      }
    }

    // Both tracks carry the same id, so the first one goes before the second is added; otherwise
    // the lookup could find the track that the set command changed.
    h.state().tracks.lock()->clear();
    h.add_track(track_with(bytes));
    auto thumb = h.call("get_artwork", {{"id", kId}, {"thumb", true}});
    ASSERT_TRUE(thumb.reply.ok) << thumb.reply.text;
    // A picture that cannot be decoded does not fail the command: the reply is still ok and its
    // JSON is null.
    if (c.thumb_w == 0) {
      EXPECT_EQ(thumb.reply.text, "null");
      continue;
    }
    const auto small = test::decode_data_url(thumb.json(), "image/jpeg");
    const auto p = test::inspect(small);
    EXPECT_EQ(p.width, c.thumb_w);
    EXPECT_EQ(p.height, c.thumb_h);
    expect_near_colour(band_means(small), colour, "thumbnail");
  }
}

}  // namespace
}  // namespace velmora
