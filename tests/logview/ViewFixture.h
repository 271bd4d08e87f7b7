#pragma once
// A log view on a shown host window of the offscreen platform, with a fixed font drawn without
// antialiasing so that every pixel is either a text color or a background color.
#include "logview/LogListTm.h"

#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmel::testing {

// The window around the view: records what reaches it from the view (keys, wheel turns).
class THost : public QWidget {
public:
    std::vector<int> KeysReceived;
    int WheelsReceived = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override { KeysReceived.push_back(event->key()); }
    void wheelEvent(QWheelEvent*) override { ++WheelsReceived; }
};

inline QFont TestFont() {
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

class ViewFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Host = std::make_unique<THost>();
        Host->resize(400, 300);
        // Takes the focus when the window becomes active, so that the view has no caret unless
        // a test gives it the focus.
        FocusSink = new QLineEdit(Host.get());
        FocusSink->setGeometry(310, 270, 80, 20);
        View = new TLogListTm(Host.get());
        View->setFont(TestFont());
        View->SetColor(clWhite);
        View->SetBorderStyle(TBorderStyle::bsNone);
        View->SetScrollBars(TScrollStyle::ssNone);
        FocusSink->setFocus();
        Host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Host.get()));
        ASSERT_FALSE(View->hasFocus());
    }

    void TearDown() override { Host.reset(); }

    // The view's client area gets this size (with ssNone and bsNone the view is all client).
    void SetClientSize(int width, int height) {
        View->setGeometry(0, 0, width, height);
        ASSERT_EQ(View->ClientWidth(), width);
        ASSERT_EQ(View->ClientHeight(), height);
    }

    int AddText(std::string_view text, TColor color = clBlack) {
        const TColor colors[] = {color};
        const std::string_view texts[] = {text};
        return View->AddLine(colors, texts);
    }

    // A line of one segment drawn as a solid block: blanks whose text color is the background.
    int AddBlock(std::string_view blanks, TColor color) {
        const TColor colors[] = {color};
        const std::string_view texts[] = {blanks};
        return View->AddLineWithBackColors(colors, colors, texts);
    }

    void AddNumbered(int count, int from = 0) {
        for (int i = from; i < from + count; ++i)
            AddText("line " + std::to_string(i));
    }

    // Paints the page now, as the window system would, and returns the client area's pixels.
    // The scroll bars that the paint changed show or hide once the events are processed.
    QImage Grab() {
        QImage image = View->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCoreApplication::processEvents();
        return image;
    }

    std::string SegmentText(int line, int segment) {
        std::scoped_lock lock(View->Items());
        return View->Items().GetSegmentText(line, segment);
    }

    int Advance(const QString& text) const {
        return QFontMetrics(View->font()).horizontalAdvance(text);
    }

    std::unique_ptr<THost> Host;
    QLineEdit* FocusSink = nullptr; // owned by Host
    TLogListTm* View = nullptr;     // owned by Host
};

// The color of a pixel as a TColor (0x00BBGGRR).
inline TColor PixelColor(const QImage& image, int x, int y) {
    const QRgb rgb = image.pixel(x, y);
    return RGBColor(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                    static_cast<std::uint8_t>(qBlue(rgb)));
}

} // namespace murmel::testing
