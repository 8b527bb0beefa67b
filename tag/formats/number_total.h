// A track number's total, kept across a set of the number. The library's
// setTrack() writes the number alone ("3" where "2/10" was, MP4's (3, 0)
// where (2, 10) was): a set the user made of the number would drop a value
// nobody asked to change.
#pragma once

namespace TagLib {
class File;
class Tag;
}  // namespace TagLib

namespace sonomark {

// Sets the track number through `tag`, the library's tag of `file`, and
// puts back beside it the total each of the file's tags held with the old
// number: an ID3v2 TRCK, an APE Track, a Vorbis comment TRACKNUMBER or a
// RIFF INFO IPRT of the form "N/TOTAL" becomes "number/TOTAL"; an MP4 trkn
// (N, TOTAL) becomes (number, TOTAL). A Vorbis comment's TRACKTOTAL field
// is a key of its own and stays as it is. 0 clears the number and the total
// held with it.
void setTrackKeepingTotal(TagLib::File& file, TagLib::Tag& tag, unsigned int number);

}  // namespace sonomark
