/*
 * Writes the sound of the plan's audio camera to one file, by running the encoder over blank
 * pictures for the plan's full frame count. The inputs are opened from the plan and their number
 * checked against it; then the encoder gets the camera's path and the loop feeds it frames. The
 * result is true once the file is complete and false when the camera has no audio.
 */
#include "farm/join_sound.h"

#include "OrvalisEngine.h"
#include "farm/farm_commands.h"
#include "inputs/camera_sources.h"
#include "inputs/chapter_list.h"
#include "inputs/engine_session.h"
#include "inputs/media_probe.h"
#include "inputs/project_summary.h"
#include "inputs/video_inputs.h"
#include "support/command_line.h"
#include "support/interrupt.h"

#include <vector>

namespace orvalis::app {

bool writeSound(const FarmPlan &plan, const std::string &path)
{
    HeadlessGl gl;
    createGlContext(gl, true);
    MediaPlatform platform;
    // The videos opened as the segments open them (chapter lists made again).
    const ProjectSummary project = summarizeProject(plan.project);
    const CameraSources sources = assignVideos(plan.imageVideos, project, plan.project);
    ChapterLists chapterLists;
    const std::vector<VideoInput> inputs = openVideoInputs(sources, project, true, chapterLists);
    if (inputs.size() != plan.videos.size())
        throw CommandError("the project now assigns " + std::to_string(inputs.size()) + " videos, not the plan's " +
                           std::to_string(plan.videos.size()));
    // The encoder runs at the plan's rate, else at decoder 0's, as in the stitch.
    DecoderTable decoders(std::vector<DecoderOpen>{{inputs[0].path, inputs[0].track, inputs[0].upright}});
    const int type = encoderTypeOfCodec(plan.codec);
    const std::string &source = inputs[plan.audioCamera].path;
    const float offset = static_cast<float>(plan.offsets[plan.audioCamera] + plan.start);
    const bool besideAac = type == ENCODER_H264 || type == ENCODER_HEVC || type == ENCODER_HEVC_MAIN10;
    const MediaInfo &camera = inputs[plan.audioCamera].media;
    if (!camera.hasAudio)
        return false;
    // AAC is passed through only beside H.264 or HEVC; for the plan codecs wmv and nv12 this is
    // false.
    const bool passThrough = besideAac && camera.audioCodec == "aac";
    constexpr int size = 64;
    setEncoderInput(ENCODER_INPUT_NV12);
    std::vector<uint8_t> blank(size * size, 16);
    // A black NV12 picture: 4096 luma bytes of 16, then 2048 chroma bytes of 128, 6144 in all.
    blank.resize(size * size * 3 / 2, 128);
    {
        // The rate has to be set before the encoder is constructed; it is put back to 0/0 straight
        // after.
        setEncoderFrameRate(plan.rateNumerator, plan.rateDenominator);
        Encoder encoder(path, size, size, !plan.halfRate, type, &source, offset, passThrough);
        setEncoderFrameRate(0, 0);
        for (long k = 0; k < plan.totalFrames; ++k) {
            if (!encodeFrame(blank.data()))
                throw CommandError("the encoder refused the sound at frame " + std::to_string(k));
            if (interruptRequested())
                throw Interrupted("interrupted; no output written");
        }
        if (!encoder.finalize())
            throw CommandError("the encoder could not complete the sound");
    }
    // The inner block has destroyed the encoder by now, so the input format changes only after it
    // is gone.
    setEncoderInput(ENCODER_INPUT_RGB32);
    return true;
}

}  // namespace orvalis::app
