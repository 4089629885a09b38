#pragma once

#include <QCoroTask>
#include <QString>

class AlertPresenter;
class ScreenAccess;

// Makes sure the desktop lets quonk capture the screen before every capture.
// Main thread only.
namespace ScreenPermission {

// ScreenCapture::setUp() calls it; tests change the access on its own.
void setUp(ScreenAccess* access, AlertPresenter* alerts);

// For the General tab: granted now, without any prompt.
bool isGranted();
// True when a capture may go ahead. The first time without access the
// desktop's own prompt; every later time the explanation alert.
QCoro::Task<bool> ensure();
// The explanation alert; its first button calls openSettings().
QCoro::Task<> explain();
// Also the General tab's permission button.
void openSettings();

// The alert's informative text for a settings place.
QString explanation(const QString& settingsPlace);

} // namespace ScreenPermission
