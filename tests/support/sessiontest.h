#pragma once

#include "testforms.h"
#include "testsupport.h"

#include <QObject>
#include <memory>

namespace testsupport {

// The fixture of the tests that drive the windows over an open port: connect
// warnings are fatal, the settings live in a throw-away folder, and each test function
// gets new windows with their port open on a new pseudo-terminal. A test class derives
// from it and declares only its test functions; one that needs more set-up declares
// its own init() and calls SessionTest::init() first.
class SessionTest : public QObject
{
    Q_OBJECT

protected slots:
    void initTestCase();
    void init();
    void cleanup();

protected:
    TempConfigHome m_home;
    std::unique_ptr<Session> m_session;
};

} // namespace testsupport
