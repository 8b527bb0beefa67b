// One row per extension that must open: the fixture behind it, the name the
// scratch copy gets, and the TagLib class the generic FileRef must choose.
#pragma once

#include <string>
#include <vector>

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>

namespace sonomark::test {

struct FormatCase {
  const char* label;    // test name suffix
  const char* fixture;  // in tests/fixtures
  const char* copyAs;   // scratch copy's name: the library tries its extension's format first
  bool (*isExpectedClass)(const TagLib::File*);
};

template <class T>
bool isA(const TagLib::File* f) {
  return dynamic_cast<const T*>(f) != nullptr;
}

inline const std::vector<FormatCase>& formatCases() {
  static const std::vector<FormatCase> cases = {
      {"mp3", "tone.mp3", "song.mp3", isA<TagLib::MPEG::File>},
      {"ogg", "tone.ogg", "song.ogg", isA<TagLib::Ogg::Vorbis::File>},
      {"oga_flac", "flac.oga", "song.oga", isA<TagLib::Ogg::FLAC::File>},
      {"oga_vorbis", "vorbis.oga", "song.oga", isA<TagLib::Ogg::Vorbis::File>},
      {"opus", "tone.opus", "song.opus", isA<TagLib::Ogg::Opus::File>},
      {"flac", "tone.flac", "song.flac", isA<TagLib::FLAC::File>},
      {"mpc", "tone.mpc", "song.mpc", isA<TagLib::MPC::File>},
      {"wv", "tone.wv", "song.wv", isA<TagLib::WavPack::File>},
      {"spx", "tone.spx", "song.spx", isA<TagLib::Ogg::Speex::File>},
      {"tta", "tone.tta", "song.tta", isA<TagLib::TrueAudio::File>},
      {"m4a", "tone.m4a", "song.m4a", isA<TagLib::MP4::File>},
      {"m4b", "tone.m4b", "song.m4b", isA<TagLib::MP4::File>},
      {"m4p", "tone.m4p", "song.m4p", isA<TagLib::MP4::File>},
      {"mp4", "tone.mp4", "song.mp4", isA<TagLib::MP4::File>},
      {"3g2", "tone.3g2", "song.3g2", isA<TagLib::MP4::File>},
      {"wma", "tone.wma", "song.wma", isA<TagLib::ASF::File>},
      {"asf", "tone.asf", "song.asf", isA<TagLib::ASF::File>},
      {"aif", "tone.aif", "song.aif", isA<TagLib::RIFF::AIFF::File>},
      {"aiff", "tone.aiff", "song.aiff", isA<TagLib::RIFF::AIFF::File>},
      {"wav", "tone.wav", "song.wav", isA<TagLib::RIFF::WAV::File>},
  };
  return cases;
}

// Test output names the row, not its bytes.
inline void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

inline std::string formatCaseName(const testing::TestParamInfo<FormatCase>& info) { return info.param.label; }

}  // namespace sonomark::test
