// Video files through FFmpeg's libraries: libavcodec encodes (FFV1, x264,
// libvpx), libswscale scales the picture to 1600x1200 and turns it into
// YUV, libavformat writes the container into our own temporary file.
#include "platform/host/video_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/machine/display.h"

namespace platform {

// Turns pictures of palette indices into a video file. videoOpen sets up muxer, encoder and frames
// in one VideoState. videoAddFrame looks up the colours, either straight into an RGB frame or,
// when `sws` exists, through a strip of 256 YUV pixels that scaleBlocks spreads out; encode then
// passes the frame to the encoder and its packets to the muxer, which writes through writeTo and
// seekIn. videoFinish drains the encoder before the trailer. Once the state exists, a failure goes
// through fail, which frees it, so later calls find no video open.
struct VideoState {
    VideoKind kind = VideoKind::Lossless;
    AVFormatContext* format = nullptr;
    AVIOContext* io = nullptr;
    unsigned char* ioBuffer = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* rgb = nullptr;     // 320x200, 0RGB in native order
    AVFrame* palette = nullptr;  // the 256 DAC colours in a row, as 0RGB
    AVFrame* small = nullptr;    // and as YUV 4:4:4 (H.264, VP9)
    AVFrame* scaled = nullptr;  // 1600x1200 YUV 4:2:0
    // Null for the lossless kind, which is how videoAddFrame tells the two ways apart.
    SwsContext* sws = nullptr;
    AVPacket* packet = nullptr;
    std::FILE* out = nullptr;  // the temporary file
    int writeError = 0;        // errno of the first failed write to it
    std::string path;
};

namespace {

constexpr int kScaledWidth = 1600, kScaledHeight = 1200;

std::string avError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// libavformat's writes and seeks, into the temporary file
int writeTo(void* opaque, std::uint8_t* data, int size) {
    VideoState& v = *static_cast<VideoState*>(opaque);
    errno = 0;
    if (std::fwrite(data, 1, static_cast<std::size_t>(size), v.out) != static_cast<std::size_t>(size)) {
        // The muxer hands back only FFmpeg's codes, so the first errno is kept here for the
        // message; an errno still at 0 becomes EIO.
        if (v.writeError == 0) v.writeError = errno != 0 ? errno : EIO;
        return AVERROR(EIO);
    }
    return size;
}

std::int64_t seekIn(void* opaque, std::int64_t offset, int whence) {
    VideoState& v = *static_cast<VideoState*>(opaque);
    if (whence & AVSEEK_SIZE) {
        // Bytes still in the stdio buffer are not in fstat's size, so they go out first.
        if (std::fflush(v.out) != 0) return AVERROR(EIO);
        struct stat st {};
        if (::fstat(fileno(v.out), &st) != 0) return AVERROR(errno);
        return st.st_size;
    }
    // AVSEEK_FORCE is a flag on top of whence that fseeko does not know.
    whence &= ~AVSEEK_FORCE;
    if (::fseeko(v.out, offset, whence) != 0) return AVERROR(errno);
    return ::ftello(v.out);
}

// Builds the message before videoAbandon, which deletes the state that holds the path. Returns
// false so that callers can return its result directly.
bool fail(VideoWriter& video, std::string& error, const std::string& what) {
    error = video.state ? video.state->path + ": " + what : what;
    videoAbandon(video);
    return false;
}

// Sends a frame (or null to drain) and writes every packet that comes out.
int encode(VideoState& v, const AVFrame* frame) {
    int code = avcodec_send_frame(v.codec, frame);
    if (code < 0) return code;
    for (;;) {
        code = avcodec_receive_packet(v.codec, v.packet);
        // EAGAIN means that the encoder wants more frames before it gives a packet, EOF that it is
        // drained after the null frame. Neither is a failure.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return 0;
        if (code < 0) return code;
        // The encoder counts in frame durations, but avformat_write_header may have given the
        // stream another time base.
        av_packet_rescale_ts(v.packet, v.codec->time_base, v.stream->time_base);
        v.packet->stream_index = v.stream->index;
        code = av_interleaved_write_frame(v.format, v.packet);
        if (code < 0) return code;
    }
}

// Each pixel of the picture as a 5x6 block of the 1600x1200 YUV 4:2:0
// one, in the colour `colours` (the DAC's in YUV) gives its index; a chroma
// sample covers 2x2 of its pixels and takes the colour of its top left one.
void scaleBlocks(const Surface320& screen, const AVFrame& colours, AVFrame& scaled) {
    const std::uint8_t* y0 = colours.data[0];
    for (int y = 0; y < 200; ++y) {
        const std::uint8_t* in = screen.data() + y * 320;
        std::uint8_t* out = scaled.data[0] + (y * 6) * scaled.linesize[0];
        // Each index becomes five equal bytes of its luma: x = 2 fills bytes 10 to 14. Only the
        // first of the six rows is made this way; the others are copies of it.
        for (int x = 0; x < 320; ++x) std::memset(out + x * 5, y0[in[x]], 5);
        for (int r = 1; r < 6; ++r) std::memcpy(out + r * scaled.linesize[0], out, kScaledWidth);
    }
    for (int plane = 1; plane < 3; ++plane) {
        const std::uint8_t* c = colours.data[plane];
        for (int y = 0; y < 200; ++y) {
            const std::uint8_t* in = screen.data() + y * 320;
            std::uint8_t* out = scaled.data[plane] + (y * 3) * scaled.linesize[plane];
            // Sample cx stands at luma column 2 * cx, and five columns make one picture pixel: cx
            // = 2 is column 4, pixel 0, and cx = 3 is column 6, pixel 1. Downwards it comes out
            // even, six luma rows being three chroma rows.
            for (int cx = 0; cx < kScaledWidth / 2; ++cx) out[cx] = c[in[cx * 2 / 5]];
            for (int r = 1; r < 3; ++r) std::memcpy(out + r * scaled.linesize[plane], out, kScaledWidth / 2);
        }
    }
}

}  // namespace

bool videoAvailable() { return true; }

// `kind` is left alone when the answer is false. The match is case-sensitive, so `.MKV` is
// refused.
bool videoKindFor(const char* path, VideoKind& kind) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    // A slash after the last dot means that the dot belongs to a directory, as in `runs.mkv/take`.
    if (!dot || std::strchr(dot, '/')) return false;
    if (std::strcmp(dot, ".mkv") == 0) kind = VideoKind::Lossless;
    else if (std::strcmp(dot, ".mp4") == 0) kind = VideoKind::H264;
    else if (std::strcmp(dot, ".webm") == 0) kind = VideoKind::Vp9;
    else return false;
    return true;
}

bool videoOpen(VideoWriter& video, const char* path, std::int64_t frameNum, std::int64_t frameDen,
               std::string& error) {
    videoAbandon(video);
    VideoKind kind{};
    if (!videoKindFor(path, kind)) {
        error = std::string(path) + ": not a video name (.mkv, .mp4 or .webm)";
        return false;
    }
    int number = 0;
    if (!outputOpen(video.file, path, number)) {
        error = std::string(path) + ": " + std::strerror(number);
        return false;
    }
    // On the heap, because `io` keeps its address as the opaque pointer for writeTo and seekIn.
    // From here on a failure has to go through fail, which frees what was made so far.
    video.state = new VideoState;
    VideoState& v = *video.state;
    v.kind = kind;
    v.path = path;
    av_log_set_level(AV_LOG_ERROR);

    const char* formatName = kind == VideoKind::Lossless ? "matroska" : kind == VideoKind::H264 ? "mp4" : "webm";
    const char* codecName = kind == VideoKind::Lossless ? "ffv1" : kind == VideoKind::H264 ? "libx264" : "libvpx-vp9";
    int code = avformat_alloc_output_context2(&v.format, nullptr, formatName, nullptr);
    if (code < 0 || !v.format) return fail(video, error, "no " + std::string(formatName) + " muxer: " + avError(code));
    const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
    if (!codec) return fail(video, error, "no " + std::string(codecName) + " encoder in this FFmpeg");

    constexpr int kIoBuffer = 1 << 16;
    v.ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBuffer));
    v.out = video.file.stream;
    v.io = avio_alloc_context(v.ioBuffer, kIoBuffer, 1, &v, nullptr, writeTo, seekIn);
    if (!v.io) return fail(video, error, "out of memory");
    v.format->pb = v.io;
    v.format->flags |= AVFMT_FLAG_CUSTOM_IO;

    v.codec = avcodec_alloc_context3(codec);
    if (!v.codec) return fail(video, error, "out of memory");
    AVRational frame{};
    // The time base is one frame's duration, so a frame's pts is just its number: 1/70 s a frame
    // gives time base 1/70 and frame rate 70/1. Reducing also fits the 64-bit terms into
    // AVRational's ints.
    av_reduce(&frame.num, &frame.den, frameNum, frameDen, 1 << 30);
    v.codec->time_base = frame;
    v.codec->framerate = AVRational{frame.den, frame.num};
    const int threads = static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency())));
    if (kind == VideoKind::Lossless) {
        v.codec->width = 320;
        v.codec->height = 200;
        v.codec->pix_fmt = AV_PIX_FMT_0RGB32;
        // With pixels of 5:6 the picture is 320 * 5 to 200 * 6, that is 1600 to 1200, or 4:3.
        v.codec->sample_aspect_ratio = AVRational{5, 6};
        v.codec->gop_size = 1;
        v.codec->level = 3;
        v.codec->thread_count = threads;
        av_opt_set_int(v.codec->priv_data, "slicecrc", 1, 0);
        av_opt_set_int(v.codec->priv_data, "slices", 4, 0);
    } else {
        v.codec->width = kScaledWidth;
        v.codec->height = kScaledHeight;
        v.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        v.codec->sample_aspect_ratio = AVRational{1, 1};
        // Tells players how the YUV values were made: limited range and the BT.601 matrix, which
        // swscale uses by default for the palette conversion. Other tags here would shift the
        // colours.
        v.codec->color_range = AVCOL_RANGE_MPEG;
        v.codec->colorspace = AVCOL_SPC_SMPTE170M;
        v.codec->color_primaries = AVCOL_PRI_SMPTE170M;
        v.codec->color_trc = AVCOL_TRC_SMPTE170M;
        v.codec->thread_count = threads;
        if (kind == VideoKind::H264) {
            v.codec->thread_count = 0;  // x264's own choice: frame threads for 1.5 times the cores
            av_opt_set(v.codec->priv_data, "preset", "ultrafast", 0);
            av_opt_set(v.codec->priv_data, "crf", "18", 0);
        } else {
            // Rate 0 lets libvpx hold the quality set by `crf` with no target bit rate.
            v.codec->bit_rate = 0;
            av_opt_set(v.codec->priv_data, "deadline", "realtime", 0);
            av_opt_set_int(v.codec->priv_data, "cpu-used", 8, 0);
            av_opt_set_int(v.codec->priv_data, "row-mt", 1, 0);
            av_opt_set_int(v.codec->priv_data, "crf", 30, 0);
            av_opt_set_int(v.codec->priv_data, "tile-columns", 2, 0);
        }
    }
    // Some containers keep the codec's headers once, in the file's header; the encoder has to know
    // this before it is opened.
    if (v.format->oformat->flags & AVFMT_GLOBALHEADER) v.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    code = avcodec_open2(v.codec, codec, nullptr);
    if (code < 0) return fail(video, error, std::string("cannot open the ") + codecName + " encoder: " + avError(code));

    v.stream = avformat_new_stream(v.format, nullptr);
    if (!v.stream) return fail(video, error, "out of memory");
    // Comes after avcodec_open2, which fills in the extradata that the container's header may
    // need.
    avcodec_parameters_from_context(v.stream->codecpar, v.codec);
    v.stream->time_base = v.codec->time_base;
    v.stream->avg_frame_rate = v.codec->framerate;
    v.stream->r_frame_rate = v.codec->framerate;
    v.stream->sample_aspect_ratio = v.codec->sample_aspect_ratio;
    code = avformat_write_header(v.format, nullptr);
    if (code < 0) return fail(video, error, v.writeError ? std::strerror(v.writeError) : avError(code));

    v.packet = av_packet_alloc();
    v.rgb = av_frame_alloc();
    if (!v.packet || !v.rgb) return fail(video, error, "out of memory");
    v.rgb->format = AV_PIX_FMT_0RGB32;
    v.rgb->width = 320;
    v.rgb->height = 200;
    if (av_frame_get_buffer(v.rgb, 0) < 0) return fail(video, error, "out of memory");
    if (kind != VideoKind::Lossless) {
        v.scaled = av_frame_alloc();
        if (!v.scaled) return fail(video, error, "out of memory");
        v.scaled->format = AV_PIX_FMT_YUV420P;
        v.scaled->width = kScaledWidth;
        v.scaled->height = kScaledHeight;
        if (av_frame_get_buffer(v.scaled, 0) < 0) return fail(video, error, "out of memory");
        v.small = av_frame_alloc();
        v.palette = av_frame_alloc();
        if (!v.small || !v.palette) return fail(video, error, "out of memory");
        v.small->format = AV_PIX_FMT_YUV444P;
        v.palette->format = AV_PIX_FMT_0RGB32;
        v.small->width = v.palette->width = 256;
        v.small->height = v.palette->height = 1;
        if (av_frame_get_buffer(v.small, 0) < 0 || av_frame_get_buffer(v.palette, 0) < 0)
            return fail(video, error, "out of memory");
        // the DAC's colours to YUV, one pixel each; every pixel of the
        // picture then becomes a 5x6 block of its colour (scaleBlocks)
        v.sws = sws_getContext(256, 1, AV_PIX_FMT_0RGB32, 256, 1, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr, nullptr,
                               nullptr);
        if (!v.sws) return fail(video, error, "cannot scale to 1600x1200");
    }
    video.frames = 0;
    return true;
}

bool videoAddFrame(VideoWriter& video, const Surface320& screen, const Palette& dac, std::string& error) {
    if (!video.state) {
        error = "no video open";
        return false;
    }
    VideoState& v = *video.state;
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = (std::uint32_t{dacTo8Bit(dac[i].red)} << 16) | (std::uint32_t{dacTo8Bit(dac[i].green)} << 8) |
                     dacTo8Bit(dac[i].blue);
    AVFrame* frame = v.rgb;
    if (v.sws) {
        // The encoder may still hold a reference to the frame sent before; this then gives a fresh
        // buffer, instead of painting over a picture not yet encoded.
        if (av_frame_make_writable(v.scaled) < 0) return fail(video, error, "out of memory");
        std::memcpy(v.palette->data[0], colours, sizeof colours);
        sws_scale(v.sws, v.palette->data, v.palette->linesize, 0, 1, v.small->data, v.small->linesize);
        scaleBlocks(screen, *v.small, *v.scaled);
        frame = v.scaled;
    } else {
        if (av_frame_make_writable(v.rgb) < 0) return fail(video, error, "out of memory");
        for (int y = 0; y < 200; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(v.rgb->data[0] + y * v.rgb->linesize[0]);
            for (int x = 0; x < 320; ++x) row[x] = colours[screen[y * 320 + x]];
        }
    }
    frame->pts = video.frames++;
    const int code = encode(v, frame);
    if (code < 0) return fail(video, error, v.writeError ? std::strerror(v.writeError) : avError(code));
    return true;
}

bool videoFinish(VideoWriter& video, std::string& error) {
    if (!video.state) {
        error = "no video open";
        return false;
    }
    VideoState& v = *video.state;
    // The null frame makes the encoder give out the packets it holds back; they must be in the
    // file before the trailer.
    int code = encode(v, nullptr);
    if (code >= 0) code = av_write_trailer(v.format);
    if (code >= 0) {
        // The end of the file may still sit in avio's buffer, and a failure to write it shows in
        // `error` after the flush.
        avio_flush(v.io);
        if (v.io->error < 0) code = v.io->error;
    }
    if (code < 0 || v.writeError != 0)
        return fail(video, error, v.writeError ? std::strerror(v.writeError) : avError(code));
    // the contexts go; the file stays open for its commit
    OutputFile file = video.file;
    // videoAbandon discards whatever file the writer holds, so the writer gets an empty one while
    // the contexts are freed, and the real one is put back after.
    video.file = OutputFile{};
    videoAbandon(video);
    video.file = file;
    return true;
}

// Takes a state built only in part, as videoOpen leaves it on a failure: the frees without a test
// accept null. Clearing `state` makes a second call go straight to the file.
void videoAbandon(VideoWriter& video) {
    if (VideoState* v = video.state) {
        sws_freeContext(v->sws);
        av_frame_free(&v->scaled);
        av_frame_free(&v->small);
        av_frame_free(&v->palette);
        av_frame_free(&v->rgb);
        av_packet_free(&v->packet);
        avcodec_free_context(&v->codec);
        if (v->format) avformat_free_context(v->format);
        if (v->io) {
            // Frees the buffer `io` has now, not `ioBuffer`: libavformat may have replaced it, and
            // avio_context_free does not free it.
            av_freep(&v->io->buffer);
            avio_context_free(&v->io);
        } else {
            av_free(v->ioBuffer);
        }
        delete v;
        video.state = nullptr;
    }
    outputDiscard(video.file);
}

}  // namespace platform
