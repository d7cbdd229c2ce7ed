// Media containers named by libavformat's probe.

#include "media/media_probe.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace kestrane {

std::string ProbeMediaName(const std::string &head, std::string *pShort)
{
    pShort->clear();
    std::vector<uint8_t> buffer(head.begin(), head.end());
    buffer.resize(head.size() + AVPROBE_PADDING_SIZE, 0);
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = static_cast<int>(head.size());
    int score = 0;
    const AVInputFormat *pFormat = av_probe_input_format3(&probe, 1, &score);
    if (pFormat == nullptr || score <= AVPROBE_SCORE_RETRY) {
        return std::string();
    }
    // libavformat reads subtitle files as well; those are this command's to
    // recognise or refuse, never to treat as media.
    static const char *const kTextFormats[] = {
        "aqtitle", "ass", "jacosub", "lrc", "microdvd",  "mpl2",       "mpsub", "pjs",     "realtext",
        "sami",    "scc", "srt",     "stl", "subviewer", "subviewer1", "tty",   "vplayer", "webvtt",
    };
    for (const char *pszName : kTextFormats) {
        if (std::strcmp(pFormat->name, pszName) == 0) {
            return std::string();
        }
    }
    *pShort = pFormat->name;
    return pFormat->long_name != nullptr && pFormat->long_name[0] != '\0' ? pFormat->long_name : pFormat->name;
}

} // namespace kestrane
