#include "naming/patterns.h"

namespace velmora {

const Regex& LazyRegex::get() const {
  std::call_once(once_, [this] { compiled_ = std::make_unique<Regex>(text_); });
  return *compiled_;
}

// Regex translates the dialect before compiling. The subdomains seen on real downloads
// ("en.savefrom.net", "ytshorts.savetube.me") go with the site; any other word before the
// dot is the name's own ("Dusk.y2mate.com"), and no letter or digit may stand right before
// the site ("Freeloader.fm" names no site).
constinit const LazyRegex RE_DOWNLOADER_TAG{
    R"re((?i)(?:^\s*[\[\(]?\s*(?:(?:www|m|en|ytshorts)\.)*(?:y2mate|yt1s|ytmp3|yt2mp3|savetube|ssyoutube|x2download|mp3juices?|flvto|notube|cnvmp3|onlymp3|tubidy|loader|savefrom|ytshorts)(?:\.[a-z]{2,6})+(?![a-z0-9])\s*[\]\)]?\s*(?:-\s*)?|[\s._\-]*(?<![\p{Alpha}\p{M}\p{Nd}])(?:(?:www|m|en|ytshorts)\.)*(?:y2mate|yt1s|ytmp3|yt2mp3|savetube|ssyoutube|x2download|mp3juices?|flvto|notube|cnvmp3|onlymp3|tubidy|loader|savefrom)(?:\.[a-z]{2,6})+\s*$))re"};
constinit const LazyRegex RE_BRACKETED_DOMAIN{
    R"re((?i)[\[\(]\s*[a-z0-9\-]+\.(?:cc|com|net|me|io|org|info|to|app|vip|co|tv|is)\s*[\]\)])re"};
constinit const LazyRegex RE_TYPE_BEAT{R"re((?i)type[\s_\-]*beat)re"};
constinit const LazyRegex RE_QUOTED_TITLE{
    R"re((?:''|“|”|\x22|_)\s*([^_“”\x22']{2,60}?)\s*(?:''|”|“|\x22|_))re"};
constinit const LazyRegex RE_PRODUCER{
    R"re((?i)[\(\[]\s*prod\.?\s*(?:by\s+)?([^\)\]]+?)\s*[\)\]]|[\(\[]\s*([^\)\]]+?)\s+prod\.?\s*[\)\]]|\bprod\.?\s+by\s+([^\(\)\[\]\-]+?)\s*$)re"};
constinit const LazyRegex RE_FREE_PREFIX{R"re((?i)^\s*[\(\[]\s*free\s*[\)\]]\s*[-:]?\s*)re"};
constinit const LazyRegex RE_BPM_TAG{
    R"re((?i)[\(\[]\s*\d{2,3}\s*bpm[^\)\]]*[\)\]]|^\s*\d{2,3}\s*bpm\s*(?:-\s*[A-G][#b]?m?(?!\w))?\s*)re"};
constinit const LazyRegex RE_BRACKET_CONTENT{R"re([\(\[]\s*([^\)\]]+?)\s*[\)\]])re"};
constinit const LazyRegex RE_BRACKETED_JUNK_TAG{
    R"re((?i)[\(\[\{]\s*(?:official(?:\s+(?:music|lyric|hd))?\s*(?:video|audio|visuali[sz]er|clip)?|v[ií]deo\s*oficial|v[ií]deo\s*clipe(?:\s*oficial)?|clipe\s*oficial|clipe|audio\s*oficial|[áa]udio(?:\s*oficial)?|lyrics?(?:\s*video)?|letra|visuali[sz]er|hd|hq|4k|1080p|720p|\d{2,3}\s*kbps|\d{3}k|free\s*download|download|prod\.?(?:\s*by)?[^\)\]\}]*|ytshorts|shorts|explicit|clean|\d)\s*[\)\]\}])re"};
constinit const LazyRegex RE_TRAILING_JUNK_SUFFIX{
    R"re((?i)(?:[\s\-_.]+|^)(?:official\s*(?:music\s*)?(?:video|audio)?|video\s*oficial|clipe\s*oficial|audio\s*oficial|lyrics?|lyric\s*video|visuali[sz]er|audio|hd|hq|4k|\d{2,3}\s*kbps|\d{2,3}k|128|160|192|256|320|64|96|yt\s*shorts|ytshorts|shorts|mp3|m4a|free\s*download|download|copy|c[óo]pia)\s*$)re"};
constinit const LazyRegex RE_TRAILING_VIDEO_ID{
    R"re([\s\-_\[\(]+([A-Za-z0-9_\-]{11})[\]\)]?\s*$)re"};
constinit const LazyRegex RE_MULTI_SPACE{R"re(\s{2,})re"};
constinit const LazyRegex RE_BY_SPLIT{R"re((?i)^(.+?)\s+by\s+(.+)$)re"};
// "Part 2" and "Part II" name a part of the work, not a guest: "part" followed by a number
// or a roman numeral up to XXX and then the end, a closing bracket, a bracket that follows
// (a version, a credit) or another featuring word is no featuring clause ("part. Fulano"
// still is; in a bracket, only a closing bracket or a featuring word may follow).
constinit const LazyRegex RE_TRAILING_FEAT{
    R"re((?i)\s*[\(\[]?\s*\b(?:feat\.?|ft\.?|featuring|part\.?(?!\s+(?:\d+|X{0,2}(?:IX|IV|VI{0,3}|I{1,3})|X{1,3})(?:\s*[\)\]]?\s*$|\s+(?:feat\.?|ft\.?|featuring)\s|\s*[\(\[]))|participa[çc][ãa]o(?:\s+especial)?(?:\s+de)?)\s+([^\)\]]+?)\s*[\)\]]?\s*$)re"};
constinit const LazyRegex RE_BRACKETED_FEAT{
    R"re((?i)\s*[\(\[]\s*(?:feat\.?|ft\.?|featuring|part\.?(?!\s+(?:\d+|X{0,2}(?:IX|IV|VI{0,3}|I{1,3})|X{1,3})(?:\s*[\)\]]|\s+(?:feat\.?|ft\.?|featuring)\s)))\s+([^\)\]]+)[\)\]])re"};
constinit const LazyRegex RE_BRACKETED_VERSION{
    R"re((?i)[\(\[]\s*([^\)\]]*?\b(?:remix|edit|radio\s*edit|extended(?:\s*mix)?|club\s*mix|original\s*mix|vip|bootleg|rework|mashup|flip|versão\s*funk|vers[aã]o\s*\w+|funk\s*remix|acoustic|ac[úu]stico|live|ao\s*vivo|slowed(?:\s*\+?\s*reverb)?|sped\s*up|speed\s*up|instrumental|acapella|a\s*capella|dub|mix)\b[^\)\]]*)\s*[\)\]])re"};
constinit const LazyRegex RE_BPM_WORD{R"re((?i)\b\d{2,3}\s*bpm\b)re"};
constinit const LazyRegex RE_REMIX_SUFFIX{
    R"re((?i)^(.+?)\s+(?:remix|edit|mix|bootleg|rework|flip|vip|refix|version|re-edit)$|^(?:remix|edit|mix|bootleg|rework|flip)\s+by\s+(.+)$)re"};
constinit const LazyRegex RE_REPEATED_DASHES{R"re((?:\s*-\s*){2,})re"};
constinit const LazyRegex RE_EMPTY_BRACKETS{R"re(\(\s*\)|\[\s*\])re"};

}  // namespace velmora
