#pragma once
// ADTS AAC files, which TagLib 1.13 does not know. Read as MPEG, an untagged file
// whose audio happens to hold the bytes "ID3" gets a false tag deep in the stream
// and a later save writes into the audio. Here an ID3v2 tag counts only at offset
// 0 and an ID3v1 tag only in the last 128 bytes.

#include <memory>

#include <taglib/audioproperties.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>

namespace velmora {

class AdtsProperties : public TagLib::AudioProperties {
 public:
  AdtsProperties(int length_ms, int bitrate_kbps, int sample_rate, int channels)
      : TagLib::AudioProperties(Average),
        length_ms_(length_ms),
        bitrate_(bitrate_kbps),
        sample_rate_(sample_rate),
        channels_(channels) {}
  int length() const override { return length_ms_ / 1000; }
  int length_ms() const { return length_ms_; }
  int bitrate() const override { return bitrate_; }
  int sampleRate() const override { return sample_rate_; }
  int channels() const override { return channels_; }

 private:
  int length_ms_, bitrate_, sample_rate_, channels_;
};

class AdtsFile : public TagLib::File {
 public:
  explicit AdtsFile(TagLib::IOStream* stream);
  ~AdtsFile() override;

  // The ID3v2 tag if any, else the ID3v1 tag, else an empty ID3v2 tag.
  TagLib::Tag* tag() const override;
  TagLib::AudioProperties* audioProperties() const override { return properties_.get(); }
  // Writes the ID3v2 tag as version 2.4, and the ID3v1 tag when the file has one.
  bool save() override;

  bool has_id3v2() const { return id3v2_size_ > 0; }
  bool has_id3v1() const { return has_id3v1_; }
  long id3v2_size() const { return id3v2_size_; }
  TagLib::ID3v2::Tag* id3v2_tag(bool create = false);
  TagLib::ID3v1::Tag* id3v1_tag(bool create = false);
  // Each writes one tag in place; an empty tag is removed from the file.
  bool save_id3v2(TagLib::ID3v2::Version version);
  bool save_id3v1();

  static bool is_supported(TagLib::IOStream* stream);

 private:
  void read_audio();

  TagLib::IOStream* stream_;
  std::unique_ptr<TagLib::ID3v2::Tag> id3v2_;
  std::unique_ptr<TagLib::ID3v1::Tag> id3v1_;
  std::unique_ptr<AdtsProperties> properties_;
  long id3v2_size_ = 0;  // whole tag on disk, header and footer included
  bool has_id3v1_ = false;
};

}  // namespace velmora
