#include "commands_session/tags/audio_file.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

#include <optional>
#include <string_view>

#include "commands_session/tags/adts_file.h"
#include "commands_session/tags/aiff_text.h"
#include "commands_session/tags/audio_bytes.h"
#include "commands_session/tags/mp4_depth.h"
#include "commands_session/tags/tag_kinds.h"
#include "naming/utf8.h"

namespace velmora {

namespace {

using TagLib::IOStream;

template <class F>
std::unique_ptr<TagLib::File> make(IOStream* s) {
  return std::make_unique<F>(s, true, TagLib::AudioProperties::Average);
}

struct FormatEntry {
  AudioFormat format;
  bool (*recognises)(IOStream*);
  std::unique_ptr<TagLib::File> (*open)(IOStream*);
  const char* extensions;  // space-separated, lower case
  // Whether the extension alone may pick this format when no content test accepts
  // the file: only for parsers that search for the audio themselves (an MP3 after
  // long junk); TagLib's others accept noise as an empty, valid file.
  bool by_extension = false;
};

// Content tests in this order; ADTS goes before MPEG so AAC never opens as MP3.
const FormatEntry kFormats[] = {
    {AudioFormat::mp4, TagLib::MP4::File::isSupported, make<TagLib::MP4::File>, "m4a mp4 m4b"},
    {AudioFormat::flac, TagLib::FLAC::File::isSupported,
     [](IOStream* s) -> std::unique_ptr<TagLib::File> {
       return std::make_unique<TagLib::FLAC::File>(s, TagLib::ID3v2::FrameFactory::instance(), true,
                                                   TagLib::AudioProperties::Average);
     },
     "flac"},
    {AudioFormat::ogg_vorbis, TagLib::Ogg::Vorbis::File::isSupported,
     make<TagLib::Ogg::Vorbis::File>, "ogg oga"},
    {AudioFormat::ogg_opus, TagLib::Ogg::Opus::File::isSupported, make<TagLib::Ogg::Opus::File>,
     "opus"},
    {AudioFormat::ogg_speex, TagLib::Ogg::Speex::File::isSupported, make<TagLib::Ogg::Speex::File>,
     "spx"},
    {AudioFormat::wav, TagLib::RIFF::WAV::File::isSupported, make<TagLib::RIFF::WAV::File>, "wav"},
    {AudioFormat::aiff, TagLib::RIFF::AIFF::File::isSupported,
     [](IOStream* s) -> std::unique_ptr<TagLib::File> { return std::make_unique<AiffFile>(s); },
     "aif aiff aifc"},
    {AudioFormat::ape, TagLib::APE::File::isSupported, make<TagLib::APE::File>, "ape"},
    {AudioFormat::mpc, TagLib::MPC::File::isSupported, make<TagLib::MPC::File>, "mpc"},
    {AudioFormat::wavpack, TagLib::WavPack::File::isSupported, make<TagLib::WavPack::File>, "wv"},
    {AudioFormat::adts, AdtsFile::is_supported,
     [](IOStream* s) -> std::unique_ptr<TagLib::File> { return std::make_unique<AdtsFile>(s); },
     "aac", true},
    {AudioFormat::mpeg, TagLib::MPEG::File::isSupported,
     [](IOStream* s) -> std::unique_ptr<TagLib::File> {
       return std::make_unique<TagLib::MPEG::File>(s, TagLib::ID3v2::FrameFactory::instance(), true,
                                                   TagLib::AudioProperties::Average);
     },
     "mp3 mp2 mpga", true},
};

struct KindEntry {
  TagKind kind;
  const char* name;
  std::initializer_list<AudioFormat> carriers;
};

const KindEntry kKinds[] = {
    {TagKind::ape,
     "Ape",
     {AudioFormat::ape, AudioFormat::mpeg, AudioFormat::mpc, AudioFormat::wavpack}},
    {TagKind::id3v1,
     "Id3v1",
     {AudioFormat::adts, AudioFormat::ape, AudioFormat::mpeg, AudioFormat::wavpack}},
    {TagKind::id3v2,
     "Id3v2",
     {AudioFormat::adts, AudioFormat::aiff, AudioFormat::mpeg, AudioFormat::wav}},
    {TagKind::mp4_ilst, "Mp4Ilst", {AudioFormat::mp4}},
    {TagKind::vorbis_comments,
     "VorbisComments",
     {AudioFormat::flac, AudioFormat::ogg_vorbis, AudioFormat::ogg_opus, AudioFormat::ogg_speex}},
    {TagKind::riff_info, "RiffInfo", {AudioFormat::wav}},
    {TagKind::aiff_text, "AiffText", {AudioFormat::aiff}},
};

std::string lower_extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string_view name =
      std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return ascii_lower(name.substr(dot + 1));
}

bool lists_extension(const char* list, const std::string& ext) {
  if (ext.empty()) return false;
  std::string_view rest(list);
  while (!rest.empty()) {
    const size_t space = rest.find(' ');
    if (rest.substr(0, space) == ext) return true;
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return false;
}

// Content first; among several formats whose test accepts the content, the one the
// extension names wins; when no test accepts it, the extension may decide.
const FormatEntry* recognise(IOStream* stream, const std::string& ext) {
  const FormatEntry* first = nullptr;
  for (const auto& f : kFormats) {
    stream->seek(0);
    if (!f.recognises(stream)) continue;
    if (lists_extension(f.extensions, ext)) return &f;
    if (!first) first = &f;
  }
  if (first) return first;
  for (const auto& f : kFormats) {
    if (f.by_extension && lists_extension(f.extensions, ext)) return &f;
  }
  return nullptr;
}

template <class F>
F* as(AudioFile& a) {
  return static_cast<F*>(a.file.get());
}

// APE, Musepack and WavPack files: an APE tag, then an ID3v1 tag.
template <class F>
void add_ape_like(F* f, std::vector<TagRef>& out) {
  if (f->hasAPETag()) out.push_back({TagKind::ape, f->APETag()});
  if (f->hasID3v1Tag()) out.push_back({TagKind::id3v1, f->ID3v1Tag()});
}

}  // namespace

const char* tag_kind_name(TagKind kind) {
  return kKinds[static_cast<size_t>(kind)].name;
}

TagKind primary_tag_kind(AudioFormat format) {
  switch (format) {
    case AudioFormat::mpeg:
    case AudioFormat::wav:
    case AudioFormat::aiff:
    case AudioFormat::adts:
      return TagKind::id3v2;
    case AudioFormat::flac:
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
    case AudioFormat::ogg_speex:
      return TagKind::vorbis_comments;
    case AudioFormat::mp4:
      return TagKind::mp4_ilst;
    case AudioFormat::ape:
    case AudioFormat::mpc:
    case AudioFormat::wavpack:
      return TagKind::ape;
  }
  return TagKind::id3v2;
}

bool format_carries(AudioFormat format, TagKind kind) {
  for (AudioFormat f : kKinds[static_cast<size_t>(kind)].carriers) {
    if (f == format) return true;
  }
  return false;
}

// TagLib 1.13 fills some tables on first use without a lock, so two threads reading or
// writing at once race on them (a torn table: a crash, or items silently not written).
// The ones our formats reach are filled once here, before any file is opened: ID3v2's
// involved-people keys and the key table of MP4's setProperties (ASF's is never reached).
static void fill_taglib_tables_once() {
  static const bool filled = [] {
    TagLib::MP4::Tag().setProperties(TagLib::PropertyMap());
    return !TagLib::ID3v2::TextIdentificationFrame::involvedPeopleMap().isEmpty();
  }();
  (void)filled;
}

Result<AudioFile> open_audio_file(const std::string& path, bool writable) {
  fill_taglib_tables_once();
  auto stream = open_stream(path, writable);
  if (!stream) return Error{stream.error()};
  AudioFile audio;
  audio.stream = std::move(*stream);
  const FormatEntry* entry = recognise(audio.stream.get(), lower_extension(path));
  if (!audio.stream->failure().empty()) return err(audio.stream->failure());
  if (!entry) return err("formato de audio no reconocido");
  if (entry->format == AudioFormat::mp4 && !mp4_nesting_is_sane(audio.stream.get()))
    return err(kDamagedAudio);
  audio.stream->seek(0);
  audio.format = entry->format;
  audio.file = entry->open(audio.stream.get());
  if (!audio.stream->failure().empty()) return err(audio.stream->failure());
  // TagLib keeps some files valid that hold no audio at all (noise named "x.mp3", a
  // WAV of chunks without samples, a FLAC with a broken STREAMINFO).
  if (!audio.file->isValid() || !find_audio_bytes(audio).any()) return err(kDamagedAudio);
  return audio;
}

std::vector<TagRef> file_tags(AudioFile& a) {
  std::vector<TagRef> out;
  const auto add = [&](bool present, TagKind kind, TagLib::Tag* tag) {
    if (present) out.push_back({kind, tag});
  };
  switch (a.format) {
    case AudioFormat::mpeg: {
      auto* f = as<TagLib::MPEG::File>(a);
      add(f->hasID3v2Tag(), TagKind::id3v2, f->ID3v2Tag());
      add(f->hasAPETag(), TagKind::ape, f->APETag());
      add(f->hasID3v1Tag(), TagKind::id3v1, f->ID3v1Tag());
      break;
    }
    case AudioFormat::adts: {
      auto* f = as<AdtsFile>(a);
      add(f->has_id3v2(), TagKind::id3v2, f->id3v2_tag());
      add(f->has_id3v1(), TagKind::id3v1, f->id3v1_tag());
      break;
    }
    case AudioFormat::flac: {
      auto* f = as<TagLib::FLAC::File>(a);
      // FLAC pictures are blocks of their own; they count as the comment's.
      add(f->hasXiphComment() || !f->pictureList().isEmpty(), TagKind::vorbis_comments,
          f->xiphComment(true));
      add(f->hasID3v2Tag(), TagKind::id3v2, f->ID3v2Tag());
      add(f->hasID3v1Tag(), TagKind::id3v1, f->ID3v1Tag());
      break;
    }
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
    case AudioFormat::ogg_speex:
      add(true, TagKind::vorbis_comments, a.file->tag());
      break;
    case AudioFormat::mp4: {
      auto* f = as<TagLib::MP4::File>(a);
      add(f->hasMP4Tag(), TagKind::mp4_ilst, f->tag());
      break;
    }
    case AudioFormat::wav: {
      auto* f = as<TagLib::RIFF::WAV::File>(a);
      add(f->hasID3v2Tag(), TagKind::id3v2, f->ID3v2Tag());
      add(f->hasInfoTag(), TagKind::riff_info, f->InfoTag());
      break;
    }
    case AudioFormat::aiff: {
      auto* f = as<AiffFile>(a);
      add(f->hasID3v2Tag(), TagKind::id3v2, f->tag());
      add(f->has_text_chunks(), TagKind::aiff_text, nullptr);
      break;
    }
    case AudioFormat::ape:
      add_ape_like(as<TagLib::APE::File>(a), out);
      break;
    case AudioFormat::mpc:
      add_ape_like(as<TagLib::MPC::File>(a), out);
      break;
    case AudioFormat::wavpack:
      add_ape_like(as<TagLib::WavPack::File>(a), out);
      break;
  }
  return out;
}

std::optional<TagRef> tag_of_kind(AudioFile& a, TagKind kind, bool create) {
  for (const TagRef& t : file_tags(a)) {
    if (t.kind == kind) return t;
  }
  if (!create || !format_carries(a.format, kind)) return std::nullopt;
  TagLib::Tag* tag = nullptr;
  switch (a.format) {
    case AudioFormat::mpeg: {
      auto* f = as<TagLib::MPEG::File>(a);
      if (kind == TagKind::id3v2) tag = f->ID3v2Tag(true);
      if (kind == TagKind::id3v1) tag = f->ID3v1Tag(true);
      if (kind == TagKind::ape) tag = f->APETag(true);
      break;
    }
    case AudioFormat::adts: {
      auto* f = as<AdtsFile>(a);
      if (kind == TagKind::id3v2) tag = f->id3v2_tag(true);
      if (kind == TagKind::id3v1) tag = f->id3v1_tag(true);
      break;
    }
    case AudioFormat::flac:
      tag = as<TagLib::FLAC::File>(a)->xiphComment(true);
      break;
    case AudioFormat::wav: {
      auto* f = as<TagLib::RIFF::WAV::File>(a);
      if (kind == TagKind::id3v2) tag = f->ID3v2Tag();
      if (kind == TagKind::riff_info) tag = f->InfoTag();
      break;
    }
    case AudioFormat::aiff:
      if (kind == TagKind::id3v2) tag = as<AiffFile>(a)->tag();
      break;
    case AudioFormat::ape:
      if (kind == TagKind::ape) tag = as<TagLib::APE::File>(a)->APETag(true);
      if (kind == TagKind::id3v1) tag = as<TagLib::APE::File>(a)->ID3v1Tag(true);
      break;
    case AudioFormat::mpc:
      tag = as<TagLib::MPC::File>(a)->APETag(true);
      break;
    case AudioFormat::wavpack:
      if (kind == TagKind::ape) tag = as<TagLib::WavPack::File>(a)->APETag(true);
      if (kind == TagKind::id3v1) tag = as<TagLib::WavPack::File>(a)->ID3v1Tag(true);
      break;
    default:
      tag = a.file->tag();
      break;
  }
  if (!tag && kind != TagKind::aiff_text) return std::nullopt;
  return TagRef{kind, tag};
}

}  // namespace velmora

namespace velmora {

namespace {

TagLib::ByteVector read_at(TagLib::IOStream* s, long offset, long size) {
  s->seek(offset);
  return s->readBlock(static_cast<unsigned long>(size));
}

// The ID3v2 tag at the start of the file, header and body; empty when there is none.
TagLib::ByteVector head_id3v2(TagLib::IOStream* s) {
  const TagLib::ByteVector head = read_at(s, 0, TagLib::ID3v2::Header::size());
  if (head.size() < TagLib::ID3v2::Header::size() || !head.startsWith("ID3")) return {};
  return read_at(s, 0, TagLib::ID3v2::Header(head).completeTagSize());
}

TagLib::ByteVector tail_id3v1(TagLib::IOStream* s) {
  const long length = s->length();
  if (length < 128) return {};
  const TagLib::ByteVector tail = read_at(s, length - 128, 128);
  return tail.startsWith("TAG") ? tail : TagLib::ByteVector();
}

// TagLib renders a FLAC file's ID3 tags anew on every save (a version 2.3 tag as 2.4,
// one it read as empty not at all). They are not written here, so their bytes go back.
bool save_flac(AudioFile& a) {
  TagLib::IOStream* s = a.stream.get();
  const TagLib::ByteVector head = head_id3v2(s);
  const TagLib::ByteVector tail = tail_id3v1(s);
  if (!a.file->save()) return false;
  const TagLib::ByteVector head_now = head_id3v2(s);
  if (head_now != head) s->insert(head, 0, head_now.size());
  const long length = s->length();
  const long tail_now = tail_id3v1(s).isEmpty() ? 0 : 128;
  if (tail.isEmpty() && tail_now) s->truncate(length - tail_now);
  if (!tail.isEmpty()) {
    s->seek(length - tail_now);
    s->writeBlock(tail);
  }
  return true;
}

}  // namespace

bool save_tag(AudioFile& a, TagKind kind, Id3Version version) {
  const auto v = version == Id3Version::v24 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
  if (kind == TagKind::id3v2) {
    if (const auto tag = tag_of_kind(a, kind, false)) id3v2_keep_for_version(tag->tag, version);
  }
  switch (a.format) {
    case AudioFormat::mpeg: {
      // save() without arguments would strip APE tags, make an ID3v1 tag the file never
      // had and copy values between tags.
      const int mask = kind == TagKind::id3v2   ? TagLib::MPEG::File::ID3v2
                       : kind == TagKind::id3v1 ? TagLib::MPEG::File::ID3v1
                                                : TagLib::MPEG::File::APE;
      return as<TagLib::MPEG::File>(a)->save(mask, TagLib::File::StripNone, v,
                                             TagLib::File::DoNotDuplicate);
    }
    case AudioFormat::adts:
      return kind == TagKind::id3v2 ? as<AdtsFile>(a)->save_id3v2(v)
                                    : as<AdtsFile>(a)->save_id3v1();
    case AudioFormat::wav: {
      const auto which =
          kind == TagKind::id3v2 ? TagLib::RIFF::WAV::File::ID3v2 : TagLib::RIFF::WAV::File::Info;
      return as<TagLib::RIFF::WAV::File>(a)->save(which, TagLib::File::StripNone, v);
    }
    case AudioFormat::aiff:
      return as<AiffFile>(a)->save(v);
    case AudioFormat::flac:
      return save_flac(a);
    default:
      return a.file->save();  // formats with one tag kind (APE-like: APE and ID3v1 as they are)
  }
}

bool save_fills_from_other_tags(AudioFile& a, TagKind kind) {
  return a.format == AudioFormat::flac && kind == TagKind::vorbis_comments &&
         !as<TagLib::FLAC::File>(a)->hasXiphComment();
}

}  // namespace velmora
