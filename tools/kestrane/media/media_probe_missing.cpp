// Media containers in a tool built without FFmpeg's libraries: only those
// known by their first bytes are media files then.

#include "media/media_probe.h"

namespace kestrane {

std::string ProbeMediaName(const std::string & /*head*/, std::string *pShort)
{
    pShort->clear();
    return std::string();
}

} // namespace kestrane
