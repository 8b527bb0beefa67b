/*
 * Changes a track number while the totals stored beside it survive. The totals are read out of the
 * file's tags first, then the library sets the bare number, then each total is written back behind
 * it, so the steps cannot change places. Tags that hold the number as text go through a pair of
 * get and set functions picked by the tag's dynamic type; MP4, which holds a pair of integers, is
 * handled apart. The change is made in the library's tags in memory, and saving is left to the
 * caller.
 */
#include "tag/formats/number_total.h"

#include <string>
#include <utility>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/dsdifffile.h>
#include <taglib/dsffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2frame.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

namespace sonomark {
namespace {

using TagLib::String;

// The tags of `file` that may hold a track number with its total (ID3v1
// and ASF hold none), null entries skipped by the callers.
std::vector<TagLib::Tag*> tagsOf(TagLib::File& file) {
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) return {f->ID3v2Tag(), f->APETag()};
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(&file)) return {f->ID3v2Tag(), f->xiphComment()};
  if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) return {f->ID3v2Tag(), f->InfoTag()};
  if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) return {f->tag()};
  if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(&file)) return {f->ID3v2Tag()};
  if (auto* f = dynamic_cast<TagLib::DSF::File*>(&file)) return {f->tag()};
  if (auto* f = dynamic_cast<TagLib::DSDIFF::File*>(&file)) return {f->ID3v2Tag()};
  if (auto* f = dynamic_cast<TagLib::APE::File*>(&file)) return {f->APETag()};
  if (auto* f = dynamic_cast<TagLib::MPC::File*>(&file)) return {f->APETag()};
  if (auto* f = dynamic_cast<TagLib::WavPack::File*>(&file)) return {f->APETag()};
  if (auto* f = dynamic_cast<TagLib::MP4::File*>(&file)) return {f->tag()};
  // Ogg FLAC arrives here too: its class derives from Ogg::File, not from the FLAC::File tested
  // above.
  if (auto* f = dynamic_cast<TagLib::Ogg::File*>(&file)) return {f->tag()};
  return {};
}

// "/TOTAL" of a text "N/TOTAL"; empty when there is no total after the slash.
String totalPart(const String& text) {
  const int slash = text.find("/");
  // A slash with nothing behind it counts as no total: in "2/" the slash is at 1 and the size is
  // 2, so the result is empty. "2/10" gives "/10", slash included, ready to follow a number.
  if (slash < 0 || static_cast<unsigned int>(slash) + 1 >= text.size()) return String();
  return text.substr(static_cast<unsigned int>(slash));
}

// The text form of each kind of tag: where it keeps the track number.
struct TextForm {
  // Both functions cast the tag without a test, so they must be given the tag type textForm()
  // chose them for.
  String (*get)(TagLib::Tag&);
  void (*set)(TagLib::Tag&, const String&);
};

String id3v2Track(TagLib::Tag& t) {
  const TagLib::ID3v2::FrameList& frames = static_cast<TagLib::ID3v2::Tag&>(t).frameListMap()["TRCK"];
  return frames.isEmpty() ? String() : frames.front()->toString();
}
void setId3v2Track(TagLib::Tag& t, const String& v) {
  const TagLib::ID3v2::FrameList& frames = static_cast<TagLib::ID3v2::Tag&>(t).frameListMap()["TRCK"];
  // Changes a frame that exists and makes none, so the library's setTrack() has to come before it.
  if (!frames.isEmpty()) frames.front()->setText(v);
}
String apeTrack(TagLib::Tag& t) {
  const TagLib::APE::ItemListMap& items = static_cast<TagLib::APE::Tag&>(t).itemListMap();
  const auto it = items.find("TRACK");
  return it == items.end() ? String() : it->second.toString();
}
void setApeTrack(TagLib::Tag& t, const String& v) { static_cast<TagLib::APE::Tag&>(t).addValue("TRACK", v, true); }
String xiphTrack(TagLib::Tag& t) {
  const TagLib::Ogg::FieldListMap& fields = static_cast<TagLib::Ogg::XiphComment&>(t).fieldListMap();
  const auto it = fields.find("TRACKNUMBER");
  return it == fields.end() || it->second.isEmpty() ? String() : it->second.front();
}
void setXiphTrack(TagLib::Tag& t, const String& v) {
  static_cast<TagLib::Ogg::XiphComment&>(t).addField("TRACKNUMBER", v, true);
}
String infoTrack(TagLib::Tag& t) { return static_cast<TagLib::RIFF::Info::Tag&>(t).fieldText("IPRT"); }
void setInfoTrack(TagLib::Tag& t, const String& v) { static_cast<TagLib::RIFF::Info::Tag&>(t).setFieldText("IPRT", v); }

// Null for a tag that keeps no total in its text (MP4 keeps a pair).
const TextForm* textForm(TagLib::Tag& tag) {
  // Static, so that the returned pointers stay valid after the call.
  static constexpr TextForm kId3v2{id3v2Track, setId3v2Track}, kApe{apeTrack, setApeTrack},
      kXiph{xiphTrack, setXiphTrack}, kInfo{infoTrack, setInfoTrack};
  if (dynamic_cast<TagLib::ID3v2::Tag*>(&tag)) return &kId3v2;
  if (dynamic_cast<TagLib::APE::Tag*>(&tag)) return &kApe;
  if (dynamic_cast<TagLib::Ogg::XiphComment*>(&tag)) return &kXiph;
  if (dynamic_cast<TagLib::RIFF::Info::Tag*>(&tag)) return &kInfo;
  return nullptr;
}

}  // namespace

void setTrackKeepingTotal(TagLib::File& file, TagLib::Tag& tag, unsigned int number) {
  std::vector<std::pair<TagLib::Tag*, String>> texts;  // each tag's "/TOTAL"
  std::vector<std::pair<TagLib::MP4::Tag*, int>> pairs;
  for (TagLib::Tag* t : tagsOf(file)) {
    if (!t) continue;
    if (auto* mp4 = dynamic_cast<TagLib::MP4::Tag*>(t)) {
      // Without a trkn item, or with (2, 0), the total is 0 and nothing is kept for this tag.
      const int total = mp4->contains("trkn") ? mp4->item("trkn").toIntPair().second : 0;
      if (total > 0) pairs.emplace_back(mp4, total);
    } else if (const TextForm* form = textForm(*t)) {
      const String total = totalPart(form->get(*t));
      if (!total.isEmpty()) texts.emplace_back(t, total);
    }
  }
  tag.setTrack(0);
  tag.setTrack(number);
  // A total is not put back alone: clearing "2/10" leaves no "/10" behind.
  if (number == 0) return;
  // textForm() cannot be null here, since a tag entered the list only after it gave a form. For 3
  // over "2/10" the library has left "3", and this makes it "3/10".
  for (const auto& [t, total] : texts) textForm(*t)->set(*t, String(std::to_string(number)) + total);
  for (const auto& [mp4, total] : pairs) mp4->setItem("trkn", TagLib::MP4::Item(static_cast<int>(number), total));
}

}  // namespace sonomark
