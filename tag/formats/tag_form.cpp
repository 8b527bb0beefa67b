#include "tag/formats/tag_form.h"

#include <cstdint>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/apefile.h>
#include <taglib/asffile.h>
#include <taglib/dsdifffile.h>
#include <taglib/dsffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/infotag.h>

namespace sonomark {
namespace {

using TagLib::ID3v2::Version;

// A tag the library read from the file has the size it read; one it made
// for a file without has none yet.
bool readFromFile(const TagLib::ID3v2::Tag* tag) { return tag && tag->header()->tagSize() > 0; }

// The version to write `tag` in: its own when the library writes it (2.3,
// 2.4), else the one wanted for a new tag.
Version versionFor(const TagLib::ID3v2::Tag* tag, bool onDisk, int newVersion) {
  const unsigned int own = onDisk && tag ? tag->header()->majorVersion() : 0;
  if (own == 3 || own == 4) return own == 3 ? Version::v3 : Version::v4;
  return newVersion == 3 ? Version::v3 : Version::v4;
}

void addId3v2(std::vector<std::string>& out, const TagLib::ID3v2::Tag* tag) {
  out.push_back("ID3v2." + std::to_string(tag ? tag->header()->majorVersion() : 4));
}

// FLAC and TrueAudio: the library's save() writes their ID3v2 tag at the
// start of the file in 2.4 alone. After it, the tag's header holds the size
// written; those bytes are replaced by the tag rendered in `version`.
bool saveRenderingId3v2(TagLib::File& file, TagLib::ID3v2::Tag* tag, Version version) {
  if (!file.save()) return false;
  if (!tag || tag->isEmpty() || version == Version::v4) return true;
  const unsigned int written = tag->header()->completeTagSize();
  const TagLib::ByteVector bytes = tag->render(version);
  file.insert(bytes, 0, written);
  return true;
}

}  // namespace

std::vector<std::string> tagTypes(TagLib::File& file) {
  std::vector<std::string> out;
  const auto add = [&out](bool held, const char* name) {
    if (held) out.push_back(name);
  };
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) {
    if (f->hasID3v2Tag()) addId3v2(out, f->ID3v2Tag());
    add(f->hasAPETag(), "APE");
    add(f->hasID3v1Tag(), "ID3v1");
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
    if (flac->hasID3v2Tag()) addId3v2(out, flac->ID3v2Tag());
    add(flac->hasXiphComment(), "Xiph");
    add(flac->hasID3v1Tag(), "ID3v1");
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
    if (wav->hasID3v2Tag()) addId3v2(out, wav->ID3v2Tag());
    add(wav->hasInfoTag(), "RIFF-INFO");
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
    if (aiff->hasID3v2Tag()) addId3v2(out, aiff->tag());
  } else if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file)) {
    if (tta->hasID3v2Tag()) addId3v2(out, tta->ID3v2Tag());
    add(tta->hasID3v1Tag(), "ID3v1");
  } else if (auto* dsf = dynamic_cast<TagLib::DSF::File*>(&file)) {
    if (readFromFile(dsf->tag())) addId3v2(out, dsf->tag());
  } else if (auto* dff = dynamic_cast<TagLib::DSDIFF::File*>(&file)) {
    if (dff->hasID3v2Tag()) addId3v2(out, dff->ID3v2Tag());
    add(dff->hasDIINTag(), "DIIN");
  } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file)) {
    add(ape->hasAPETag(), "APE");
    add(ape->hasID3v1Tag(), "ID3v1");
  } else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file)) {
    add(mpc->hasAPETag(), "APE");
    add(mpc->hasID3v1Tag(), "ID3v1");
  } else if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(&file)) {
    add(wv->hasAPETag(), "APE");
    add(wv->hasID3v1Tag(), "ID3v1");
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
    add(mp4->hasMP4Tag(), "MP4");
  } else {
    add(dynamic_cast<TagLib::ASF::File*>(&file) != nullptr, "ASF");
    add(dynamic_cast<TagLib::Ogg::File*>(&file) != nullptr, "Xiph");
  }
  return out;
}

namespace {

std::size_t itemsOf(const TagLib::ID3v2::Tag* tag) { return tag ? tag->frameList().size() : 0; }
std::size_t itemsOf(const TagLib::APE::Tag* tag) { return tag ? tag->itemListMap().size() : 0; }
std::size_t itemsOf(TagLib::Ogg::XiphComment* tag) { return tag ? tag->fieldCount() + tag->pictureList().size() : 0; }
std::size_t itemsOf(const TagLib::RIFF::Info::Tag* tag) { return tag ? tag->fieldListMap().size() : 0; }

}  // namespace

std::size_t tagItems(TagLib::File& file) {
  // An ID3v1 tag, a DIIN chunk: a few fixed fields, counted as one.
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) {
    return itemsOf(f->ID3v2Tag()) + itemsOf(f->APETag()) + (f->hasID3v1Tag() ? 1 : 0);
  }
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file)) {
    return itemsOf(flac->ID3v2Tag()) + itemsOf(flac->xiphComment()) + flac->pictureList().size() +
           (flac->hasID3v1Tag() ? 1 : 0);
  }
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
    return itemsOf(wav->ID3v2Tag()) + itemsOf(wav->InfoTag());
  if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) return itemsOf(aiff->tag());
  if (auto* tta = dynamic_cast<TagLib::TrueAudio::File*>(&file)) {
    return itemsOf(tta->ID3v2Tag()) + (tta->hasID3v1Tag() ? 1 : 0);
  }
  if (auto* dsf = dynamic_cast<TagLib::DSF::File*>(&file)) return itemsOf(dsf->tag());
  if (auto* dff = dynamic_cast<TagLib::DSDIFF::File*>(&file)) return itemsOf(dff->ID3v2Tag()) + 1;
  if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file)) return itemsOf(ape->APETag()) + 1;
  if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file)) return itemsOf(mpc->APETag()) + 1;
  if (auto* wv = dynamic_cast<TagLib::WavPack::File*>(&file)) return itemsOf(wv->APETag()) + 1;
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file)) {
    std::size_t n = 0;
    if (const TagLib::MP4::Tag* tag = mp4->tag()) {
      for (const auto& [key, item] : tag->itemMap()) n += 1 + item.toCoverArtList().size() + item.toStringList().size();
    }
    return n;
  }
  if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&file)) {
    std::size_t n = 5;  // the content description's fields
    if (const TagLib::ASF::Tag* tag = asf->tag()) {
      for (const auto& [key, list] : tag->attributeListMap()) n += list.size();
    }
    return n;
  }
  if (dynamic_cast<TagLib::Ogg::File*>(&file)) {
    return itemsOf(dynamic_cast<TagLib::Ogg::XiphComment*>(file.tag()));
  }
  return SIZE_MAX;
}

bool saveInOwnForm(TagLib::File& file, int newId3v2Version) {
  if (auto* f = dynamic_cast<TagLib::MPEG::File*>(&file)) {
    int tags = TagLib::MPEG::File::ID3v2;
    if (f->hasID3v1Tag()) tags |= TagLib::MPEG::File::ID3v1;
    if (f->hasAPETag()) tags |= TagLib::MPEG::File::APE;
    return f->save(tags, TagLib::File::StripNone, versionFor(f->ID3v2Tag(), f->hasID3v2Tag(), newId3v2Version),
                   TagLib::File::Duplicate);
  }
  if (auto* f = dynamic_cast<TagLib::RIFF::WAV::File*>(&file)) {
    // A WAV without tags gets both: most of its readers read only INFO, which
    // holds neither pictures nor most keys.
    const bool info = f->hasInfoTag() || !f->hasID3v2Tag();
    const auto tags = static_cast<TagLib::RIFF::WAV::File::TagTypes>(TagLib::RIFF::WAV::File::ID3v2 |
                                                                     (info ? TagLib::RIFF::WAV::File::Info : 0));
    return f->save(tags, TagLib::File::StripNone, versionFor(f->ID3v2Tag(), f->hasID3v2Tag(), newId3v2Version));
  }
  if (auto* f = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file)) {
    return f->save(versionFor(f->tag(), f->hasID3v2Tag(), newId3v2Version));
  }
  if (auto* f = dynamic_cast<TagLib::DSF::File*>(&file)) {
    return f->save(versionFor(f->tag(), readFromFile(f->tag()), newId3v2Version));
  }
  if (auto* f = dynamic_cast<TagLib::DSDIFF::File*>(&file)) {
    return f->save(TagLib::DSDIFF::File::AllTags, TagLib::File::StripNone,
                   versionFor(f->ID3v2Tag(), f->hasID3v2Tag(), newId3v2Version));
  }
  // These two make an ID3v2 or ID3v1 tag only for a file that holds one
  // (TrueAudio its ID3v2 also for a file with neither), but write ID3v2 in
  // 2.4 alone.
  if (auto* f = dynamic_cast<TagLib::TrueAudio::File*>(&file)) {
    return saveRenderingId3v2(file, f->ID3v2Tag(), versionFor(f->ID3v2Tag(), f->hasID3v2Tag(), newId3v2Version));
  }
  if (auto* f = dynamic_cast<TagLib::FLAC::File*>(&file)) {
    return saveRenderingId3v2(file, f->ID3v2Tag(), versionFor(f->ID3v2Tag(), f->hasID3v2Tag(), newId3v2Version));
  }
  // Monkey's Audio, Musepack and WavPack make an APE tag only for a file
  // without ID3v1, and an ID3v1 tag only for a file that holds one: their
  // own save keeps the form. So do the single-tag formats.
  return file.save();
}

}  // namespace sonomark
