// virlok-updater as it starts, with the first-paint hook: the same start-up as the program's
// own main (guard, application, fonts, window on the system's HID devices), reporting when
// the window is first painted.
//
//   bench_startup_updater [LINGER_MS]

#include <cstdlib>
#include <memory>

#include "app/application.h"
#include "bench/first_paint.h"
#include "ui/tmform.h"

int main(int argc, char** argv) {
    const int lingerMs = argc > 1 ? std::atoi(argv[1]) : 0;
    std::unique_ptr<virlok::bench::FirstPaintExit> firstPaint;
    return virlok::runApplication(
        argc, argv, [] { return virlok::makeSystemHidBackend(); }, virlok::UpdateHistory::forUser(),
        [&](virlok::TMForm& form) {
            firstPaint = std::make_unique<virlok::bench::FirstPaintExit>(form, lingerMs);
        });
}
