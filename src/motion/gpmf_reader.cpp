// The metadata track is read packet by packet (one GPMF payload each, usually a second); the
// samples of a payload are spread evenly over its duration. The quaternions' axes are taken as
// this engine's (right, up, forward), the convention the test footage is written in.

#include "motion/gpmf_reader.h"

#include "motion/gpmf_payload.h"
#include "video/media/ffmpeg_ptr.h"

#include <algorithm>
#include <cmath>

namespace orvalis {
namespace {

using media::InputFormatPtr;
using media::PacketPtr;

struct Payload {
    double start = 0, duration = 0;
    size_t first = 0, count = 0;  // its orientations in the gathered list
};

// The turn that takes the direction g onto straight down, the shortest one.
Rotation levelling(const double g[3])
{
    const double n = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (!(n > 0))
        return Rotation{};
    const double a[3] = {g[0] / n, g[1] / n, g[2] / n}, b[3] = {0, -1, 0};
    const double axis[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double s = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double angle = std::atan2(s, c);
    if (s < 1e-12) {
        if (c > 0)
            return Rotation{};
        const double q[4] = {0, 1, 0, 0};  // straight up: half a turn about the right axis
        return rotationOfQuaternion(q);
    }
    const double k = std::sin(angle / 2) / s;
    const double q[4] = {std::cos(angle / 2), axis[0] * k, axis[1] * k, axis[2] * k};
    return rotationOfQuaternion(q);
}

}  // namespace

MotionRead readCameraMotion(const char *path, CameraMotion *out, std::string *why)
{
    *out = CameraMotion{};
    AVFormatContext *raw = nullptr;
    if (!path || avformat_open_input(&raw, path, nullptr, nullptr) < 0) {
        if (why)
            *why = "the file does not open as media";
        return MotionRead::NoFile;
    }
    InputFormatPtr input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        if (why)
            *why = "the file's streams cannot be read";
        return MotionRead::NoFile;
    }
    int track = -1;
    for (unsigned i = 0; i < input->nb_streams && track < 0; ++i) {
        const AVCodecParameters *p = input->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_DATA && p->codec_tag == MKTAG('g', 'p', 'm', 'd'))
            track = static_cast<int>(i);
    }
    if (track < 0) {
        if (why)
            *why = "the file has no GPMF metadata track";
        return MotionRead::NoTrack;
    }
    const AVRational base = input->streams[track]->time_base;
    PacketPtr packet(av_packet_alloc());
    if (!packet)
        return MotionRead::BadData;
    GpmfSamples samples;
    std::vector<Payload> payloads;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == track) {
            Payload p;
            p.first = samples.orientations.size() / 4;
            const size_t gravityBefore = samples.gravity.size();
            std::string reason;
            if (!parseGpmfPayload(packet->data, static_cast<size_t>(packet->size), &samples, &reason)) {
                if (why)
                    *why = "metadata sample " + std::to_string(payloads.size()) + ": " + reason;
                return MotionRead::BadData;
            }
            p.count = samples.orientations.size() / 4 - p.first;
            const int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            p.start = pts != AV_NOPTS_VALUE ? static_cast<double>(pts) * av_q2d(base) : 0.0;
            p.duration = packet->duration > 0 ? static_cast<double>(packet->duration) * av_q2d(base) : 0.0;
            if (!out->hasGravity && samples.gravity.size() > gravityBefore) {
                out->hasGravity = true;
                std::copy(samples.gravity.begin() + static_cast<long>(gravityBefore),
                          samples.gravity.begin() + static_cast<long>(gravityBefore) + 3, out->gravity);
            }
            payloads.push_back(p);
        }
        av_packet_unref(packet.get());
    }
    if (samples.orientations.empty()) {
        if (why)
            *why = "the metadata track holds no camera orientation (CORI)";
        return MotionRead::NoOrientation;
    }
    for (size_t i = 0; i < payloads.size(); ++i) {
        Payload &p = payloads[i];
        // A payload without a duration lasts until the next one (the last one: a second).
        if (!(p.duration > 0))
            p.duration = i + 1 < payloads.size() ? payloads[i + 1].start - p.start : 1.0;
        for (size_t k = 0; k < p.count; ++k) {
            const double *q = &samples.orientations[4 * (p.first + k)];
            if (!std::isfinite(q[0] + q[1] + q[2] + q[3]) || !(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3] > 0)) {
                if (why)
                    *why = "metadata sample " + std::to_string(i) + ": a CORI quaternion of zero length";
                return MotionRead::BadData;
            }
            const double t = p.start + p.duration * static_cast<double>(k) / static_cast<double>(p.count);
            if (!out->times.empty() && t < out->times.back())
                continue;  // out of order: the record's own times rule
            out->times.push_back(t);
            out->orientations.push_back(rotationOfQuaternion(q));
        }
    }
    return MotionRead::Ok;
}

Rotation attitudeAtTime(const CameraMotion &motion, double seconds)
{
    if (motion.orientations.empty())
        return Rotation{};
    const auto &times = motion.times;
    Rotation own;
    const size_t after = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), seconds) - times.begin());
    if (after == 0) {
        own = motion.orientations.front();
    } else if (after == times.size()) {
        own = motion.orientations.back();
    } else {
        const size_t before = after - 1;
        const double span = times[after] - times[before];
        const double w = span > 0 ? (seconds - times[before]) / span : 0.0;
        double qa[4], qb[4];
        quaternionOf(motion.orientations[before], qa);
        quaternionOf(motion.orientations[after], qb);
        const double dot = qa[0] * qb[0] + qa[1] * qb[1] + qa[2] * qb[2] + qa[3] * qb[3];
        const double sign = dot < 0 ? -1.0 : 1.0;
        double q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = qa[i] * (1 - w) + sign * qb[i] * w;
        own = rotationOfQuaternion(q);
    }
    return motion.hasGravity ? levelling(motion.gravity) * own : own;
}

}  // namespace orvalis
