/*
 * Checks the rules that normalize_artwork applies to a picture: which formats it takes, when it
 * keeps the bytes untouched, how it scales and encodes the rest, and which error text each refusal
 * gives. Inputs are generated images, fixtures, or either of them patched at chosen bytes. Results
 * are read back with the test helpers, and one JPEG is also described by exiftool, which must be
 * installed. The work limits are tested here on whole pictures, a few of them through decode_image
 * directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

#include "commands_session/artwork_image.h"
#include "commands_session/artwork_normalize.h"
#include "harness.h"
#include "images.h"

namespace velmora {
namespace {

using test::Saved;

// The view keeps its zero bytes, which a plain C string would end at. That is why the signatures
// below are sv literals.
std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

std::vector<uint8_t> fixture_bytes(const std::string& name) {
  std::ifstream in(test::fixture(name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Folds both outcomes into one string, so that a picture accepted by mistake shows up in a
// comparison as "(accepted)" instead of as an access to a missing error.
std::string error_of(std::vector<uint8_t> bytes) {
  auto r = normalize_artwork(std::move(bytes));
  return r ? "(accepted)" : r.error();
}

TEST(ArtworkNormalize, RecognisesFormatsByLeadingBytesOnly) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    const char* error;
  };
  // Each entry holds little more than a signature, so the answer can only come from the leading
  // bytes. The PNG entry has 7 of the 8 signature bytes and so counts as unknown. The Avif literal
  // is split in two because \x1c followed by f would be read as one longer hex escape.
  const Case cases[] = {
      {""sv, "formato de imagen no reconocido"},
      {"just some text\n"sv, "formato de imagen no reconocido"},
      {"\x89PNG\r\n\x1a"sv, "formato de imagen no reconocido"},  // shorter than the signature
      {"GIF89a\x01\0\x01\0"sv, "The image format Gif is not supported"},
      {"GIF87a....."sv, "The image format Gif is not supported"},
      {"BM\x3a\0\0\0"sv, "The image format Bmp is not supported"},
      {"MM\0\x2a\0\0\0\x08"sv, "The image format Tiff is not supported"},
      {"II\x2a\0\x08\0\0\0"sv, "The image format Tiff is not supported"},
      {"DDS \x7c\0\0\0"sv, "The image format Dds is not supported"},
      {"\0\0\x01\0\x01\0"sv, "The image format Ico is not supported"},
      {"#?RADIANCE\n"sv, "The image format Hdr is not supported"},
      {"\0\0\0\x1c"
       "ftypavif"sv,
       "The image format Avif is not supported"},
      {"\x76\x2f\x31\x01\x02\0\0\0"sv, "The image format OpenExr is not supported"},
      {"qoif\0\0\0\x01"sv, "The image format Qoi is not supported"},
      {"P1\n1 1\n0"sv, "The image format Pnm is not supported"},
      {"P7\nWIDTH 1"sv, "The image format Pnm is not supported"},
      {"farbfeld\0\0"sv, "The image format Farbfeld is not supported"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(bytes_of(c.bytes)), c.error) << c.bytes;

  // RIFF....WEBP is WebP whatever bytes 4 to 7 hold: the WebP decoder gets it.
  const std::string webp_error = error_of(bytes_of("RIFF\x01\x02\x03\x04WEBPVP8 garbage"sv));
  // The exact decoder message is left open. It only has to differ from both refusals above, which
  // shows that the bytes got past format recognition.
  EXPECT_NE(webp_error, "formato de imagen no reconocido");
  EXPECT_EQ(webp_error.find("is not supported"), std::string::npos) << webp_error;
  EXPECT_FALSE(webp_error.empty());
}

TEST(ArtworkNormalize, KeepsSmallPngAndJpegByteForByte) {
  struct Case {
    const char* what;
    Saved as;
    int w, h;
    const char* mime;
  };
  // 1400 is the longest side that is kept as it is; the scaling test starts at 1401.
  const Case cases[] = {
      {"50 x 50 PNG", Saved::png, 50, 50, "image/png"},
      {"1400 x 1400 PNG", Saved::png, 1400, 1400, "image/png"},
      {"1400 x 1000 JPEG", Saved::jpeg, 1400, 1000, "image/jpeg"},
      {"PNG with alpha", Saved::png, 300, 200, "image/png"},
  };
  for (const auto& c : cases) {
    // The alpha case is picked by its label, so renaming the row would silently turn it into an
    // opaque picture.
    auto input = std::string(c.what) == "PNG with alpha"
                     ? test::make_image(c.as, c.w, c.h, {255, 0, 0, 0})
                     : test::make_image(c.as, c.w, c.h);
    auto r = normalize_artwork(input);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r->mime, c.mime) << c.what;
    EXPECT_TRUE(r->data == input) << c.what;
  }
}

TEST(ArtworkNormalize, ScalesLargePicturesIntoTheBoxAsJpeg) {
  struct Case {
    Saved as;
    int w, h;
    int out_w, out_h;
  };
  // The longer side becomes 1200 and the other is rounded: 700 * 1200 / 1401 = 599.6 gives 600,
  // and 51 * 1200 / 1500 = 40.8 gives 41. For 100000 x 50 the exact height is 0.6, which must come
  // out as 1 and not 0. WebP becomes JPEG even when it is small, and 800 x 800 is not enlarged.
  const Case cases[] = {
      {Saved::png, 1401, 700, 1200, 600},  {Saved::png, 3000, 1000, 1200, 400},
      {Saved::png, 1000, 3000, 400, 1200}, {Saved::png, 2000, 1333, 1200, 800},
      {Saved::png, 1500, 51, 1200, 41},    {Saved::png, 100000, 50, 1200, 1},
      {Saved::webp, 800, 800, 800, 800},   {Saved::webp, 1600, 100, 1200, 75},
  };
  for (const auto& c : cases) {
    auto r = normalize_artwork(test::make_image(c.as, c.w, c.h));
    ASSERT_TRUE(r.ok()) << c.w << "x" << c.h << ": " << r.error();
    EXPECT_EQ(r->mime, "image/jpeg");
    const auto p = test::inspect(r->data);
    EXPECT_EQ(p.loader, "jpegload_buffer");
    EXPECT_EQ(p.width, c.out_w) << c.w << "x" << c.h;
    EXPECT_EQ(p.height, c.out_h) << c.w << "x" << c.h;
    EXPECT_EQ(p.bands, 3);
  }
}

// One short side is enough for a refusal, whichever it is. The message gives width before height,
// so the two JPEG cases also catch swapped sides.
TEST(ArtworkNormalize, RefusesSidesUnderFiftyPixels) {
  EXPECT_EQ(error_of(test::make_image(Saved::jpeg, 49, 800)),
            "la imagen es demasiado pequeña (49×800)");
  EXPECT_EQ(error_of(test::make_image(Saved::jpeg, 800, 49)),
            "la imagen es demasiado pequeña (800×49)");
  EXPECT_EQ(error_of(test::make_image(Saved::webp, 40, 40)),
            "la imagen es demasiado pequeña (40×40)");
}

TEST(ArtworkNormalize, KeepsAtMostTwoMebibytes) {
  const auto base = test::make_image(Saved::jpeg, 1400, 1000);
  // The base has to be well under the limit, so that padding can bring it to exactly the limit and
  // then to one byte more.
  ASSERT_LT(base.size(), kArtworkKeepBytes - 100);

  const auto exact = test::pad_jpeg(base, kArtworkKeepBytes);
  ASSERT_EQ(exact.size(), kArtworkKeepBytes);
  auto kept = normalize_artwork(exact);
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_TRUE(kept->data == exact);

  // One byte over the limit means a new encoding, but size in bytes alone does not cause scaling:
  // both sides are within 1400, so the picture stays 1400 x 1000 and does not shrink to 1200.
  const auto over = test::pad_jpeg(base, kArtworkKeepBytes + 1);
  auto redone = normalize_artwork(over);
  ASSERT_TRUE(redone.ok()) << redone.error();
  EXPECT_LT(redone->data.size(), over.size());
  const auto p = test::inspect(redone->data);
  EXPECT_EQ(p.width, 1400);
  EXPECT_EQ(p.height, 1000);
}

TEST(ArtworkNormalize, WritesBaselineJpegAtQualityNinetyWithoutSubsamplingOrMetadata) {
  auto r = normalize_artwork(fixture_bytes("artwork/rotated.jpg"));
  ASSERT_TRUE(r.ok()) << r.error();
  const auto facts = test::jpeg_facts(r->data);
  EXPECT_TRUE(facts.baseline);
  // 0x11 is a sampling factor of 1 x 1. All three components having it means that colour is stored
  // at full resolution.
  EXPECT_EQ(facts.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
  EXPECT_FALSE(facts.exif);
  // Annex K tables at 20 %: the first (DC) and last zigzag entries.
  ASSERT_EQ(facts.quant_tables.size(), 2u);
  // Quality 90 scales the standard tables by 200 - 2 * 90 = 20 %. With integer division the
  // entries are 370 / 100 = 3, 2030 / 100 = 20 and 390 / 100 = 3.
  EXPECT_EQ(facts.quant_tables[0][0], (16 * 20 + 50) / 100);
  EXPECT_EQ(facts.quant_tables[0][63], (99 * 20 + 50) / 100);
  EXPECT_EQ(facts.quant_tables[1][0], (17 * 20 + 50) / 100);
  // The quarter turn asked for by the metadata is neither applied nor carried over.
  const auto p = test::inspect(r->data);
  EXPECT_EQ(p.width, 1200);
  EXPECT_EQ(p.height, 80);

  // exiftool referees what was written.
  test::TempDir dir;
  const auto out = dir.path() / "normalized.jpg";
  // The stream is a temporary, so it is closed and flushed at the end of this statement, before
  // exiftool opens the file.
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(r->data.data()), std::streamsize(r->data.size()));
  const std::string command =
      "exiftool -s -s -s -YCbCrSubSampling -EncodingProcess -Orientation '" + out.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string report;
  std::array<char, 256> chunk{};
  while (fgets(chunk.data(), int(chunk.size()), pipe)) report += chunk.data();
  pclose(pipe);
  // With -s three times exiftool prints bare values, one per line, and nothing for a tag that is
  // absent. Two lines for three requested tags therefore also prove that no orientation was
  // written.
  EXPECT_EQ(report, "YCbCr4:4:4 (1 1)\nBaseline DCT, Huffman coding\n");
}

TEST(ArtworkNormalize, ConvertsColourTypesToEightBitRgb) {
  // Transparent pixels show the colour stored under them, without blending.
  auto alpha = normalize_artwork(test::make_image(Saved::png, 1500, 100, {250, 10, 10, 0}));
  ASSERT_TRUE(alpha.ok()) << alpha.error();
  // Blending the fully transparent pixel over black or white would give 0 or 255 in all three
  // bands. The tolerance of 6 leaves room for JPEG loss.
  auto px = test::pixel_at(alpha->data, 600, 40);
  ASSERT_EQ(px.size(), 3u);
  EXPECT_NEAR(px[0], 250, 6);
  EXPECT_NEAR(px[1], 10, 6);

  auto grey16 = normalize_artwork(fixture_bytes("artwork/grey16.png"));
  ASSERT_TRUE(grey16.ok()) << grey16.error();
  px = test::pixel_at(grey16->data, 600, 24);
  ASSERT_EQ(px.size(), 3u);
  EXPECT_EQ(px, (std::vector<double>{255, 255, 255}));

  auto cmyk = normalize_artwork(fixture_bytes("artwork/cmyk.jpg"));
  ASSERT_TRUE(cmyk.ok()) << cmyk.error();
  // Three components, not four, show that the CMYK picture was converted before it was encoded.
  EXPECT_EQ(test::jpeg_facts(cmyk->data).sampling.size(), 3u);
  px = test::pixel_at(cmyk->data, 600, 40);
  ASSERT_EQ(px.size(), 3u);
  for (double v : px) EXPECT_NEAR(v, 128, 20);
}

TEST(ArtworkNormalize, RefusesHugeHeadersBeforeDecoding) {
  // The PNG and the JPEG below must give the same text, so the memory limit does not depend on the
  // format.
  EXPECT_EQ(error_of(fixture_bytes("artwork/huge_header.png")), "Memory limit exceeded");

  // A small JPEG whose frame header is patched to declare 60000 x 60000.
  const auto jpeg = test::declare_jpeg_size(test::make_image(Saved::jpeg, 64, 64), 60000, 60000);
  EXPECT_EQ(error_of(jpeg), "Memory limit exceeded");
}

TEST(ArtworkNormalize, RefusesJpegsWithMoreScansThanAnyEncoderWrites) {
  // Counted before decoding: each scan is another pass over the whole picture.
  EXPECT_EQ(error_of(fixture_bytes("artwork/scans_101.jpg")),
            "la imagen JPEG tiene más de 100 barridos");
  // The pair of fixtures pins the edge: 101 scans are refused and 100 still decode. decode_image
  // is called directly because only the decoding step matters here.
  auto at_limit = decode_image(fixture_bytes("artwork/scans_100.jpg"));
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->width, 64);

  // A scan marker inside an embedded picture's segment is not a scan of this one.
  auto plain = test::make_image(Saved::jpeg, 64, 64);
  std::vector<uint8_t> app = {0xFF, 0xE1, 0x01, 0x92};  // APP1 of 402 bytes with its length
  for (int i = 0; i < 200; ++i) app.insert(app.end(), {0xFF, 0xDA});
  // The segment goes right after the two-byte start marker. It holds 200 scan markers, twice the
  // limit, so a search that ignored segment lengths would refuse this picture.
  plain.insert(plain.begin() + 2, app.begin(), app.end());
  EXPECT_TRUE(decode_image(plain).ok());
}

TEST(ArtworkNormalize, RefusesProgressiveJpegsThatTakeTooMuchWorkToDecode) {
  const std::string too_big = "la imagen JPEG progresiva es demasiado grande para decodificarla";
  const std::string too_many = "la imagen JPEG tiene más de 100 barridos";
  // The stray byte goes before the first AC scan: a count stopped there sees one scan.
  auto huge_stray = fixture_bytes("artwork/progressive_huge.jpg");
  const uint8_t sos[] = {0xFF, 0xDA};
  const auto first = std::search(huge_stray.begin(), huge_stray.end(), sos, sos + 2);
  ASSERT_NE(first, huge_stray.end());
  // Searching from first + 2 steps over the marker already found; starting at first would return
  // it again.
  const auto second = std::search(first + 2, huge_stray.end(), sos, sos + 2);
  ASSERT_NE(second, huge_stray.end());
  // The insertion may move the buffer, so first and second must not be used after this line.
  huge_stray.insert(second, 0x00);
  struct Case {
    const char* shows;
    std::vector<uint8_t> jpeg;
    std::string error;
  };
  // 95 scans are within the limit of 100, so the first two rows are refused for pixels times scans
  // and not for the count. The third row is refused for the count.
  const Case cases[] = {
      {"8000 x 8000 in 95 scans", fixture_bytes("artwork/progressive_huge.jpg"), too_big},
      {"the same behind a stray byte", huge_stray, too_big},
      {"101 scans behind a stray byte", fixture_bytes("artwork/scans_101_stray.jpg"), too_many},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.jpeg), c.error) << c.shows;

  // A real encoder's progressive colour cover, 3000 x 3000 in its 10 scans, still decodes.
  const auto cover = test::make_image(Saved::progressive_jpeg, 3000, 3000);
  ASSERT_EQ(test::scan_markers(cover), 10u);
  auto r = normalize_artwork(cover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(test::inspect(r->data).width, 1200);
  EXPECT_NEAR(test::pixel_at(r->data, 600, 600)[2], 200, 3);
}

TEST(ArtworkNormalize, DamagedDataGivesTheDecoderText) {
  auto jpeg = test::make_image(Saved::jpeg, 300, 300);
  // Half the file still begins with the right signature, so the format is recognised and the
  // failure has to come from the decoder.
  jpeg.resize(jpeg.size() / 2);
  auto png = test::make_image(Saved::png, 300, 300);
  png.resize(png.size() / 2);
  for (const auto& bytes : {jpeg, png}) {
    // libvips would print the decoders' warnings; the program keeps standard error to itself.
    testing::internal::CaptureStderr();
    const std::string e = error_of(bytes);
    // Fetching the text also ends the capture, so it comes first among the checks and their own
    // failure messages are not swallowed.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(e, "(accepted)");
    EXPECT_FALSE(e.empty());
    EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  }

  // libpng reports a damaged header only as a warning: its text is still the answer.
  auto bad_header = fixture_bytes("artwork/grey16.png");
  // The signature takes 8 bytes, then the header chunk has 4 of length, 4 of type and 13 of data:
  // 8 + 4 + 4 + 13 = 29, the first checksum byte. The header's values stay intact.
  bad_header[29] ^= 0xFF;  // the header chunk's checksum
  EXPECT_EQ(error_of(bad_header), "IHDR: CRC error");
}

TEST(ArtworkNormalize, GivesTheSameResultFromSeveralThreadsAtOnce) {
  const auto input = test::make_image(Saved::png, 1500, 100, {10, 200, 30});
  const auto expected = normalize_artwork(input);
  ASSERT_TRUE(expected.ok()) << expected.error();
  // All slots exist before the first thread starts, so the references handed to the threads stay
  // valid. Each thread writes its own slot, which needs no lock.
  std::vector<std::vector<uint8_t>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) {
    threads.emplace_back([&input, &r] {
      auto out = normalize_artwork(input);
      // A failed call leaves its slot empty, and the comparison after the joins then reports it in
      // the main thread.
      if (out) r = std::move(out->data);
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r == expected->data);
}

}  // namespace
}  // namespace velmora
