#pragma once
// The user's side of the X selections in tests: xclip owns CLIPBOARD or PRIMARY as another
// program would, and reads them back. Our own selections live on the UI thread, so the caller's
// thread serves it meanwhile.
#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "test_util.h"

namespace selutil {

using namespace std::chrono_literals;

// Runs `fn` on a worker while the UI thread serves the clipboard; gives up after `limit`.
inline bool on_worker(const std::function<void()>& fn, std::chrono::milliseconds limit = 10s) {
    std::atomic<bool> done{false};
    std::thread t([&] {
        fn();
        done = true;
    });
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    const bool finished = done.load();
    if (!finished)
        t.detach();
    else
        t.join();
    return finished;
}

// Keeps the UI thread serving the clipboard until `done` holds; false when `limit` passed first.
inline bool serve_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// Keeps the UI thread serving the clipboard for a while.
inline void serve(std::chrono::milliseconds d) {
    const auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(2ms);
    }
}

// `selection` is "clipboard" or "primary"; `type` a MIME type, empty for text.
inline std::string xclip_out(const std::string& type = "",
                             const std::string& selection = "clipboard") {
    testutil::TempDir dir;
    const auto file = dir / "out";
    std::vector<std::string> argv{"/bin/sh", "-c",
                                  "exec /usr/bin/xclip -selection " + selection + " -o " +
                                      (type.empty() ? std::string() : "-t " + type + " ") + "> '" +
                                      file.string() + "'"};
    on_worker([&] { testutil::run_process(argv); });
    return testutil::read_file(file);
}

// xclip as the user's selection owner (it stays in the background as the owner).
inline void xclip_in(const std::string& content, const std::string& type = "",
                     const std::string& selection = "clipboard") {
    testutil::TempDir dir;
    const auto file = dir / "in";
    testutil::write_file(file, content);
    // xclip stays behind as the owner; its output must not hold our pipe open.
    const std::string cmd = "exec /usr/bin/xclip -selection " + selection + " " +
                            (type.empty() ? std::string() : "-t " + type + " ") + "-i '" +
                            file.string() + "' >/dev/null 2>&1";
    on_worker([&] { testutil::run_process({"/bin/sh", "-c", cmd}); });
    // The background xclip takes the selection a moment after the command returns.
    for (int i = 0; i < 100 && xclip_out(type, selection) != content; ++i) serve(20ms);
}

// A small PNG, as an image the user copied.
inline std::string png_bytes() {
    QImage img(7, 5, QImage::Format_RGB32);
    img.fill(qRgb(200, 30, 90));
    img.setPixel(3, 2, qRgb(1, 2, 3));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

}  // namespace selutil
