// The media files of `kestrane subtitles` in a tool built without FFmpeg's
// libraries: none is recognised, so each is refused as binary data.

#include "media/media_cleaning.h"

namespace kestrane {

bool IsMediaFile(const std::string & /*head*/)
{
    return false;
}

MediaOutcome CleanMediaFile(const MediaJob & /*job*/)
{
    return MediaOutcome();
}

} // namespace kestrane
