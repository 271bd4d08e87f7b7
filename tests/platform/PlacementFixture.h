#pragma once
// A real top-level window with its placement component, over a placement file in a fresh
// temporary folder. Write errors are collected instead of shown, so no modal box waits.
#include "platform/IniFile.h"
#include "platform/qt/FormPlacement.h"
#include "tests/platform/TempDir.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace murmel::test {

class TPlacementForm : public QWidget {
public:
    static constexpr int kMinClientWidth = 400;
    static constexpr int kMinClientHeight = 150;
    static constexpr int kDesignClientWidth = 584;
    static constexpr int kDesignClientHeight = 339;

    explicit TPlacementForm(QStringList& errors) {
        setWindowTitle(QStringLiteral("placement test"));
        setMinimumSize(kMinClientWidth, kMinClientHeight);
        resize(kDesignClientWidth, kDesignClientHeight);
        move(0, 0);
        Placement = new TFormPlacement(this);
        Placement->OnWriteError = [&errors](const QString& message) { errors << message; };
    }
    ~TPlacementForm() override { Placement->DestroyStep(); }

    TFormPlacement* Placement = nullptr;
    bool RefuseClose = false;
    int CloseEvents = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++CloseEvents;
        if (RefuseClose)
            event->ignore();
        else
            event->accept();
    }
};

class PlacementTest : public ::testing::Test {
protected:
    std::unique_ptr<TPlacementForm> MakeForm(const QString& iniPath) {
        auto form = std::make_unique<TPlacementForm>(FErrors);
        form->Placement->SetIniFileName(iniPath);
        form->Placement->SetIniSection(QStringLiteral("FORM"));
        form->Placement->SetActive(true);
        return form;
    }
    std::unique_ptr<TPlacementForm> MakeForm() { return MakeForm(IniPath()); }

    // Shows the window and lets the window system's answers (frame, states) arrive.
    static void Show(QWidget& form) {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QString IniPath() const { return QString::fromStdString(FDir.File("view.INI")); }
    std::string IniText() const { return ReadBytes(FDir.File("view.INI")); }
    bool IniExists() const { return QFile::exists(IniPath()); }
    void WriteIni(const std::string& text) const { WriteBytes(FDir.File("view.INI"), text); }
    TIniText Ini() const { return TIniText::Parse(IniText()); }

    static QScreen& Primary() { return *QGuiApplication::primaryScreen(); }
    // "(WxH)" of the primary screen, as the sized keys carry it.
    static std::string ScreenSuffix() {
        const QSize size = Primary().geometry().size();
        return "(" + std::to_string(size.width()) + "x" + std::to_string(size.height()) + ")";
    }
    // A rectangle as NormPos writes it: left,top,right,bottom with right and bottom exclusive.
    static std::string Edges(const QRect& r) {
        return std::to_string(r.left()) + "," + std::to_string(r.top()) + "," +
               std::to_string(r.left() + r.width()) + "," + std::to_string(r.top() + r.height());
    }
    static QMargins Frame(const QWidget& form) {
        const QRect outer = form.frameGeometry();
        const QRect inner = form.geometry();
        return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                        outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }

    TTempDir FDir;
    QStringList FErrors;
};

} // namespace murmel::test
