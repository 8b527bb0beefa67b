// TagHandle: at most one open audio file and access to its seven tag fields
// and every other property key.
// Every write is saved to the file before it returns. Knows nothing of the host.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <taglib/tiostream.h>

#include "tag/fs/file_system.h"
#include "tag/save/save_failure.h"
#include "tag/tag_field.h"
#include "tag/pictures/tag_pictures.h"

namespace sonomark {

class SaveEngine;

enum class TagStatus {
  Ok,
  NotOpen,       // no file held, or the library gives no tag for it
  WrongKind,     // a text operation on a number field or the reverse
  InvalidValue,  // a number the file cannot hold (negative)
  SaveFailed,    // the file could not be written; it is as it was on disk
  ReadFailed,    // the library failed while reading the field (not for lack of memory)
  OutOfMemory,   // no memory for the value
  InvalidText,   // a text value that is not UTF-8 (isValidUtf8()); nothing is written
  KeyRefused,    // a property key the file's tags cannot hold; nothing is written
  // Pictures; nothing is written in any of these.
  NoSuchPicture,    // no picture at that index
  NotAnImage,       // bytes that are no image of a kind a set takes (imageMimeType())
  PictureTooLarge,  // an image larger than the file's tags can hold, or than kLargestPicture
  ImageUnreadable,  // the image file is missing, no regular file, or could not be read
  TargetIsFolder,   // the name to write a picture to is a folder
  TargetIsAudio,    // the name to write a picture to is the open audio file itself
  WriteFailed,      // the picture's file could not be written; whatever was there is as it was
};

// The audio's length and format as the library reads them (at Average)
// when the file is read: kept, so asking costs no call into the library.
struct AudioInfo {
  double seconds = 0;  // the library's length in milliseconds / 1000
  int sampleRate = 0;  // Hz
  int channels = 0;
  int bitrateKbps = 0;
};

// No method lets an exception out: whatever the library or the standard
// library throws (a malformed file can make it ask for gigabytes) becomes a
// failed open, a failed read or a failed save, and the handle stays usable.
class TagHandle {
 public:
  // `fs` is where files are opened; it must outlive the handle.
  explicit TagHandle(FileSystem& fs = FileSystem::native());
  ~TagHandle();
  TagHandle(const TagHandle&) = delete;
  TagHandle& operator=(const TagHandle&) = delete;

  // Opens the audio file `name` (the native path). Only a name with an
  // extension the library lists is tried (libraryListsExtension()); the
  // library then reads the file as that extension's format and, when the
  // content is not that format, as whatever format the content shows. True on success:
  // the file held before, if any, is closed. False when the name has no
  // extension the library lists, the path is not a regular file, or the
  // library cannot read it as audio: the handle is then exactly as before.
  //
  // What the handle keeps of the file is its values (and, of a small file,
  // the library's parse: holdsParse()), and no descriptor: each call that
  // needs the file (a set, a
  // picture's bytes, the keys and the picture list the first time they are
  // asked after a read) opens it again and lets it go before it returns.
  // When the file at the name is then no longer the one read (changed,
  // replaced), the handle reads it anew first; when it is gone or no longer
  // reads as audio, the call fails and the handle keeps what it held.
  bool openFile(TagLib::FileName name);
  // As openFile(): Ok, NotOpen (as openFile() false), or OutOfMemory when the
  // open failed for want of memory (the handle is then as before too).
  TagStatus open(TagLib::FileName name);

  // Closes the file, if any, without saving anything.
  void closeFile();

  bool isOpen() const;

  // The text field's value as UTF-8; empty when the field is absent or empty.
  TagStatus getText(TagField field, std::string& out) const;

  // Clears the field, sets it to `utf8` (null clears it) and saves. Text
  // that is not UTF-8 gives InvalidText and touches nothing. On SaveFailed
  // the file is as it was and the handle reads what it holds.
  TagStatus setText(TagField field, const char* utf8);

  // The open file's audio, as read when it was opened or last saved (a
  // save's read-back parses the audio too). NotOpen with no file.
  TagStatus audioInfo(AudioInfo& out) const;

  // The number field's value; 0 means no value.
  TagStatus getNumber(TagField field, std::uint32_t& out) const;

  // Clears the field, sets it to `value` (0 clears it) and saves. A negative
  // value gives InvalidValue and touches nothing.
  TagStatus setNumber(TagField field, std::int64_t value);

  // Every value of the property `key` (the library's names: ALBUMARTIST,
  // COMPOSER, ...; any letter case), as UTF-8 in the file's order; none when
  // absent. The seven fields are properties too (TITLE, ..., DATE,
  // TRACKNUMBER), read as their getters read them.
  TagStatus getProperty(const std::string& key, std::vector<std::string>& values) const;

  // Every property the file holds, upper-case keys in the map's order.
  TagStatus properties(std::vector<std::pair<std::string, std::vector<std::string>>>& out) const;

  // Replaces the property's values with `values` (empty texts skipped; none
  // left removes the key) and saves, as setText does. A key or value that
  // is not UTF-8 gives InvalidText; an empty key, or one the format cannot
  // hold (or not with that many values), KeyRefused: nothing is written
  // and the handle reads the file anew. A value may be stored in the
  // format's own form (an MP4 track number "07" reads back "7").
  TagStatus setProperty(const std::string& key, const std::vector<std::string>& values);

  // The file's pictures (the library's generic picture list), index 0
  // first, without their bytes.
  TagStatus pictures(std::vector<PictureInfo>& out) const;

  // Picture `index`'s description and its bytes, read from the file for
  // this call. NoSuchPicture when there is no such index; ReadFailed when
  // the file cannot be read now.
  TagStatus picture(std::size_t index, PictureInfo& info, TagLib::ByteVector& data) const;

  // Writes picture `index`'s bytes to the file `target` (the native path),
  // whole or not at all (writeFileReplacing()). TargetIsAudio when `target`
  // is the open file, under any name; TargetIsFolder, WriteFailed.
  TagStatus savePicture(std::size_t index, const PathString& target, PictureInfo& info) const;

  // Embeds `data`, an image of a kind imageMimeType() knows (NotAnImage
  // otherwise), as a picture of `type` (0 to 20, the ID3v2 and FLAC
  // numbering; InvalidValue otherwise) with `description` (UTF-8, else
  // InvalidText), in place of any picture of that type, and saves. The saved
  // file must read back every picture the save meant to write, bytes and
  // all. PictureTooLarge when the format cannot hold it; KeyRefused when the
  // format cannot hold the type or the description (an MP4 cover holds
  // neither): nothing is written then, and the handle reads the file anew.
  TagStatus setPicture(const TagLib::ByteVector& data, int type, const std::string& description);

  // As setPicture(), with the bytes of the file `image` (the native path),
  // read through the handle's file system: ImageUnreadable when it cannot
  // be read, PictureTooLarge when it holds more than kLargestPicture bytes.
  TagStatus setPictureFromFile(const PathString& image, int type, const std::string& description);

  // Removes every picture and saves.
  TagStatus clearPictures();

  // Durable saves (the default) survive a power loss: the file, and the
  // record that guards an in-place save, reach the disk before a set
  // returns. Off, a set skips those syncs (for bulk work); a crash of the
  // program still leaves the old tag or the new one, a power loss may not.
  void setDurable(bool on) { durable_ = on; }
  bool durable() const { return durable_; }

  // The tags the open file holds, as read when it was opened or last saved
  // (tagTypes() of tag/formats/tag_form.h: "ID3v2.3", "ID3v1", "Xiph", ...).
  TagStatus tagTypes(std::vector<std::string>& out) const;

  // The version, 3 or 4 (the default), of an ID3v2 tag a set makes in a file
  // that holds none; a file's own ID3v2 tag keeps its version. False, and
  // nothing changed, for any other number. Belongs to the handle, not the file.
  bool setId3v2Version(std::int64_t version);
  int id3v2Version() const { return id3v2Version_; }

  // Why the last set that gave SaveFailed failed: the failing file call's
  // error (disk full, folder not writable, ...), or what the save's checks
  // found (TooLargeForFormat, LayoutNotWritable, ChangedOnDisk). Meaningful
  // only after SaveFailed.
  SaveFailure lastFailure() const { return failure_; }

  // True while the library's parse of the open file is kept between calls
  // (small files): a set then parses only its read-back. Never a
  // descriptor: the file is opened again for each call that needs it.
  bool holdsParse() const;

 private:
  // What the handle keeps while a file is open: values, and a small parse.
  struct Held;
  // The file opened for one call: the library's parse over a SafeStream.
  struct Live;
  // Reads the file at `path` anew, its audio too unless it is still the
  // file `known` names, over `engine` when given (the path opened already);
  // null when it is not an audio file that opens.
  // Throws std::bad_alloc when memory runs out.
  static std::unique_ptr<Live> load(FileSystem& fs, const PathString& path, bool durable,
                                    const FileIdentity* known = nullptr, std::unique_ptr<SaveEngine> engine = nullptr);
  // The values of a fresh parse.
  static std::unique_ptr<Held> hold(const PathString& path, const Live& live);
  // The held file opened again; when it is not the one read, what is held
  // becomes what it holds now. Null when it cannot be read (held unchanged).
  std::unique_ptr<Live> reopen() const;
  // Keeps `live` with the values while its parse is small, else lets it go.
  void keep(std::unique_ptr<Live> live) const;
  // The keys and the picture list, read from the file once after a read.
  bool keysKept() const;
  // `apply(file, tag)` makes the change on the library's objects; defined in
  // the .cpp. An apply that returns false refuses the change (KeyRefused),
  // one that returns a TagStatus gives it unless Ok. With `key`, the saved
  // file must also read back that property; with `pictures`, those
  // pictures; `changed` names the one field an apply of a field set changes.
  template <class Apply>
  TagStatus write(Apply apply, const TagLib::String* key = nullptr, const PictureList* pictures = nullptr,
                  std::optional<TagField> changed = std::nullopt);
  template <class Apply>
  TagStatus saveChange(Live& live, Apply& apply, const TagLib::String* key, const PictureList* pictures,
                       std::optional<TagField> changed);
  // Applies `wanted(file)`, the file's new picture list, and saves.
  template <class Wanted>
  TagStatus writePictures(Wanted wanted);
  // True when `target` names the open file.
  bool isOpenFile(const PathString& target) const;
  template <class Read>
  TagStatus read(Read read) const;
  // SaveFailed, with the reason the engine noted at a failing file call,
  // else `why`.
  TagStatus saveFailed(SaveFailure why);

  FileSystem& fs_;
  // Mutable: a get may refresh it from the file (keysKept(), reopen()).
  mutable std::unique_ptr<Held> held_;
  bool durable_ = true;
  int id3v2Version_ = 4;
  SaveFailure failure_ = SaveFailure::None;
  // The engine of the set under way, which notes why a call failed; null
  // between calls.
  SaveEngine* saving_ = nullptr;
};

}  // namespace sonomark
