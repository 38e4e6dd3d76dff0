/*
 * Builds the fixture's Session before each test function, stops the function if the port did not
 * open, and destroys the Session afterwards.
 */
#include "sessiontest.h"

#include <QTest>

namespace testsupport {

void SessionTest::initTestCase()
{
    failOnConnectWarnings();
}

void SessionTest::init()
{
    m_session = std::make_unique<Session>();
    QVERIFY(m_session->forms.serial().active());
}

void SessionTest::cleanup()
{
    m_session.reset();
}

} // namespace testsupport
