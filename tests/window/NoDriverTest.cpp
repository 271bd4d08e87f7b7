// Without libpcap the window still opens, with no adapters and Start disabled for good.
#include "WindowFixture.h"

#include <QLabel>
#include <QPushButton>

namespace murmel::test {
namespace {

using NoDriver = WindowTest;

TEST_F(NoDriver, WindowOpensWithoutCapture) {
    ASSERT_STREQ(std::getenv("MURMEL_PCAP_LIBRARY"), "libmurmel-missing.so")
        << "run by CTest with a missing library named";
    TForm1& form = Form();
    EXPECT_FALSE(form.DriverLoaded());
    EXPECT_EQ(form.PacketMonitor(), nullptr);
    EXPECT_EQ(form.AdapterList->count(), 0);
    EXPECT_FALSE(form.btnStart->isEnabled());
    form.btnStopClick();
    form.AdapterListClick();
    EXPECT_EQ(form.Label1->text(), "0");
    EXPECT_FALSE(form.btnStart->isEnabled());
    // Start still clears the lock, then starts nothing.
    form.btnStartClick();
    EXPECT_EQ(form.Label1->text(), "0");
    EXPECT_FALSE(form.LockOn().PortLocked);
}

} // namespace
} // namespace murmel::test
