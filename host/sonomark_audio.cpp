// The audio attributes: duration (seconds, a float), samplerate (Hz),
// channels and bitrate (kb/s). Read-only. A get answers what the tag handle
// kept when it read the file, so it never calls into the library, and
// nothing here throws.
#include "sonomark.h"
#include "tag/tag_handle.h"

namespace {

using sonomark::AudioInfo;
using sonomark::TagStatus;

// The open file's audio into `info`; false with no file, as for the tags.
bool audio_of(const t_sonomark* x, AudioInfo& info) { return x->handle && x->handle->audioInfo(info) == TagStatus::Ok; }

template <int AudioInfo::*Member>
t_plimsa_err get_long(const t_sonomark* x, long* ac, t_atom** av) {
  AudioInfo info;
  if (!audio_of(x, info)) return PLIMSA_ERR_GENERIC;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setlong(*av, static_cast<t_atom_long>(info.*Member));
  return PLIMSA_ERR_NONE;
}

}  // namespace

// Each getter: one atom; PLIMSA_ERR_GENERIC with no open file,
// PLIMSA_ERR_OUT_OF_MEMORY with no memory for the answer.
t_plimsa_err PLIMSA_CDECL sonomark_attr_getduration(t_sonomark* x, void*, long* ac, t_atom** av) {
  AudioInfo info;
  if (!audio_of(x, info)) return PLIMSA_ERR_GENERIC;
  char alloc = 0;
  if (atom_alloc(ac, av, &alloc) != PLIMSA_ERR_NONE) return PLIMSA_ERR_OUT_OF_MEMORY;
  atom_setfloat(*av, info.seconds);
  return PLIMSA_ERR_NONE;
}

t_plimsa_err PLIMSA_CDECL sonomark_attr_getsamplerate(t_sonomark* x, void*, long* ac, t_atom** av) {
  return get_long<&AudioInfo::sampleRate>(x, ac, av);
}

t_plimsa_err PLIMSA_CDECL sonomark_attr_getchannels(t_sonomark* x, void*, long* ac, t_atom** av) {
  return get_long<&AudioInfo::channels>(x, ac, av);
}

t_plimsa_err PLIMSA_CDECL sonomark_attr_getbitrate(t_sonomark* x, void*, long* ac, t_atom** av) {
  return get_long<&AudioInfo::bitrateKbps>(x, ac, av);
}

// The audio is the file's, not a tag: a set changes nothing and fails.
t_plimsa_err PLIMSA_CDECL sonomark_attr_setaudio(t_sonomark*, void*, long, t_atom*) { return PLIMSA_ERR_GENERIC; }
