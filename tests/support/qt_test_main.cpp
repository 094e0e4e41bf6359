// main() of the Qt tests: a QApplication on the offscreen platform (unless
// a display is named) without a session bus, then GoogleTest.
#include <QtWidgets/QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The failures that tests provoke are not the desktop's business: no
  // session bus, so no notifications on the screen of whoever runs them.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/mirte-tests-have-no-session-bus", 1);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
