// The stitch's encoder: opened once the render is known (the CPU stitch hands it NV12, the GL
// render its framebuffer), with the sound of the chosen camera copied or encoded beside.

#include "stitch/stitch_run.h"

#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "support/console.h"

namespace orvalis::app {
namespace {

struct OutputSound {
    const std::string *source = nullptr;
    float offset = 0;
    bool passThrough = false;
};

OutputSound outputSound(const StitchRun &run)
{
    const StitchSettings &settings = run.settings;
    OutputSound sound;
    if (settings.audioCamera >= 0) {
        if (run.videos[settings.audioCamera].media.hasAudio) {
            sound.source = &run.videos[settings.audioCamera].path;
            sound.offset = static_cast<float>(run.starts[settings.audioCamera]);
        } else if (!settings.quiet) {
            printNote("note: camera " + std::to_string(settings.audioCamera) + "'s video has no sound; the output is silent");
        }
    }
    const int type = run.report.encoderType;
    const bool besideAac = type == ENCODER_H264 || type == ENCODER_HEVC || type == ENCODER_HEVC_MAIN10;
    // Chapters' packets overlap at each join by the codec's priming, so their sound is decoded
    // and encoded again, which plays it on without a break.
    sound.passThrough = sound.source && besideAac && run.videos[settings.audioCamera].media.audioCodec == "aac" &&
                        run.sources.videos[settings.audioCamera].files.size() == 1;
    return sound;
}

}  // namespace

void openEncoder(StitchRun &run, int input)
{
    const StitchSettings &settings = run.settings;
    const StitchReport &report = run.report;
    const OutputSound sound = outputSound(run);
    setEncoderInput(input);
    setEncoderFrameRate(settings.rate.numerator, settings.rate.denominator);
    applyEncoderSettings(settings.encoding, report.encoderType);
    try {
        run.encoder.emplace(run.output->temporaryPath(), report.width, report.height, !settings.halfRate,
                            report.encoderType, sound.source, sound.offset, sound.passThrough);
    } catch (const CommandError &error) {
        setEncoderOptions(nullptr);
        if (settings.encoding.preset.empty())
            throw;
        throw CommandError(std::string(error.what()) + " (does the encoder know --preset " + settings.encoding.preset +
                           "?)");
    }
    setEncoderOptions(nullptr);
    setEncoderFrameRate(0, 0);
    setEncoderInput(ENCODER_INPUT_RGB32);
}

}  // namespace orvalis::app
