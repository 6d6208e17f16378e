#pragma once
#include <QString>

namespace zr {

class Prompt;
class Dialogs;
class ProcessRunner;
class Shell;
class SettingsStore;
class SystemInfo;
class EventPump;

// What the windows and handlers need of the machine; tests hand in fakes.
struct Platform {
    Prompt& prompt;
    Dialogs& dialogs;
    ProcessRunner& processes;
    Shell& shell;
    SettingsStore& settings;
    SystemInfo& system;
    EventPump& events;
    // Folder of the program: settings.ini, policy.xml and the helper tools live here.
    QString programDir;
};

} // namespace zr
