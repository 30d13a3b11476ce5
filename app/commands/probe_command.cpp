/*
 * Reports which OpenGL renderer and which video encoders work on this machine. probeCommand
 * creates a headless GL context first, since the engine's calls that follow need one, then
 * collects its findings in a single string that is printed at the end. encoderLine sets the host's
 * own encoder trials against the engine's count for the same output type.
 */
#include "OrvalisEngine.h"
#include "support/command_line.h"
#include "commands/commands.h"
#include "support/console.h"
#include "inputs/engine_session.h"
#include "output/encoder_trial.h"

namespace orvalis::app {
namespace {

const CommandDescription &probeDescription()
{
    static const CommandDescription command{
        "probe", "[options]",
        "Shows the OpenGL renderer and version that stitching would use, and for each output type\n"
        "the video encoders of FFmpeg that were tried, by name, and which of them open here.",
        "",
        {}};
    return command;
}

// One line per output type: the encoders tried by name, and whether the engine's own count agrees.
std::string encoderLine(const std::string &label, AVCodecID codec, int32_t type)
{
    // The trials are counted here rather than taken from the engine, so that the two results are
    // independent and a difference can be shown.
    const std::vector<EncoderTrial> trials = tryEncoders(codec);
    int32_t opening = 0;
    for (const auto &trial : trials)
        opening += trial.opens ? 1 : 0;
    const int32_t counted = encodersAvailable(type);
    std::string line = "  " + label + trialText(trials);
    // The engine's number is added only on disagreement; if 2 encoders open and the engine counts
    // 2, the line lists just the trials.
    if (counted != opening)
        line += " (the engine finds " + std::to_string(counted) + ")";
    return line + "\n";
}

}  // namespace

int probeCommand(int argc, char **argv)
{
    ParsedArgs args = parseArguments(probeDescription(), argc, argv);
    if (args.has("help")) {
        printResult(helpText(probeDescription()));
        return 0;
    }
    showEngineOutput(args.has("verbose"));
    // Checked before any GL work, so a mistyped command line fails without creating a context.
    if (!args.positionals().empty())
        throw UsageError("probe takes no arguments");
    HeadlessGl gl;
    createGlContext(gl, true);
    std::string text = "OpenGL: " + gl.description() + "\n";
    MediaPlatform platform;
    // initDecoders loads the GL entry points that the engine's probe needs.
    initDecoders(0);
    int32_t vendorLength = 0;
    // Only the length is wanted, so the call's result is dropped. It has to stay between
    // initDecoders and deleteDecoders.
    getGPU(&vendorLength);
    deleteDecoders();
    text += "Engine sees a GL vendor string of " + std::to_string(vendorLength) + " bytes\n";
    text += "Encoders:\n";
    text += encoderLine("h264 (.mp4 .mov .mkv): ", AV_CODEC_ID_H264, ENCODER_H264);
    text += encoderLine("hevc (.mp4 .mov .mkv): ", AV_CODEC_ID_HEVC, ENCODER_HEVC);
    text += encoderLine("wmv  (.wmv .asf):      ", AV_CODEC_ID_WMV1, ENCODER_WMV1);
    // Uncompressed output needs no encoder trial, so this line is fixed text.
    text += "  nv12 (.avi):           uncompressed, always available\n";
    printResult(text);
    return 0;
}

}  // namespace orvalis::app
