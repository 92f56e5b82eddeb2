#pragma once

#include <TestEnv.h>

#include <QString>

// A Firebird server of one's own, wholly inside one folder, through
// scripts/fbserver: started, stopped, and paused and resumed on the same
// port with the same passwords, as a server machine that restarts. Every
// failure throws std::runtime_error with the script's own words.
class PrivateServer {
public:
    PrivateServer(QString script, QString folder);

    // Starts it, or takes the one already running in the folder.
    void start();
    void stop();
    void pause();
    void resume();

    const TestEnv::Server& settings() const { return settings_; }
    // "localhost/PORT", the host part of its databases' paths.
    QString hostAndPort() const { return settings_.hostAndPort(); }

private:
    void run(const char* command);

    QString script_;
    QString folder_;
    TestEnv::Server settings_;
};
