// Reading alone: what `kestrane play` asks of libavformat, and nothing else.
// The file is opened for files only, its stream parameters probed, and every
// packet read and let go. `bench/play.py` times it beside `kestrane play`, so
// that the play's wall time can be split into reading and the rest.
//
//   bench_read FILE    prints the packets and bytes read

extern "C" {
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_read FILE\n");
        return 2;
    }
    av_log_set_level(AV_LOG_QUIET);
    AVDictionary *pOptions = nullptr;
    av_dict_set(&pOptions, "protocol_whitelist", "file", 0);
    AVFormatContext *pFormat = nullptr;
    int rc = avformat_open_input(&pFormat, argv[1], nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (rc < 0) {
        std::fprintf(stderr, "bench_read: cannot open %s\n", argv[1]);
        return 1;
    }
    avformat_find_stream_info(pFormat, nullptr);
    AVPacket *pPacket = av_packet_alloc();
    uint64_t packets = 0;
    uint64_t bytes = 0;
    int again = 0;
    while ((rc = av_read_frame(pFormat, pPacket)) >= 0 || (rc == AVERROR(EAGAIN) && ++again < 1000)) {
        if (rc >= 0) {
            again = 0;
            packets += 1;
            bytes += static_cast<uint64_t>(pPacket->size);
            av_packet_unref(pPacket);
        }
    }
    av_packet_free(&pPacket);
    avformat_close_input(&pFormat);
    std::printf("%" PRIu64 " packets, %" PRIu64 " bytes\n", packets, bytes);
    return rc == AVERROR_EOF ? 0 : 1;
}
