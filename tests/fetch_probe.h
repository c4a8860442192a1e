#pragma once
// Texts that come from outside (the catalog, the history, the settings) may hold markup: a page
// must show it as letters and fetch nothing it names. FetchProbe is a loopback peer that notes
// every path asked of it, and `markup()` names an image on it. To know that nothing was fetched
// without waiting for a time, the probe then puts a rich text of its own into the window, naming
// another image: once that request has arrived, whatever the page's texts (laid out and drawn
// before it) would have fetched has been asked for too.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loopback_server.h"
#include "page_fixture.h"

namespace pagetest {

class FetchProbe {
  public:
    FetchProbe() {
        QImage dot(1, 1, QImage::Format_RGB32);
        dot.fill(Qt::white);
        QBuffer png;
        png.open(QIODevice::WriteOnly);
        dot.save(&png, "PNG");
        server_.http.set_pre_routing_handler(
            [this, image = png.data().toStdString()](const httplib::Request& req,
                                                     httplib::Response& res) {
                {
                    std::lock_guard lock(m_);
                    paths_.push_back(req.path);
                }
                res.set_content(image, "image/png");
                return httplib::Server::HandlerResponse::Handled;
            });
        server_.start();
    }

    // Markup that a rich text would show as bold letters and an image fetched from the probe.
    std::string markup(const std::string& path = "/page.png") const {
        return "<b>x</b><img src=\"" + server_.url(path) + "\">";
    }

    // Draws the window, then waits for the probe's own rich text to fetch its image; the paths
    // the page asked for, in the order they came.
    std::vector<std::string> page_fetches(PageFixture& f) {
        (void)f.main->grabWindow();
        QQmlComponent component(qmlEngine(f.main));
        component.setData(
            QByteArray::fromStdString(
                "import QtQuick\nText { textFormat: Text.RichText; text: '<img src=\"" +
                server_.url(kControl) + "\">' }"),
            QUrl("file:///fetch_probe.qml"));
        std::unique_ptr<QObject> control(component.create());
        auto* item = qobject_cast<QQuickItem*>(control.get());
        if (!item) {
            ADD_FAILURE() << component.errorString().toStdString();
            return {};
        }
        item->setParentItem(f.main->contentItem());
        EXPECT_TRUE(f.wait_until([&] {
            (void)f.main->grabWindow();
            return asked(kControl);
        })) << "the probe's own rich text fetched nothing";
        std::lock_guard lock(m_);
        std::vector<std::string> page;
        std::copy_if(paths_.begin(), paths_.end(), std::back_inserter(page),
                     [](const std::string& p) { return p != kControl; });
        return page;
    }

  private:
    static constexpr const char* kControl = "/probe-control.png";

    bool asked(const std::string& path) {
        std::lock_guard lock(m_);
        return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    }

    std::mutex m_;
    std::vector<std::string> paths_;
    testutil::LoopbackServer server_;  // stopped first: its handler writes the two above
};

}  // namespace pagetest
