// TagHandle: opening through SafeStream, field access through the generic
// Tag of the FileRef, and the save rules (stale check, commit, restore).
#include "tag/tag_handle.h"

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

// Runs `apply(tag)`; false when it returns false (refused the change).
template <class Apply>
bool applied(Apply& apply, TagLib::Tag& tag) {
  if constexpr (std::is_void_v<std::invoke_result_t<Apply&, TagLib::Tag&>>) {
    apply(tag);
    return true;
  } else {
    return apply(tag);
  }
}

// The UTF-8 bytes of `s`, none for the empty string.
std::string toUtf8(const TagLib::String& s) { return s.isEmpty() ? std::string() : s.to8Bit(true); }

std::vector<std::string> toUtf8(const TagLib::StringList& list) {
  std::vector<std::string> out;
  for (const TagLib::String& s : list) out.push_back(toUtf8(s));
  return out;
}

AudioInfo audioOf(const TagLib::AudioProperties& audio) {
  AudioInfo out;
  out.seconds = audio.lengthInMilliseconds() / 1000.0;
  out.sampleRate = audio.sampleRate();
  out.channels = audio.channels();
  out.bitrateKbps = audio.bitrate();
  return out;
}

// The key as the library's map takes it (the map itself ignores letter case).
TagLib::String propertyKey(const std::string& key) { return TagLib::String(key, TagLib::String::UTF8); }

}  // namespace

// The state of one open file: the FileRef reads through the stream, so it
// goes first.
struct TagHandle::Opened {
  PathString path;
  std::optional<bool> savable;        // layoutSavable() for this read of the file, once asked
  std::optional<FieldValues> fields;  // the seven fields on disk, once a save read them back
  AudioInfo audio;                    // from the library's properties, at this read
  std::vector<std::string> tagTypes;  // the tags the file holds, at this read
  std::unique_ptr<SafeStream> stream;
  std::unique_ptr<TagLib::FileRef> ref;
};

TagHandle::TagHandle(FileSystem& fs) : fs_(fs) {}

TagStatus TagHandle::saveFailed(SaveFailure why) {
  const SaveFailure noted = opened_ ? opened_->stream->takeFailure() : SaveFailure::None;
  failure_ = noted != SaveFailure::None ? noted : why;
  return TagStatus::SaveFailed;
}

TagHandle::~TagHandle() = default;

bool TagHandle::openFile(TagLib::FileName name) {
  try {
    std::unique_ptr<Opened> fresh = load(fs_, toPath(name), durable_);
    if (!fresh) return false;
    opened_ = std::move(fresh);
    return true;
  } catch (...) {
    return false;  // the new file's objects are gone; the old one is untouched
  }
}

void TagHandle::closeFile() { opened_.reset(); }

void TagHandle::setDurable(bool on) {
  durable_ = on;
  if (opened_) opened_->stream->setDurable(on);
}

bool TagHandle::isOpen() const { return opened_ != nullptr; }

// Runs `read(tag)` on the library's tag of the open file.
template <class Read>
TagStatus TagHandle::read(Read read) const {
  try {
    const TagLib::Tag* tag = opened_ ? opened_->ref->tag() : nullptr;
    if (!tag) return TagStatus::NotOpen;
    read(*tag);
    return TagStatus::Ok;
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return TagStatus::ReadFailed;
  }
}

TagStatus TagHandle::getText(TagField field, std::string& out) const {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Text) return TagStatus::WrongKind;
  return read([&](const TagLib::Tag& tag) {
    const TagLib::String value = row.getText(tag);
    out = toUtf8(value);
  });
}

TagStatus TagHandle::audioInfo(AudioInfo& out) const {
  if (!opened_) return TagStatus::NotOpen;
  out = opened_->audio;
  return TagStatus::Ok;
}

TagStatus TagHandle::getNumber(TagField field, std::uint32_t& out) const {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Number) return TagStatus::WrongKind;
  return read([&](const TagLib::Tag& tag) { out = row.getNumber(tag); });
}

// Applies one change and saves it. After a failed save, or anything thrown
// on the way, the file is read anew: the library's copy would otherwise keep
// a value the file does not hold, and the stream pending changes.
template <class Apply>
TagStatus TagHandle::write(Apply apply, const TagLib::String* key, const PictureList* pictures,
                           std::optional<TagField> changed) {
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
  failure_ = SaveFailure::None;
  opened_->stream->takeFailure();  // a read's, before this save
  TagStatus status = TagStatus::SaveFailed;
  try {
    status = saveChange(apply, key, pictures, changed);
  } catch (const std::bad_alloc&) {
    status = saveFailed(SaveFailure::OutOfMemory);
  } catch (...) {
    status = saveFailed(SaveFailure::LayoutNotWritable);
  }
  // A refused change may have reached the library's objects before it was refused.
  if (status != TagStatus::SaveFailed && status != TagStatus::KeyRefused) return status;
  try {
    opened_ = load(fs_, opened_->path, durable_);
  } catch (...) {
    opened_.reset();  // neither the old view nor a new one can be trusted
  }
  return status;
}

// When the file changed on disk since it was read (another box, another
// program), the change goes onto a fresh read of the file, so neither change
// is lost and the file's layout is the one on disk. After a save, the
// library's objects are those of the read-back: a parse of the file as it
// is now (the library's MP4 objects keep stale atom sizes after a save that
// moved bytes, and a second save through them wrote a broken file).
template <class Apply>
TagStatus TagHandle::saveChange(Apply& apply, const TagLib::String* key, const PictureList* pictures,
                                std::optional<TagField> changed) {
  if (opened_->stream->changedOnDisk()) {
    std::unique_ptr<Opened> fresh = load(fs_, opened_->path, durable_);
    if (!fresh) {
      failure_ = SaveFailure::ChangedOnDisk;  // gone, or no longer audio that opens
      return TagStatus::SaveFailed;
    }
    opened_ = std::move(fresh);
  }
  TagLib::Tag* tag = opened_->ref->tag();
  if (!tag) return TagStatus::NotOpen;
  TagLib::File& file = *opened_->ref->file();
  // Checked once per read of the file: walking the layout costs more than a save.
  if (!opened_->savable) opened_->savable = layoutSavable(file);
  if (!*opened_->savable) {
    return saveFailed(sizeStatable(file) ? SaveFailure::LayoutNotWritable : SaveFailure::TooLargeForFormat);
  }
  const TagLib::offset_t before = opened_->stream->length();
  if (!applied(apply, *tag)) return TagStatus::KeyRefused;
  if (!saveKeepingRoom(*opened_->ref->file(), id3v2Version_)) {
    // The library refuses a read-only stream before writing anything.
    const SaveFailure readOnly = opened_->stream->readOnlyReason();
    if (opened_->stream->readOnly())
      return saveFailed(readOnly != SaveFailure::None ? readOnly : SaveFailure::NoPermission);
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  // What the file must read back. Once a save read the fields back, a set of
  // one field leaves the others as read: the rest would change only if the
  // library's save did, and the read-back then refuses it.
  FieldValues saved;
  if (opened_->fields && changed && !key && !pictures) {
    saved = *opened_->fields;
    updateField(saved, *opened_->ref->tag(), *changed);
  } else {
    saved = fieldValues(*opened_->ref->tag());
  }
  // The key's values as the library holds them: what the save wrote, and
  // what the file must read back.
  const TagLib::StringList values = key ? readProperties(*opened_->ref->file()).value(*key) : TagLib::StringList();
  const bool fits =
      pictures ? savedSizeFits(*opened_->ref->file(), before, saved, *pictures)
               : savedSizeFits(*opened_->ref->file(), before, saved, key ? writtenCharacters(*key, values) : 0);
  if (!fits) {
    return saveFailed(sizeStatable(*opened_->ref->file()) ? SaveFailure::LayoutNotWritable
                                                          : SaveFailure::TooLargeForFormat);
  }
  std::unique_ptr<TagLib::FileRef> fresh;
  if (key) {
    fresh = readBack(*opened_->stream, saved, key, &values);
    // All else as saved, the key not: the format cannot hold it so. Nothing
    // is committed.
    if (!fresh && onlyKeyDiffers(*opened_->stream, saved, *key, values)) return TagStatus::KeyRefused;
  } else {
    fresh = readBack(*opened_->stream, saved, nullptr, nullptr, pictures);
  }
  if (!fresh) return saveFailed(SaveFailure::LayoutNotWritable);
  if (!opened_->stream->commit()) return saveFailed(SaveFailure::IoError);
  opened_->ref = std::move(fresh);
  opened_->fields = std::move(saved);
  // A layout the save moved is a new one to check.
  if (opened_->stream->moved()) opened_->savable.reset();
  opened_->audio = audioOf(*opened_->ref->audioProperties());
  opened_->tagTypes = sonomark::tagTypes(*opened_->ref->file());
  return TagStatus::Ok;
}

TagStatus TagHandle::setText(TagField field, const char* utf8) {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Text) return TagStatus::WrongKind;
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
  // The library would take such bytes for an empty value and erase the field.
  if (utf8 && !isValidUtf8(utf8)) return TagStatus::InvalidText;
  // A huge value can exhaust memory right here, before any save.
  TagLib::String value;
  try {
    if (utf8) value = TagLib::String(utf8, TagLib::String::UTF8);
    if (!textFits(*opened_->ref->file(), value)) return saveFailed(SaveFailure::TooLargeForFormat);
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  return write(
      [&row, &value](TagLib::Tag& tag) {
        // Clear first, always: with ID3v2 this drops the old frame, so the new
        // value gets a frame of its own encoding.
        row.setText(tag, TagLib::String());
        row.setText(tag, value);
      },
      nullptr, nullptr, field);
}

TagStatus TagHandle::setNumber(TagField field, std::int64_t value) {
  const TagFieldInfo& row = tagFieldInfo(field);
  if (row.kind != FieldKind::Number) return TagStatus::WrongKind;
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
  if (value < 0 || value > static_cast<std::int64_t>(UINT32_MAX)) return TagStatus::InvalidValue;
  const auto number = static_cast<unsigned int>(value);
  return write(
      [this, &row, number](TagLib::Tag& tag) {
        if (row.field == TagField::Track) {
          setTrackKeepingTotal(*opened_->ref->file(), tag, number);
        } else {
          row.setNumber(tag, 0);
          row.setNumber(tag, number);
        }
      },
      nullptr, nullptr, field);
}

TagStatus TagHandle::getProperty(const std::string& key, std::vector<std::string>& values) const {
  return read(
      [&](const TagLib::Tag&) { values = toUtf8(readProperties(*opened_->ref->file()).value(propertyKey(key))); });
}

TagStatus TagHandle::properties(std::vector<std::pair<std::string, std::vector<std::string>>>& out) const {
  return read([&](const TagLib::Tag&) {
    out.clear();
    for (const auto& [key, values] : readProperties(*opened_->ref->file()))
      out.emplace_back(toUtf8(key), toUtf8(values));
  });
}

TagStatus TagHandle::setProperty(const std::string& key, const std::vector<std::string>& values) {
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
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
      if (value.empty()) continue;
      list.append(TagLib::String(value, TagLib::String::UTF8));
      if (!textFits(*opened_->ref->file(), list.back())) return saveFailed(SaveFailure::TooLargeForFormat);
    }
  } catch (const std::bad_alloc&) {
    return TagStatus::OutOfMemory;
  } catch (...) {
    return saveFailed(SaveFailure::LayoutNotWritable);
  }
  // The file's objects at apply time: a stale read is replaced before it.
  return write([this, &name, &list](TagLib::Tag&) { return applyProperty(*opened_->ref->file(), name, list); }, &name);
}

// Null when the path is not an audio file that opens.
std::unique_ptr<TagHandle::Opened> TagHandle::load(FileSystem& fs, const PathString& path, bool durable) {
  if (!libraryListsExtension(path)) return nullptr;
  std::unique_ptr<TagHandle::Opened> opened(new (std::nothrow) TagHandle::Opened);
  if (!opened) return nullptr;
  opened->path = path;
  opened->stream = SafeStream::open(fs, path);
  if (!opened->stream) return nullptr;
  opened->stream->setDurable(durable);
  opened->ref.reset(new (std::nothrow) TagLib::FileRef(opened->stream.get(), true, TagLib::AudioProperties::Average));
  if (!opened->ref || opened->ref->isNull()) return nullptr;
  // The library takes any bytes named .mp3 for MPEG audio and would write a
  // tag into a text file; a file with no audio stream is not opened.
  const TagLib::AudioProperties* audio = opened->ref->audioProperties();
  if (!audio || audio->sampleRate() <= 0) return nullptr;
  opened->audio = audioOf(*audio);
  opened->tagTypes = sonomark::tagTypes(*opened->ref->file());
  return opened;
}

// ---------------------------------------------------------------------------
// The file's form

TagStatus TagHandle::tagTypes(std::vector<std::string>& out) const {
  if (!opened_) return TagStatus::NotOpen;
  try {
    out = opened_->tagTypes;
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
  return read([&](const TagLib::Tag&) {
    const PictureList list = readPictures(*opened_->ref->file());
    out.clear();
    out.reserve(list.size());
    for (const TagLib::VariantMap& picture : list) out.push_back(pictureInfo(picture));
  });
}

TagStatus TagHandle::picture(std::size_t index, PictureInfo& info, TagLib::ByteVector& data) const {
  bool found = false;
  const TagStatus status = read([&](const TagLib::Tag&) {
    const PictureList list = readPictures(*opened_->ref->file());
    if (index >= list.size()) return;
    info = pictureInfo(list[static_cast<unsigned int>(index)]);
    data = pictureData(list[static_cast<unsigned int>(index)]);
    found = true;
  });
  return status == TagStatus::Ok && !found ? TagStatus::NoSuchPicture : status;
}

// By identity where the system gives one (another name, a link, a hard
// link), else by the resolved names.
bool TagHandle::isOpenFile(const PathString& target) const {
  FileIdentity a, b;
  if (fs_.identity(target, a) && fs_.identity(opened_->path, b)) return a.device == b.device && a.index == b.index;
  return fs_.resolve(target) == fs_.resolve(opened_->path);
}

TagStatus TagHandle::savePicture(std::size_t index, const PathString& target, PictureInfo& info) const {
  TagLib::ByteVector data;
  const TagStatus status = picture(index, info, data);
  if (status != TagStatus::Ok) return status;
  try {
    if (isOpenFile(target)) return TagStatus::TargetIsAudio;
    // The names a save keeps beside the audio: the next open would take a
    // picture there for a side file of a killed save and remove it.
    const PathString audio = fs_.resolve(opened_->path), resolved = fs_.resolve(target);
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
      [&](TagLib::Tag&) {
        TagLib::File& file = *opened_->ref->file();
        list = wanted(file);
        refusal = applyPictures(file, list);
        return refusal == PictureRefusal::None;
      },
      nullptr, &list);
  return status == TagStatus::KeyRefused && refusal == PictureRefusal::TooLarge ? TagStatus::PictureTooLarge : status;
}

TagStatus TagHandle::setPicture(const TagLib::ByteVector& data, int type, const std::string& description) {
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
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
  if (!opened_ || !opened_->ref->tag()) return TagStatus::NotOpen;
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
