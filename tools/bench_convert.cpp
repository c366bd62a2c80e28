// The benchmark's conversion driver: one conversion done as the converter
// does it, without a window. The video is chosen through the application's
// own loading step, then convertVideo runs with the given format and rate, so
// the video decoding, the copy into the colour planes and the encoder are all
// in the measured time.
//
// Usage: bench_convert FORMAT RATE VIDEO
//   FORMAT  18 or 19
//   RATE    compression rate 0-9
//   VIDEO   path of the video; the movie is written into the current directory
//
// Standard output carries the conversion's console lines and nothing else.
// One closing line on standard error gives the driver's own figures:
//   bench_convert: frames N load S convert S
// Exit status: 0 converted, 3 the video was refused at load, 2 bad usage.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testApp.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FORMAT(18|19) RATE(0-9) VIDEO\n", argv[0]);
        return 2;
    }
    const int format = std::atoi(argv[1]);
    const int rate = std::atoi(argv[2]);
    const std::string path = argv[3];
    if ((format != 18 && format != 19) || rate < 0 || rate > 9) {
        std::fprintf(stderr, "bench_convert: format must be 18 or 19 and rate 0-9\n");
        return 2;
    }

    // As the converter's main does: progress lines go out whole, in order.
    setvbuf(stdout, nullptr, _IOLBF, 0);

    // No display: nothing may open a window or a dialog.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    testApp app;
    app.setupApp();

    ofFileDialogResult chosen;
    chosen.filePath = path;
    chosen.fileName = path.substr(path.find_last_of('/') + 1);
    chosen.bSuccess = true;

    auto start = std::chrono::steady_clock::now();
    app.loadChosenVideo(chosen);
    const double load = secondsSince(start);
    if (app.videoLoaded != 1) {
        std::fflush(stdout);
        std::fprintf(stderr, "bench_convert: frames 0 load %.3f convert 0 (video refused)\n", load);
        return 3;
    }
    const int frames = app.videoPlayer.getTotalNumFrames();

    app.compressionRate = rate;
    app.targetFormat = format;
    start = std::chrono::steady_clock::now();
    app.convertVideo();
    const double convert = secondsSince(start);

    std::fflush(stdout);
    std::fprintf(stderr, "bench_convert: frames %d load %.3f convert %.3f\n", frames, load, convert);
    return 0;
}
