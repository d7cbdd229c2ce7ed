// Media containers that are not edited in place, told by libavformat so
// that a refusal can name them.
#ifndef KESTRANE_MEDIA_PROBE_H
#define KESTRANE_MEDIA_PROBE_H

#include <string>

namespace kestrane {

// What libavformat names the container of HEAD, the first bytes of a file:
// its long name ("MPEG-TS (MPEG-2 Transport Stream)") or short one, and its
// short name in *pShort ("mpegts", "matroska,webm", ...). Empty for bytes it
// does not recognise with confidence, for the subtitle formats it also reads,
// and in a tool built without FFmpeg's libraries.
std::string ProbeMediaName(const std::string &head, std::string *pShort);

} // namespace kestrane

#endif // KESTRANE_MEDIA_PROBE_H
