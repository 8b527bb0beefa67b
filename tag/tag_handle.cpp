// TagHandle: the values of the file kept between calls; the file opened
// through a SaveEngine and its SafeStream for each call that needs it, and
// the save rules (changed-on-disk check, commit, read-back).
#include "tag/tag_handle.h"

#include <algorithm>
#include <new>
#include <optional>
#include <type_traits>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

#include "tag/audio_extensions.h"
#include "tag/pictures/image_kind.h"
#include "tag/pictures/picture_file.h"
#include "tag/formats/number_total.h"
#include "tag/formats/room.h"
#include "tag/formats/tag_form.h"
#include "tag/fs/same_entry.h"
#include "tag/save/file_names.h"
#include "tag/save/safe_stream.h"
#include "tag/formats/save_guard.h"
#include "tag/tag_properties.h"
#include "tag/utf8.h"

namespace sonomark {
namespace {

#ifdef _WIN32
PathString toPath(TagLib::FileName name) { return name.wstr(); }
#else
PathString toPath(TagLib::FileName name) { return name ? PathString(name) : PathString(); }
#endif

// Runs `apply(file, tag)`: Ok, or why the change was refused (KeyRefused
// for an apply that returns false).
template <class Apply>
TagStatus applied(Apply& apply, TagLib::File& file, TagLib::Tag& tag) {
  using Result = std::invoke_result_t<Apply&, TagLib::File&, TagLib::Tag&>;
  if constexpr (std::is_void_v<Result>) {
    apply(file, tag);
    return TagStatus::Ok;
  } else if constexpr (std::is_same_v<Result, bool>) {
    return apply(file, tag) ? TagStatus::Ok : TagStatus::KeyRefused;
  } else {
    return apply(file, tag);
  }
}

// The UTF-8 bytes of `s`, none for the empty string.
std::string toUtf8(const TagLib::String& s) { return s.isEmpty() ? std::string() : s.to8Bit(true); }

std::vector<std::string> toUtf8(const TagLib::StringList& list) {
  std::vector<std::string> out;
  for (const TagLib::String& s : list) out.push_back(toUtf8(s));
  return out;
}

// The library stores a length or bitrate it computes in floating point as
// an int: past the int's range (a FLAC header claiming 2^36 samples at
// 1 Hz) that comes out as the lowest int on these machines. A value below
// 0 is taken as the library's 0, unknown.
AudioInfo audioOf(const TagLib::AudioProperties& audio) {
  AudioInfo out;
  out.seconds = std::max(0, audio.lengthInMilliseconds()) / 1000.0;
  out.sampleRate = std::max(0, audio.sampleRate());
  out.channels = std::max(0, audio.channels());
  out.bitrateKbps = std::max(0, audio.bitrate());
  return out;
}

// The key as the library's map takes it (the map itself ignores letter case).
TagLib::String propertyKey(const std::string& key) { return TagLib::String(key, TagLib::String::UTF8); }

}  // namespace

// The file opened for one call: the FileRef reads through the stream, the
// library's view of the engine, so they go in that order. Between calls a
// small parse stays with the values, its stream over no engine.
struct TagHandle::Live {
  std::unique_ptr<SaveEngine> engine;
  std::unique_ptr<SafeStream> stream;
  std::unique_ptr<TagLib::FileRef> ref;
  bool known = false;        // the file the handle read: its audio was not read again
  std::uint64_t parsed = 0;  // the bytes the library read for `ref`
};

// What the handle keeps between calls: the values it answers and what
// tells this state of the file from another, and no descriptor. A few
// hundred bytes besides the texts, and the library's parse only while it
// is small (kKeptParseBytes, kKeptParseItems): a set then needs no parse
// before its own, and a box on a file with a large cover holds none of it.
struct TagHandle::Held {
  PathString path;
  FileIdentity identity;              // of the file these values were read from
  bool hasTag = false;                // the library gives a tag for it
  FieldValues fields;                 // the seven fields as the library reads them
  bool fieldsSaved = false;           // `fields` are a save's read-back
  AudioInfo audio;                    // from the library's properties, at this read
  std::vector<std::string> tagTypes;  // the tags the file holds, at this read
  std::optional<bool> savable;        // layoutSavable() for this state of the file, once asked
  bool keysRead = false;              // the two lists below were read from this state
  std::vector<std::pair<std::string, std::vector<std::string>>> properties;
  std::vector<PictureInfo> pictures;  // without their bytes
  std::unique_ptr<Live> parse;        // of the file at `identity`, over no engine; or none
};

namespace {

// A parse is kept while what it read and the items it made stay under
// these: the kept parses of the formats' usual files cost 4 to 17 KiB, one
// of a file with a large cover or a long list of small frames is let go.
constexpr std::uint64_t kKeptParseBytes = 32 * 1024;
constexpr std::size_t kKeptParseItems = 64;

}  // namespace

TagHandle::TagHandle(FileSystem& fs) : fs_(fs) {}

TagStatus TagHandle::saveFailed(SaveFailure why) {
  const SaveFailure noted = saving_ ? saving_->takeFailure() : SaveFailure::None;
  failure_ = noted != SaveFailure::None ? noted : why;
  return TagStatus::SaveFailed;
}

TagHandle::~TagHandle() = default;

bool TagHandle::openFile(TagLib::FileName name) { return open(name) == TagStatus::Ok; }

TagStatus TagHandle::open(TagLib::FileName name) {
  try {
    const PathString path = toPath(name);
    std::unique_ptr<Live> live = load(fs_, path, durable_);
    if (!live) return TagStatus::NotOpen;
    held_ = hold(path, *live);
    keep(std::move(live));
    return TagStatus::Ok;
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;  // the new file's objects are gone; the old one is untouched
  } catch (...) {
    return TagStatus::NotOpen;
  }
}

void TagHandle::closeFile() { held_.reset(); }

bool TagHandle::isOpen() const { return held_ != nullptr; }

// Null when the path is not an audio file that opens. A file that is still
// the one `known` names was read as audio already: its audio is not read
// again (the library's Ogg length alone reads the file's last pages).
// `engine`, when given, is the path opened already.
std::unique_ptr<TagHandle::Live> TagHandle::load(FileSystem& fs, const PathString& path, bool durable,
                                                 const FileIdentity* known, std::unique_ptr<SaveEngine> engine) {
  if (!libraryListsExtension(path)) return nullptr;
  auto live = std::make_unique<Live>();
  live->engine = engine ? std::move(engine) : SaveEngine::open(fs, path);
  if (!live->engine) return nullptr;
  live->engine->setDurable(durable);
  live->stream = std::make_unique<SafeStream>(*live->engine);
  const bool same = known && *known != FileIdentity{} && live->engine->identity() == *known;
  live->ref = std::make_unique<TagLib::FileRef>(live->stream.get(), !same, TagLib::AudioProperties::Average);
  live->parsed = live->stream->takeBytesRead();
  if (live->ref->isNull()) return nullptr;
  live->known = same;
  if (same) return live;
  // The library takes any bytes named .mp3 for MPEG audio and would write a
  // tag into a text file; a file with no audio stream is not opened.
  const TagLib::AudioProperties* audio = live->ref->audioProperties();
  if (!audio || audio->sampleRate() <= 0) return nullptr;
  return live;
}

std::unique_ptr<TagHandle::Held> TagHandle::hold(const PathString& path, const Live& live) {
  auto held = std::make_unique<Held>();
  held->path = path;
  held->identity = live.engine->identity();
  const TagLib::Tag* tag = live.ref->tag();
  held->hasTag = tag != nullptr;
  if (tag) held->fields = fieldValues(*tag);
  held->audio = audioOf(*live.ref->audioProperties());
  held->tagTypes = sonomark::tagTypes(*live.ref->file());
  return held;
}

// An identity that could not be read matches no file: the file is read anew.
// A kept parse of the file at the held identity is taken up over the new
// engine; any other is let go.
std::unique_ptr<TagHandle::Live> TagHandle::reopen() const {
  std::unique_ptr<SaveEngine> engine;
  if (held_->parse) {
    engine = SaveEngine::open(fs_, held_->path);
    if (!engine) return nullptr;  // the parse stays: the file may come back as it was
    if (held_->identity != FileIdentity{} && engine->identity() == held_->identity) {
      std::unique_ptr<Live> live = std::move(held_->parse);
      engine->setDurable(durable_);
      live->engine = std::move(engine);
      live->stream->attach(live->engine.get());
      live->known = true;
      return live;
    }
    held_->parse.reset();  // another file now: read it over the engine just opened
  }
  std::unique_ptr<Live> live = load(fs_, held_->path, durable_, &held_->identity, std::move(engine));
  if (!live) return nullptr;
  if (!live->known) held_ = hold(held_->path, *live);
  return live;
}

// Keeps `live`, a parse of the file at the held identity, while it is small;
// its engine, and with it the file, goes.
void TagHandle::keep(std::unique_ptr<Live> live) const {
  if (!live || !held_ || held_->parse) return;
  if (live->parsed > kKeptParseBytes || !live->ref->file() || tagItems(*live->ref->file()) > kKeptParseItems) return;
  live->stream->attach(nullptr);
  live->engine.reset();
  held_->parse = std::move(live);
}

bool TagHandle::holdsParse() const { return held_ && held_->parse; }

bool TagHandle::keysKept() const {
  if (held_->keysRead) return true;
  std::unique_ptr<Live> live = reopen();
  if (!live) return false;
  Held& held = *held_;
  held.properties.clear();
  held.pictures.clear();
  if (const TagLib::File* file = live->ref->file(); file && live->ref->tag()) {
    for (const auto& [key, values] : readProperties(*file)) held.properties.emplace_back(toUtf8(key), toUtf8(values));
    const PictureList list = readPictures(*file);
    held.pictures.reserve(list.size());
    for (const TagLib::VariantMap& picture : list) held.pictures.push_back(pictureInfo(picture));
  }
  held.keysRead = true;
  keep(std::move(live));
  return true;
}

// Runs `read(held)` on what the handle keeps of the open file.
template <class Read>
TagStatus TagHandle::read(Read read) const {
  try {
    if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
    return read(*held_);
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return TagStatus::ReadFailed;
  }
}

TagStatus TagHandle::getText(TagField field, std::string& out) const {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Text) return TagStatus::WrongKind;
  return read([&](const Held& held) {
    out = toUtf8(held.fields.text[static_cast<std::size_t>(field)]);
    return TagStatus::Ok;
  });
}

TagStatus TagHandle::audioInfo(AudioInfo& out) const {
  if (!held_) return TagStatus::NotOpen;
  out = held_->audio;
  return TagStatus::Ok;
}

TagStatus TagHandle::getNumber(TagField field, std::uint32_t& out) const {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Number) return TagStatus::WrongKind;
  return read([&](const Held& held) {
    out = held.fields.number[static_cast<std::size_t>(field)];
    return TagStatus::Ok;
  });
}

// Opens the file, makes one change on the library's objects and saves it.
// Whatever fails on the way, the objects go with the call: what the handle
// keeps is what the file held when it was opened (read anew if it had
// changed), so no value the file does not hold is kept.
template <class Apply>
TagStatus TagHandle::write(Apply apply, const TagLib::String* key, const PictureList* pictures,
                           std::optional<TagField> changed) {
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  failure_ = SaveFailure::None;
  std::unique_ptr<Live> live;
  TagStatus status = TagStatus::SaveFailed;
  try {
    takeFileError();  // an earlier call's
    live = reopen();
    if (!live) {
      // No file call failed: the file is there but no longer audio that opens.
      const FileError error = takeFileError();
      failure_ = error == FileError::None ? SaveFailure::ChangedOnDisk : saveFailureOf(error, false);
      return TagStatus::SaveFailed;
    }
    // The engine is this call's own: its open dealt with any side file
    // another box's cut-off save left, so nothing is pending over the file.
    live->engine->takeFailure();  // a read's, before this save
    saving_ = live->engine.get();
    status = saveChange(*live, apply, key, pictures, changed);
    // The library's objects were changed: only a committed save's read-back
    // is the file's parse.
    if (status == TagStatus::Ok) keep(std::move(live));
  } catch (const std::bad_alloc&) {
    status = saveFailed(SaveFailure::OutOfMemory);
  } catch (...) {
    status = saveFailed(SaveFailure::LayoutNotWritable);
  }
  saving_ = nullptr;
  return status;
}

// When the file changed on disk since it was read (another box, another
// program), reopen() read it anew, so the change goes onto the file as it is
// and neither change is lost. After a save, what is kept comes from the
// read-back: a parse of the file as it is now.
template <class Apply>
TagStatus TagHandle::saveChange(Live& live, Apply& apply, const TagLib::String* key, const PictureList* pictures,
                                std::optional<TagField> changed) {
  TagLib::File& file = *live.ref->file();
  TagLib::Tag* tag = live.ref->tag();
  if (!tag) return TagStatus::NotOpen;
  // Checked once per state of the file: walking the layout costs more than a save.
  if (!held_->savable) {
    const bool savable = layoutSavable(file);
    // A read that failed on the way answers nothing about the layout.
    if (live.engine->failed()) return saveFailed(SaveFailure::IoError);
    held_->savable = savable;
  }
  if (!*held_->savable) {
    return saveFailed(sizeStatable(file) ? SaveFailure::LayoutNotWritable : SaveFailure::TooLargeForFormat);
  }
  const auto before = static_cast<TagLib::offset_t>(live.engine->length());
  const TagStatus status = applied(apply, file, *tag);
  if (status != TagStatus::Ok) return status;
  if (!saveKeepingRoom(file, id3v2Version_)) {
    // The library refuses a read-only stream before writing anything.
    const SaveFailure readOnly = live.engine->readOnlyReason();
    if (live.stream->readOnly())
      return saveFailed(readOnly != SaveFailure::None ? readOnly : SaveFailure::NoPermission);
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  // What the file must read back. Once a save read the fields back, a set of
  // one field leaves the others as read: the rest would change only if the
  // library's save did, and the read-back then refuses it.
  FieldValues saved;
  if (held_->fieldsSaved && changed && !key && !pictures) {
    saved = held_->fields;
    updateField(saved, *live.ref->tag(), *changed);
  } else {
    saved = fieldValues(*live.ref->tag());
  }
  // The key's values as the library holds them: what the save wrote, and
  // what the file must read back.
  const TagLib::StringList values = key ? readProperties(file).value(*key) : TagLib::StringList();
  const bool fits = pictures ? savedSizeFits(file, before, saved, *pictures)
                             : savedSizeFits(file, before, saved, key ? writtenCharacters(*key, values) : 0);
  if (!fits) {
    return saveFailed(sizeStatable(file) ? SaveFailure::LayoutNotWritable : SaveFailure::TooLargeForFormat);
  }
  std::unique_ptr<TagLib::FileRef> fresh;
  live.stream->takeBytesRead();
  if (key) {
    fresh = readBack(*live.stream, saved, key, &values);
    // All else as saved, the key not: the format cannot hold it so. Nothing
    // is committed.
    if (!fresh && onlyKeyDiffers(*live.stream, saved, *key, values)) return TagStatus::KeyRefused;
  } else {
    fresh = readBack(*live.stream, saved, nullptr, nullptr, pictures);
  }
  if (!fresh) return saveFailed(SaveFailure::LayoutNotWritable);
  if (!live.engine->commit()) return saveFailed(SaveFailure::IoError);
  const AudioInfo audio = audioOf(*fresh->audioProperties());
  std::vector<std::string> types = sonomark::tagTypes(*fresh->file());
  Held& held = *held_;
  held.fields = std::move(saved);
  held.fieldsSaved = true;
  held.identity = live.engine->identity();
  held.audio = audio;
  held.tagTypes = std::move(types);
  // A layout the save moved is a new one to check.
  if (live.engine->moved()) held.savable.reset();
  // Read again when next asked: most sets are never followed by a list.
  held.keysRead = false;
  held.properties = {};
  held.pictures = {};
  live.parsed = live.stream->takeBytesRead();
  live.ref = std::move(fresh);
  return TagStatus::Ok;
}

TagStatus TagHandle::setText(TagField field, const char* utf8) {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Text) return TagStatus::WrongKind;
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  // The library would take such bytes for an empty value and erase the field.
  if (utf8 && !isValidUtf8(utf8)) return TagStatus::InvalidText;
  // A huge value can exhaust memory right here, before any save.
  TagLib::String value;
  try {
    if (utf8) value = TagLib::String(utf8, TagLib::String::UTF8);
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  return write(
      [this, &row, &value](TagLib::File& file, TagLib::Tag& tag) {
        if (!textFits(file, value)) return saveFailed(SaveFailure::TooLargeForFormat);
        // Clear first, always: with ID3v2 this drops the old frame, so the new
        // value gets a frame of its own encoding.
        row.setText(tag, TagLib::String());
        row.setText(tag, value);
        return TagStatus::Ok;
      },
      nullptr, nullptr, field);
}

TagStatus TagHandle::setNumber(TagField field, std::int64_t value) {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Number) return TagStatus::WrongKind;
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  if (value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) return TagStatus::InvalidValue;
  const auto number = static_cast<unsigned int>(value);
  return write(
      [&row, number](TagLib::File& file, TagLib::Tag& tag) {
        if (row.field == TagField::Track) {
          setTrackKeepingTotal(file, tag, number);
        } else {
          row.setNumber(tag, 0);
          row.setNumber(tag, number);
        }
      },
      nullptr, nullptr, field);
}

TagStatus TagHandle::getProperty(const std::string& key, std::vector<std::string>& values) const {
  return read([&](const Held&) {
    if (!keysKept()) return TagStatus::ReadFailed;
    // As the library's map matches keys: ASCII letters in any case.
    std::string upper = key;
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    values.clear();
    for (const auto& [name, list] : held_->properties) {
      if (name == upper) values = list;
    }
    return TagStatus::Ok;
  });
}

TagStatus TagHandle::properties(std::vector<std::pair<std::string, std::vector<std::string>>>& out) const {
  return read([&](const Held&) {
    if (!keysKept()) return TagStatus::ReadFailed;
    out = held_->properties;
    return TagStatus::Ok;
  });
}

TagStatus TagHandle::setProperty(const std::string& key, const std::vector<std::string>& values) {
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  if (!isValidUtf8(key)) return TagStatus::InvalidText;
  for (const std::string& value : values) {
    if (!isValidUtf8(value)) return TagStatus::InvalidText;
  }
  if (key.empty()) return TagStatus::KeyRefused;
  TagLib::String name;
  TagLib::StringList list;
  try {
    name = propertyKey(key);
    for (const std::string& value : values) {
      if (!value.empty()) list.append(TagLib::String(value, TagLib::String::UTF8));
    }
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  return write(
      [this, &name, &list](TagLib::File& file, TagLib::Tag&) {
        for (const TagLib::String& value : list) {
          if (!textFits(file, value)) return saveFailed(SaveFailure::TooLargeForFormat);
        }
        return applyProperty(file, name, list) ? TagStatus::Ok : TagStatus::KeyRefused;
      },
      &name);
}

// ---------------------------------------------------------------------------
// The file's form

TagStatus TagHandle::tagTypes(std::vector<std::string>& out) const {
  if (!held_) return TagStatus::NotOpen;
  try {
    out = held_->tagTypes;
  } catch (...) {
    return TagStatus::OutOfMemory;
  }
  return TagStatus::Ok;
}

bool TagHandle::setId3v2Version(std::int64_t version) {
  if (version != 3 && version != 4) return false;
  id3v2Version_ = static_cast<int>(version);
  return true;
}

// ---------------------------------------------------------------------------
// Pictures

TagStatus TagHandle::pictures(std::vector<PictureInfo>& out) const {
  return read([&](const Held&) {
    if (!keysKept()) return TagStatus::ReadFailed;
    out = held_->pictures;
    return TagStatus::Ok;
  });
}

// The bytes are the only thing of a picture not kept: read for this call,
// and gone with the parse once the caller lets `data` go.
TagStatus TagHandle::picture(std::size_t index, PictureInfo& info, TagLib::ByteVector& data) const {
  return read([&](const Held&) {
    std::unique_ptr<Live> live = reopen();
    if (!live) return TagStatus::ReadFailed;
    if (!live->ref->tag()) return TagStatus::NotOpen;
    const PictureList list = readPictures(*live->ref->file());
    if (index >= list.size()) return TagStatus::NoSuchPicture;
    info = pictureInfo(list[static_cast<unsigned int>(index)]);
    data = pictureData(list[static_cast<unsigned int>(index)]);
    keep(std::move(live));
    return TagStatus::Ok;
  });
}

// By identity where the system gives one (another name, a link, a hard
// link), else by the resolved names.
bool TagHandle::isOpenFile(const PathString& target) const {
  FileIdentity a, b;
  if (fs_.identity(target, a) && fs_.identity(held_->path, b)) return a.device == b.device && a.index == b.index;
  return fs_.resolve(target) == fs_.resolve(held_->path);
}

TagStatus TagHandle::savePicture(std::size_t index, const PathString& target, PictureInfo& info) const {
  TagLib::ByteVector data;
  const TagStatus status = picture(index, info, data);
  if (status != TagStatus::Ok) return status;
  try {
    if (isOpenFile(target)) return TagStatus::TargetIsAudio;
    // The names a save keeps beside the audio: the next open would take a
    // picture there for a side file of a killed save and remove it.
    const PathString audio = fs_.resolve(held_->path), resolved = fs_.resolve(target);
    if (sameEntry(resolved, sideFileName(audio)) || sameEntry(resolved, asideFileName(audio))) {
      return TagStatus::WriteFailed;
    }
    switch (writeFileReplacing(fs_, target, data, durable_)) {
      case FileResult::Ok:
        return TagStatus::Ok;
      case FileResult::IsFolder:
        return TagStatus::TargetIsFolder;
      default:
        return TagStatus::WriteFailed;
    }
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return TagStatus::WriteFailed;
  }
}

// `wanted(file)` gives the list on the file's objects at apply time (a
// stale read is replaced before it); the same list is what the saved file
// must read back.
template <class Wanted>
TagStatus TagHandle::writePictures(Wanted wanted) {
  PictureList list;
  PictureRefusal refusal = PictureRefusal::None;
  const TagStatus status = write(
      [&](TagLib::File& file, TagLib::Tag&) {
        list = wanted(file);
        refusal = applyPictures(file, list);
        return refusal == PictureRefusal::None;
      },
      nullptr, &list);
  return status == TagStatus::KeyRefused && refusal == PictureRefusal::TooLarge ? TagStatus::PictureTooLarge : status;
}

TagStatus TagHandle::setPicture(const TagLib::ByteVector& data, int type, const std::string& description) {
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  if (type < 0 || type > 20) return TagStatus::InvalidValue;
  if (!isValidUtf8(description)) return TagStatus::InvalidText;
  const char* mimeType = imageMimeType(data.data(), data.size());
  if (!mimeType) return TagStatus::NotAnImage;
  if (data.size() > kLargestPicture) return TagStatus::PictureTooLarge;
  TagLib::VariantMap added;
  try {
    added = makePicture(data, mimeType, type, description);
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  return writePictures([&added](const TagLib::File& file) { return replacingType(readPictures(file), added); });
}

TagStatus TagHandle::setPictureFromFile(const PathString& image, int type, const std::string& description) {
  if (!held_ || !held_->hasTag) return TagStatus::NotOpen;
  TagLib::ByteVector data;
  try {
    switch (readWholeFile(fs_, image, kLargestPicture, data)) {
      case FileResult::Ok:
        break;
      case FileResult::TooLarge:
        return TagStatus::PictureTooLarge;
      default:
        return TagStatus::ImageUnreadable;
    }
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return TagStatus::ImageUnreadable;
  }
  return setPicture(data, type, description);
}

TagStatus TagHandle::clearPictures() {
  return writePictures([](const TagLib::File&) { return PictureList(); });
}

}  // namespace sonomark
