// orvalis: the command-line host of the Orvalis stitching engine.

#include "support/command_line.h"
#include "commands/commands.h"
#include "support/console.h"

extern "C" {
#include <libavutil/log.h>
}

#include <csignal>
#include <cstring>
#include <exception>
#include <new>
#include <string>

namespace {

const char *kOverview =
    "Usage: orvalis COMMAND [options]\n"
    "\n"
    "Stitches the videos of a fisheye camera rig into 360-degree video.\n"
    "\n"
    "Commands:\n"
    "  demo [DIR]                        make a synthetic rig and stitch it end to end (a self-check)\n"
    "  stitch PROJECT VIDEO... -o OUT    stitch one video per camera into an equirectangular video\n"
    "  sync VIDEO...                     measure the cameras' time offsets from their shared sound\n"
    "  info PROJECT                      show the rig as the engine lays it out\n"
    "  probe                             show the OpenGL renderer and the available encoders\n"
    "  farm plan|submit|join             stitch one long shoot as segments on a Slurm cluster\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help\n"
    "  -V, --version  show the version\n"
    "\n"
    "Every command takes -q (--quiet), -v (--verbose) and -h (--help). Options follow getopt's\n"
    "habits: -qy, -t1, -oFILE, --size=WxH, -- to end the options; an option given twice keeps its\n"
    "last value. Times are seconds (90, 1.5) or [[hh:]mm:]ss[.frac] (1:30, 0:01:02.5).\n"
    "Run 'orvalis COMMAND --help' for a command's options.\n"
    "\n"
    "Exit status: 0 done; 1 failed; 2 a mistake in the command line; 3 done but shorter than\n"
    "asked; 128 + the signal's number when stopped by one (130 for Ctrl-C), with the output so far\n"
    "finalised.\n";

struct Command {
    const char *name;
    int (*run)(int, char **);
};

const Command kCommands[] = {
    {"stitch", orvalis::app::stitchCommand}, {"sync", orvalis::app::syncCommand},
    {"info", orvalis::app::infoCommand},     {"demo", orvalis::app::demoCommand},
    {"probe", orvalis::app::probeCommand},   {"farm", orvalis::app::farmCommand},
};

}  // namespace

int main(int argc, char **argv)
{
    using namespace orvalis::app;
    separateEngineOutput();
    // Past a file size limit a write then fails with "File too large", which is reported and
    // cleaned up like a full disk, instead of the signal killing the run mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader of our messages that went away (`| head`, a closed ssh session) must not kill a
    // run half-way and leave its partial files: the lost lines are simply not shown.
    std::signal(SIGPIPE, SIG_IGN);
    // FFmpeg's own lines (x264's statistics, a demuxer's "error reading header" before our own
    // words for the same fault) are not for our users; --verbose shows its errors.
    av_log_set_level(AV_LOG_QUIET);
    if (argc < 2) {
        fputs(kOverview, stderr);
        return 2;
    }
    std::string first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        printResult(kOverview);
        return 0;
    }
    if (first == "--version" || first == "-V") {
        printResult(std::string("orvalis ") + ORVALIS_VERSION + "\n");
        return 0;
    }
    for (const Command &command : kCommands) {
        if (first != command.name)
            continue;
        try {
            return command.run(argc - 2, argv + 2);
        } catch (const UsageError &error) {
            printError(error.what());
            // The farm's commands have a help each.
            std::string name = command.name;
            if (name == "farm" && argc > 2 && (!strcmp(argv[2], "plan") || !strcmp(argv[2], "submit") || !strcmp(argv[2], "join")))
                name += std::string(" ") + argv[2];
            fprintf(stderr, "Run 'orvalis %s --help' for its usage.\n", name.c_str());
            return 2;
        } catch (const Interrupted &error) {
            printError(error.what());
            return interruptedStatus();
        } catch (const CommandError &error) {
            printError(error.what());
            return 1;
        } catch (const std::bad_alloc &) {
            printError("out of memory");
            return 1;
        } catch (const std::exception &error) {
            printError(error.what());
            return 1;
        }
    }
    printError("unknown command '" + first + "'");
    fputs(kOverview, stderr);
    return 2;
}
